// Command-line options of the halvane program.
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <variant>

namespace halvane {

struct LaunchOptions {
    // Base address of the content server (its API answers at "/?s=…").
    QUrl contentServer = QUrl(QStringLiteral("http://127.0.0.1:8731"));
    // Base address of the media host (cover and About images).
    QUrl mediaHost = QUrl(QStringLiteral("http://127.0.0.1:8731"));
    // The maker's web site, shown on the About screen as plain text.
    QString makerSite = QStringLiteral("https://halvane.org");
    // A location to open over the home page at start ("/listenedTransfer");
    // empty: the home page. For screenshots and journeys.
    QString openLocation;
    // How the window is drawn: decided by the OpenGL found (auto), on the
    // CPU, or through OpenGL.
    enum class Renderer { Auto, Cpu, Gpu };
    Renderer renderer = Renderer::Auto;
};

// What the program does instead of starting: print `text` and exit with `code`.
struct LaunchExit {
    int code = 0;
    QString text;
};

// Parses the arguments (the first is the program). A malformed address ends
// the program with code 2 and a clear message.
std::variant<LaunchOptions, LaunchExit> parseLaunchOptions(const QStringList &arguments);

// The program's version, "1.0.0".
QString applicationVersion();

} // namespace halvane
