// The file chooser of the export and the import: the desktop portal's chooser
// when the session bus offers one (here a stand-in on its own connection,
// since no desktop runs under the tests), else Qt's dialog in a window of its
// own, in the interface language, asking before it replaces a file.
#include "platform/file_chooser.h"

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QFileDialog>
#include <QLabel>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTranslator>
#include <QWindow>

using namespace Qt::StringLiterals;
using namespace halvane;

namespace {

// What a request asked for, as the portal saw it.
struct PortalCall
{
    QString method;
    QString parentWindow;
    QString title;
    QVariantMap options;
    QString filters; // "name:kind:pattern;…"
    QString sender;
};

// a(sa(us)) read by hand, as a portal would.
QString readFilters(const QVariant &value)
{
    // Returns an empty string when the option is absent. One filter "数据文件" with kind 0 and pattern
    // *.json gives "数据文件:0:*.json;", as the portal test expects.
    QString out;
    if (!value.isValid()) {
        return out;
    }
    // A complex D-Bus value arrives as a QDBusArgument. It is walked with begin/end pairs matching
    // the signature: outer array, structure of name and inner array, inner structure of kind and
    // pattern.
    const auto argument = value.value<QDBusArgument>();
    argument.beginArray();
    while (!argument.atEnd()) {
        QString name;
        argument.beginStructure();
        argument >> name;
        argument.beginArray();
        while (!argument.atEnd()) {
            uint kind = 0;
            QString pattern;
            argument.beginStructure();
            argument >> kind >> pattern;
            argument.endStructure();
            out += u"%1:%2:%3;"_s.arg(name).arg(kind).arg(pattern);
        }
        argument.endArray();
        argument.endStructure();
    }
    argument.endArray();
    return out;
}

// The desktop portal's file chooser, on a bus connection of its own.
class StandInPortal : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.FileChooser")
    Q_PROPERTY(uint version READ version)
public:
    // PredictedPath replies with a request handle; Refuse replies with an AccessDenied error.
    enum class Answer { PredictedPath, Refuse };

    explicit StandInPortal(QDBusConnection connection)
        : m_connection(connection)
    {
    }
    // Exported as a D-Bus property through ExportAllProperties.
    uint version() const { return 3; }

    Answer answer = Answer::PredictedPath;
    QList<PortalCall> calls;
    QString lastHandle;

    // The portal's answer to the request last made.
    void respond(uint response, const QStringList &uris)
    {
        // Sent from the portal's own connection on the last handle path. The arguments are the
        // response code and a map whose "uris" entry lists the chosen files; the test data uses 0
        // for a choice, 1 for cancelled and 2 for failed.
        QDBusMessage signal = QDBusMessage::createSignal(lastHandle, u"org.freedesktop.portal.Request"_s, u"Response"_s);
        signal << response << QVariantMap{{u"uris"_s, uris}};
        m_connection.send(signal);
    }

public Q_SLOTS:
    // QtDBus fills the trailing QDBusMessage parameter with the incoming call; it is not part of
    // the method's D-Bus signature.
    QDBusObjectPath SaveFile(const QString &parent, const QString &title, const QVariantMap &options,
                             const QDBusMessage &message)
    {
        return take(u"SaveFile"_s, parent, title, options, message);
    }
    QDBusObjectPath OpenFile(const QString &parent, const QString &title, const QVariantMap &options,
                             const QDBusMessage &message)
    {
        return take(u"OpenFile"_s, parent, title, options, message);
    }

private:
    QDBusObjectPath take(const QString &method, const QString &parent, const QString &title,
                         const QVariantMap &options, const QDBusMessage &message)
    {
        // Each call is recorded before the reply is chosen, so refused calls count too;
        // portalRefuses expects one.
        PortalCall call{method, parent, title, options, readFilters(options.value(u"filters"_s)), message.service()};
        calls.append(call);
        if (answer == Answer::Refuse) {
            // Marks the reply as delayed so QtDBus sends no reply built from the return value; the
            // error reply sent here is the only answer.
            message.setDelayedReply(true);
            m_connection.send(message.createErrorReply(QDBusError::AccessDenied, u"not here"_s));
            return {};
        }
        // Builds the handle from the caller's unique name without its leading ':' and with '.'
        // turned into '_', plus the caller's handle_token. For example, ":1.42" with token "t"
        // gives .../request/1_42/t, a path the caller can work out before the reply.
        QString sender = message.service().mid(1).replace(u'.', u'_');
        lastHandle = u"/org/freedesktop/portal/desktop/request/%1/%2"_s.arg(
            sender, options.value(u"handle_token"_s).toString());
        return QDBusObjectPath(lastHandle);
    }

