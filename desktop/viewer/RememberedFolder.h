// The folder the viewer's file dialogs opened in last, remembered across sessions in the
// desktop's settings (QSettings, organisation "tarnwick", application "view": on Linux
// $XDG_CONFIG_HOME/tarnwick/view.conf).
#pragma once

#include <QString>

namespace tarnwick_desktop {

// The folder last remembered, when it still exists; "" otherwise.
QString RememberedFolder();
void RememberFolder(const QString& folder);

}  // namespace tarnwick_desktop
