/*
 * Shows the transcript of the playing message. setNumber, setSql and setContentServer call reload,
 * which bumps a generation counter and starts load. load reads the audio source setting; only for
 * "32k" does it read the cached .lrc files into the model at once and start a download of fresh
 * copies. A finished download writes the files by renaming them into place and reads them again.
 * Each later step compares its generation with m_generation, so results for an older number are
 * not shown.
 */
#include "view/player/lyric/playing_lrc.h"

#include "common/logging.h"
#include "common/detached.h"
#include "db_helpers/settings_records.h"
#include "platform/directories.h"
#include "view/player/lyric/lyrics_model_builder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QStringDecoder>

#include <QCoroNetworkReply>

#include <memory>

using namespace Qt::StringLiterals;

namespace halvane {

namespace {

// Reads a whole file as UTF-8; throws with the reason.
QString readUtf8File(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error(u"cannot open %1: %2"_s.arg(path, file.errorString()).toStdString());
    }
    const QByteArray bytes = file.readAll();
    // Invalid bytes set hasError, so such a file is refused instead of being shown with
    // replacement characters.
    auto decoder = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError()) {
        throw std::runtime_error(u"%1 is not UTF-8 text"_s.arg(path).toStdString());
    }
    return text;
}

} // namespace

PlayingLrc::PlayingLrc(QObject *parent)
    : QObject(parent)
    , m_network(new QNetworkAccessManager(this))
{
}

PlayingLrc::PlayingLrc(SqlManager *sql, ContentServer *server, QObject *parent)
    : PlayingLrc(parent)
{
    // The two pointers are set directly: no signal fires and no load starts, unlike with the
    // setters.
    m_sql = sql;
    m_server = server;
}

PlayingLrc::~PlayingLrc() = default;

void PlayingLrc::setSql(SqlManager *sql)
{
    if (m_sql == sql) {
        return;
    }
    m_sql = sql;
    Q_EMIT sqlChanged();
    // A new database may hold other settings, so they are read again before the transcript
    // reloads.
    loadSetting();
    if (!m_number.isEmpty()) {
        reload();
    }
}

void PlayingLrc::setContentServer(ContentServer *server)
{
    if (m_server == server) {
        return;
    }
    m_server = server;
    Q_EMIT contentServerChanged();
    if (!m_number.isEmpty()) {
        reload();
    }
}

QString PlayingLrc::cacheDirectory() const
{
    return m_cacheDirectory.isEmpty() ? platform::temporaryDirectory() : m_cacheDirectory;
}

void PlayingLrc::setCacheDirectory(const QString &path)
{
    if (m_cacheDirectory == path) {
        return;
    }
    m_cacheDirectory = path;
    Q_EMIT cacheDirectoryChanged();
}

void PlayingLrc::setNumber(const QString &number)
{
    if (m_number == number) {
        return;
    }
    m_number = number;
    Q_EMIT numberChanged();
    reload();
}

QString PlayingLrc::safeFileStem(const QString &number)
{
    // Only letters, digits, '-' and '_' stay as they are; everything else,
    // '.', '/', '%' and NUL among them, is percent-encoded. So the stem has
    // no separator, is never "." or "..", and different numbers keep
    // different names.
    return QString::fromLatin1(number.toUtf8().toPercentEncoding(QByteArray(), ".~"));
}

QString PlayingLrc::mainFilePath(const QString &number) const
{
    // For the number "A/1", the main file is "A%2F1.lrc" and the extension file is
    // "A%2F1-ext.lrc", both in the cache directory.
    return QDir(cacheDirectory()).filePath(safeFileStem(number) + u".lrc"_s);
}

QString PlayingLrc::extFilePath(const QString &number) const
{
    return QDir(cacheDirectory()).filePath(safeFileStem(number) + u"-ext.lrc"_s);
}

void PlayingLrc::setHasExtension(bool value)
{
    if (m_hasExtension != value) {
        m_hasExtension = value;
        Q_EMIT hasExtensionChanged();
    }
}

void PlayingLrc::reload()
{
    // Bumping the generation makes every pending load, read and download for the previous number
    // stale.
    const quint64 generation = ++m_generation;
    // Until a download in this generation confirms an extension, readLyric shows only the cached
    // main file.
    setHasExtension(false);
    if (m_number.isEmpty() || !m_sql) {
        return;
    }
    runDetached(load(m_number, generation), u"loading the transcript"_s);
}

QCoro::Task<QString> PlayingLrc::readSource()
{
    QPointer<SqlManager> sql = m_sql;
    // The default "32k" is kept when there is no database or no row; with several rows, the last
    // one wins.
    QString source = u"32k"_s;
    if (!sql) {
        co_return source;
    }
    auto query = sql->queryByParams(u"settings"_s, u"project"_s, settings::source);
    const Rows rows = co_await std::move(query);
    for (const Row &row : rows) {
        source = row.value(u"setup"_s).toString();
    }
    co_return source;
}

QCoro::Task<> PlayingLrc::load(QString number, quint64 generation)
{
    QPointer<PlayingLrc> self(this);
    const QString source = co_await readSource();
    // Any source other than "32k" stops here: nothing is read or downloaded.
    if (!self || generation != m_generation || source != u"32k"_s) {
        co_return;
    }
    // The cached transcript shows at once; the download brings the current one.
    readLyric(number, generation);
    runDetached(downloadLyric(number, generation), u"downloading the transcript"_s);
}

