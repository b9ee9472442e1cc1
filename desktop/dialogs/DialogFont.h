// The fonts dialog templates name, as this desktop draws them: the family when it is installed,
// otherwise a metric-compatible substitute, at the template's point size on the platform's
// 96 dots per inch; and the dialog base units measured from that font as the platform measures
// them, so dialog units become the same pixels the platform would give.
#pragma once

#include <QFont>
#include <string>

#include "tarnhost/Dialogs.h"

namespace tarnwick_desktop {

// The font a template naming `family` at `pointSize` is drawn with.
QFont DialogFont(const std::string& family, int pointSize);

// Average character width (of the 52 Latin letters, rounded as the platform does) and the
// character height of `font`, in pixels.
tarnhost::DialogBaseUnits MeasureBaseUnits(const QFont& font);

// Makes the runtime convert dialog units with the measured base units of each template's font.
// Call once a QGuiApplication exists; measurements are cached.
void InstallDialogFontMeasure();

}  // namespace tarnwick_desktop
