// What the settings screens that read the settings store share: the store,
// given from QML, as the input of Screen's ready gate.
#pragma once

#include "store/settings_store.h"
#include "view/common/screen.h"

#include <QObject>
#include <QPointer>

#include <QtQml/qqmlregistration.h>

namespace halvane {

class SettingsScreen : public Screen
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(halvane::SettingsStore *settings READ settings WRITE setSettings NOTIFY settingsChanged)
public:
    using Screen::Screen;

    SettingsStore *settings() const { return m_settings; }
    void setSettings(SettingsStore *settings) { setInput(m_settings, settings, &SettingsScreen::settingsChanged); }

Q_SIGNALS:
    void settingsChanged();

protected:
    bool hasInputs() const override { return m_settings; }

private:
    QPointer<SettingsStore> m_settings;
};

} // namespace halvane
