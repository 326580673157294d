// The Years tab: every year of the catalogue once, latest first, with the
// year whose list the playing message came from marked.
//
// Loads once the catalogue is set, through the ready gate of Screen. A year
// list that arrives after the tab is gone is dropped; a failed read leaves
// the list as it was.
#pragma once

#include "audio_helpers/page_manager.h"
#include "store/catalogue_store.h"
#include "view/common/screen.h"
#include "view/message/year_list_model.h"

#include <QObject>
#include <QPointer>

#include <QCoroTask>
#include <QtQml/qqmlregistration.h>

namespace halvane {

class Years : public Screen
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(halvane::CatalogueStore *catalogue READ catalogue WRITE setCatalogue NOTIFY catalogueChanged)
    // The player whose current item marks a year.
    Q_PROPERTY(halvane::PageManager *player READ player WRITE setPlayer NOTIFY playerChanged)
    Q_PROPERTY(halvane::YearListModel *model READ model CONSTANT)
public:
    explicit Years(QObject *parent = nullptr);

    CatalogueStore *catalogue() const { return m_catalogue; }
    PageManager *player() const { return m_player; }
    void setCatalogue(CatalogueStore *catalogue) { setInput(m_catalogue, catalogue, &Years::catalogueChanged); }
    void setPlayer(PageManager *player);

    YearListModel *model() { return &m_model; }

    // Loads the year list again (after the catalogue has changed).
    Q_INVOKABLE void fetchYear();
    QCoro::Task<> _fetchYear();

Q_SIGNALS:
    void catalogueChanged();
    void playerChanged();

protected:
    bool hasInputs() const override { return m_catalogue; }
    void open() override { fetchYear(); }

private:
    void followPlayer();

    QPointer<CatalogueStore> m_catalogue;
    QPointer<PageManager> m_player;
    QMetaObject::Connection m_playerConnection;
    YearListModel m_model;
};

} // namespace halvane
