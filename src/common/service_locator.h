// The process-wide registry of the three shared services, looked up by type.
// An eager entry is registered as built; a lazy one is built at its first
// lookup. Entries live until shutdown(), which destroys them newest first.
#pragma once

#include <QtGlobal>

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <typeindex>
#include <vector>

namespace halvane {

class ServiceLocator
{
public:
    // The process-wide registry. Separate instances serve tests.
    static ServiceLocator &instance();
    ServiceLocator() = default;
    ~ServiceLocator() { shutdown(); }
    ServiceLocator(const ServiceLocator &) = delete;
    ServiceLocator &operator=(const ServiceLocator &) = delete;

    template<typename T>
    void registerSingleton(std::unique_ptr<T> service)
    {
        m_entries[typeid(T)] = Entry{std::shared_ptr<void>(std::move(service)), {}};
        m_order.push_back(typeid(T));
    }

    template<typename T>
    void registerLazySingleton(std::function<std::unique_ptr<T>()> factory)
    {
        m_entries[typeid(T)] = Entry{nullptr, [factory = std::move(factory)]() -> std::shared_ptr<void> {
                                         return std::shared_ptr<void>(factory());
                                     }};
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
        Entry &entry = it->second;
        if (!entry.instance) {
            entry.instance = entry.factory();
            m_order.push_back(typeid(T));
        }
        return *static_cast<T *>(entry.instance.get());
    }

    // Destroys every built service, newest first, and forgets all entries.
    void shutdown();

private:
    struct Entry {
        std::shared_ptr<void> instance;
        std::function<std::shared_ptr<void>()> factory;
    };
    std::map<std::type_index, Entry> m_entries;
    std::vector<std::type_index> m_order;
};

} // namespace halvane
