// QML names that are not a class's own: a second name for a class and the
// player's processing states (the enumerations of namespace halvane). Every
// other type is declared in its own class.
#pragma once

#include "audio_helpers/page_manager.h"
#include "platform/player_types.h"
#include "route/navigator.h"

#include <QtQml/qqml.h>

class QJSEngine;
class QQmlEngine;

namespace halvane::qml {

// `PlayerState.Paused`, `PlayerState.RepeatSong` …: PageManager's enumerations.
struct PlayerStateNames {
    Q_GADGET
    QML_FOREIGN(halvane::PageManager)
    QML_NAMED_ELEMENT(PlayerState)
    QML_UNCREATABLE("the player's button states")
};

// `Processing.Idle`, `Processing.Ready` …
namespace ProcessingNames {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(halvane)
QML_NAMED_ELEMENT(Processing)
}

// The program's one navigation stack, as `Router`; `Navigator {}` makes
// stacks of their own (tests).
struct RouterSingleton {
    Q_GADGET
    QML_FOREIGN(halvane::Navigator)
    QML_NAMED_ELEMENT(Router)
    QML_SINGLETON
public:
    static Navigator *create(QQmlEngine *, QJSEngine *);
};

} // namespace halvane::qml
