// The route table and the matching of locations against it.
//
// A location is a path; a path segment of a route that begins with ":" is a
// parameter that matches one non-empty segment of the location. Parameter
// texts are percent-encoded when a location is built and decoded when it is
// matched, so any text ("a/b?c#d%e", a Chinese name) reaches its screen
// unchanged.
#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

namespace halvane {

struct Route {
    QString path;       // "/PlaylistDetail/:name"
    QString name;       // "PlaylistDetail"; empty for "/" and "/player"
    QStringList parameters; // "name"
};

struct RouteMatch {
    int index = -1;     // position in the table
    Route route;
    QVariantMap parameters; // parameter name to its decoded text
};

namespace router {

// The table, in order; built on first use.
const QList<Route> &routes();

// The route of a location, or nothing. A query ("?…") or fragment ("#…") part
// of the location is not part of its path.
std::optional<RouteMatch> match(const QString &location);

// One parameter text made safe as a single path segment.
QString escapeSegment(const QString &text);
QString unescapeSegment(const QString &segment);

// The location of a route path with its parameters filled in, escaped:
// ("/PlaylistDetail/:name", {name: "a/b"}) gives "/PlaylistDetail/a%2Fb".
// A missing parameter leaves an empty segment, which matches nothing.
QString location(const QString &path, const QVariantMap &parameters = {});

} // namespace router

} // namespace halvane
