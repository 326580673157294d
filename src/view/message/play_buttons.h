// The Play tab's button: plays the whole catalogue, newest first, from a
// message drawn at random, as the All tab's list (album "All").
#pragma once

#include "view/common/message_list_screen.h"

namespace halvane {

class PlayButtons : public MessageListScreen
{
    Q_OBJECT
    QML_ELEMENT
public:
    static inline const QString listAlbum = QStringLiteral("All");

    explicit PlayButtons(QObject *parent = nullptr);

    QString album() const override { return listAlbum; }

    // What a press on the button does; returns at once.
    Q_INVOKABLE void playMessages();

    // Reads the preacher's name and the whole catalogue, newest first, into
    // the list; yields whether the catalogue could be read.
    QCoro::Task<bool> _fetchMessages();
    // Loads the catalogue and asks to play all of it from an index drawn at
    // random, every index equally likely; yields that index, or -1 when
    // nothing is played (an empty catalogue, a failed read, the screen gone).
    QCoro::Task<int> _playMessages();
    QCoro::Task<> _switchMessages(QString) override { co_return; }

protected:
    // Nothing is read until the button is pressed.
    void open() override {}
};

} // namespace halvane
