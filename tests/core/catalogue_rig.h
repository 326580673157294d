// A real catalogue database file with the real player chain above a
// FakeAudioPlayer (audio handler, PageManager, PlayerInvoke), for the tests
// of screens that read the catalogue and start playback.
#pragma once

#include "audio_helpers/my_audio_handler.h"
#include "audio_helpers/page_manager.h"
#include "audio_helpers/player_invoke.h"
#include "db_helpers/sql_manager.h"
#include "platform/fake_audio_player.h"
#include "store/catalogue_store.h"
#include "store/library_store.h"
#include "store/settings_store.h"
#include "support/settle.h"

#include <QSemaphore>
#include <QStringList>
#include <QTemporaryDir>
#include <QUuid>

#include <memory>

namespace halvane::testing {

struct CatalogueRig {
    QTemporaryDir dir;
    std::unique_ptr<SqlManager> sql;
    std::unique_ptr<CatalogueStore> catalogue;
    std::unique_ptr<SettingsStore> settings;
    std::unique_ptr<LibraryStore> library;
    FakeAudioPlayer *player = nullptr;
    std::unique_ptr<MyAudioHandler> handler;
    std::unique_ptr<PageManager> page;
    std::unique_ptr<PlayerInvoke> invoke;
    QSemaphore released;

    CatalogueRig()
    {
        sql = std::make_unique<SqlManager>(dir.filePath(QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".db")));
        catalogue = std::make_unique<CatalogueStore>(*sql);
        settings = std::make_unique<SettingsStore>(*sql);
        library = std::make_unique<LibraryStore>(*sql);
        auto fake = std::make_unique<FakeAudioPlayer>();
        player = fake.get();
        handler = std::make_unique<MyAudioHandler>(std::move(fake));
        settle(handler->initialize());
        page = std::make_unique<PageManager>(*handler, *library);
        page->init();
        invoke = std::make_unique<PlayerInvoke>(*page, QUrl(QStringLiteral("http://media.test")));
        player->clearCalls();
    }
    ~CatalogueRig()
    {
        invoke.reset();
        page.reset();
        handler.reset();
        library.reset();
        settings.reset();
        catalogue.reset();
        sql.reset();
    }

    // One message; an empty address is stored as absent.
    void addMessage(qint64 id, const QString &number, const QString &title = QStringLiteral("Title"),
                    const QString &address = QString())
    {
        QVariantMap row{{QStringLiteral("id"), id}, {QStringLiteral("number"), number}, {QStringLiteral("title"), title}, {QStringLiteral("year"), QStringLiteral("1960")},
                        {QStringLiteral("url"), QStringLiteral("http://127.0.0.1:9/") + number + QStringLiteral(".mp3")}};
        if (!address.isEmpty()) {
            row.insert(QStringLiteral("address"), address);
        }
        sql->insertByMap(QStringLiteral("message"), row);
    }
    void setSource(const QString &source)
    {
        sql->insertByMap(QStringLiteral("settings"), {{QStringLiteral("project"), QStringLiteral("source")}, {QStringLiteral("setup"), source}});
    }
    // Waits until everything issued so far has run on the database thread.
    void flush() { settle(sql->queryCount(QStringLiteral("message"))); }

    // Keeps the database thread busy until release(): what is issued
    // meanwhile waits, in order.
    void hold()
    {
        std::function<int(Connection &)> wait = [this](Connection &) {
            released.acquire();
            return 0;
        };
        sql->transaction<int>(QStringLiteral("holding the database"), std::move(wait));
    }
    void release() { released.release(); }

    // The numbers of the player's queue, and the albums and artists of its items.
    QStringList queueNumbers() const
    {
        QStringList numbers;
        for (const MediaItem &item : handler->queue()) {
            numbers.append(item.number());
        }
        return numbers;
    }
    QString currentNumber() const { return page->currentSong() ? page->currentSong()->number() : QString(); }
};

} // namespace halvane::testing
