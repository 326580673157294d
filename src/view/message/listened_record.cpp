#include "view/message/listened_record.h"

#include "common/detached.h"

using namespace Qt::StringLiterals;

namespace halvane {

ListenedRecord::ListenedRecord(QObject *parent)
    : Screen(parent)
{
}

void ListenedRecord::open()
{
    runDetached(_fetchMessages(), u"reading the listening figures"_s, lcScreens());
}

QCoro::Task<> ListenedRecord::_fetchMessages()
{
    if (!m_library) {
        co_return;
    }
    auto read = m_library->listeningFigures();
    auto shown = showLatest(m_loads, std::move(read), u"reading the listening figures"_s,
                            [this](LibraryStore::ListeningFigures figures) {
                                m_figures = figures;
                                // With an empty catalogue the bar is full, as at the
                                // start, whatever it showed for the catalogue before.
                                m_ratio = figures.ratio().value_or(1.0);
                                Q_EMIT countsChanged();
                            });
    co_await std::move(shown);
}

} // namespace halvane
