/*
 * Runs one catalogue search per call; an empty query or a vanished catalogue yields an empty list
 * without reading.
 */
#include "view/message/search_view_model.h"

#include "common/guard.h"

namespace halvane {

QCoro::Task<QList<Message>> SearchViewModel::getSuggest(QString query)
{
    const Guard<CatalogueStore> catalogue(m_catalogue);
    if (query.isEmpty() || !catalogue) {
        co_return QList<Message>{};
    }
    auto found = catalogue->search(std::move(query));
    co_return co_await std::move(found);
}

} // namespace halvane
