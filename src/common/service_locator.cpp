/*
 * Gives the running program one ServiceLocator, built at its first call.
 */
#include "common/service_locator.h"

namespace halvane {

ServiceLocator &ServiceLocator::instance()
{
    static ServiceLocator locator;
    return locator;
}

} // namespace halvane
