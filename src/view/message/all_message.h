// The All tab: the whole catalogue, sorted or filtered to listened or
// unlistened messages, with the playing message marked.
#pragma once

#include "audio_helpers/player_invoke.h"
#include "store/catalogue_store.h"
#include "store/settings_store.h"
#include "view/message/message_list_model.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>

#include <QCoroTask>
#include <QtQml/qqmlregistration.h>

namespace halvane {

class AllMessage : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(halvane::CatalogueStore *catalogue READ catalogue WRITE setCatalogue NOTIFY catalogueChanged)
    Q_PROPERTY(halvane::SettingsStore *settings READ settings WRITE setSettings NOTIFY settingsChanged)
    Q_PROPERTY(halvane::PlayerInvoke *playerInvoke MEMBER m_playerInvoke NOTIFY playerInvokeChanged)
    Q_PROPERTY(halvane::MessageListModel *model READ model CONSTANT)
    Q_PROPERTY(QString artistName READ artistName NOTIFY artistNameChanged)
    Q_PROPERTY(QString choice READ choice NOTIFY choiceChanged)
public:
    static inline const QString chineseArtist = QStringLiteral("托比亚.阿维尔.昆斯");
    static inline const QString englishArtist = QStringLiteral("Tobiah Arvel Quense");
    static inline const QString album = QStringLiteral("All");

    explicit AllMessage(QObject *parent = nullptr);

    CatalogueStore *catalogue() const { return m_catalogue; }
    SettingsStore *settings() const { return m_settings; }
    // Once both stores are set (in QML: once the object is complete), the
    // tab loads the whole catalogue, newest first.
    void setCatalogue(CatalogueStore *catalogue);
    void setSettings(SettingsStore *settings);

    void classBegin() override { m_complete = false; }
    void componentComplete() override;
    MessageListModel *model() { return &m_model; }
    QString artistName() const { return m_artistName; }
    QString choice() const { return m_choice; }

    // "DESC", "ASC" or empty (descending).
    Q_INVOKABLE void fetchMessages(const QString &order = QString()) { _fetchMessages(order); }
    // "a" descending, "b" ascending, "c" listened, "e" unlistened.
    Q_INVOKABLE void switchMessages(const QString &code);
    // Plays the shown list from the row at `index`.
    Q_INVOKABLE void play(int index);
    // Marks the row of the playing item.
    Q_INVOKABLE void setPlaying(const QString &id, const QString &album) { m_model.setPlaying(id, album); }

    QCoro::Task<> _fetchMessages(QString order);
    QCoro::Task<> _switchMessages(QString code);
    QCoro::Task<> _fetchSomeMessages(QString mode);

Q_SIGNALS:
    void catalogueChanged();
    void settingsChanged();
    void playerInvokeChanged();
    void artistNameChanged();
    void choiceChanged();
    // A load finished (or failed, leaving the list as it was).
    void loaded();

private:
    QCoro::Task<> readArtistName();
    void show(QList<Message> messages);
    void loadWhenReady();

    QPointer<CatalogueStore> m_catalogue;
    QPointer<SettingsStore> m_settings;
    bool m_complete = true;
    bool m_opened = false;
    QPointer<PlayerInvoke> m_playerInvoke;
    QString m_source = QStringLiteral("32k");
    MessageListModel m_model;
    QString m_artistName = chineseArtist;
    QString m_choice;
};

} // namespace halvane
