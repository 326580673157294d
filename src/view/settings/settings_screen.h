// What the settings screens that read the settings store share: the store,
// given from QML, and one first read once the screen is complete and has it.
#pragma once

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>

#include <QtQml/qqmlregistration.h>

namespace halvane {

class SettingsStore;

class SettingsScreen : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ANONYMOUS
    Q_PROPERTY(halvane::SettingsStore *settings READ settings WRITE setSettings NOTIFY settingsChanged)
public:
    using QObject::QObject;

    SettingsStore *settings() const { return m_settings; }
    void setSettings(SettingsStore *settings);

    void classBegin() override { m_complete = false; }
    void componentComplete() override;

Q_SIGNALS:
    void settingsChanged();
    // The first read has been shown.
    void loaded();

protected:
    // The first read: once, when the screen is complete and has the store.
    virtual void open() = 0;

private:
    QPointer<SettingsStore> m_settings;
    bool m_complete = true;
    bool m_opened = false;
};

} // namespace halvane
