// The transcript settings screen ("/audiobook"): whether the playing line is
// highlighted and how the lines are aligned. Each change is written first and
// shown once the write has completed; the transcript view reads both the next
// time it loads. Quick taps all count: each switches from the state the
// previous tap asked for, and once the last write is done the screen shows
// what is stored. Beside them, the listening setting of our own: whether a
// message starts again where it stopped (kept in our own database).
#pragma once

#include "view/settings/settings_screen.h"

#include <QPointer>
#include <QStringList>

#include <optional>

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

    bool highlight() const { return m_highlight; }
    QString alignment() const { return m_alignment; }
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
    void setHighlight(bool on);
    void setAlignment(const QString &option);

    bool m_highlight = false;
    // What the store holds, as far as the screen knows.
    bool m_storedHighlight = false;
    // The state the last tap asked for, while its write is under way.
    std::optional<bool> m_wantedHighlight;
    quint64 m_highlightRequests = 0;
    QString m_alignment = QStringLiteral("1.left");
    QPointer<UserSettingsStore> m_userSettings;
};

} // namespace halvane
