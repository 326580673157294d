// The desktop's OpenUri: plays the catalogue's message whose recording is at
// an address, as a queue of its own (the All list's album), through the same
// play request as a tap on its row. Anything else is refused.
#pragma once

#include <QCoroTask>
#include <QString>

namespace halvane {

class CatalogueStore;
class PlayerInvoke;
class SettingsStore;

class CatalogueUriOpener
{
public:
    // All three outlive the opener.
    CatalogueUriOpener(CatalogueStore &catalogue, SettingsStore &settings, PlayerInvoke &invoke);

    // True when `uri` is the recording address of a message of the catalogue
    // (as the catalogue gives it, or percent-encoded as the media session
    // publishes it); that message is then requested to play. False for any
    // other address and when the catalogue cannot be read.
    QCoro::Task<bool> open(QString uri);

    // Two recording addresses name the same recording.
    static bool sameRecording(const QString &a, const QString &b);

private:
    CatalogueStore &m_catalogue;
    SettingsStore &m_settings;
    PlayerInvoke &m_invoke;
};

} // namespace halvane
