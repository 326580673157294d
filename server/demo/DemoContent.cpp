// halvane-demo-content: builds the demo content directory that
// halvane-content-server serves during development, demos and tests.
//
// Everything is made here from Debian tools: speech with espeak-ng, MP3 with
// ffmpeg, pictures with ImageMagick, and a fictional catalogue from the word
// lists in names.tsv. The same inputs give the same bytes: the catalogue
// comes from a fixed-seed generator, the tools are run with fixed settings
// and without time stamps.
//
// Layout of the output directory:
//   manifest.json              what was made (see writeManifest)
//   catalogue/32k.json         the lists the server answers, one per source
//   catalogue/128k.json
//   catalogue/32ke.json
//   pool/32k/zh-*.mp3          Chinese speech, 32 kbps
//   pool/128k/zh-*.mp3         the same speech, 128 kbps
//   pool/32ke/en-*.mp3         English speech, 32 kbps
//   pool/lrc/zh-*.lrc          transcripts of the Chinese recordings
//   pool/lrc/zh-*-ext.lrc      English extension transcripts (some recordings)
//   player/img/taq.jpg         cover of every message
//   player/img/wechat.jpg      picture of the About screen
//
// Usage:
//   halvane-demo-content --data DIR --out DIR
//   halvane-demo-content --app-images DIR   (draws cover.jpg and launcher.png)

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QSaveFile>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <optional>

namespace {

// Prints the message and exits with status 1 at once; the temporary and work directories already
// made stay on disk.
[[noreturn]] void die(const QString &message)
{
    std::fprintf(stderr, "halvane-demo-content: %s\n", qPrintable(message));
    std::exit(1);
}

// --- running tools -------------------------------------------------------------

struct Command {
    QString program;
    QStringList args;
};

// Runs one program to completion with no time limit and returns its standard output; failure to
// start, a crash or a non-zero exit code ends the whole program through die, quoting the tool's
// standard error.
QByteArray runOne(const Command &c)
{
    QProcess p;
    p.setProgram(c.program);
    p.setArguments(c.args);
    p.start();
    if (!p.waitForStarted(-1))
        die(QStringLiteral("cannot run %1: %2").arg(c.program, p.errorString()));
    p.waitForFinished(-1);
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        die(QStringLiteral("%1 failed: %2").arg(c.program, QString::fromLocal8Bit(p.readAllStandardError())));
    return p.readAllStandardOutput();
}

// Runs the commands two at a time (the build machines have two cores).
void runAll(const QVector<Command> &commands)
{
    // Processes are kept in start order and finishOldest always waits on the front one, so a later
    // command that ends first is only collected in its turn; at most two run at once, and any
    // failure ends the program.
    std::deque<std::unique_ptr<QProcess>> running;
    auto finishOldest = [&] {
        QProcess &p = *running.front();
        p.waitForFinished(-1);
        if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            die(QStringLiteral("%1 failed: %2")
                    .arg(p.program(), QString::fromLocal8Bit(p.readAllStandardError())));
        running.pop_front();
    };
    for (const Command &c : commands) {
        if (running.size() >= 2)
            finishOldest();
        auto p = std::make_unique<QProcess>();
        p->setProgram(c.program);
        p->setArguments(c.args);
        p->start();
        if (!p->waitForStarted(-1))
            die(QStringLiteral("cannot run %1: %2").arg(c.program, p->errorString()));
        running.push_back(std::move(p));
    }
    while (!running.empty())
        finishOldest();
}

// QSaveFile writes to a temporary file and replaces path only on commit, so a failed write never
// leaves a half-written file behind.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit())
        die(QStringLiteral("cannot write %1").arg(path));
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        die(QStringLiteral("cannot read %1").arg(path));
    return f.readAll();
}

// --- the pictures -------------------------------------------------------------

// The motif on a 600x600 canvas: a sound wave over an open book.
QStringList motif(const QString &ink, const QString &lines)
{
    QString bars;
    // Each of the 13 bars is 14 wide with a step of 20, so from 173 they span 173 to 427, centred
    // on x 300 of the 600 canvas.
    int x = 173;
    for (int h : {36, 60, 96, 140, 104, 170, 200, 170, 104, 140, 96, 60, 36}) {
        // Each bar is centred on y 250: the tallest, 200 high, runs from 150 to 350; a corner
        // radius of 7 on a width of 14 makes fully rounded ends.
        bars += QStringLiteral("roundrectangle %1,%2 %3,%4 7,7 ").arg(x).arg(250 - h / 2).arg(x + 14).arg(250 + h / 2);
        x += 20;
    }
    // ink fills the bars and the two book pages either side of x 300; lines strokes three text
    // lines on each page.
    return {
        "-fill", ink, "-stroke", "none", "-draw", bars,
        "-draw", "path 'M 296,400 C 250,372 185,366 120,380 L 120,478 C 185,464 250,470 296,496 Z'",
        "-draw", "path 'M 304,400 C 350,372 415,366 480,380 L 480,478 C 415,464 350,470 304,496 Z'",
        "-stroke", lines, "-strokewidth", "5",
        "-draw", "line 150,408 266,414", "-draw", "line 150,432 266,438", "-draw", "line 150,456 266,462",
        "-draw", "line 334,414 450,408", "-draw", "line 334,438 450,432", "-draw", "line 334,462 450,456",
    };
}

