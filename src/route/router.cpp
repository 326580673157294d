/*
 * Maps app locations to a fixed table of routes and back. Each route's parameter names come from
 * its ":" segments. match() strips any query or fragment, splits the path and compares it with
 * each route in table order; the first route that fits wins. location() goes the other way,
 * filling a route's parameters with percent-encoded text, which unescapeSegment decodes again on
 * the way back in.
 */
#include "route/router.h"

#include <QRegularExpression>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace halvane::router {

namespace {

// Collects the names of the ":" segments, so "/year/:yearId" gives ["yearId"]; SkipEmptyParts
// makes "/" give none.
Route route(const QString &path, const QString &name)
{
    QStringList parameters;
    for (const QString &segment : path.split(u'/', Qt::SkipEmptyParts)) {
        if (segment.startsWith(u':')) {
            parameters.append(segment.mid(1));
        }
    }
    return Route{path, name, parameters};
}

} // namespace

const QList<Route> &routes()
{
    // A function-local static, so it is built once on the first call. Its order matters: match()
    // returns the first route that fits, and RouteMatch::index is a position in this list.
    static const QList<Route> table{
        route(u"/"_s, QString()),
        route(u"/player"_s, QString()),
        route(u"/year/:yearId"_s, u"year"_s),
        route(u"/MyCollect"_s, u"MyCollect"_s),
        route(u"/PlayListAdd/:num"_s, u"PlayListAdd"_s),
        route(u"/PlayList"_s, u"PlayList"_s),
        route(u"/PlaylistDetail/:name"_s, u"PlaylistDetail"_s),
        route(u"/listenedTransfer"_s, u"listenedTransfer"_s),
        route(u"/listened"_s, u"listened"_s),
        route(u"/appSetting"_s, u"appSetting"_s),
        route(u"/themeModeSetting"_s, u"themeModeSetting"_s),
        route(u"/languageSetting"_s, u"languageSetting"_s),
        route(u"/version"_s, u"version"_s),
        route(u"/sourceSelection"_s, u"sourceSelection"_s),
        route(u"/aboutApp"_s, u"aboutApp"_s),
        route(u"/audiobook"_s, u"audiobook"_s),
        route(u"/downloads"_s, u"downloads"_s),
        route(u"/noYear"_s, u"noYear"_s),
        route(u"/upNext"_s, u"upNext"_s),
        route(u"/shortcuts"_s, u"shortcuts"_s),
    };
    return table;
}

QString escapeSegment(const QString &text)
{
    // Everything but the unreserved characters is encoded, "/", "?", "#" and
    // "%" among them; other languages' letters go as UTF-8 bytes.
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

QString unescapeSegment(const QString &segment)
{
    // The inverse of escapeSegment: "a%2Fb" decodes to "a/b", and the UTF-8 bytes of a non-Latin
    // name come back as the same QString.
    return QUrl::fromPercentEncoding(segment.toUtf8());
}

std::optional<RouteMatch> match(const QString &location)
{
    QString path = location;
    // Cuts at the first "?" or "#", so "/PlayList?x#y" is matched as "/PlayList".
    const qsizetype cut = path.indexOf(QRegularExpression(u"[?#]"_s));
    if (cut >= 0) {
        path.truncate(cut);
    }
    // An empty or relative location matches no route.
    if (!path.startsWith(u'/')) {
        return std::nullopt;
    }
    // "/" has no segments; every other location splits into non-empty ones
    // (a trailing or doubled slash leaves an empty segment that matches nothing).
    const QStringList segments = path == u"/"_s ? QStringList() : path.mid(1).split(u'/');
    const QList<Route> &table = routes();
    for (int i = 0; i < table.size(); ++i) {
        const Route &candidate = table.at(i);
        // Each pattern is split the same way as the location, so segment counts can be compared:
        // "/year/2020" has two and can only meet two-segment routes such as "/year/:yearId".
        const QStringList pattern = candidate.path == u"/"_s ? QStringList() : candidate.path.mid(1).split(u'/');
        if (pattern.size() != segments.size()) {
            continue;
        }
        QVariantMap parameters;
        bool matches = true;
        for (qsizetype s = 0; s < pattern.size() && matches; ++s) {
            const QString &want = pattern.at(s);
            const QString &have = segments.at(s);
            // An empty segment fails even against a parameter, so "/PlaylistDetail/" matches
            // nothing.
            if (have.isEmpty()) {
                matches = false;
            } else if (want.startsWith(u':')) {
                // The parameter is keyed without its colon: "/PlaylistDetail/a%2Fb" gives {name:
                // "a/b"}.
                parameters.insert(want.mid(1), unescapeSegment(have));
            } else {
                // Literal segments compare case-sensitively, so "/playlist" does not match
                // "/PlayList".
                matches = want == have;
            }
        }
        if (matches) {
            return RouteMatch{i, candidate, parameters};
        }
    }
    return std::nullopt;
}

QString location(const QString &path, const QVariantMap &parameters)
{
    // "/" has no segments to fill and is returned as it is.
    if (path == u"/"_s) {
        return path;
    }
    QStringList segments = path.mid(1).split(u'/');
    for (QString &segment : segments) {
        if (segment.startsWith(u':')) {
            // Looks the name up without its colon and converts it with toString: ("/year/:yearId",
            // {yearId: 2020}) gives "/year/2020".
            segment = escapeSegment(parameters.value(segment.mid(1)).toString());
        }
    }
    return u'/' + segments.join(u'/');
}

} // namespace halvane::router
