// The desktop's OpenUri: plays the catalogue's message whose recording is at
// an address, as a queue of its own (the All list's album), through the same
// play request as a tap on its row. Anything else is refused.
//
// The addresses are looked up in an index of the catalogue's recording
// addresses, made once per catalogue (again once the catalogue store has
// stored another one) on a worker thread: a request costs the normalising of
// its own address and the read of the few messages it may name.
#pragma once

#include <QCoroTask>
#include <QFuture>
#include <QMultiHash>
#include <QString>

#include <memory>
#include <optional>

namespace halvane {

class CatalogueStore;
class PlayerInvoke;
class SettingsStore;

class CatalogueUriOpener
{
public:
    // The longest address taken: the longest recording address the
    // catalogue keeps, with every character percent-encoded from three
    // bytes of UTF-8 (nine characters each). A longer one is refused
    // before it is looked at.
    static const qsizetype maxUriLength;

    // All three outlive the opener.
    CatalogueUriOpener(CatalogueStore &catalogue, SettingsStore &settings, PlayerInvoke &invoke);

    // True when `uri` is the recording address of a message of the catalogue
    // (as the catalogue gives it, or percent-encoded as the media session
    // publishes it); that message is then requested to play. False for any
    // other address, one longer than maxUriLength, and when the catalogue
    // cannot be read.
    QCoro::Task<bool> open(QString uri);

    // Two recording addresses name the same recording.
    static bool sameRecording(const QString &a, const QString &b);

private:
    struct Index {
        quint64 revision = 0;
        // The hash of each normalised address, to the numbers of the
        // messages at an address of that hash.
        QMultiHash<size_t, QString> numbers;
    };
    // The index of the catalogue as it is now; null when it cannot be read.
    QCoro::Task<std::shared_ptr<const Index>> index();

    CatalogueStore &m_catalogue;
    SettingsStore &m_settings;
    PlayerInvoke &m_invoke;
    std::shared_ptr<const Index> m_index;
    // The index being made, which later requests wait for too.
    std::optional<QFuture<std::shared_ptr<const Index>>> m_building;
    quint64 m_buildingRevision = 0;
};

} // namespace halvane
