#include "view/settings/audio_book_setting.h"

#include "common/detached.h"
#include "common/logging.h"
#include "store/settings_store.h"
#include "store/user_settings_store.h"

using namespace Qt::StringLiterals;

namespace halvane {

AudioBookSetting::AudioBookSetting(QObject *parent)
    : SettingsScreen(parent)
{
}

QStringList AudioBookSetting::alignmentOptions()
{
    return {u"1.left"_s, u"2.center"_s, u"3.right"_s};
}

QString AudioBookSetting::optionLabel(const QString &option)
{
    const qsizetype dot = option.indexOf(u'.');
    return dot < 0 ? option : option.mid(dot + 1);
}

void AudioBookSetting::open()
{
    runDetached(_fetchHighlight(), u"reading the transcript settings"_s, lcScreens());
}

void AudioBookSetting::setHighlight(bool on)
{
    if (m_highlight != on) {
        m_highlight = on;
        Q_EMIT highlightChanged();
    }
}

void AudioBookSetting::setAlignment(const QString &option)
{
    if (m_alignment != option) {
        m_alignment = option;
        Q_EMIT alignmentChanged();
    }
}

void AudioBookSetting::switchHighlight()
{
    runDetached(_switchHighlight(), u"switching the highlight"_s, lcScreens());
}

void AudioBookSetting::changLyricAlign(const QString &option)
{
    runDetached(_changLyricAlign(option), u"changing the transcript alignment"_s, lcScreens());
}

QCoro::Task<> AudioBookSetting::_fetchHighlight()
{
    QPointer<AudioBookSetting> self(this);
    QPointer<SettingsStore> settings = this->settings();
    if (!settings) {
        co_return;
    }
    auto read = settings->readTranscript();
    const SettingsStore::Transcript stored = co_await std::move(read);
    if (!self) {
        co_return;
    }
    m_storedHighlight = stored.highlight;
    setHighlight(stored.highlight);
    if (!stored.lyricAlign.isNull()) {
        setAlignment(stored.lyricAlign);
    }
    Q_EMIT loaded();
}

QCoro::Task<> AudioBookSetting::_switchHighlight()
{
    QPointer<AudioBookSetting> self(this);
    QPointer<SettingsStore> settings = this->settings();
    if (!settings) {
        co_return;
    }
    // From what the last tap asked for, not from what is shown yet: a tap
    // while the previous one is being written still counts.
    const bool on = !m_wantedHighlight.value_or(m_highlight);
    m_wantedHighlight = on;
    const quint64 request = ++m_highlightRequests;
    auto write = settings->writeHighlight(on);
    const bool written = co_await std::move(write);
    if (!self) {
        co_return;
    }
    // Writes complete in the order issued: the last one tells what is stored.
    if (written) {
        m_storedHighlight = on;
    }
    if (request == m_highlightRequests) {
        m_wantedHighlight.reset();
        setHighlight(m_storedHighlight);
    }
}

QCoro::Task<> AudioBookSetting::_changLyricAlign(QString option)
{
    QPointer<AudioBookSetting> self(this);
    QPointer<SettingsStore> settings = this->settings();
    if (!settings) {
        co_return;
    }
    auto write = settings->writeLyricAlign(option);
    if (co_await std::move(write) && self) {
        setAlignment(option);
    }
}

void AudioBookSetting::setUserSettings(UserSettingsStore *store)
{
    if (m_userSettings == store) {
        return;
    }
    if (m_userSettings) {
        m_userSettings->disconnect(this);
    }
    m_userSettings = store;
    if (store) {
        connect(store, &UserSettingsStore::resumeEnabledChanged, this, &AudioBookSetting::resumeChanged);
        connect(store, &UserSettingsStore::transcriptSearchChanged, this, &AudioBookSetting::transcriptSearchChanged);
    }
    Q_EMIT userSettingsChanged();
    Q_EMIT resumeChanged();
    Q_EMIT transcriptSearchChanged();
}

bool AudioBookSetting::resume() const
{
    return m_userSettings ? m_userSettings->resumeEnabled() : true;
}

void AudioBookSetting::switchResume()
{
    runDetached(_switchResume(), u"switching resume"_s, lcScreens());
}

QCoro::Task<> AudioBookSetting::_switchResume()
{
    QPointer<UserSettingsStore> store = m_userSettings;
    if (!store) {
        co_return;
    }
    // The store publishes the new state once it is stored.
    auto write = store->writeResumeEnabled(!store->resumeEnabled());
    co_await std::move(write);
}

bool AudioBookSetting::transcriptSearch() const
{
    return m_userSettings ? m_userSettings->transcriptSearch() : true;
}

void AudioBookSetting::switchTranscriptSearch()
{
    runDetached(_switchTranscriptSearch(), u"switching the transcript search"_s, lcScreens());
}

QCoro::Task<> AudioBookSetting::_switchTranscriptSearch()
{
    QPointer<UserSettingsStore> store = m_userSettings;
    if (!store) {
        co_return;
    }
    auto write = store->writeTranscriptSearch(!store->transcriptSearch());
    co_await std::move(write);
}

} // namespace halvane
