/*
 * Turns the command line into LaunchOptions or a LaunchExit. Help and version requests, parse
 * errors, stray positional arguments and malformed values each return a LaunchExit, and run()
 * prints its text and exits with its code. Options that are not given keep the defaults set in
 * LaunchOptions. The program's version is returned here as a fixed text.
 */
#include "app_config/launch_options.h"

#include <QCommandLineParser>

using namespace Qt::StringLiterals;

namespace halvane {

QString applicationVersion()
{
    return u"1.0.0"_s;
}

namespace {

// An http(s) address with a host and nothing but an optional path: the base
// addresses must not carry a query or a fragment.
std::variant<QUrl, QString> baseAddress(const QString &option, const QString &text)
{
    // Strict parsing rejects badly encoded text instead of repairing it.
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != u"http"_s && url.scheme() != u"https"_s) || url.host().isEmpty()
        || url.hasQuery() || url.hasFragment() || !url.userInfo().isEmpty()) {
        return u"halvane: --%1 needs an address like http://host:port, not \"%2\""_s.arg(option, text);
    }
    return url;
}

// Qt's help names the program by argv[0] (or "<executable_name>" before the
// application object exists); ours is always "halvane".
QString helpText(const QCommandLineParser &parser)
{
    // Qt's help text begins with a line such as "Usage: /usr/bin/halvane [options]".
    QString text = parser.helpText();
    const qsizetype lineEnd = text.indexOf(u'\n');
    const QString usage = text.left(lineEnd);
    const qsizetype options = usage.lastIndexOf(u" [options]"_s);
    // Everything before " [options]" is replaced, giving "Usage: halvane [options]". Without "
    // [options]" the whole first line is replaced.
    text.replace(0, options >= 0 ? options : usage.size(), u"Usage: halvane"_s);
    return text;
}

} // namespace

std::variant<LaunchOptions, LaunchExit> parseLaunchOptions(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(u"Halvane: a player for one catalogue of recorded messages."_s);
    const QCommandLineOption helpOption({u"h"_s, u"help"_s}, u"Show this help and exit."_s);
    const QCommandLineOption versionOption({u"v"_s, u"version"_s}, u"Show the version and exit."_s);
    const QCommandLineOption contentOption(u"content-server"_s,
                                           u"Base address of the content server (default http://127.0.0.1:8731)."_s,
                                           u"URL"_s);
    const QCommandLineOption mediaOption(u"media-host"_s,
                                         u"Base address of the media host (default http://127.0.0.1:8731)."_s,
                                         u"URL"_s);
    const QCommandLineOption openOption(u"open"_s,
                                        u"Open this location over the home page at start, e.g. /listenedTransfer."_s,
                                        u"LOCATION"_s);
    const QCommandLineOption siteOption(u"maker-site"_s,
                                        u"The maker's web site named on the About screen (default https://halvane.org)."_s,
                                        u"TEXT"_s);
    const QCommandLineOption rendererOption(
        u"renderer"_s,
        u"How the window is drawn: auto (on the CPU where OpenGL has no graphics processor), cpu or gpu."_s,
        u"auto|cpu|gpu"_s);
    parser.addOptions({helpOption, versionOption, contentOption, mediaOption, siteOption, openOption, rendererOption});

    // Unknown options and missing option values end here with code 2, and the help text follows
    // the error.
    if (!parser.parse(arguments)) {
        return LaunchExit{2, u"halvane: "_s + parser.errorText() + u"\n"_s + helpText(parser)};
    }
    // Help is checked before version, so giving both prints the help.
    if (parser.isSet(helpOption)) {
        return LaunchExit{0, helpText(parser)};
    }
    if (parser.isSet(versionOption)) {
        return LaunchExit{0, u"halvane "_s + applicationVersion()};
    }
    // The program takes no positional arguments; only the first stray one is named in the error.
    if (!parser.positionalArguments().isEmpty()) {
        return LaunchExit{2, u"halvane: unexpected argument \"%1\"\n"_s.arg(parser.positionalArguments().first())
                                 + helpText(parser)};
    }

    LaunchOptions options;
    // Each address option is paired with the field it fills, so both get one validation path.
    const std::pair<const QCommandLineOption *, QUrl *> addresses[] = {{&contentOption, &options.contentServer},
                                                                        {&mediaOption, &options.mediaHost}};
    for (const auto &[option, target] : addresses) {
        if (!parser.isSet(*option)) {
            continue;
        }
        // The option's first name, such as "content-server", goes into the error text.
        auto parsed = baseAddress(option->names().first(), parser.value(*option));
        if (auto *error = std::get_if<QString>(&parsed)) {
            return LaunchExit{2, *error};
        }
        *target = std::get<QUrl>(parsed);
    }
    if (parser.isSet(siteOption)) {
        // Surrounding whitespace is trimmed from the site text; an empty value is accepted.
        options.makerSite = parser.value(siteOption).trimmed();
    }
    if (parser.isSet(openOption)) {
        options.openLocation = parser.value(openOption);
        // A location such as "listenedTransfer" without the leading slash is refused.
        if (!options.openLocation.startsWith(u'/')) {
            return LaunchExit{2, u"halvane: --open needs a location that starts with \"/\", not \"%1\""_s.arg(
                                     options.openLocation)};
        }
    }
    if (parser.isSet(rendererOption)) {
        const QString value = parser.value(rendererOption);
        // Matching is case-sensitive, so "CPU" is refused with code 2.
        if (value == u"auto"_s)
            options.renderer = LaunchOptions::Renderer::Auto;
        else if (value == u"cpu"_s)
            options.renderer = LaunchOptions::Renderer::Cpu;
        else if (value == u"gpu"_s)
            options.renderer = LaunchOptions::Renderer::Gpu;
        else
            return LaunchExit{2, u"halvane: --renderer is auto, cpu or gpu, not \"%1\""_s.arg(value)};
    }
    // Options left unset keep their defaults, such as the local content server address.
    return options;
}

} // namespace halvane
