// Halvane's console: one logging category per area and one message handler
// that writes every message of ours as one line "halvane: <text>" on
// standard output. Messages of Qt and of QML go on to the handler that was
// installed before (Qt's own: standard error), unchanged.
#pragma once

#include <QLoggingCategory>
#include <QString>

namespace halvane {

Q_DECLARE_LOGGING_CATEGORY(lcApp)        // halvane.app: start-up, shutdown, work nobody waits for
Q_DECLARE_LOGGING_CATEGORY(lcDatabase)   // halvane.database: SqlManager and its writes
Q_DECLARE_LOGGING_CATEGORY(lcCatalogue)  // halvane.catalogue: the catalogue load
Q_DECLARE_LOGGING_CATEGORY(lcLibrary)    // halvane.library: favourites, listened, playlists
Q_DECLARE_LOGGING_CATEGORY(lcPlayer)     // halvane.player: the audio player, handler and player state
Q_DECLARE_LOGGING_CATEGORY(lcMpris)      // halvane.mpris: the desktop's media controls
Q_DECLARE_LOGGING_CATEGORY(lcTranscript) // halvane.transcript: transcript download and display
Q_DECLARE_LOGGING_CATEGORY(lcConfig)     // halvane.config: theme, language, Qt's own texts
Q_DECLARE_LOGGING_CATEGORY(lcScreens)    // halvane.screens: screen state classes

// True for the categories above ("halvane" and "halvane.*").
bool isHalvaneCategory(const char *category);

// The line written for one of our messages: "halvane: " and the text on one
// line (runs of white space, line breaks included, become one space).
QString consoleLine(const QString &message);

// Installs the handler for the whole process (idempotent); returns the one
// it replaced, which keeps receiving every message not of ours.
QtMessageHandler installConsoleHandler();
// Puts back the handler that was there before installConsoleHandler().
void removeConsoleHandler();

} // namespace halvane
