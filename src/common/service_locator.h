// A view of the shared services, looked up by type. It owns nothing: the
// application (app/app_services.h) owns every service and shows each one here
// while it lives. An entry is either a service that exists or the way to
// build it at its first lookup (the owner builds and keeps it).
//
// QML reaches the services that C++ owns through the same view: the static
// create() of a QML singleton returns qmlInstance<T>().
#pragma once

#include <QJSEngine>

#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <typeindex>

namespace halvane {

class ServiceLocator
{
public:
    // The running program's view. Separate instances serve tests.
    static ServiceLocator &instance();
    ServiceLocator() = default;
    ServiceLocator(const ServiceLocator &) = delete;
    ServiceLocator &operator=(const ServiceLocator &) = delete;

    // A service that exists; its owner withdraws it before destroying it.
    template<typename T>
    void show(T &service)
    {
        m_entries[typeid(T)] = [&service]() -> void * { return &service; };
    }

    // A service that its owner builds at the first lookup.
    template<typename T>
    void showLazy(std::function<T &()> build)
    {
        m_entries[typeid(T)] = [build = std::move(build)]() -> void * { return &build(); };
    }

    template<typename T>
    void withdraw()
    {
        m_entries.erase(typeid(T));
    }

    template<typename T>
    bool isRegistered() const
    {
        return m_entries.contains(typeid(T));
    }

    template<typename T>
    T &get()
    {
        auto it = m_entries.find(typeid(T));
        if (it == m_entries.end()) {
            throw std::logic_error(std::string("no service registered for ") + typeid(T).name());
        }
        return *static_cast<T *>(it->second());
    }

    // Forgets every entry.
    void clear() { m_entries.clear(); }

    // For the create() of a QML singleton: the running program's instance,
    // which stays C++'s to destroy.
    // Without one, QML reports the singleton as missing.
    template<typename T>
    static T *qmlInstance()
    {
        if (!instance().isRegistered<T>()) {
            return nullptr;
        }
        T *service = &instance().get<T>();
        QJSEngine::setObjectOwnership(service, QJSEngine::CppOwnership);
        return service;
    }

private:
    std::map<std::type_index, std::function<void *()>> m_entries;
};

} // namespace halvane