void PlayingLrc::readLyric(const QString &number, quint64 generation)
{
    // A stale call does nothing, so a late download for an older number cannot replace the shown
    // transcript.
    if (generation != m_generation) {
        return;
    }
    // Reads are synchronous, so a download's rename can never come between
    // the reading of the main and the extension file.
    TranscriptModel transcript;
    try {
        // Nothing cached yet is the ordinary case: an empty transcript, no message.
        if (QFileInfo::exists(mainFilePath(number))) {
            auto builder = LyricsModelBuilder::create();
            builder.bindLyricToMain(readUtf8File(mainFilePath(number)));
            if (m_hasExtension) {
                builder.bindLyricToExt(readUtf8File(extFilePath(number)));
            }
            transcript = builder.getModel();
        }
    } catch (const LyricParseError &error) {
        qCWarning(lcTranscript).noquote() << u"reading the transcript of %1"_s.arg(number) + u" failed: "_s + error.message();
    } catch (const std::exception &error) {
        qCWarning(lcTranscript).noquote() << u"reading the transcript of %1"_s.arg(number) + u" failed: "_s + QString::fromUtf8(error.what());
    }
    // Any read or parse failure still sets the model, to an empty transcript.
    m_model.setTranscript(std::move(transcript));
}

QCoro::Task<> PlayingLrc::downloadTo(QUrl url, QString path)
{
    QNetworkRequest request(url);
    QNetworkReply *raw = m_network->get(request);
    // The reply is scheduled for deletion when this coroutine ends, also when it throws.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(raw, [](QNetworkReply *r) { r->deleteLater(); });
    co_await reply.get();
    // A missing status reads as 0 and so counts as a failure, like any code outside 200 to 299.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || status < 200 || status > 299) {
        throw std::runtime_error(u"%1: %2"_s.arg(url.toString(), reply->errorString()).toStdString());
    }
    const QByteArray body = reply->readAll();
    // QSaveFile writes a temporary file beside the target and renames it
    // into place on commit; without a commit nothing is left behind.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(body) != body.size() || !file.commit()) {
        throw std::runtime_error(u"cannot write %1: %2"_s.arg(path, file.errorString()).toStdString());
    }
}

QCoro::Task<> PlayingLrc::downloadLyric(QString number, quint64 generation)
{
    QPointer<PlayingLrc> self(this);
    QPointer<ContentServer> server = m_server;
    if (!server) {
        co_return;
    }
    bool ok = false;
    try {
        const QJsonObject body{{u"number"_s, number}};
        const QJsonValue answer = co_await server->post(u"Message.Audiobook.Get"_s, body);
        const QJsonObject data = answer.toObject();
        const QString url1 = data.value(u"url1"_s).toString();
        const QString url2 = data.value(u"url2"_s).toString();
        // A missing url1 is thrown and caught below, so downloadFinished reports false.
        if (url1.isEmpty()) {
            throw std::runtime_error("the answer has no url1");
        }
        if (!self) {
            co_return;
        }
        const QUrl mainUrl(url1);
        const QString mainPath = mainFilePath(number);
        if (!url2.isEmpty()) {
            const QUrl extUrl(url2);
            const QString extPath = extFilePath(number);
            // The main file is fetched first; if the extension then fails, the new main file stays
            // on disk, but ok stays false and nothing is read again.
            co_await downloadTo(mainUrl, mainPath);
            if (!self) {
                co_return;
            }
            co_await downloadTo(extUrl, extPath);
            if (!self) {
                co_return;
            }
            // The flag is raised only for the current number; a stale download leaves it alone.
            if (generation == m_generation) {
                setHasExtension(true);
            }
        } else {
            co_await downloadTo(mainUrl, mainPath);
            if (!self) {
                co_return;
            }
        }
        ok = true;
        // Reads both files again from disk; readLyric itself drops the result when the generation
        // has moved on.
        readLyric(number, generation);
    } catch (const std::exception &) {
        // Download failures are dropped; the view keeps what it shows.
    }
    if (self) {
        // Emitted for stale downloads too; the number tells listeners which message the download
        // was for.
        Q_EMIT downloadFinished(number, ok);
    }
}

void PlayingLrc::loadSetting()
{
    if (m_sql) {
        runDetached(_loadSetting(), u"reading the transcript settings"_s);
    }
}

QCoro::Task<> PlayingLrc::_loadSetting()
{
    QPointer<PlayingLrc> self(this);
    QPointer<SqlManager> sql = m_sql;
    if (!sql) {
        co_return;
    }
    // The two settings are read one after the other, and nothing changes until both are in.
    auto highlightQuery = sql->queryByParams(u"settings"_s, u"project"_s, settings::isHighlight);
    const Rows highlightRows = co_await std::move(highlightQuery);
    if (!self || !sql) {
        co_return;
    }
    auto alignQuery = sql->queryByParams(u"settings"_s, u"project"_s, settings::lyricAlign);
    const Rows alignRows = co_await std::move(alignQuery);
    if (!self) {
        co_return;
    }
    bool highlight = false;
    // Highlight is on when any row holds the on value.
    for (const Row &row : highlightRows) {
        if (row.value(u"setup"_s).toString() == settings::on) {
            highlight = true;
        }
    }
    QString align;
    for (const Row &row : alignRows) {
        align = row.value(u"setup"_s).toString();
    }
    // "1.left" gives left alignment, "2.center" gives centred, and anything else, an empty or
    // missing setting among them, gives right.
    const int alignment = align == u"1.left"_s ? int(Qt::AlignLeft)
        : align == u"2.center"_s               ? int(Qt::AlignHCenter)
                                               : int(Qt::AlignRight);
    if (m_highlight != highlight) {
        m_highlight = highlight;
        Q_EMIT highlightChanged();
    }
    if (m_alignment != alignment) {
        m_alignment = alignment;
        Q_EMIT alignmentChanged();
    }
}

} // namespace halvane
