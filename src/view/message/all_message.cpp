#include "view/message/all_message.h"

#include "audio_helpers/player_invoke.h"
#include "common/logging.h"

using namespace Qt::StringLiterals;

namespace halvane {

AllMessage::AllMessage(QObject *parent)
    : QObject(parent)
{
    m_model.setAlbum(album);
}

void AllMessage::setCatalogue(CatalogueStore *catalogue)
{
    if (m_catalogue == catalogue) {
        return;
    }
    m_catalogue = catalogue;
    Q_EMIT catalogueChanged();
    loadWhenReady();
}

void AllMessage::setSettings(SettingsStore *settings)
{
    if (m_settings == settings) {
        return;
    }
    m_settings = settings;
    Q_EMIT settingsChanged();
    loadWhenReady();
}

void AllMessage::componentComplete()
{
    m_complete = true;
    loadWhenReady();
}

void AllMessage::loadWhenReady()
{
    if (m_complete && !m_opened && m_catalogue && m_settings) {
        m_opened = true;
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
    QPointer<SettingsStore> settings = m_settings;
    if (!settings) {
        co_return;
    }
    auto read = settings->readSource();
    const QString source = co_await std::move(read);
    if (!self) {
        co_return;
    }
    m_source = source;
    if (source == u"32ke"_s && m_artistName != englishArtist) {
        m_artistName = englishArtist;
        Q_EMIT artistNameChanged();
    }
}

void AllMessage::show(QList<Message> messages)
{
    m_model.setMessages(std::move(messages));
}

QCoro::Task<> AllMessage::_fetchMessages(QString order)
{
    QPointer<AllMessage> self(this);
    QPointer<CatalogueStore> catalogue = m_catalogue;
    if (!catalogue) {
        co_return;
    }
    try {
        auto artist = readArtistName();
        co_await std::move(artist);
        if (!self || !catalogue) {
            co_return;
        }
        auto query = catalogue->all(order.isEmpty() ? u"DESC"_s : order);
        QList<Message> messages = co_await std::move(query);
        if (self) {
            show(std::move(messages));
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
    QPointer<CatalogueStore> catalogue = m_catalogue;
    if (!catalogue) {
        co_return;
    }
    try {
        auto query = catalogue->byListened(mode == u"yes"_s);
        QList<Message> messages = co_await std::move(query);
        if (self) {
            show(std::move(messages));
        }
    } catch (const std::exception &error) {
        qCWarning(lcScreens).noquote() << u"loading the messages failed: "_s + QString::fromUtf8(error.what());
    }
    if (self) {
        Q_EMIT loaded();
    }
}

} // namespace halvane
