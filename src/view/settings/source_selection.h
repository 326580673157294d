// The audio source screen ("/sourceSelection"): which of the three sources
// the program uses. The source is the settings store's (the screen keeps no
// copy): opening the screen refreshes it, and nothing is marked until that
// read is done. A choice is a request to the store; once stored, the store
// publishes it (the mark, and every list and the transcript view that read
// it, follow) and the catalogue of the new source is loaded in the
// background. Of quick choices the last one wins: a choice made while an
// earlier one is being written (the marked row again included) is written
// after it, and only the last write decides the mark and the catalogue load.
#pragma once

#include "view/settings/settings_screen.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <QCoroTask>
#include <QtQml/qqmlregistration.h>

namespace halvane {

class MessageLoad;

class SourceSelection : public SettingsScreen
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(halvane::MessageLoad *catalogueLoad MEMBER m_load NOTIFY catalogueLoadChanged)
    // The marked source: "" until the stored one has been read; a stored
    // value other than the three marks no row.
    Q_PROPERTY(QString selected READ selected NOTIFY selectedChanged)
public:
    static inline const QStringList sources{QStringLiteral("32k"), QStringLiteral("128k"), QStringLiteral("32ke")};

    explicit SourceSelection(QObject *parent = nullptr);

    void setCatalogueLoad(MessageLoad *load);
    QString selected() const;

    // A row was chosen: the one chosen last (the selected one while no
    // choice is being written) does nothing, another runs _changAudio.
    Q_INVOKABLE void choose(const QString &value);

    // Reads the stored source and marks it.
    QCoro::Task<> _fetchAudio();
    // Stores `value` (waiting for the write), starts a catalogue load without
    // waiting for it and marks `value`. A failed write changes nothing. Once
    // a later choice has been made, its own write decides instead.
    QCoro::Task<> _changAudio(QString value);

Q_SIGNALS:
    void catalogueLoadChanged();
    void selectedChanged();

protected:
    void open() override;

private:
    QPointer<MessageLoad> m_load;
    // Whether this screen's read of the store has completed.
    bool m_read = false;
    QMetaObject::Connection m_followed;
};

} // namespace halvane
