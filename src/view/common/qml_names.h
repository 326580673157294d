// The module Halvane.Core's names for the types of the floors under the
// screens: the screens' own types are declared in their classes, but the
// libraries below are plain C++ (they know nothing of this module), so their
// types reach QML through the wrappers here (QML_FOREIGN). Each wrapper
// repeats what its class declares of itself (its name, a singleton, not
// creatable). A shared service's singleton is made by its wrapper's create()
// from the one face the composition root publishes (ServiceHandles): the
// root's instance, which stays C++'s to destroy. A new type of a lower floor that QML needs gets its line here
// too. Also a second name for a class and the player's processing states
// (the enumerations of namespace halvane).
#pragma once

#include "app_config/app_config_cubit.h"
#include "app_config/service_handles.h"
#include "audio_helpers/listening_aids.h"
#include "audio_helpers/page_manager.h"
#include "audio_helpers/playback_speed.h"
#include "audio_helpers/player_invoke.h"
#include "audio_helpers/resume_keeper.h"
#include "audio_helpers/sleep_timer.h"
#include "backup/user_data_transfer.h"
#include "catalogue_load/message_load.h"
#include "common/shown_text.h"
#include "downloads/download_queue.h"
#include "generated/localized_texts.h"
#include "platform/content_server.h"
#include "platform/player_types.h"
#include "route/navigator.h"
#include "search/transcript_indexer.h"
#include "store/catalogue_store.h"
#include "store/library_store.h"
#include "store/settings_store.h"
#include "store/user_settings_store.h"
#include "transcript/playing_lrc.h"
#include "transcript/transcript_list_model.h"

#include <QtQml/qqml.h>

class QJSEngine;
class QQmlEngine;

namespace halvane::qml {

// The types of the floors below, by floor from the ground up.
struct ShownTextType {
    Q_GADGET
    QML_FOREIGN(halvane::ShownText)
    QML_NAMED_ELEMENT(ShownText)
    QML_SINGLETON
};

struct LocalizedTextsType {
    Q_GADGET
    QML_FOREIGN(halvane::LocalizedTexts)
    QML_NAMED_ELEMENT(S)
    QML_SINGLETON
public:
    static LocalizedTexts *create(QQmlEngine *, QJSEngine *);
};

struct ContentServerType {
    Q_GADGET
    QML_FOREIGN(halvane::ContentServer)
    QML_NAMED_ELEMENT(ContentServer)
    QML_UNCREATABLE("a shared service")
};

struct CatalogueStoreType {
    Q_GADGET
    QML_FOREIGN(halvane::CatalogueStore)
    QML_NAMED_ELEMENT(CatalogueStore)
    QML_UNCREATABLE("a shared store, reached through Services")
};

struct LibraryStoreType {
    Q_GADGET
    QML_FOREIGN(halvane::LibraryStore)
    QML_NAMED_ELEMENT(LibraryStore)
    QML_UNCREATABLE("a shared store, reached through Services")
};

struct SettingsStoreType {
    Q_GADGET
    QML_FOREIGN(halvane::SettingsStore)
    QML_NAMED_ELEMENT(SettingsStore)
    QML_UNCREATABLE("a shared store, reached through Services")
};

struct UserSettingsStoreType {
    Q_GADGET
    QML_FOREIGN(halvane::UserSettingsStore)
    QML_NAMED_ELEMENT(UserSettingsStore)
    QML_UNCREATABLE("a shared store, reached through Services")
};

struct MessageLoadType {
    Q_GADGET
    QML_FOREIGN(halvane::MessageLoad)
    QML_NAMED_ELEMENT(MessageLoad)
    QML_UNCREATABLE("the program's one catalogue load, reached through Services")
};

struct ServiceHandlesType {
    Q_GADGET
    QML_FOREIGN(halvane::ServiceHandles)
    QML_NAMED_ELEMENT(Services)
    QML_SINGLETON
public:
    static ServiceHandles *create(QQmlEngine *, QJSEngine *);
};

struct AppConfigCubitType {
    Q_GADGET
    QML_FOREIGN(halvane::AppConfigCubit)
    QML_NAMED_ELEMENT(AppConfigCubit)
    QML_SINGLETON
public:
    static AppConfigCubit *create(QQmlEngine *, QJSEngine *);
};

struct NavigatorType {
    Q_GADGET
    QML_FOREIGN(halvane::Navigator)
    QML_NAMED_ELEMENT(Navigator)
};

struct PageManagerType {
    Q_GADGET
    QML_FOREIGN(halvane::PageManager)
    QML_NAMED_ELEMENT(PageManager)
    QML_SINGLETON
public:
    static PageManager *create(QQmlEngine *, QJSEngine *);
};

struct PlayerInvokeType {
    Q_GADGET
    QML_FOREIGN(halvane::PlayerInvoke)
    QML_NAMED_ELEMENT(PlayerInvoke)
    QML_SINGLETON
public:
    static PlayerInvoke *create(QQmlEngine *, QJSEngine *);
};

struct ListeningAidsType {
    Q_GADGET
    QML_FOREIGN(halvane::ListeningAids)
    QML_NAMED_ELEMENT(ListeningAids)
    QML_SINGLETON
public:
    static ListeningAids *create(QQmlEngine *, QJSEngine *);
};

struct ResumeKeeperType {
    Q_GADGET
    QML_FOREIGN(halvane::ResumeKeeper)
    QML_NAMED_ELEMENT(ResumeKeeper)
    QML_UNCREATABLE("the program's one, reached through ListeningAids")
};

struct PlaybackSpeedType {
    Q_GADGET
    QML_FOREIGN(halvane::PlaybackSpeed)
    QML_NAMED_ELEMENT(PlaybackSpeed)
    QML_UNCREATABLE("the program's one, reached through ListeningAids")
};

struct SleepTimerType {
    Q_GADGET
    QML_FOREIGN(halvane::SleepTimer)
    QML_NAMED_ELEMENT(SleepTimer)
    QML_UNCREATABLE("the program's one, reached through ListeningAids")
};

struct TranscriptListModelType {
    Q_GADGET
    QML_FOREIGN(halvane::TranscriptListModel)
    QML_NAMED_ELEMENT(TranscriptListModel)
    QML_UNCREATABLE("made by PlayingLrc")
};

struct PlayingLrcType {
    Q_GADGET
    QML_FOREIGN(halvane::PlayingLrc)
    QML_NAMED_ELEMENT(PlayingLrc)
};

struct TranscriptIndexerType {
    Q_GADGET
    QML_FOREIGN(halvane::TranscriptIndexer)
    QML_NAMED_ELEMENT(TranscriptIndexing)
    QML_SINGLETON
public:
    static TranscriptIndexer *create(QQmlEngine *, QJSEngine *);
};

struct DownloadQueueType {
    Q_GADGET
    QML_FOREIGN(halvane::DownloadQueue)
    QML_NAMED_ELEMENT(Downloads)
    QML_SINGLETON
public:
    static DownloadQueue *create(QQmlEngine *, QJSEngine *);
};

struct UserDataTransferType {
    Q_GADGET
    QML_FOREIGN(halvane::UserDataTransfer)
    QML_NAMED_ELEMENT(UserDataTransfer)
    QML_SINGLETON
public:
    static UserDataTransfer *create(QQmlEngine *, QJSEngine *);
};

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
