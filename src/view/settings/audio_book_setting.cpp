/*
 * Keeps the transcript screen's highlight and alignment in step with the settings store, and its
 * resume and transcript-search switches in step with the user settings store. Setting a store
 * re-aims follow, which forwards the store's change signals, but only after showStored has marked
 * the screen's own read as done; before that the getters answer with defaults (highlight off,
 * "1.left"). Opening runs _fetchHighlight, whose callback calls showStored. Each switch or
 * alignment change runs detached and only asks a store to write; the screen changes when the store
 * publishes.
 */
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
    // Runs again for each new settings store, so the signals always come from the current one.
    connect(this, &SettingsScreen::settingsChanged, this, [this] { follow(settings()); });
}

void AudioBookSetting::follow(SettingsStore *settings)
{
    // Drops the old store's connections first, so a replaced store can no longer signal this
    // screen; with no store nothing is followed.
    disconnect(m_highlightFollowed);
    disconnect(m_alignmentFollowed);
    if (!settings) {
        return;
    }
    // Builds a slot that emits the given signal only once the read is done, because until then the
    // getters return defaults that a store change does not alter.
    const auto shown = [this](void (AudioBookSetting::*changed)()) {
        return [this, changed] {
            if (m_read) {
                Q_EMIT(this->*changed)();
            }
        };
    };
    m_highlightFollowed =
        connect(settings, &SettingsStore::highlightChanged, this, shown(&AudioBookSetting::highlightChanged));
    m_alignmentFollowed =
        connect(settings, &SettingsStore::lyricAlignChanged, this, shown(&AudioBookSetting::alignmentChanged));
}

bool AudioBookSetting::highlight() const
{
    const SettingsStore *settings = this->settings();
    // False until the read is done or when there is no store.
    return m_read && settings && settings->highlight();
}

QString AudioBookSetting::alignment() const
{
    const SettingsStore *settings = this->settings();
    // "left" until read, and when no row holds one.
    if (!m_read || !settings || settings->lyricAlign().isNull()) {
        return u"1.left"_s;
    }
    return settings->lyricAlign();
}

void AudioBookSetting::showStored()
{
    const bool highlightBefore = highlight();
    const QString alignmentBefore = alignment();
    // The values are taken before and after the flag flips, and only a value that differs is
    // signalled: stored highlight off and "1.left" emit nothing.
    m_read = true;
    if (highlight() != highlightBefore) {
        Q_EMIT highlightChanged();
    }
    if (alignment() != alignmentBefore) {
        Q_EMIT alignmentChanged();
    }
}

QStringList AudioBookSetting::alignmentOptions()
{
    return {u"1.left"_s, u"2.center"_s, u"3.right"_s};
}

QString AudioBookSetting::optionLabel(const QString &option)
{
    // The first "." counts: "2.center" gives "center", "a.b.c" gives "b.c", and a value without a
    // dot is shown whole.
    const qsizetype dot = option.indexOf(u'.');
    return dot < 0 ? option : option.mid(dot + 1);
}

void AudioBookSetting::open()
{
    runDetached(_fetchHighlight(), u"reading the transcript settings"_s, lcScreens());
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
    if (!settings()) {
        co_return;
    }
    // A refresh: the store publishes what the rows hold.
    auto read = settings()->readTranscript();
    auto shown = show(std::move(read), u"reading the transcript settings"_s,
                      [this](const SettingsStore::Transcript &) { showStored(); });
    co_await std::move(shown);
}

QCoro::Task<> AudioBookSetting::_switchHighlight()
{
    const Guard<SettingsStore> settings(this->settings());
    if (!settings) {
        co_return;
    }
    // From what the last tap asked for, not from what is shown yet: a tap
    // while the previous one is being written still counts. The store shows
    // what is stored once the last write is done.
    const bool on = settings->requested(settings::isHighlight) != settings::on;
    auto write = settings->writeHighlight(on);
    co_await std::move(write);
}

QCoro::Task<> AudioBookSetting::_changLyricAlign(QString option)
{
    const Guard<SettingsStore> settings(this->settings());
    if (!settings) {
        co_return;
    }
    // Shown once stored; a failed write leaves the mark where it was.
    auto write = settings->writeLyricAlign(option);
    co_await std::move(write);
}

void AudioBookSetting::setUserSettings(UserSettingsStore *store)
{
    // Setting the same store again emits nothing.
    if (m_userSettings == store) {
        return;
    }
    if (m_userSettings) {
        // Removes every connection from the old store to this screen.
        m_userSettings->disconnect(this);
    }
    m_userSettings = store;
    if (store) {
        connect(store, &UserSettingsStore::resumeEnabledChanged, this, &AudioBookSetting::resumeChanged);
        connect(store, &UserSettingsStore::transcriptSearchChanged, this, &AudioBookSetting::transcriptSearchChanged);
    }
    // All three are emitted since the new store, or the defaults when it is null, may differ from
    // what was shown.
    Q_EMIT userSettingsChanged();
    Q_EMIT resumeChanged();
    Q_EMIT transcriptSearchChanged();
}

bool AudioBookSetting::resume() const
{
    // On while no store is given.
    return m_userSettings ? m_userSettings->resumeEnabled() : true;
}

void AudioBookSetting::switchResume()
{
    runDetached(_switchResume(), u"switching resume"_s, lcScreens());
}

QCoro::Task<> AudioBookSetting::_switchResume()
{
    UserSettingsStore *store = m_userSettings;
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
