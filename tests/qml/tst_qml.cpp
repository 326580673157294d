// Runs the Qt Quick tests (tst_*.qml beside this file) with the objects the
// program registers for its views.
#include "generated/localized_texts.h"
#include "route/navigator.h"

#include <QQmlEngine>
#include <QQuickStyle>
#include <QtQuickTest>

using namespace halvane;

class Setup : public QObject
{
    Q_OBJECT
public slots:
    void applicationAvailable() { QQuickStyle::setStyle(QStringLiteral("Material")); }
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        auto *texts = new LocalizedTexts(QLocale(QLocale::Chinese), engine);
        qmlRegisterSingletonInstance("Halvane.Core", 1, 0, "S", texts);
        qmlRegisterType<Navigator>("Halvane.Core", 1, 0, "Navigator");
    }
};

QUICK_TEST_MAIN_WITH_SETUP(halvane_qml, Setup)
#include "tst_qml.moc"
