import QtQuick
import QtQuick.Controls
import QtTest
import Halvane
import Halvane.Core
import Halvane.Testing

// The listener's aids on the screens: the full player's indicators of the
// speed and the sleep timer, its two dialogs, the resume notice's action and
// the resume switch of the transcript settings.
Item {
    id: window
    width: 420
    height: 860

    Component { id: playerComponent; MainPlayer { anchors.fill: parent } }
    Component { id: audioBookComponent; AudioBookSettingPage { anchors.fill: parent } }
    Component { id: noticeComponent; NoticeBar {} }

    TestCase {
        name: "ListeningViews"
        when: windowShown

        function init() {
            PlayerFixture.reset()
            PlayerFixture.loadSongs(2)
            PlayerFixture.setProcessingState(Processing.Ready)
            PlayerFixture.clearCalls()
        }
        function cleanup() {
            ListeningAids.speed.setSpeed(1.0)
            ListeningAids.sleepTimer.choose(0)
            S.setLocale(Qt.locale("zh_CN"))
        }
        // The files after this one play the same fake messages at places of
        // their own: no place is kept or resumed for them.
        function cleanupTestCase() {
            const page = createTemporaryObject(audioBookComponent, window)
            const row = findChild(page, "resume")
            if (row.checked)
                mouseClick(row)
            tryVerify(() => !Services.userSettings.resumeEnabled)
        }

        function test_speedIndicatorShowsWhileNotNormal() {
            const screen = createTemporaryObject(playerComponent, window)
            const indicator = findChild(screen, "speedIndicator")
            verify(indicator)
            verify(!indicator.visible)
            ListeningAids.speed.setSpeed(1.5)
            verify(PlayerFixture.calls.indexOf("setSpeed 1.5") >= 0)
            tryVerify(() => indicator.visible)
            compare(indicator.text, "1.5×")
            compare(indicator.Accessible.name, S.playbackSpeed + " 1.5×")
            ListeningAids.speed.setSpeed(1.0)
            tryVerify(() => !indicator.visible)
        }

        // The dialog's buttons and the slider's keys step by 0.1 within the range.
        function test_speedDialogSteps() {
            const screen = createTemporaryObject(playerComponent, window)
            const dialog = findChild(screen, "playbackSpeedDialog")
            verify(dialog)
            dialog.open()
            tryVerify(() => dialog.opened)
            const faster = findChild(dialog.contentItem, "fasterButton")
            const slower = findChild(dialog.contentItem, "slowerButton")
            const slider = findChild(dialog.contentItem, "speedSlider")
            compare(faster.Accessible.name, S.faster)
            compare(slower.Accessible.name, S.slower)
            // The slider has the keys when the dialog opens.
            tryVerify(() => slider.activeFocus)
            keyClick(Qt.Key_Right)
            tryCompare(ListeningAids.speed, "speed", 1.1)
            mouseClick(faster)
            tryCompare(ListeningAids.speed, "speed", 1.2)
            mouseClick(slower)
            mouseClick(slower)
            mouseClick(slower)
            tryCompare(ListeningAids.speed, "speed", 0.9)
            compare(findChild(dialog.contentItem, "speedValue").text, "0.9×")
            ListeningAids.speed.setSpeed(0.5)
            tryVerify(() => !slower.enabled)
            mouseClick(findChild(dialog.contentItem, "normalSpeedButton"))
            tryCompare(ListeningAids.speed, "speed", 1.0)
            // Escape closes the dialog.
            keyClick(Qt.Key_Escape)
            tryVerify(() => !dialog.visible)
        }

        function test_sleepIndicatorCountsDown() {
            const screen = createTemporaryObject(playerComponent, window)
            const indicator = findChild(screen, "sleepIndicator")
            verify(!indicator.visible)
            PlayerFixture.setPlaying(true)
            ListeningAids.sleepTimer.choose(5)
            tryVerify(() => indicator.visible)
            verify(indicator.text === "☾ 5:00" || indicator.text === "☾ 4:59", indicator.text)
            verify(indicator.Accessible.name.startsWith(S.sleepTimer + " "))
            ListeningAids.sleepTimer.choose(0)
            tryVerify(() => !indicator.visible)
        }

        // Paused, the time left stands still and the indicator and the
        // dialog say so, in the window's language; playing again, it counts.
        function test_sleepIndicatorSaysWhenPaused_data() {
            return [
                { tag: "zh", locale: "zh_CN", text: "已暂停 · 剩余 15:00" },
                { tag: "en", locale: "en_US", text: "Paused · 15:00 left" },
            ]
        }
        function test_sleepIndicatorSaysWhenPaused(data) {
            S.setLocale(Qt.locale(data.locale))
            const screen = createTemporaryObject(playerComponent, window)
            const indicator = findChild(screen, "sleepIndicator")
            PlayerFixture.setPlaying(false)
            ListeningAids.sleepTimer.choose(15)
            tryVerify(() => indicator.visible)
            compare(indicator.text, "☾ " + data.text)
            compare(indicator.Accessible.name, S.sleepTimer + " " + data.text)
            const dialog = findChild(screen, "sleepTimerDialog")
            dialog.open()
            tryVerify(() => dialog.opened)
            const state = findChild(dialog.contentItem, "sleepState")
            verify(state.visible)
            compare(state.text, data.text)
            dialog.close()
            tryVerify(() => !dialog.visible)
            PlayerFixture.setPlaying(true)
            tryVerify(() => indicator.text === "☾ 15:00" || indicator.text === "☾ 14:59", 2000, indicator.text)
        }

        // Each choice of the dialog starts its timer and closes the dialog;
        // the one in force is marked.
        function test_sleepDialogChooses() {
            const screen = createTemporaryObject(playerComponent, window)
            const dialog = findChild(screen, "sleepTimerDialog")
            dialog.open()
            tryVerify(() => dialog.opened)
            const end = findChild(dialog.contentItem, "sleep_end")
            compare(end.text, S.endOfMessage)
            compare(findChild(dialog.contentItem, "sleep_15").text, "15 " + S.minutes)
            verify(findChild(dialog.contentItem, "sleep_0").checked)
            mouseClick(end)
            compare(ListeningAids.sleepTimer.choice, -1)
            tryVerify(() => !dialog.visible)
            dialog.open()
            tryVerify(() => dialog.opened)
            verify(end.checked)
            mouseClick(findChild(dialog.contentItem, "sleep_0"))
            compare(ListeningAids.sleepTimer.choice, 0)
        }

        // The notice's action closes it and says so once.
        function test_noticeAction() {
            const notice = createTemporaryObject(noticeComponent, window, { actionText: S.fromBeginning })
            const spy = createTemporaryObject(signalSpy, window, { target: notice, signalName: "actionTriggered" })
            notice.show(S.resumedAt + " 0:45")
            tryVerify(() => notice.opened)
            const action = findChild(notice.contentItem, "noticeAction")
            verify(action.visible)
            compare(action.Accessible.name, S.fromBeginning)
            mouseClick(action)
            compare(spy.count, 1)
            tryVerify(() => !notice.visible)
        }
        Component { id: signalSpy; SignalSpy {} }

        // The resume switch shows the state in force and flips it once stored.
        function test_resumeSwitch() {
            const page = createTemporaryObject(audioBookComponent, window)
            const row = findChild(page, "resume")
            verify(row)
            compare(row.text, S.resumePlayback)
            compare(row.subtitle, S.resumeHint)
            tryVerify(() => row.checked)
            mouseClick(row)
            tryVerify(() => !Services.userSettings.resumeEnabled)
            tryVerify(() => !row.checked)
            mouseClick(row)
            tryVerify(() => Services.userSettings.resumeEnabled)
            tryVerify(() => row.checked)
        }
    }
}
