#include "route/navigator.h"

using namespace Qt::StringLiterals;

namespace halvane {

Navigator::Navigator(QObject *parent)
    : QObject(parent)
{
    const auto home = router::match(u"/"_s);
    m_stack.append(Entry{u"/"_s, home->route, {}, true});
}

void Navigator::push(const QString &location)
{
    Entry entry{location, {}, {}, false};
    if (const auto matched = router::match(location)) {
        entry.route = matched->route;
        entry.parameters = matched->parameters;
        entry.found = true;
    }
    m_stack.append(entry);
    emit pushed(QVariantMap{{u"location"_s, entry.location},
                            {u"path"_s, entry.route.path},
                            {u"name"_s, entry.route.name},
                            {u"params"_s, entry.parameters},
                            {u"found"_s, entry.found}});
    emit currentChanged();
}

bool Navigator::pop()
{
    if (m_stack.size() <= 1) {
        return false;
    }
    m_stack.removeLast();
    emit popped();
    emit currentChanged();
    return true;
}

QString Navigator::location(const QString &path, const QVariantMap &parameters) const
{
    return router::location(path, parameters);
}

} // namespace halvane