// Deep blue with white ink: the application's own cover and launcher.
QStringList blueArt()
{
    // A diagonal gradient with two faint circles centred at 300,260, of radius 240 and 180 (the
    // second point lies on the circle), with the motif drawn over them.
    return QStringList{"-size", "600x600", "-define", "gradient:angle=135", "gradient:#1E88E5-#0D47A1",
                       "-fill", "rgba(255,255,255,0.07)", "-draw", "circle 300,260 300,20",
                       "-fill", "rgba(255,255,255,0.06)", "-draw", "circle 300,260 300,80"}
        + motif("rgba(255,255,255,0.94)", "rgba(21,101,192,0.30)");
}

// Light blue with blue ink: the cover that the server hands out, so that a
// cover fetched from the server is easy to tell from the built-in one.
QStringList lightArt()
{
    return QStringList{"-size", "600x600", "-define", "gradient:angle=135", "gradient:#E3F2FD-#90CAF9",
                       "-fill", "rgba(21,101,192,0.08)", "-draw", "circle 300,260 300,20",
                       "-fill", "rgba(21,101,192,0.07)", "-draw", "circle 300,260 300,80"}
        + motif("#1565C0", "rgba(255,255,255,0.55)");
}

// -strip drops metadata such as time stamps so repeated runs give the same bytes; the chroma
// sampling and quality fix the JPEG encoding.
const QStringList kJpeg{"-strip", "-sampling-factor", "4:2:0", "-quality", "90"};
// PNG output at 8-bit depth with the date and time chunks excluded, for the same repeatable bytes.
const QStringList kPng{"-strip", "-depth", "8", "-define", "png:exclude-chunks=date,time"};

Command drawCover(const QString &out)
{
    return {"convert", blueArt() + kJpeg + QStringList{out}};
}

// DstIn keeps the resized art only where the white rounded mask is opaque, so the corners outside
// the radius-112 rectangle become transparent.
Command drawLauncher(const QString &out)
{
    // 512x512 with rounded corners on a transparent ground.
    return {"convert", blueArt() + QStringList{
                "-resize", "512x512", "-alpha", "set",
                "(", "-size", "512x512", "xc:none", "-fill", "white", "-draw", "roundrectangle 0,0 511,511 112,112", ")",
                "-compose", "DstIn", "-composite"} + kPng + QStringList{out}};
}

Command drawServerCover(const QString &out)
{
    return {"convert", lightArt() + kJpeg + QStringList{out}};
}

// The parentheses build the rounded 300x300 art as a separate image, then composite it over the
// canvas at +150+70, which centres it horizontally on 600; title and subtitle are anchored top
// centre, 400 and 490 pixels down.
Command drawAboutPicture(const QString &out, const QString &fontRegular, const QString &fontBold)
{
    return {"convert", QStringList{"-size", "600x600", "xc:#F5F9FF", "("} + blueArt() + QStringList{
                "-resize", "300x300", "-alpha", "set",
                "(", "-size", "300x300", "xc:none", "-fill", "white", "-draw", "roundrectangle 0,0 299,299 64,64", ")",
                "-compose", "DstIn", "-composite", ")",
                "-compose", "Over", "-geometry", "+150+70", "-composite",
                "-fill", "#0D47A1", "-font", fontBold, "-pointsize", "56", "-gravity", "north",
                "-annotate", "+0+400", "Halvane",
                "-fill", "#546E7A", "-font", fontRegular, "-pointsize", "26",
                "-annotate", "+0+490", "示范内容 · Demo content"} + kJpeg + QStringList{out}};
}

// Returns the first candidate that exists, else ends the program; the bold lookup lists the
// regular font second, so it falls back to that.
QString findFont(const QStringList &candidates)
{
    for (const QString &f : candidates)
        if (QFileInfo::exists(f))
            return f;
    die(QStringLiteral("no font found; install fonts-noto-cjk"));
}

// --- speech ---------------------------------------------------------------------

struct Pcm {
    // Samples per second; 0 means not yet set, and ms() divides by it.
    int rate = 0;
    QByteArray samples; // signed 16-bit little-endian, mono
    // Two bytes per sample: 44100 bytes at 22050 Hz are 22050 samples, 1000 ms.
    qint64 ms() const { return qint64(samples.size() / 2) * 1000 / rate; }
    // Appends zero samples: 500 ms at 22050 Hz is 11025 samples, 22050 bytes; with rate still 0
    // nothing is appended.
    void silence(int ms) { samples.append(QByteArray(qsizetype(rate) * ms / 1000 * 2, '\0')); }
};

