// The transcript settings screen ("/audiobook"): whether the playing line is
// highlighted and how the lines are aligned. Both are the settings store's
// values (the screen keeps none): opening the screen refreshes them, and until
// that read is done the screen shows highlight off and "left". Each change is
// a request to the store, shown once the store has it written, and the
// transcript view, bound to the same values, follows at once. Quick taps all
// count: each switches from the state the previous tap asked for, and once
// the last write is done the screen shows what is stored. Beside them, the
// listening setting of our own: whether a message starts again where it
// stopped (kept in our own database).
#pragma once

#include "view/settings/settings_screen.h"

#include <QPointer>
#include <QStringList>

#include <QCoroTask>
#include <QtQml/qqmlregistration.h>

namespace halvane {

class UserSettingsStore;

class AudioBookSetting : public SettingsScreen
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool highlight READ highlight NOTIFY highlightChanged)
    // "1.left", "2.center", "3.right", or a stored value that marks no cell.
    Q_PROPERTY(QString alignment READ alignment NOTIFY alignmentChanged)
    Q_PROPERTY(QStringList alignmentOptions READ alignmentOptions CONSTANT)
    // Our own settings; resume follows what it holds (on without it).
    Q_PROPERTY(halvane::UserSettingsStore *userSettings READ userSettings WRITE setUserSettings NOTIFY userSettingsChanged)
    Q_PROPERTY(bool resume READ resume NOTIFY resumeChanged)
    // Whether the transcripts are indexed for the search (on without our own settings).
    Q_PROPERTY(bool transcriptSearch READ transcriptSearch NOTIFY transcriptSearchChanged)
public:
    explicit AudioBookSetting(QObject *parent = nullptr);

    bool highlight() const;
    QString alignment() const;
    static QStringList alignmentOptions();
    // What a cell shows: the part after the "." ("left").
    Q_INVOKABLE static QString optionLabel(const QString &option);

    Q_INVOKABLE void switchHighlight();
    Q_INVOKABLE void changLyricAlign(const QString &option);

    UserSettingsStore *userSettings() const { return m_userSettings; }
    void setUserSettings(UserSettingsStore *store);
    bool resume() const;
    // Stores the other state; shown once stored.
    Q_INVOKABLE void switchResume();
    QCoro::Task<> _switchResume();
    bool transcriptSearch() const;
    // Off also deletes the index (the indexer follows the stored setting).
    Q_INVOKABLE void switchTranscriptSearch();
    QCoro::Task<> _switchTranscriptSearch();

    QCoro::Task<> _fetchHighlight();
    QCoro::Task<> _switchHighlight();
    QCoro::Task<> _changLyricAlign(QString option);

Q_SIGNALS:
    void highlightChanged();
    void alignmentChanged();
    void userSettingsChanged();
    void resumeChanged();
    void transcriptSearchChanged();

protected:
    void open() override;

private:
    // Follows the store's values once they have been read.
    void follow(SettingsStore *settings);
    // Shows the store's values from now on.
    void showStored();

    // Whether this screen's read of the store has completed.
    bool m_read = false;
    QMetaObject::Connection m_highlightFollowed;
    QMetaObject::Connection m_alignmentFollowed;
    QPointer<UserSettingsStore> m_userSettings;
};

} // namespace halvane
