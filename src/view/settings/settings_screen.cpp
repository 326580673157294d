/*
 * Opens a settings screen once, when it is both complete and has a settings store, whichever comes
 * last.
 */
#include "view/settings/settings_screen.h"

#include "store/settings_store.h"

namespace halvane {

void SettingsScreen::setSettings(SettingsStore *settings)
{
    if (m_settings == settings) {
        return;
    }
    m_settings = settings;
    Q_EMIT settingsChanged();
    if (m_complete) {
        componentComplete();
    }
}

void SettingsScreen::componentComplete()
{
    m_complete = true;
    if (!m_opened && m_settings) {
        m_opened = true;
        open();
    }
}

} // namespace halvane