    // Signals sent through this connection come from the owner of the portal name.
    QDBusConnection m_connection;
};

} // namespace

// Lets the enum be used as a QTest data column and with QFETCH.
Q_DECLARE_METATYPE(StandInPortal::Answer)

namespace {

// Runs `act` on the first message box once it shows (accept() of a save
// dialog asks in a box of its own, inside its own event loop).
void whenAsked(std::function<void(QMessageBox *)> act)
{
    // The timer has no parent and deletes itself once a box is found. It fires from the nested
    // event loop that accept() starts, which is why polling works while accept() blocks.
    auto *poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, act] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            // Only a box that is showing is acted on.
            if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->isVisible()) {
                // Stopping the timer before act runs makes act run at most once.
                poll->stop();
                poll->deleteLater();
                act(box);
                return;
            }
        }
    });
    poll->start();
}

} // namespace

class TestFileChooser : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // A real portal on the bus would make FileChooser use it in the dialog tests.
        QVERIFY(QDBusConnection::sessionBus().isConnected());
        QVERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(u"org.freedesktop.portal.Desktop"_s));
        // Shown so it can be the dialog's transient parent in dialogWithoutPortal.
        m_window.resize(400, 600);
        m_window.show();
    }

    // No portal: Qt's dialog, a window of its own above ours, offering what
    // it was given; cancelling says so.
    void dialogWithoutPortal()
    {
        QTemporaryDir dir;
        FileChooser chooser;
        chooser.setMode(FileChooser::SaveFile);
        chooser.setProperty("title", u"Export my data"_s);
        chooser.setProperty("acceptLabel", u"Export"_s);
        chooser.setProperty("filterName", u"Data files"_s);
        chooser.setProperty("patterns", QStringList{u"*.json"_s});
        chooser.setProperty("folder", QUrl::fromLocalFile(dir.path()));
        chooser.setProperty("fileName", u"halvane-data-2026-12-17.json"_s);
        chooser.setProperty("defaultSuffix", u"json"_s);
        chooser.setProperty("window", QVariant::fromValue(static_cast<QWindow *>(&m_window)));
        QSignalSpy rejected(&chooser, &FileChooser::rejected);
        chooser.open();
        QVERIFY(chooser.opened());
        // The dialog is created and shown asynchronously after open(), so the check is retried.
        QTRY_VERIFY_WITH_TIMEOUT(chooser.dialog() && chooser.dialog()->isVisible(), 10000);
        QCOMPARE(chooser.kind(), u"dialog"_s);
        QFileDialog *dialog = chooser.dialog();
        QVERIFY(dialog->isWindow());
        QCOMPARE(dialog->windowHandle()->transientParent(), &m_window);
        QCOMPARE(dialog->windowTitle(), u"Export my data"_s);
        QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
        QCOMPARE(dialog->nameFilters(), QStringList{u"Data files (*.json)"_s});
        QCOMPARE(dialog->directory().absolutePath(), QDir(dir.path()).absolutePath());
        QCOMPARE(dialog->labelText(QFileDialog::Accept), u"Export"_s);
        // The dialog must be at least 600 wide, even though its parent window is 400 wide.
        QVERIFY(dialog->width() >= 600);

        // After cancelling, rejected fires once, the chooser is no longer open, and its dialog is
        // gone.
        chooser.cancel();
        QTRY_COMPARE(rejected.size(), 1);
        QVERIFY(!chooser.opened());
        QVERIFY(!chooser.dialog());
        // A second opening works as the first.
        chooser.open();
        QTRY_VERIFY_WITH_TIMEOUT(chooser.dialog() && chooser.dialog()->isVisible(), 10000);
        chooser.cancel();
        QTRY_COMPARE(rejected.size(), 2);
    }

    // Saving over an existing file asks first: "no" keeps the dialog open and
    // chooses nothing, "yes" chooses the file.
    void replacingAsksFirst()
    {
        QTemporaryDir dir;
        const QString existing = dir.filePath(u"backup.json"_s);
        QFile file(existing);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Two bytes, so the size check at the end shows the file was not touched.
        file.write("{}");
        file.close();

        FileChooser chooser;
        chooser.setMode(FileChooser::SaveFile);
        chooser.setProperty("folder", QUrl::fromLocalFile(dir.path()));
        chooser.setProperty("fileName", u"backup.json"_s);
        QSignalSpy accepted(&chooser, &FileChooser::accepted);
        chooser.open();
        QTRY_VERIFY_WITH_TIMEOUT(chooser.dialog() && chooser.dialog()->isVisible(), 10000);

        bool asked = false;
        // Installed before accept() because accept() only returns once the box has been answered.
        whenAsked([&asked](QMessageBox *box) {
            asked = true;
            box->button(QMessageBox::No)->click();
        });
        // A direct invocation runs accept() at once and returns after the box closes.
        QMetaObject::invokeMethod(chooser.dialog(), "accept");
        QTRY_VERIFY(asked);
        // Answering No leaves the dialog open and emits nothing.
        QVERIFY(chooser.dialog() && chooser.dialog()->isVisible());
        QCOMPARE(accepted.size(), 0);

        whenAsked([](QMessageBox *box) { box->button(QMessageBox::Yes)->click(); });
        QMetaObject::invokeMethod(chooser.dialog(), "accept");
        QTRY_COMPARE(accepted.size(), 1);
        // The signal's first argument is the chosen file's URL.
        QCOMPARE(accepted.at(0).at(0).toUrl(), QUrl::fromLocalFile(existing));
        QVERIFY(!chooser.opened());
        QCOMPARE(QFileInfo(existing).size(), 2); // the chooser itself writes nothing
    }

    // In Chinese, Qt's dialog speaks Chinese (the program installs Qt's
    // catalogues with the interface language).
    void dialogInChinese()
    {
        QTranslator translator;
        // Loads Qt's own Chinese translations from Qt's translation folder; the test fails if they
        // are not installed.
        QVERIFY(translator.load(QLocale(QLocale::Chinese, QLocale::China), u"qtbase"_s, u"_"_s,
                                QLibraryInfo::path(QLibraryInfo::TranslationsPath)));
        QCoreApplication::installTranslator(&translator);
        FileChooser chooser;
        chooser.setMode(FileChooser::SaveFile);
        chooser.open();
        QTRY_VERIFY_WITH_TIMEOUT(chooser.dialog() && chooser.dialog()->isVisible(), 10000);
        QStringList labels;
        for (const QLabel *label : chooser.dialog()->findChildren<QLabel *>()) {
            labels.append(label->text());
        }
        // The translator is removed before the check so later tests see untranslated text; the
        // labels were already gathered.
        QCoreApplication::removeTranslator(&translator);
        chooser.cancel();
        QVERIFY2(labels.join(u'|').contains(u"文件名"_s), qPrintable(labels.join(u'|')));
    }

    // Gone while its dialog shows: the dialog goes with it.
    void goneWhileShowing()
    {
        // The QPointer becomes null when the dialog is destroyed, which must happen when the
        // chooser is destroyed at the end of the scope.
        QPointer<QFileDialog> dialog;
        {
            FileChooser chooser;
            chooser.open();
            QTRY_VERIFY_WITH_TIMEOUT(chooser.dialog() && chooser.dialog()->isVisible(), 10000);
            dialog = chooser.dialog();
        }
        QVERIFY(!dialog);
    }

    void portal_data()
    {
        // An empty chosen means the Response carries no URI and rejected is expected.
        QTest::addColumn<FileChooser::Mode>("mode");
        QTest::addColumn<StandInPortal::Answer>("answer");
        QTest::addColumn<uint>("response");
        QTest::addColumn<QString>("chosen");
        QTest::newRow("save chosen") << FileChooser::SaveFile << StandInPortal::Answer::PredictedPath << 0u
                                     << u"file:///home/listener/backup.json"_s;
        QTest::newRow("open chosen") << FileChooser::OpenFile << StandInPortal::Answer::PredictedPath << 0u
                                     << u"file:///home/listener/old.json"_s;
        QTest::newRow("save cancelled") << FileChooser::SaveFile << StandInPortal::Answer::PredictedPath << 1u
                                        << QString();
        QTest::newRow("portal failed") << FileChooser::SaveFile << StandInPortal::Answer::PredictedPath << 2u
                                       << QString();
    }

    // With a portal on the bus it is asked, with what the dialog would offer,
    // and its answer is the choice.
    void portal()
    {
        QFETCH(FileChooser::Mode, mode);
        QFETCH(StandInPortal::Answer, answer);
        QFETCH(uint, response);
        QFETCH(QString, chosen);

        // The portal owns the name only for the lifetime of this object.
        PortalOnBus bus;
        bus.portal->answer = answer;
        QTemporaryDir dir;
        FileChooser chooser;
        chooser.setMode(mode);
        chooser.setProperty("title", u"导出我的数据"_s);
        chooser.setProperty("acceptLabel", u"导出"_s);
        chooser.setProperty("filterName", u"数据文件"_s);
        chooser.setProperty("patterns", QStringList{u"*.json"_s});
        chooser.setProperty("folder", QUrl::fromLocalFile(dir.path()));
        chooser.setProperty("fileName", u"halvane-data.json"_s);
        QSignalSpy accepted(&chooser, &FileChooser::accepted);
        QSignalSpy rejected(&chooser, &FileChooser::rejected);
        chooser.open();
        QTRY_COMPARE_WITH_TIMEOUT(bus.portal->calls.size(), 1, 10000);
        QCOMPARE(chooser.kind(), u"portal"_s);
        QVERIFY(!chooser.dialog());

        const PortalCall call = bus.portal->calls.constFirst();
        QCOMPARE(call.method, mode == FileChooser::SaveFile ? u"SaveFile"_s : u"OpenFile"_s);
        QCOMPARE(call.title, u"导出我的数据"_s);
        QCOMPARE(call.options.value(u"accept_label"_s).toString(), u"导出"_s);
        QCOMPARE(call.options.value(u"modal"_s).toBool(), true);
        QCOMPARE(call.filters, u"数据文件:0:*.json;"_s);
        // The folder is sent as the encoded path bytes with a trailing NUL.
        QCOMPARE(call.options.value(u"current_folder"_s).toByteArray(), QFile::encodeName(dir.path()) + '\0');
        // current_name is sent only when saving.
        QCOMPARE(call.options.contains(u"current_name"_s), mode == FileChooser::SaveFile);
        if (mode == FileChooser::SaveFile) {
            QCOMPARE(call.options.value(u"current_name"_s).toString(), u"halvane-data.json"_s);
        }

        // The answer may come before the call's own reply has been read.
        bus.portal->respond(response, chosen.isEmpty() ? QStringList() : QStringList{chosen});
        // Exactly one outcome is expected; responses 1 and 2 both lead to rejected.
        QTRY_COMPARE_WITH_TIMEOUT(accepted.size() + rejected.size(), 1, 10000);
        QCOMPARE(accepted.size(), chosen.isEmpty() ? 0 : 1);
        if (!chosen.isEmpty()) {
            QCOMPARE(accepted.at(0).at(0).toUrl(), QUrl(chosen));
        }
        QVERIFY(!chooser.opened());
    }

    // A portal that refuses the request: our own dialog opens instead.
    void portalRefuses()
    {
        PortalOnBus bus;
        // After the refusal the chooser falls back to its own dialog, with one call recorded.
        bus.portal->answer = StandInPortal::Answer::Refuse;
        FileChooser chooser;
        chooser.open();
        QTRY_VERIFY_WITH_TIMEOUT(chooser.dialog() && chooser.dialog()->isVisible(), 10000);
        QCOMPARE(bus.portal->calls.size(), 1);
        QCOMPARE(chooser.kind(), u"dialog"_s);
        chooser.cancel();
        QTRY_VERIFY(!chooser.opened());
    }

