import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Halvane.Core
import Halvane

ApplicationWindow {
    id: window
    width: 420
    height: 860
    minimumWidth: 320
    minimumHeight: 560
    visible: true
    // The window title names the playing message.
    title: PageManager.currentSong.title ? ShownText.line(PageManager.currentSong.title) + " – Halvane" : "Halvane"

    // The shell follows the configuration in place, so open screens keep their state.
    Material.theme: Theme.dark ? Material.Dark : Material.Light
    Material.primary: Theme.primary
    Material.accent: Theme.secondary
    Material.background: Theme.surface
    Material.foreground: Theme.contentOnSurface
    color: Theme.surface

    // The interface language: zh is Chinese, en English.
    readonly property string language: AppConfigCubit.language
    onLanguageChanged: S.setLocale(Qt.locale(language === "zh" ? "zh_CN" : "en_US"))
    Component.onCompleted: S.setLocale(Qt.locale(language === "zh" ? "zh_CN" : "en_US"))

    // The catalogue's database cannot be opened: said above every screen for
    // as long as it lasts (the lists stay empty meanwhile).
    header: Pane {
        objectName: "catalogueUnusableBanner"
        visible: Services.catalogue !== null && Services.catalogue.unusable
        padding: 12
        leftPadding: 16
        rightPadding: 16
        background: Rectangle { color: Theme.errorContainer }
        contentItem: PlainLabel {
            text: S.catalogueUnusable
            wrapMode: Text.Wrap
            font.pixelSize: Theme.textSize * 0.9
            color: Theme.contentOnErrorContainer
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text
        }
    }

    // The phone layout, or from about 900 px wide the lists and the full
    // player side by side.
    WindowLayout {
        id: shell
        anchors.fill: parent
        navigator: Router
        homeComponent: Component {
            HomePage {}
        }
        screens: ({ "/player": playerScreen, "/year/:yearId": yearScreen, "/noYear": yearScreen,
                   "/PlayList": playListScreen, "/PlayListAdd/:num": playListAddScreen,
                   "/PlaylistDetail/:name": playlistDetailScreen,
                   "/listenedTransfer": listenedTransferScreen,
                   "/MyCollect": myCollectScreen, "/listened": listenedScreen,
                   "/appSetting": appSettingScreen, "/themeModeSetting": themeModeScreen,
                   "/languageSetting": languageScreen, "/version": versionScreen,
                   "/sourceSelection": sourceScreen, "/aboutApp": aboutScreen,
                   "/audiobook": audioBookScreen, "/downloads": downloadsScreen,
                   "/upNext": upNextScreen, "/shortcuts": shortcutsScreen })
    }

    // Each key acts once. A control that the user moved to with the keyboard
    // (the focus ring shows on it) keeps Space, its own key. A control that a
    // click or a menu left with the focus (the sort menu after a choice, a
    // clicked button) would act on the key's release as well: the focus
    // moves off it first.
    readonly property bool keyboardOnControl: focusRing.target !== null
    // The transcript on screen, which Ctrl+F finds in (MainPlayerLrc sets it).
    property Item transcriptFind: null
    // Keys typed into a text field (the search query) are text, not commands.
    readonly property bool typing: activeFocusItem !== null && activeFocusItem.cursorPosition !== undefined
    function takeKey() {
        if (!keyboardOnControl && activeFocusItem !== null && activeFocusItem !== keySink)
            keySink.forceActiveFocus()
    }
    // Holds the focus that a key took off a control; does nothing with keys.
    Item {
        id: keySink
    }
    KeyboardShortcuts {
        id: shortcuts
        keyboardOnControl: window.keyboardOnControl
        typing: window.typing
        onTakeKey: window.takeKey()
        // Within a transcript on screen, Ctrl+F finds in it. Otherwise the
        // search page, which lies over the home page: the screens over it close first.
        onSearchRequested: {
            if (window.transcriptFind) {
                window.transcriptFind.openFind()
                return
            }
            while (Router.depth > 1)
                Router.pop()
            shell.routes.get(0).openSearch()
        }
    }
    FocusRing {
        id: focusRing
        window: window
    }

    Component {
        id: playerScreen
        MainPlayer {}
    }
    Component {
        id: shortcutsScreen
        ShortcutsPage { table: shortcuts.table }
    }
    Component {
        id: upNextScreen
        UpNextPage {}
    }
    Component {
        id: yearScreen
        YearDetailPage {}
    }
    // The playlists.
    Component {
        id: playListScreen
        PlayListPage {}
    }
    Component {
        id: playListAddScreen
        PlayListAddPage {}
    }
    Component {
        id: playlistDetailScreen
        PlaylistDetailPage {}
    }
    Component {
        id: listenedTransferScreen
        ListenedTransferPage {}
    }
    Component {
        id: myCollectScreen
        MyCollectPage {}
    }
    Component {
        id: listenedScreen
        ListenedPage {}
    }
    // The settings.
    Component {
        id: appSettingScreen
        AppSettingPage {}
    }
    Component {
        id: themeModeScreen
        ThemeModeSettingPage {}
    }
    Component {
        id: languageScreen
        LanguageSettingPage {}
    }
    Component {
        id: versionScreen
        VersionPage {}
    }
    Component {
        id: sourceScreen
        SourceSelectionPage {}
    }
    Component {
        id: aboutScreen
        AboutAppPage {}
    }
    Component {
        id: audioBookScreen
        AudioBookSettingPage {}
    }
    Component {
        id: downloadsScreen
        DownloadsPage {}
    }

    // A catalogue load failed: the lists keep the messages they have (of the
    // old source, for a newly chosen one), and say so wherever the user is.
    Connections {
        target: Services.catalogueLoad
        function onSwitchFailed() { catalogueNotice.show(S.sourceFailed) }
        function onRefreshFailed() { catalogueNotice.show(S.catalogueStale) }
    }
    NoticeBar {
        id: catalogueNotice
        objectName: "catalogueNotice"
    }

    // A message started again where it had stopped: said wherever the user
    // is, with one tap back to its beginning.
    Connections {
        target: ListeningAids.resume
        function onResumed(number, positionMs) {
            resumeNotice.show(S.resumedAt + " " + window.clockText(positionMs))
        }
    }
    NoticeBar {
        id: resumeNotice
        objectName: "resumeNotice"
        actionText: S.fromBeginning
        onActionTriggered: ListeningAids.resume.startFromBeginning()
    }

    // A download that could not be had: said wherever the user is.
    Connections {
        target: Downloads
        function onFailed(recording, message) { downloadNotice.show(S.downloadFailed) }
        // A whole list: one notice at its end, none for each message.
        function onBatchFinished(batch, done, failed) { if (done > 0) downloadNotice.show(S.downloadAllDone.arg(done)) }
        function onWaitingForSpaceChanged() { if (Downloads.waitingForSpace) downloadNotice.show(S.waitingForSpace) }
    }
    NoticeBar {
        id: downloadNotice
        objectName: "downloadNotice"
    }

    // A message that cannot be played, or whose stream broke off for good:
    // said wherever the user is, with one tap to try again from its place.
    Connections {
        target: PageManager
        function onPlaybackFailed(textKey) { playbackNotice.show(S[textKey]) }
    }
    NoticeBar {
        id: playbackNotice
        objectName: "playbackNotice"
        actionText: S.retry
        onActionTriggered: PageManager.play()
    }

    // "Play next" and "Add to queue": said wherever the user is.
    Connections {
        target: PageManager
        function onEnqueued(count, next) { queueNotice.show(next ? S.playsNext : S.addedToQueue) }
    }
    NoticeBar {
        id: queueNotice
        objectName: "queueNotice"
    }

    // "m:ss", or "h:mm:ss" from one hour on.
    function clockText(ms) {
        const all = Math.max(0, Math.floor(ms / 1000))
        const h = Math.floor(all / 3600)
        const m = Math.floor(all % 3600 / 60)
        const ss = String(all % 60).padStart(2, "0")
        return h > 0 ? h + ":" + String(m).padStart(2, "0") + ":" + ss : m + ":" + ss
    }
}
