#include "view/settings/source_selection.h"

#include "common/detached.h"
#include "common/logging.h"
#include "db_helpers/message_load.h"
#include "store/settings_store.h"

using namespace Qt::StringLiterals;

namespace halvane {

SourceSelection::SourceSelection(QObject *parent)
    : SettingsScreen(parent)
{
}

void SourceSelection::open()
{
    runDetached(_fetchAudio(), u"reading the audio source"_s, lcScreens());
}

void SourceSelection::setSelected(const QString &value)
{
    if (m_selected != value) {
        m_selected = value;
        Q_EMIT selectedChanged();
    }
}

void SourceSelection::choose(const QString &value)
{
    if (value == m_wanted.value_or(m_selected)) {
        return;
    }
    runDetached(_changAudio(value), u"changing the audio source"_s, lcScreens());
}

QCoro::Task<> SourceSelection::_fetchAudio()
{
    if (!settings()) {
        co_return;
    }
    auto read = settings()->readSource();
    auto shown = show(std::move(read), u"reading the audio source"_s, [this](QString source) {
        m_stored = source;
        setSelected(source);
    });
    co_await std::move(shown);
}

QCoro::Task<> SourceSelection::_changAudio(QString value)
{
    const Guard self(this);
    SettingsStore *settings = this->settings();
    // The load is the program's own: it runs even when the screen has closed
    // while the write was under way.
    const Guard load(m_load.get());
    if (!settings) {
        co_return;
    }
    m_wanted = value;
    const quint64 request = ++m_requests;
    auto write = settings->writeSource(value);
    const bool written = co_await std::move(write);
    if (!self) {
        // Closed meanwhile: the load reads what is stored when it starts.
        if (written && load) {
            runDetached(load->load(), u"loading the catalogue"_s, lcCatalogue());
        }
        co_return;
    }
    // Writes complete in the order issued: the last one tells what is stored.
    if (written) {
        m_stored = value;
    }
    if (request != m_requests) {
        co_return; // a later choice decides
    }
    m_wanted.reset();
    // A failed write is printed by the store; the mark stays on what is stored.
    if (m_stored == m_selected) {
        co_return;
    }
    if (load) {
        runDetached(load->load(), u"loading the catalogue"_s, lcCatalogue());
    }
    setSelected(m_stored);
}

} // namespace halvane
