// Runs the Qt Quick tests (tst_*.qml beside this file) with the objects the
// program registers for its views.
#include "generated/localized_texts.h"
#include "transcript/lyrics_model_builder.h"
#include "transcript/transcript_list_model.h"
#include "route/navigator.h"
#include "audio_helpers/page_manager.h"
#include "platform/player_types.h"

#include <QQmlEngine>
#include <QQuickStyle>
#include <QtQuickTest>

using namespace halvane;

// Makes and fills transcript models from LRC text for the view tests (QML
// cannot create them: PlayingLrc makes them in the program).
class TranscriptFixture : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    Q_INVOKABLE halvane::TranscriptListModel *model(const QString &lrc = QString())
    {
        auto *model = new TranscriptListModel(this);
        fill(model, lrc);
        return model;
    }
    Q_INVOKABLE void fill(halvane::TranscriptListModel *model, const QString &lrc)
    {
        model->setTranscript(LyricsModelBuilder::create().bindLyricToMain(lrc).getModel());
    }
};

// Stands in for PageManager in the player views' tests: the same property
// names, writable, and the controls recorded in `calls`.
class FakePlayerState : public QObject
{
    Q_OBJECT
#define FAKE_PROPERTY(type, name, initial) \
    Q_PROPERTY(type name MEMBER m_##name NOTIFY name##Changed) \
    type m_##name = initial;
    FAKE_PROPERTY(QVariantMap, currentSong, {})
    FAKE_PROPERTY(int, processingState, 0)
    FAKE_PROPERTY(QVariantMap, progress, (QVariantMap{{QStringLiteral("current"), 0}, {QStringLiteral("buffered"), 0}, {QStringLiteral("total"), 0}}))
    FAKE_PROPERTY(int, repeatButton, 0)
    FAKE_PROPERTY(bool, isFirstSong, true)
    FAKE_PROPERTY(int, playButton, 0)
    FAKE_PROPERTY(bool, isLastSong, true)
    FAKE_PROPERTY(bool, shuffleEnabled, false)
    FAKE_PROPERTY(bool, isPlaying, false)
    Q_PROPERTY(QStringList calls MEMBER m_calls NOTIFY callsChanged)
    Q_PROPERTY(double lastSeek MEMBER m_lastSeek NOTIFY callsChanged)
#undef FAKE_PROPERTY
public:
    using QObject::QObject;
    Q_INVOKABLE void play() { record(QStringLiteral("play")); }
    Q_INVOKABLE void pause() { record(QStringLiteral("pause")); }
    Q_INVOKABLE void seek(qint64 ms) { m_lastSeek = double(ms); record(QStringLiteral("seek")); }
    Q_INVOKABLE void previous() { record(QStringLiteral("previous")); }
    Q_INVOKABLE void next() { record(QStringLiteral("next")); }
    Q_INVOKABLE void repeat() { record(QStringLiteral("repeat")); }
    Q_INVOKABLE void shuffle() { record(QStringLiteral("shuffle")); }
    Q_INVOKABLE void stopPlaying() { record(QStringLiteral("stop")); }
    Q_INVOKABLE void reset() { m_calls.clear(); m_lastSeek = -1; emit callsChanged(); }
Q_SIGNALS:
    void currentSongChanged();
    void processingStateChanged();
    void progressChanged();
    void repeatButtonChanged();
    void isFirstSongChanged();
    void playButtonChanged();
    void isLastSongChanged();
    void shuffleEnabledChanged();
    void isPlayingChanged();
    void callsChanged();

private:
    void record(const QString &call) { m_calls.append(call); emit callsChanged(); }
    QStringList m_calls;
    double m_lastSeek = -1;
};

class Setup : public QObject
{
    Q_OBJECT
public slots:
    void applicationAvailable() { QQuickStyle::setStyle(QStringLiteral("Material")); }
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        auto *texts = new LocalizedTexts(QLocale(QLocale::Chinese), engine);
        qmlRegisterSingletonInstance("Halvane.Core", 1, 0, "S", texts);
        qmlRegisterUncreatableType<TranscriptListModel>("Halvane.Core", 1, 0, "TranscriptListModel", QStringLiteral("made by PlayingLrc"));
        qmlRegisterSingletonInstance("Halvane.Core", 1, 0, "TranscriptFixture", new TranscriptFixture(engine));
        qmlRegisterType<Navigator>("Halvane.Core", 1, 0, "Navigator");
        qmlRegisterSingletonInstance("Halvane.Core", 1, 0, "PageManager", new FakePlayerState(engine));
        qmlRegisterSingletonInstance("Halvane.Core", 1, 0, "Router", new Navigator(engine));
        qmlRegisterUncreatableType<PageManager>("Halvane.Core", 1, 0, "PlayerState", QStringLiteral("states"));
        qmlRegisterUncreatableMetaObject(halvane::staticMetaObject, "Halvane.Core", 1, 0, "Processing", QStringLiteral("states"));
    }
};

QUICK_TEST_MAIN_WITH_SETUP(halvane_qml, Setup)
#include "tst_qml.moc"
