// The transcript settings screen ("/audiobook"): whether the playing line is
// highlighted and how the lines are aligned. Each change is written first and
// shown once the write has completed; the transcript view reads both the next
// time it loads.
#pragma once

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QStringList>

#include <QCoroTask>
#include <QtQml/qqmlregistration.h>

namespace halvane {

class SettingsStore;

class AudioBookSetting : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(halvane::SettingsStore *settings READ settings WRITE setSettings NOTIFY settingsChanged)
    Q_PROPERTY(bool highlight READ highlight NOTIFY highlightChanged)
    // "1.left", "2.center", "3.right", or a stored value that marks no cell.
    Q_PROPERTY(QString alignment READ alignment NOTIFY alignmentChanged)
    Q_PROPERTY(QStringList alignmentOptions READ alignmentOptions CONSTANT)
public:
    explicit AudioBookSetting(QObject *parent = nullptr);

    SettingsStore *settings() const { return m_settings; }
    void setSettings(SettingsStore *settings);
    bool highlight() const { return m_highlight; }
    QString alignment() const { return m_alignment; }
    static QStringList alignmentOptions();
    // What a cell shows: the part after the "." ("left").
    Q_INVOKABLE static QString optionLabel(const QString &option);

    void classBegin() override { m_complete = false; }
    void componentComplete() override;

    Q_INVOKABLE void switchHighlight();
    Q_INVOKABLE void changLyricAlign(const QString &option);

    QCoro::Task<> _fetchHighlight();
    QCoro::Task<> _switchHighlight();
    QCoro::Task<> _changLyricAlign(QString option);

Q_SIGNALS:
    void settingsChanged();
    void highlightChanged();
    void alignmentChanged();

private:
    void setHighlight(bool on);
    void setAlignment(const QString &option);

    QPointer<SettingsStore> m_settings;
    bool m_highlight = false;
    QString m_alignment = QStringLiteral("1.left");
    bool m_complete = true;
    bool m_fetched = false;
};

} // namespace halvane
