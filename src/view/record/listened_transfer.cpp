/*
 * Handles the listening-record transfer: uploading the listened numbers to the content server in
 * exchange for a code, downloading a record by a typed code, toggling automatic marking and
 * clearing the record. The shown code and auto-mark come from the settings store but stay empty
 * and false until open's first read has finished (m_read). After that, the store's change signals
 * are passed on as codeChanged and autoMarkChanged, and an upload failure text takes the code's
 * place. Uploads and downloads hold each object they use in a Guard and test it after awaits, and
 * each of their return paths ends with uploadFinished or downloadFinished while the screen still
 * exists.
 */
#include "view/record/listened_transfer.h"

#include "common/detached.h"
#include "common/guard.h"
#include "common/logging.h"
#include "db_helpers/db_future.h"

#include <QDateTime>
#include <QJsonObject>
#include <QRandomGenerator>

using namespace Qt::StringLiterals;

namespace halvane {

namespace {

// Operation names passed to ContentServer::post for saving and for fetching a record.
const QString saveOperation = u"Message.Listened.Save"_s;
const QString getOperation = u"Message.Listened.Get"_s;

void warn(const QString &text)
{
    qCWarning(lcScreens).noquote() << text;
}

} // namespace

ListenedTransfer::ListenedTransfer(QObject *parent)
    : Screen(parent)
    , m_clock([] { return QDateTime::currentMSecsSinceEpoch(); })
    , m_random([] { return int(QRandomGenerator::global()->bounded(10000)); })
{
}

void ListenedTransfer::setSettings(SettingsStore *settings)
{
    if (m_settings == settings) {
        return;
    }
    // The old connections go first, so a replaced settings store stops driving this screen's
    // signals.
    disconnect(m_codeFollowed);
    disconnect(m_autoMarkFollowed);
    if (settings) {
        m_codeFollowed = connect(settings, &SettingsStore::listenTransferChanged, this, [this] {
            // While a failure text is shown, code() does not read the store, so a stored change is
            // not announced.
            if (m_read && m_uploadFailure.isEmpty()) {
                Q_EMIT codeChanged();
            }
        });
        m_autoMarkFollowed = connect(settings, &SettingsStore::noteListenChanged, this, [this] {
            // Auto-mark changes are passed on only once the first read has finished.
            if (m_read) {
                Q_EMIT autoMarkChanged();
            }
        });
    }
    setInput(m_settings, settings, &ListenedTransfer::storesChanged);
}

void ListenedTransfer::setLibrary(LibraryStore *library)
{
    if (m_library == library) {
        return;
    }
    m_library = library;
    Q_EMIT storesChanged();
}

void ListenedTransfer::setContentServer(ContentServer *server)
{
    if (m_contentServer == server) {
        return;
    }
    m_contentServer = server;
    Q_EMIT storesChanged();
}

void ListenedTransfer::setCodeEntry(const QString &text)
{
    if (m_codeEntry == text) {
        return;
    }
    m_codeEntry = text;
    Q_EMIT codeEntryChanged();
}

QString ListenedTransfer::code() const
{
    // The failure text replaces the code until a success clears it.
    if (!m_uploadFailure.isEmpty()) {
        return m_uploadFailure;
    }
    // Before the first read finishes, the code is empty even if the store holds one.
    return m_read && m_settings ? m_settings->listenTransfer() : QString();
}

bool ListenedTransfer::autoMark() const
{
    return m_read && m_settings && m_settings->noteListen();
}

void ListenedTransfer::showStored()
{
    // Values are sampled before and after m_read flips, so each signal fires only when what the
    // screen shows really changes; an empty stored code stays silent.
    const QString codeBefore = code();
    const bool autoMarkBefore = autoMark();
    m_read = true;
    if (code() != codeBefore) {
        Q_EMIT codeChanged();
    }
    if (autoMark() != autoMarkBefore) {
        Q_EMIT autoMarkChanged();
    }
}

void ListenedTransfer::setUploadFailure(const QString &text)
{
    const QString before = code();
    // Setting an empty text brings the stored code back.
    m_uploadFailure = text;
    if (code() != before) {
        Q_EMIT codeChanged();
    }
}

QString ListenedTransfer::uploadIdentifier(int number, qint64 msSinceEpoch)
{
    // The number's digits followed by the milliseconds, without padding: 42 and 1000 give
    // "421000".
    return QString::number(number) + QString::number(msSinceEpoch);
}

QStringList ListenedTransfer::listedNumbers(const QString &list)
{
    // Empty pieces are dropped: "a,,b," gives a and b, and an empty text gives an empty list.
    return list.split(u',', Qt::SkipEmptyParts);
}

void ListenedTransfer::open()
{
    runDetached(_fetchListened(), u"reading the listening-record settings"_s, lcScreens());
}

namespace {

struct RecordSettings {
    bool autoMark = false;
    std::optional<QString> code;
};

QCoro::Task<RecordSettings> readRecordSettings(SettingsStore &settings)
{
    // Both queries go out before either answer is used.
    auto noteListenRead = settings.readNoteListen();
    auto codeRead = settings.readListenTransfer();
    RecordSettings read;
    read.autoMark = co_await std::move(noteListenRead);
    read.code = co_await std::move(codeRead);
    co_return read;
}

} // namespace

QCoro::Task<> ListenedTransfer::_fetchListened()
{
    if (!m_settings) {
        co_return;
    }
    // A refresh: both queries go out before either answer is used, and the
    // store publishes what the rows hold. A failed read leaves the screen as
    // it was.
    auto read = readRecordSettings(*m_settings);
    // The read's values are not used directly; showStored reads them through the store's getters.
    auto shown = show(std::move(read), u"reading the listening-record settings"_s,
                      [this](const RecordSettings &) { showStored(); });
    co_await std::move(shown);
}

void ListenedTransfer::switchListenedSetting()
{
    runDetached(_switchListenedSetting(), u"switching the auto-mark"_s, lcScreens());
}

QCoro::Task<> ListenedTransfer::_switchListenedSetting()
{
    const Guard self(this);
    const Guard<SettingsStore> settings(m_settings);
    if (!settings) {
        co_return;
    }
    // From what the last tap asked for: quick taps all count.
    const bool on = settings->requested(settings::noteListen) != settings::on;
    // Two quick taps from off: the first asks for on, and the second sees that request and asks
    // for off before either write has finished.
    auto write = settings->writeNoteListen(on);
    // A failed write is printed by the store and leaves the switch as it was.
    co_await std::move(write);
}

void ListenedTransfer::resetRecord()
{
    // Without a library the tap does nothing.
    if (m_library) {
        m_library->clearListened();
    }
}

void ListenedTransfer::copyText()
{
    // Copies what the screen shows, so while a failure text is shown that text is what gets
    // copied.
    Q_EMIT copyRequested(code());
    Q_EMIT notice(copySuccess);
}

void ListenedTransfer::sendListened()
{
    runDetached(_sendListened(), u"uploading the listening record"_s, lcScreens());
}

QCoro::Task<> ListenedTransfer::_sendListened()
{
    const Guard self(this);
    const Guard<SettingsStore> settings(m_settings);
    const Guard<LibraryStore> library(m_library);
    const Guard<ContentServer> server(m_contentServer);
    // The callables are copied, so a change to the screen's members during the awaits does not
    // affect this upload.
    const auto clock = m_clock;
    const auto random = m_random;
    // A failure's text is the screen's; a code stored by this upload is the store's.
    const auto fail = [&self](const QString &text) {
        if (self) {
            self->setUploadFailure(text);
        }
    };
    const auto succeed = [&self] {
        if (self) {
            self->setUploadFailure(QString());
            self->showStored();
        }
    };
    const auto finish = [&self] {
        if (self) {
            Q_EMIT self->uploadFinished();
        }
    };
    // Any missing input ends the upload at once, with no failure text.
    if (!settings || !library || !server) {
        finish();
        co_return;
    }

    // When the last upload was, and what to send.
    qint64 last = 0;
    QStringList numbers;
    // Both reads are started before either is awaited.
    auto lastRead = settings->readListenTransferDate();
    auto numbersRead = library->listenedNumbers();
    try {
        last = co_await std::move(lastRead);
        numbers = co_await std::move(numbersRead);
    } catch (const DbError &error) {
        warn(u"reading the listening record for an upload failed: "_s + error.message());
        fail(failed);
        finish();
        co_return;
    }

    const qint64 now = clock();
    const QString userid = uploadIdentifier(random(), now);
    // At most one upload every ten minutes, counted from the last one that
    // succeeded; a clock set back waits until it has passed that time again.
    if (now - last <= uploadInterval) {
        finish();
        co_return;
    }

    QString code;
    try {
        // The numbers go as one comma-joined text, so an empty record sends an empty text.
        const QJsonObject body{{u"userid"_s, userid}, {u"list"_s, numbers.join(u',')}};
        auto posted = server->post(saveOperation, body);
        const QJsonValue data = co_await std::move(posted);
        if (!data.isObject()) {
            throw ContentError(saveOperation + u": the answer's data is not an object"_s);
        }
        const QJsonValue id = data.toObject().value(u"id"_s);
        // A missing, null or empty id is reported as refused rather than failed.
        if (id.isUndefined() || id.isNull() || (id.isString() && id.toString().isEmpty())) {
            // The server kept nothing under a code.
            fail(refused);
            finish();
            co_return;
        }
        // Any other id that is not a text counts as a malformed answer.
        if (!id.isString()) {
            throw ContentError(saveOperation + u": the code in the answer is not a text"_s);
        }
        code = id.toString();
    } catch (const ContentError &error) {
        warn(u"uploading the listening record failed: "_s + error.message());
        fail(failed);
        finish();
        co_return;
    }

    // The code first, then the time; a failed write ends the upload as failed
    // (an earlier write stays).
    bool stored = false;
    // The store is tested again because it may have been destroyed during the post.
    if (settings) {
        auto codeWrite = settings->writeListenTransfer(code);
        stored = co_await std::move(codeWrite);
    }
    // The time is written only after the code was stored, so a failed code write leaves the
    // previous time, and the interval still counts from it.
    if (stored && settings) {
        auto timeWrite = settings->writeListenTransferDate(now);
        stored = co_await std::move(timeWrite);
    } else {
        stored = false;
    }
    if (stored) {
        succeed();
    } else {
        fail(failed);
    }
    finish();
}

void ListenedTransfer::downloadListened()
{
    runDetached(_downloadListened(), u"downloading a listening record"_s, lcScreens());
}

QCoro::Task<> ListenedTransfer::_downloadListened()
{
    const Guard self(this);
    const Guard<LibraryStore> library(m_library);
    const Guard<ContentServer> server(m_contentServer);
    const auto tell = [&self](const QString &key) {
        if (self) {
            Q_EMIT self->notice(key);
            Q_EMIT self->downloadFinished();
        }
    };
    // A missing library or server reports a failed download without sending any request.
    if (!library || !server) {
        tell(downloadFailed);
        co_return;
    }

    QStringList numbers;
    try {
        // The code exactly as typed.
        const QJsonObject body{{u"userid"_s, m_codeEntry}};
        auto posted = server->post(getOperation, body);
        const QJsonValue data = co_await std::move(posted);
        if (!data.isObject()) {
            throw ContentError(getOperation + u": the answer's data is not an object"_s);
        }
        const QJsonValue list = data.toObject().value(u"list"_s);
        // A missing or null list is reported the same way as any other failure.
        if (list.isUndefined() || list.isNull()) {
            // Nothing is kept under that code (any more).
            tell(downloadFailed);
            co_return;
        }
        if (!list.isString()) {
            throw ContentError(getOperation + u": the list in the answer is not a text"_s);
        }
        // "12,34" gives the numbers 12 and 34.
        numbers = listedNumbers(list.toString());
    } catch (const ContentError &error) {
        warn(u"downloading a listening record failed: "_s + error.message());
        tell(downloadFailed);
        co_return;
    }

    // Only now, with a usable list in hand, is the record replaced: in one
    // write, so that a failure leaves the old record whole.
    if (!library) {
        tell(downloadFailed);
        co_return;
    }
    auto replaced = library->replaceListened(numbers);
    try {
        co_await std::move(replaced);
    } catch (const DbError &error) {
        warn(u"storing a downloaded listening record failed: "_s + error.message());
        tell(downloadFailed);
        co_return;
    }
    // Completion is reported only after the replacing write has finished.
    tell(downloadCompleted);
}

} // namespace halvane
