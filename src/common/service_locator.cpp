#include "audio_helpers/service_locator.h"

namespace halvane {

ServiceLocator &ServiceLocator::instance()
{
    static ServiceLocator locator;
    return locator;
}

void ServiceLocator::shutdown()
{
    for (auto it = m_order.rbegin(); it != m_order.rend(); ++it) {
        if (auto entry = m_entries.find(*it); entry != m_entries.end()) {
            entry->second.instance.reset();
        }
    }
    m_order.clear();
    m_entries.clear();
}

} // namespace halvane
