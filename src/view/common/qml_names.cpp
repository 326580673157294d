/*
 * Makes the QML singletons for the shared services. Each create() returns either the published
 * ServiceHandles object or one of its services, marked as C++-owned so QML's garbage collector
 * never deletes it. Without a published object, each create() returns null.
 */
#include "view/common/qml_names.h"

#include <QJSEngine>

namespace halvane::qml {

namespace {

// The published face's `service`, which QML never owns; without a face, none
// (QML reports the singleton as missing).
template<typename T>
T *fromFace(T *(ServiceHandles::*service)() const)
{
    const ServiceHandles *face = ServiceHandles::published();
    // The service is read through the member-function pointer that each create() passes in.
    T *found = face ? (face->*service)() : nullptr;
    // Ownership is set only on a real object; null goes back to QML as it is.
    if (found) {
        QJSEngine::setObjectOwnership(found, QJSEngine::CppOwnership);
    }
    return found;
}

} // namespace

LocalizedTexts *LocalizedTextsType::create(QQmlEngine *, QJSEngine *)
{
    return fromFace(&ServiceHandles::texts);
}

ServiceHandles *ServiceHandlesType::create(QQmlEngine *, QJSEngine *)
{
    // Services is the published object itself rather than one of its members, so it skips
    // fromFace.
    ServiceHandles *face = ServiceHandles::published();
    if (face) {
        QJSEngine::setObjectOwnership(face, QJSEngine::CppOwnership);
    }
    return face;
}

AppConfigCubit *AppConfigCubitType::create(QQmlEngine *, QJSEngine *)
{
    return fromFace(&ServiceHandles::appConfig);
}

Navigator *RouterSingleton::create(QQmlEngine *, QJSEngine *)
{
    // Router is the program's shared navigator, unlike the stacks that `Navigator {}` makes.
    return fromFace(&ServiceHandles::router);
}

PageManager *PageManagerType::create(QQmlEngine *, QJSEngine *)
{
    return fromFace(&ServiceHandles::pageManager);
}

PlayerInvoke *PlayerInvokeType::create(QQmlEngine *, QJSEngine *)
{
    return fromFace(&ServiceHandles::playerInvoke);
}

ListeningAids *ListeningAidsType::create(QQmlEngine *, QJSEngine *)
{
    return fromFace(&ServiceHandles::listeningAids);
}

TranscriptIndexer *TranscriptIndexerType::create(QQmlEngine *, QJSEngine *)
{
    return fromFace(&ServiceHandles::transcriptIndexer);
}

DownloadQueue *DownloadQueueType::create(QQmlEngine *, QJSEngine *)
{
    return fromFace(&ServiceHandles::downloads);
}

UserDataTransfer *UserDataTransferType::create(QQmlEngine *, QJSEngine *)
{
    return fromFace(&ServiceHandles::userDataTransfer);
}

} // namespace halvane::qml
