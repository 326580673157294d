#include "view/common/qml_names.h"

#include "common/service_locator.h"

namespace halvane::qml {

Navigator *RouterSingleton::create(QQmlEngine *, QJSEngine *)
{
    return ServiceLocator::qmlInstance<Navigator>();
}

} // namespace halvane::qml