quint32 le32(const char *p)
{
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    // The top byte is widened to quint32 before the shift by 24, so a value of 128 or more never
    // shifts into the sign bit of an int.
    return u[0] | (u[1] << 8) | (u[2] << 16) | (quint32(u[3]) << 24);
}

quint16 le16(const char *p)
{
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    return quint16(u[0] | (u[1] << 8));
}

// Walks the RIFF chunks from byte 12, taking the rate from the fmt chunk and the samples from the
// data chunk and skipping all others.
Pcm readWav(const QString &path)
{
    const QByteArray wav = readFile(path);
    if (wav.size() < 12 || !wav.startsWith("RIFF") || wav.mid(8, 4) != "WAVE")
        die(path + QStringLiteral(" is not a WAV file"));
    Pcm pcm;
    qsizetype at = 12;
    while (at + 8 <= wav.size()) {
        const QByteArray id = wav.mid(at, 4);
        // A declared size past the end of the file is cut to what remains, so reads stay inside
        // the buffer even for a truncated file.
        const qsizetype size = std::min<qsizetype>(le32(wav.constData() + at + 4), wav.size() - at - 8);
        const char *body = wav.constData() + at + 8;
        if (id == "fmt ") {
            // fmt fields checked: format code 1 (PCM) at offset 0, one channel at offset 2, 16
            // bits per sample at offset 14; the rate sits at offset 4.
            if (size < 16 || le16(body) != 1 || le16(body + 2) != 1 || le16(body + 14) != 16)
                die(path + QStringLiteral(" is not 16-bit mono PCM"));
            pcm.rate = int(le32(body + 4));
        } else if (id == "data") {
            // Trimmed to an even byte count so samples hold only whole 16-bit values; a second
            // data chunk would replace the first.
            pcm.samples = QByteArray(body, size & ~qsizetype(1));
        }
        // RIFF pads odd-sized chunks to even length, so an odd size skips one extra byte.
        at += 8 + size + (size & 1);
    }
    // A file without a data chunk reaches here with empty samples; only a missing format is fatal.
    if (pcm.rate <= 0)
        die(path + QStringLiteral(" has no format chunk"));
    return pcm;
}

// Writes the canonical 44-byte header: RIFF size is 36 plus the data length, byte rate twice the
// sample rate, block align 2, one channel, 16 bits per sample.
void writeWav(const QString &path, const Pcm &pcm)
{
    QByteArray out;
    auto put32 = [&](quint32 v) { for (int i = 0; i < 4; ++i) out.append(char((v >> (8 * i)) & 0xff)); };
    auto put16 = [&](quint16 v) { out.append(char(v & 0xff)); out.append(char(v >> 8)); };
    out.append("RIFF");
    put32(quint32(36 + pcm.samples.size()));
    out.append("WAVEfmt ");
    put32(16);
    put16(1);
    put16(1);
    put32(quint32(pcm.rate));
    put32(quint32(pcm.rate * 2));
    put16(2);
    put16(16);
    out.append("data");
    put32(quint32(pcm.samples.size()));
    out.append(pcm.samples);
    writeFile(path, out);
}

struct Sentence {
    QString zh;
    QString en;
};

struct Recording {
    QString id;       // "zh-1"
    bool chinese;     // cmn voice, else English
    QVector<int> bank; // indices into the sentence bank
    QVector<int> shortOnes; // indices into the short sentences (used instead of bank)
    bool extension;   // write an English extension transcript
    bool isShort;
    // filled while generating
    QVector<qint64> startsMs;
    // Each sentence in the recording's own language; englishLines holds the English text of the
    // same sentences for the extension transcript.
    QStringList lines;
    QStringList englishLines;
};

// LRC time tag as minutes:seconds.hundredths, hundredths truncated: 75430 ms gives [01:15.43].
QString lrcTag(qint64 ms)
{
    return QStringLiteral("[%1:%2.%3]")
        .arg(ms / 60000, 2, 10, QLatin1Char('0'))
        .arg((ms / 1000) % 60, 2, 10, QLatin1Char('0'))
        .arg((ms % 1000) / 10, 2, 10, QLatin1Char('0'));
}

// count consecutive indices starting at from, wrapping at modulo: range(27, 16, 36) gives 27 to
// 35, then 0 to 6.
QVector<int> range(int from, int count, int modulo)
{
    QVector<int> v;
    for (int i = 0; i < count; ++i)
        v.push_back((from + i) % modulo);
    return v;
}

// --- the catalogue ----------------------------------------------------------------

