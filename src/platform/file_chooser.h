// The desktop's file chooser, for the export and the import of the user's
// data. Where the session offers the XDG desktop portal, its chooser is asked
// over D-Bus (the desktop's own dialog, which also asks before it replaces a
// file); otherwise Qt's file dialog opens in a window of its own (the
// platform theme's dialog where one is installed), in the interface language
// through Qt's own catalogues, asking before it replaces a file.
//
// QML sets what to offer and calls open(); the choice comes back as
// accepted(file) or rejected(). One choice at a time.
#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <QWindow>
#include <QtQml/qqmlregistration.h>

#include <memory>

class QFileDialog;
class QDBusPendingCallWatcher;

namespace halvane {

class FileChooser : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Mode mode READ mode WRITE setMode NOTIFY optionsChanged)
    Q_PROPERTY(QString title MEMBER m_title NOTIFY optionsChanged)
    Q_PROPERTY(QString acceptLabel MEMBER m_acceptLabel NOTIFY optionsChanged)
    // The filter's name ("数据文件") and its patterns ("*.json").
    Q_PROPERTY(QString filterName MEMBER m_filterName NOTIFY optionsChanged)
    Q_PROPERTY(QStringList patterns MEMBER m_patterns NOTIFY optionsChanged)
    // Where the chooser opens, and the name a save is offered under.
    Q_PROPERTY(QUrl folder MEMBER m_folder NOTIFY optionsChanged)
    Q_PROPERTY(QString fileName MEMBER m_fileName NOTIFY optionsChanged)
    // The ending a name typed without one gets ("json").
    Q_PROPERTY(QString defaultSuffix MEMBER m_defaultSuffix NOTIFY optionsChanged)
    // Draw our own dialog dark (the desktop's chooser follows the desktop).
    Q_PROPERTY(bool dark MEMBER m_dark NOTIFY optionsChanged)
    // The window the chooser belongs to (it stays above it).
    Q_PROPERTY(QWindow *window MEMBER m_window NOTIFY optionsChanged)
    // A chooser is showing (or being asked for).
    Q_PROPERTY(bool opened READ opened NOTIFY openedChanged)
    // Which chooser showed last: "portal" or "dialog" (for tests and the console).
    Q_PROPERTY(QString kind READ kind NOTIFY openedChanged)
public:
    enum Mode { OpenFile, SaveFile };
    Q_ENUM(Mode)

    explicit FileChooser(QObject *parent = nullptr);
    ~FileChooser() override;

    Mode mode() const { return m_mode; }
    void setMode(Mode mode);
    bool opened() const { return m_opened; }
    QString kind() const { return m_kind; }

    // Shows the chooser; does nothing while one is showing.
    Q_INVOKABLE void open();
    // Closes a showing chooser as if cancelled.
    Q_INVOKABLE void cancel();

    // Our own dialog while it shows (tests), else null.
    QFileDialog *dialog() const { return m_dialog.get(); }

    // How long the portal may take to say it is there.
    static constexpr int portalProbeTimeoutMs = 3000;

Q_SIGNALS:
    void optionsChanged();
    void openedChanged();
    void accepted(const QUrl &file);
    void rejected();

private Q_SLOTS:
    void portalResponse(uint response, const QVariantMap &results);

private:
    void askPortal();
    void listenForResponse(const QString &path);
    void stopListening();
    void openDialog();
    void end(const QUrl &file);
    QVariantMap portalOptions(const QString &token) const;
    QString parentWindowId() const;

    Mode m_mode = OpenFile;
    QString m_title;
    QString m_acceptLabel;
    QString m_filterName;
    QStringList m_patterns;
    QUrl m_folder;
    QString m_fileName;
    QString m_defaultSuffix;
    bool m_dark = false;
    QPointer<QWindow> m_window;

    bool m_opened = false;
    QString m_kind;
    QString m_requestPath;
    std::unique_ptr<QFileDialog> m_dialog;
};

} // namespace halvane
