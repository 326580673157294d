// The audio source screen ("/sourceSelection"): which of the three sources
// the program uses. A choice is stored first, then the catalogue of the new
// source is loaded in the background while the new row is marked at once.
// Of quick choices the last one wins: a choice made while an earlier one is
// being written (the marked row again included) is written after it, and
// only the last write decides the mark and the catalogue load.
#pragma once

#include "view/settings/settings_screen.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <optional>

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

    void setCatalogueLoad(MessageLoad *load) { m_load = load; }
    QString selected() const { return m_selected; }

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
    void setSelected(const QString &value);

    QPointer<MessageLoad> m_load;
    QString m_selected;
    // What the store holds, as far as the screen knows.
    QString m_stored;
    // The source chosen last, while its write is under way.
    std::optional<QString> m_wanted;
    quint64 m_requests = 0;
};

} // namespace halvane
