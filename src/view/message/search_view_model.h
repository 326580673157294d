// The lookup of the search page: the messages whose number, title or place
// holds the query, newest first. Keeps nothing between lookups: each one
// reads the catalogue afresh.
#pragma once

#include "store/catalogue_store.h"

#include <QPointer>

namespace halvane {

class SearchViewModel
{
public:
    void setCatalogue(CatalogueStore *catalogue) { m_catalogue = catalogue; }

    // The query is used as typed (not trimmed; case ignored). An empty
    // query finds nothing without reading. Throws DbError when the read
    // fails.
    QCoro::Task<QList<Message>> getSuggest(QString query);

private:
    QPointer<CatalogueStore> m_catalogue;
};

} // namespace halvane
