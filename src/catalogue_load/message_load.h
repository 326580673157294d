// Refreshes the message table from the content server, for the audio source
// that the settings name.
//
// The answer is checked before the table is touched, and the old catalogue is
// replaced by the new one in a single transaction, so a failed or broken load
// always leaves the previous catalogue whole. Of overlapping loads of one
// MessageLoad, the one started last decides what the table holds: keep one
// MessageLoad for the whole run.
//
// An element that could not make a Message (no title, no url, ...) is not
// stored: it is left out with one console line, and the others are stored.
//
// Each text is kept up to a length of its own (maxFieldLength), so that an
// odd answer cannot make the screens lay out or search megabytes: a longer
// title, year or address is cut there; an element with a longer number or
// url is left out, as a part of either would name another message or
// recording. One console line per load tells how many were cut or left out.
//
// With an entity-tag file (the user's data, not the catalogue database), a
// load names the tag of the answer that the table holds, and a server that
// answers 304 leaves the table as it is: the load succeeds without data.
#pragma once

#include <QCoroTask>
#include <QJsonArray>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace halvane {

class CatalogueStore;
class ContentServer;
class SettingsStore;

class MessageLoad : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the program's one catalogue load, reached through Services")
    // A load is running.
    Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
    // The last load that ended did not store a catalogue.
    Q_PROPERTY(bool failed READ failed NOTIFY stateChanged)
public:
    MessageLoad(SettingsStore &settings, CatalogueStore &catalogue, ContentServer &server, QObject *parent = nullptr);

    bool loading() const { return m_running > 0; }
    bool failed() const { return m_failed; }

    // Starts another load without waiting for it.
    Q_INVOKABLE void retry();

    // The texts of an element, and the longest of each that is kept, in
    // UTF-16 code units: far above any real one (a number like
    // "65-0718M", a title of a few words, a year, a place, an address of a
    // recording).
    enum class Field { Number, Title, Year, Address, Url };
    static constexpr qsizetype maxFieldLength(Field field)
    {
        switch (field) {
        case Field::Number:
            return 64;
        case Field::Title:
            return 1000;
        case Field::Year:
            return 16;
        case Field::Address:
            return 1000;
        case Field::Url:
            return 4096;
        }
        return 0;
    }

    // The list operation for an audio source.
    static QString operationFor(const QString &source);

    // Where the entity tag of the stored catalogue is kept; empty (the
    // default) sends no tag.
    void setEntityTagFile(const QString &path) { m_entityTagFile = path; }

    // How one load ended.
    enum class Outcome {
        Stored,    // its catalogue is in the table
        Unchanged, // the server confirmed the catalogue in the table
        Failed,    // the request, the answer or the storing failed; printed
        Overtaken, // a newer load started before its answer was stored
    };

    // Completes once the new catalogue is in the table, or once a failure of
    // the request or the answer has been printed. Throws DbError only when
    // the source setting cannot be read.
    QCoro::Task<> load();
    // The same, yielding how it ended.
    QCoro::Task<Outcome> loadAndTell();

Q_SIGNALS:
    void stateChanged();
    // A load ended; `stored` tells whether the table holds its catalogue
    // (newly stored, or confirmed unchanged).
    void finished(bool stored);
    // A load stored the catalogue of another audio source than the one the
    // table held (the first load of a run names the source the table holds):
    // lists shown from the old one should read again.
    void catalogueSwitched();
    // A load for another audio source than the one the table holds failed:
    // the table keeps the old source's catalogue.
    void switchFailed();
    // A load for the source the table holds failed while the table holds a
    // catalogue: the lists show the one kept from before.
    void refreshFailed();

private:
    QCoro::Task<Outcome> loadOnce();
    // The rows the catalogue table holds; 0 when it cannot be counted.
    QCoro::Task<qint64> storedRows();
    // The tag kept for `operation`; empty when there is none for it.
    QString keptEntityTag(const QString &operation) const;
    // Keeps the tag for `operation`; an empty tag removes the kept one.
    void keepEntityTag(const QString &operation, const QString &tag);

    SettingsStore &m_settings;
    CatalogueStore &m_catalogue;
    ContentServer &m_server;
    // Counts the loads started; an answer that arrives after a newer load has
    // started is dropped.
    quint64 m_latestLoad = 0;
    int m_running = 0;
    bool m_failed = false;
    // The audio source of the catalogue in the table, as far as this run
    // knows: the source of the first load, then of each one stored.
    QString m_tableSource;
    QString m_entityTagFile;
    bool m_refreshFailed = false;
};

} // namespace halvane
