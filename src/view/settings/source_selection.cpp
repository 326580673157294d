#include "view/settings/source_selection.h"

#include "catalogue_load/message_load.h"
#include "common/detached.h"
#include "common/logging.h"
#include "store/settings_store.h"

using namespace Qt::StringLiterals;

namespace halvane {

SourceSelection::SourceSelection(QObject *parent)
    : SettingsScreen(parent)
{
    connect(this, &SettingsScreen::settingsChanged, this, [this] {
        disconnect(m_followed);
        if (SettingsStore *settings = this->settings()) {
            m_followed = connect(settings, &SettingsStore::sourceChanged, this, [this] {
                if (m_read) {
                    Q_EMIT selectedChanged();
                }
            });
        }
    });
}

void SourceSelection::setCatalogueLoad(MessageLoad *load)
{
    m_load = load;
}

void SourceSelection::open()
{
    runDetached(_fetchAudio(), u"reading the audio source"_s, lcScreens());
}

QString SourceSelection::selected() const
{
    const SettingsStore *settings = this->settings();
    return m_read && settings ? settings->source() : QString();
}

void SourceSelection::choose(const QString &value)
{
    const SettingsStore *settings = this->settings();
    if (m_read && settings && value == settings->requested(settings::source)) {
        return;
    }
    runDetached(_changAudio(value), u"changing the audio source"_s, lcScreens());
}

QCoro::Task<> SourceSelection::_fetchAudio()
{
    if (!settings()) {
        co_return;
    }
    // A refresh: the store publishes what the rows hold.
    auto read = settings()->readSource();
    auto shown = show(std::move(read), u"reading the audio source"_s, [this](const QString &) {
        const QString before = selected();
        m_read = true;
        if (selected() != before) {
            Q_EMIT selectedChanged();
        }
    });
    co_await std::move(shown);
}

QCoro::Task<> SourceSelection::_changAudio(QString value)
{
    const Guard<SettingsStore> settings(this->settings());
    // The load is the program's own: it runs even when the screen has closed
    // while the write was under way.
    const Guard load(m_load.get());
    if (!settings) {
        co_return;
    }
    const QString before = settings->source();
    auto write = settings->writeSource(value);
    co_await std::move(write);
    // The store publishes once the last write of the source is done, and
    // that one decides: a failed write (printed by the store) leaves the
    // source as it was, and a choice back to it loads nothing.
    if (!settings || settings->writing(settings::source) || settings->source() == before) {
        co_return;
    }
    if (load) {
        runDetached(load->load(), u"loading the catalogue"_s, lcCatalogue());
    }
}

} // namespace halvane
