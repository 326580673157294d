// Runs the Qt Quick tests (tst_*.qml beside this file) with the objects the
// program registers for its views.
#include "generated/localized_texts.h"
#include "view/player/lyric/lyrics_model_builder.h"
#include "view/player/lyric/transcript_list_model.h"
#include "route/navigator.h"

#include <QQmlEngine>
#include <QQuickStyle>
#include <QtQuickTest>

using namespace halvane;

// Fills a transcript model from LRC text for the view tests.
class TranscriptFixture : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    Q_INVOKABLE void fill(halvane::TranscriptListModel *model, const QString &lrc)
    {
        model->setTranscript(LyricsModelBuilder::create().bindLyricToMain(lrc).getModel());
    }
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
        qmlRegisterType<TranscriptListModel>("Halvane.Core", 1, 0, "TranscriptListModel");
        qmlRegisterSingletonInstance("Halvane.Core", 1, 0, "TranscriptFixture", new TranscriptFixture(engine));
        qmlRegisterType<Navigator>("Halvane.Core", 1, 0, "Navigator");
    }
};

QUICK_TEST_MAIN_WITH_SETUP(halvane_qml, Setup)
#include "tst_qml.moc"
