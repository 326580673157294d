#include "view/message/all_message.h"

#include "audio_helpers/player_invoke.h"
#include "common/logging.h"
#include "db_helpers/settings_records.h"
#include "db_helpers/sql_manager.h"

using namespace Qt::StringLiterals;

namespace halvane {

AllMessage::AllMessage(QObject *parent)
    : QObject(parent)
{
    m_model.setAlbum(album);
}

void AllMessage::setSql(SqlManager *sql)
{
    if (m_sql == sql) {
        return;
    }
    m_sql = sql;
    Q_EMIT sqlChanged();
    if (m_sql) {
        _fetchMessages(QString());
    }
}

void AllMessage::switchMessages(const QString &code)
{
    m_choice = code;
    Q_EMIT choiceChanged();
    _switchMessages(code);
}

void AllMessage::play(int index)
{
    if (!m_playerInvoke || index < 0 || index >= m_model.count()) {
        return;
    }
    QList<QVariantMap> maps;
    maps.reserve(m_model.count());
    for (const Message &message : m_model.messages()) {
        maps.append(m_playerInvoke->playRequestMap(message, album, m_source));
    }
    m_playerInvoke->playerPlayProcessDebounce(std::move(maps), index);
}

QCoro::Task<> AllMessage::readArtistName()
{
    QPointer<AllMessage> self(this);
    auto rows = m_sql->queryByParams(u"settings"_s, u"project"_s, settings::source);
    const Rows settingsRows = co_await std::move(rows);
    if (!self) {
        co_return;
    }
    QString source = u"32k"_s;
    for (const Row &row : settingsRows) {
        source = row.value(u"setup"_s).toString();
    }
    m_source = source;
    if (source == u"32ke"_s && m_artistName != englishArtist) {
        m_artistName = englishArtist;
        Q_EMIT artistNameChanged();
    }
}

void AllMessage::show(const Rows &rows)
{
    QList<Message> messages;
    messages.reserve(rows.size());
    for (const Row &row : rows) {
        messages.append(Message::fromMap(row)); // a malformed row ends the load
    }
    m_model.setMessages(std::move(messages));
}

QCoro::Task<> AllMessage::_fetchMessages(QString order)
{
    QPointer<AllMessage> self(this);
    QPointer<SqlManager> sql = m_sql;
    if (!sql) {
        co_return;
    }
    try {
        co_await readArtistName();
        if (!self || !sql) {
            co_return;
        }
        auto query = sql->queryListState(order.isEmpty() ? u"DESC"_s : order);
        const Rows rows = co_await std::move(query);
        if (self) {
            show(rows);
        }
    } catch (const std::exception &error) {
        qCWarning(lcScreens).noquote() << u"loading the messages failed: "_s + QString::fromUtf8(error.what());
    }
    if (self) {
        Q_EMIT loaded();
    }
}

QCoro::Task<> AllMessage::_switchMessages(QString code)
{
    if (code == u"a"_s) {
        co_await _fetchMessages(u"DESC"_s);
    } else if (code == u"b"_s) {
        co_await _fetchMessages(u"ASC"_s);
    } else if (code == u"c"_s) {
        co_await _fetchSomeMessages(u"yes"_s);
    } else if (code == u"e"_s) {
        co_await _fetchSomeMessages(u"no"_s);
    }
}

QCoro::Task<> AllMessage::_fetchSomeMessages(QString mode)
{
    QPointer<AllMessage> self(this);
    QPointer<SqlManager> sql = m_sql;
    if (!sql) {
        co_return;
    }
    try {
        auto listenedQuery = sql->queryListColumns(u"listened"_s, {u"number"_s});
        const Rows listened = co_await std::move(listenedQuery);
        if (!self || !sql) {
            co_return;
        }
        QVariantList numbers;
        numbers.reserve(listened.size());
        for (const Row &row : listened) {
            numbers.append(row.value(u"number"_s));
        }
        auto query = mode == u"yes"_s ? sql->queryListParams(numbers) : sql->queryListParamsNot(numbers);
        const Rows rows = co_await std::move(query);
        if (self) {
            show(rows);
        }
    } catch (const std::exception &error) {
        qCWarning(lcScreens).noquote() << u"loading the messages failed: "_s + QString::fromUtf8(error.what());
    }
    if (self) {
        Q_EMIT loaded();
    }
}

} // namespace halvane