private:
    // The stand-in portal under the portal's name, for one test.
    struct PortalOnBus
    {
        PortalOnBus()
            : connection(QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"portal"_s))
            , portal(std::make_unique<StandInPortal>(connection))
        {
            // A failed QVERIFY here returns only from the constructor, but the test is still
            // marked failed.
            QVERIFY(connection.registerObject(u"/org/freedesktop/portal/desktop"_s, portal.get(),
                                              QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties));
            QVERIFY(connection.registerService(u"org.freedesktop.portal.Desktop"_s));
        }
        // The name is dropped first so no new calls arrive. Then the object is unexported, the
        // portal is deleted, and the connection is closed, leaving the bus without a portal for
        // later tests.
        ~PortalOnBus()
        {
            connection.unregisterService(u"org.freedesktop.portal.Desktop"_s);
            connection.unregisterObject(u"/org/freedesktop/portal/desktop"_s);
            portal.reset();
            QDBusConnection::disconnectFromBus(u"portal"_s);
        }
        QDBusConnection connection;
        std::unique_ptr<StandInPortal> portal;
    };

    QWindow m_window;
};

// QTEST_MAIN creates a QApplication here because the tests show widgets.
QTEST_MAIN(TestFileChooser)
#include "tst_file_chooser.moc"