// SplitMix64: small, fast and the same on every platform.
struct Random {
    quint64 state;
    quint64 next()
    {
        quint64 z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // n must be positive; the result is next() modulo n, from 0 to n-1.
    int below(int n) { return int(next() % quint64(n)); }
};

struct Word {
    QString en;
    QString zh;
};

struct Message {
    // Built as yy-mmdd, with an M or E suffix for the morning or evening message of a shared day,
    // for example 47-0301 or 47-0301M.
    QString number;
    QString year;
    QString titleEn;
    QString titleZh;
    int place = -1;        // -1: none
    bool addressAbsent = false; // with no place: leave the member out instead of null
    bool inEnglish = true;
    QString zhRecording;   // pool recording id
    QString enRecording;
};

constexpr int kMessages = 1200;
constexpr int kFirstYear = 1947;
constexpr int kLastYear = 1965;

// Titles are combined from the word lists and shuffled, dates spread over 1947 to 1965, then
// place, English presence and recordings drawn per message; every draw comes from one fixed-seed
// generator in a fixed order, so the same names.tsv always gives the same catalogue.
QVector<Message> makeCatalogue(const QMap<QString, QVector<Word>> &words)
{
    Random rng{0x48616C76616E65ull}; // fixed seed
    // A kind missing from names.tsv gives an empty list, and the title patterns using it add
    // nothing.
    const auto &adj = words["adj"];
    const auto &noun = words["noun"];
    const auto &virtue = words["virtue"];
    const auto &setting = words["setting"];
    const auto &place = words["place"];

    // Every title pattern with every word: more than enough distinct titles.
    QVector<Word> titles;
    for (const Word &a : adj)
        for (const Word &n : noun)
            titles.push_back({QStringLiteral("The %1 %2").arg(a.en, n.en), a.zh + n.zh});
    for (const Word &n : noun)
        for (const Word &v : virtue)
            titles.push_back({QStringLiteral("%1 of %2").arg(n.en, v.en), v.zh + QStringLiteral("的") + n.zh});
    for (const Word &n : noun)
        for (const Word &s : setting)
            titles.push_back({QStringLiteral("The %1 at %2").arg(n.en, s.en), s.zh + QStringLiteral("的") + n.zh});
    for (const Word &a : adj)
        for (const Word &v : virtue)
            titles.push_back({QStringLiteral("%1 %2").arg(a.en, v.en), a.zh + v.zh});
    for (const Word &n : noun)
        titles.push_back({QStringLiteral("Lessons from the %1").arg(n.en), QStringLiteral("从%1学到的功课").arg(n.zh)});
    // The count is adj×noun + noun×virtue + noun×setting + adj×virtue + noun: 20 adjectives, 20
    // nouns, 10 virtues and 10 settings give 400 + 200 + 200 + 200 + 20 = 1020, too few for 1200.
    if (titles.size() < kMessages)
        die(QStringLiteral("names.tsv gives only %1 titles").arg(titles.size()));
    // Fisher–Yates shuffle: position i swaps with one of 0 to i, and only the first 1200 titles
    // are used.
    for (int i = int(titles.size()) - 1; i > 0; --i)
        std::swap(titles[i], titles[rng.below(i + 1)]);

    // Messages per year: 45 to 84, then evened out to the total.
    const int years = kLastYear - kFirstYear + 1;
    QVector<int> perYear(years);
    int total = 0;
    for (int &n : perYear)
        total += (n = 45 + rng.below(40));
    // Walks the years round-robin, taking or adding one per step until the total is exactly 1200:
    // a total of 1203 takes one from each of the first three years.
    for (int i = 0; total != kMessages; i = (i + 1) % years) {
        const int step = total > kMessages ? -1 : 1;
        perYear[i] += step;
        total += step;
    }

    static const int daysIn[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    QVector<Message> messages;
    for (int y = 0; y < years; ++y) {
        const int year = kFirstYear + y;
        // Distinct days of the year; some days carry a morning and an evening message.
        QVector<bool> used(365, false);
        QVector<QPair<int, int>> dates; // day of year, 0 / 1 morning / 2 evening
        // Draws until the year is full; a day already taken is drawn again.
        while (dates.size() < perYear[y]) {
            const int day = rng.below(365);
            if (used[day])
                continue;
            used[day] = true;
            // A 12 % chance makes a day a morning and evening pair, but only while at least two
            // slots remain, so the year's count is never exceeded.
            if (perYear[y] - dates.size() >= 2 && rng.below(100) < 12) {
                dates.push_back({day, 1});
                dates.push_back({day, 2});
            } else {
                dates.push_back({day, 0});
            }
        }
        // Sorting by day and then part puts messages in date order, the morning (1) before the
        // evening (2).
        std::sort(dates.begin(), dates.end());
        for (const auto &[day, part] : dates) {
            int month = 0, d = day;
            // Turns the 0-based day of year into month and day: day 59 subtracts January's 31 to
            // give 28, which equals February's 28 and subtracts again to 0, so March 1.
            while (d >= daysIn[month])
                d -= daysIn[month++];
            Message m;
            m.number = QStringLiteral("%1-%2%3%4")
                           .arg(year % 100, 2, 10, QLatin1Char('0'))
                           .arg(month + 1, 2, 10, QLatin1Char('0'))
                           .arg(d + 1, 2, 10, QLatin1Char('0'))
                           .arg(part == 1 ? QStringLiteral("M") : part == 2 ? QStringLiteral("E") : QString());
            m.year = QString::number(year);
            messages.push_back(m);
        }
    }

    // Titles are assigned in catalogue order from the shuffled list, so each message gets a
    // distinct title.
    for (int i = 0; i < messages.size(); ++i) {
        Message &m = messages[i];
        m.titleEn = titles[i].en;
        m.titleZh = titles[i].zh;
        // r below 8 (8 %) gives a null address, 8 to 11 (4 %) leaves the address out, and the rest
        // draw a place.
        const int r = rng.below(100);
        if (r < 8) {
            m.place = -1;
        } else if (r < 12) {
            m.place = -1;
            m.addressAbsent = true;
        } else {
            m.place = rng.below(int(place.size()));
        }
        // The English list lacks a few messages that were never translated.
        m.inEnglish = i < 2 || rng.below(64) != 0;
        // The first two messages of every list, and a few more spread through
        // it, use the short recordings so that tests reach the end quickly.
        const int zhLong = 1 + rng.below(4);
        const int enLong = 1 + rng.below(4);
        // zh-s1 goes to messages 0, 5, 42, 79 …, zh-s2 to 1, 18, 55, 92 …; both pair with en-s1.
        if (i == 0 || i % 37 == 5) {
            m.zhRecording = QStringLiteral("zh-s1");
            m.enRecording = QStringLiteral("en-s1");
        } else if (i == 1 || i % 37 == 18) {
            m.zhRecording = QStringLiteral("zh-s2");
            m.enRecording = QStringLiteral("en-s1");
        } else {
            m.zhRecording = QStringLiteral("zh-%1").arg(zhLong);
            m.enRecording = QStringLiteral("en-%1").arg(enLong);
        }
    }
    return messages;
}

// --- reading the inputs -------------------------------------------------------------

QVector<QStringList> readTsv(const QString &path)
{
    // Every line that is not blank and does not start with # must split into exactly three
    // tab-separated cells; any other line ends the program.
    QVector<QStringList> rows;
    const QString text = QString::fromUtf8(readFile(path));
    for (const QString &line : text.split(u'\n')) {
        if (line.trimmed().isEmpty() || line.startsWith(u'#'))
            continue;
        const QStringList cells = line.split(u'\t');
        if (cells.size() != 3)
            die(QStringLiteral("%1: expected three columns in: %2").arg(path, line));
        rows.push_back(cells);
    }
    return rows;
}

// source names the pool subdirectory and the catalogue file; bitrate is in kbps.
struct PoolFile {
    QString source;   // "32k", "128k", "32ke"
    QString recording;
    QString file;     // relative to the content directory
    int bitrate;
};

// Maps a source to its operation name in the manifest; anything other than 128k and 32ke gets the
// 32k operation.
const char *operationFor(const QString &source)
{
    if (source == u"128k")
        return "Message.Message128.List";
    if (source == u"32ke")
        return "Message.Messageen.List";
    return "Message.Message.List";
}

// Builds everything in a .tmp directory beside out, in order: speech pieces, joined WAVs and
// transcripts, MP3 encoding, pictures, catalogues, then the manifest, which needs both the encoded
// files for ffprobe and the catalogue's numbers; only then does the result replace out.
int makeContent(const QString &dataDir, const QString &outDir)
{
    // -- inputs
    QVector<Sentence> bank, shortSentences;
    for (const QStringList &row : readTsv(dataDir + QStringLiteral("/sentences.tsv"))) {
        if (row[0] == u"bank")
            bank.push_back({row[1], row[2]});
        else if (row[0] == u"short")
            shortSentences.push_back({row[1], row[2]});
    }
    QMap<QString, QVector<Word>> words;
    for (const QStringList &row : readTsv(dataDir + QStringLiteral("/names.tsv")))
        words[row[0]].push_back({row[1], row[2]});
    // The recordings below index bank sentences 0 to 35 and short sentences 0 to 2, so these
    // counts must hold.
    if (bank.size() != 36 || shortSentences.size() < 3)
        die(QStringLiteral("sentences.tsv needs 36 bank and 3 short sentences"));

    // -- a fresh directory beside the output, moved into place at the end
    const QString out = QDir::cleanPath(QDir(outDir).absolutePath());
    const QString tmp = out + QStringLiteral(".tmp");
    // A leftover .tmp from an earlier aborted run is removed first so its files cannot mix in.
    QDir(tmp).removeRecursively();
    for (const char *sub : {"catalogue", "pool/32k", "pool/128k", "pool/32ke", "pool/lrc", "player/img", "work"})
        if (!QDir().mkpath(tmp + u'/' + QLatin1String(sub)))
            die(QStringLiteral("cannot create %1").arg(tmp));
    const QString work = tmp + QStringLiteral("/work");

    // -- speech, sentence by sentence
    QVector<Recording> recordings = {
        {"zh-1", true, range(0, 9, 36), {}, true, false, {}, {}, {}},
        {"zh-2", true, range(9, 9, 36), {}, true, false, {}, {}, {}},
        {"zh-3", true, range(18, 9, 36), {}, false, false, {}, {}, {}},
        {"zh-4", true, range(27, 9, 36), {}, false, false, {}, {}, {}},
        {"zh-s1", true, {}, {0}, true, true, {}, {}, {}},
        {"zh-s2", true, {}, {1, 2}, false, true, {}, {}, {}},
        {"en-1", false, range(0, 16, 36), {}, false, false, {}, {}, {}},
        {"en-2", false, range(9, 16, 36), {}, false, false, {}, {}, {}},
        {"en-3", false, range(18, 16, 36), {}, false, false, {}, {}, {}},
        {"en-4", false, range(27, 16, 36), {}, false, false, {}, {}, {}},
        {"en-s1", false, {}, {0, 2}, false, true, {}, {}, {}},
    };
    // Short recordings take their sentences from shortOnes, all others from bank.
    auto sentencesOf = [&](const Recording &r) {
        QVector<Sentence> s;
        if (r.isShort)
            for (int i : r.shortOnes)
                s.push_back(shortSentences[i]);
        else
            for (int i : r.bank)
                s.push_back(bank[i]);
        return s;
    };
    // One file per sentence and language, for example work/zh-b-3.wav for bank sentence 3 in
    // Chinese or work/en-s-0.wav for the first short one in English.
    auto pieceFile = [&](bool chinese, bool isShort, int index) {
        return QStringLiteral("%1/%2-%3-%4.wav").arg(work, chinese ? "zh" : "en", isShort ? "s" : "b").arg(index);
    };
    // Two espeak-ng runs per sentence, the cmn voice at speed 135 and English at 140: 72 for the
    // bank plus two per short sentence, each piece shared by every recording that uses it.
    QVector<Command> speak;
    for (int i = 0; i < bank.size(); ++i) {
        speak.push_back({"espeak-ng", {"-v", "cmn", "-s", "135", "-w", pieceFile(true, false, i), bank[i].zh}});
        speak.push_back({"espeak-ng", {"-v", "en", "-s", "140", "-w", pieceFile(false, false, i), bank[i].en}});
    }
    for (int i = 0; i < shortSentences.size(); ++i) {
        speak.push_back({"espeak-ng", {"-v", "cmn", "-s", "135", "-w", pieceFile(true, true, i), shortSentences[i].zh}});
        speak.push_back({"espeak-ng", {"-v", "en", "-s", "140", "-w", pieceFile(false, true, i), shortSentences[i].en}});
    }
    runAll(speak);

    QVector<PoolFile> pool;
    QVector<Command> encode;
    for (Recording &r : recordings) {
        const QVector<Sentence> sentences = sentencesOf(r);
        const QVector<int> indices = r.isShort ? r.shortOnes : r.bank;
        Pcm whole;
        for (int k = 0; k < sentences.size(); ++k) {
            const Pcm piece = readWav(pieceFile(r.chinese, r.isShort, indices[k]));
            // The first piece fixes the rate and opens with 500 ms of silence; later pieces must
            // match that rate, since samples are joined raw.
            if (whole.rate == 0) {
                whole.rate = piece.rate;
                whole.silence(500);
            } else if (piece.rate != whole.rate) {
                die(QStringLiteral("espeak-ng changed its sample rate"));
            }
            // Taken before appending, so each tag marks where that sentence's speech begins: after
            // a first piece of 2000 ms, the second starts at 500 + 2000 + 600 = 3100 ms.
            r.startsMs.push_back(whole.ms());
            r.lines.push_back(r.chinese ? sentences[k].zh : sentences[k].en);
            r.englishLines.push_back(sentences[k].en);
            whole.samples.append(piece.samples);
            // 600 ms between sentences and 1000 ms after the last.
            whole.silence(k + 1 < sentences.size() ? 600 : 1000);
        }
        const QString wav = QStringLiteral("%1/%2.wav").arg(work, r.id);
        writeWav(wav, whole);

        // Settings for repeatable bytes: no metadata, bit-exact flags, no ID3 tags, with a Xing
        // header written into the MP3.
        const QStringList common{"-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-i", wav,
                                 "-map_metadata", "-1", "-fflags", "+bitexact", "-flags:a", "+bitexact",
                                 "-c:a", "libmp3lame", "-id3v2_version", "0", "-write_id3v1", "0",
                                 "-write_xing", "1"};
        // Records the pool file now but only queues the ffmpeg command; all encodings run after
        // the loop, reading the joined WAVs still in work.
        auto addEncoding = [&](const QString &source, int kbps, const QStringList &format) {
            const QString file = QStringLiteral("pool/%1/%2.mp3").arg(source, r.id);
            pool.push_back({source, r.id, file, kbps});
            encode.push_back({"ffmpeg", common + format
                                  + QStringList{"-b:a", QStringLiteral("%1k").arg(kbps), tmp + u'/' + file}});
        };
        if (r.chinese) {
            // Chinese gets two encodings, 32 kbps mono at 22050 Hz and 128 kbps stereo at 44100
            // Hz; English only the 32 kbps one under 32ke.
            addEncoding("32k", 32, {"-ac", "1", "-ar", "22050"});
            addEncoding("128k", 128, {"-ac", "2", "-ar", "44100"});
        } else {
            addEncoding("32ke", 32, {"-ac", "1", "-ar", "22050"});
        }

        if (r.chinese) {
            // Header lines carry no time tag, so players skip them.
            QString lrc = QStringLiteral("[ti:%1]\n[re:halvane-demo-content]\n").arg(r.id);
            // The extension transcript shares the header and the timings, with each sentence's
            // English text.
            QString ext = lrc;
            for (int k = 0; k < r.lines.size(); ++k) {
                lrc += lrcTag(r.startsMs[k]) + r.lines[k] + u'\n';
                ext += lrcTag(r.startsMs[k]) + r.englishLines[k] + u'\n';
            }
            writeFile(QStringLiteral("%1/pool/lrc/%2.lrc").arg(tmp, r.id), lrc.toUtf8());
            if (r.extension)
                writeFile(QStringLiteral("%1/pool/lrc/%2-ext.lrc").arg(tmp, r.id), ext.toUtf8());
        }
    }
    runAll(encode);

    // -- pictures
    const QString regular = findFont({"/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"});
    const QString bold = findFont({"/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc", regular});
    runAll({drawServerCover(tmp + QStringLiteral("/player/img/taq.jpg")),
            drawAboutPicture(tmp + QStringLiteral("/player/img/wechat.jpg"), regular, bold)});

    // -- the catalogue
    const QVector<Message> messages = makeCatalogue(words);
    const QVector<Word> &places = words["place"];
    // For each source and recording, the numbers of the messages using it, in catalogue order; the
    // manifest takes its counts and sample numbers from here.
    QMap<QString, QMap<QString, QStringList>> numbersByFile; // source -> recording -> numbers
    for (const char *sourceName : {"32k", "128k", "32ke"}) {
        const QString source = QLatin1String(sourceName);
        const bool english = source == u"32ke";
        QJsonArray entries;
        // Ids restart at 1 in each list and run without gaps, so where English leaves messages
        // out, the same message has a different id in 32ke.
        qint64 id = 0;
        for (const Message &m : messages) {
            if (english && !m.inEnglish)
                continue;
            const QString recording = english ? m.enRecording : m.zhRecording;
            QJsonObject o{
                {"id", ++id},
                {"number", m.number},
                {"title", english ? m.titleEn : m.titleZh},
                {"year", m.year},
                {"audio", QStringLiteral("pool/%1/%2.mp3").arg(source, recording)},
            };
            // Three cases for address: a place name in the list's language, an explicit null, or
            // no member at all.
            if (m.place >= 0)
                o.insert("address", english ? places[m.place].en : places[m.place].zh);
            else if (!m.addressAbsent)
                o.insert("address", QJsonValue::Null);
            // Transcript links appear only in the 32k list; the lookup always finds the recording,
            // since every id a message uses is defined above.
            if (source == u"32k") {
                const auto r = std::find_if(recordings.cbegin(), recordings.cend(),
                                            [&](const Recording &x) { return x.id == recording; });
                o.insert("transcript", QStringLiteral("pool/lrc/%1.lrc").arg(recording));
                if (r->extension)
                    o.insert("extension", QStringLiteral("pool/lrc/%1-ext.lrc").arg(recording));
            }
            entries.append(o);
            numbersByFile[source][recording].push_back(m.number);
        }
        // Each catalogue is an object holding its source name and the entries, written indented.
        writeFile(QStringLiteral("%1/catalogue/%2.json").arg(tmp, source),
                  QJsonDocument(QJsonObject{{"source", source}, {"entries", entries}}).toJson(QJsonDocument::Indented));
    }

    // -- the manifest
    QJsonArray poolJson;
    QJsonObject shortNumbers;
    // One manifest entry per encoded file: two for each of the six Chinese recordings and one for
    // each of the five English ones, 17 in all.
    for (const PoolFile &p : pool) {
        const Recording &r = *std::find_if(recordings.cbegin(), recordings.cend(),
                                           [&](const Recording &x) { return x.id == p.recording; });
        const QString path = tmp + u'/' + p.file;
        // ffprobe prints just the duration in seconds; 3.1234 becomes 3123 ms after the rounding
        // below.
        const double seconds = runOne({"ffprobe", {"-v", "error", "-show_entries", "format=duration",
                                                   "-of", "default=noprint_wrappers=1:nokey=1", path}})
                                   .trimmed()
                                   .toDouble();
        // operator[] adds an empty list where no message of that source uses the recording, so
        // such an entry gets entryCount 0 and no sample numbers.
        const QStringList &numbers = numbersByFile[p.source][p.recording];
        QJsonObject o{
            {"file", p.file},
            {"source", p.source},
            {"recording", p.recording},
            {"language", r.chinese ? "cmn" : "en"},
            {"bitrateKbps", p.bitrate},
            {"durationMs", qint64(seconds * 1000 + 0.5)},
            {"bytes", QFileInfo(path).size()},
            {"short", r.isShort},
            {"lines", int(r.lines.size())},
            {"lastLineStartMs", r.startsMs.last()},
            {"entryCount", int(numbers.size())},
            {"sampleNumbers", QJsonArray::fromStringList(numbers.mid(0, 5))},
        };
        // Transcript paths are listed on 32k entries only, with extension null where none was
        // written.
        if (r.chinese && p.source == u"32k") {
            o.insert("transcript", QStringLiteral("pool/lrc/%1.lrc").arg(r.id));
            o.insert("extension", r.extension ? QJsonValue(QStringLiteral("pool/lrc/%1-ext.lrc").arg(r.id))
                                              : QJsonValue(QJsonValue::Null));
        }
        poolJson.append(o);
        // Collects per source the numbers of messages on short recordings; en-s1 serves both short
        // slots, so its numbers cover both.
        if (r.isShort) {
            QJsonArray list = shortNumbers.value(p.source).toArray();
            for (const QString &n : numbers)
                list.append(n);
            shortNumbers.insert(p.source, list);
        }
    }
    QJsonObject sources;
    // count sums the per-recording lists, which equals the number of entries written for that
    // source.
    for (const char *source : {"32k", "128k", "32ke"}) {
        int count = 0;
        for (const auto &numbers : numbersByFile[QLatin1String(source)])
            count += int(numbers.size());
        sources.insert(QLatin1String(source), QJsonObject{
            {"operation", operationFor(QLatin1String(source))},
            {"catalogue", QStringLiteral("catalogue/%1.json").arg(QLatin1String(source))},
            {"count", count},
            {"mediaPath", QStringLiteral("/media/%1/").arg(QLatin1String(source))},
        });
    }
    const QJsonObject manifest{
        {"format", 1},
        {"about", "Fictional demo catalogue with synthetic speech, made by halvane-demo-content."},
        {"sources", sources},
        {"pool", poolJson},
        {"shortNumbers", shortNumbers},
        {"images", QJsonObject{{"cover", "player/img/taq.jpg"}, {"about", "player/img/wechat.jpg"}}},
    };

    // The work files go before the manifest is written, so a directory holding a manifest holds
    // only the final content.
    QDir(work).removeRecursively();
    // The manifest is written last: its presence marks a complete directory.
    writeFile(tmp + QStringLiteral("/manifest.json"), QJsonDocument(manifest).toJson(QJsonDocument::Indented));
    // The old output is removed just before the rename; tmp sits in the same parent directory, so
    // the rename moves it within one file system.
    QDir(out).removeRecursively();
    if (!QDir().rename(tmp, out))
        die(QStringLiteral("cannot move %1 to %2").arg(tmp, out));
    std::printf("halvane-demo-content: %d messages, %d pool files in %s\n", kMessages, int(pool.size()),
                qPrintable(out));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    // The value after the first occurrence of name, or nothing when the flag is absent or is the
    // last argument.
    auto value = [&](const char *name) -> std::optional<QString> {
        const qsizetype i = args.indexOf(QLatin1String(name));
        if (i < 0 || i + 1 >= args.size())
            return std::nullopt;
        return args[i + 1];
    };
    // --app-images wins over the other flags and only draws the two application pictures.
    if (const auto dir = value("--app-images")) {
        QDir().mkpath(*dir);
        runAll({drawCover(*dir + QStringLiteral("/cover.jpg")), drawLauncher(*dir + QStringLiteral("/launcher.png"))});
        return 0;
    }
    const auto data = value("--data");
    const auto out = value("--out");
    if (!data || !out) {
        std::fprintf(stderr, "usage: halvane-demo-content --data DIR --out DIR | --app-images DIR\n");
        // Status 2 marks a usage error, apart from the status 1 that die uses.
        return 2;
    }
    return makeContent(*data, *out);
}
