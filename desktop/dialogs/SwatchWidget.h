// The host's colour swatch as a widget: it shows the swatch's colour and, clicked (or Space
// with the focus on it), opens a colour picker; the colour picked is the runtime's user action
// on the swatch. The picker can be replaced (tests, or a host with a picker of its own).
#pragma once

#include <QColor>
#include <QWidget>
#include <functional>
#include <optional>

#include "dialogs/ControlWidget.h"

namespace tarnwick_desktop {

// Asks the person for a colour starting from `current`; nullopt when they cancel.
using ColorPicker = std::function<std::optional<QColor>(QWidget* parent, QColor current, const QString& title)>;

// The picker every swatch uses; by default Qt's colour dialog. Null puts the default back.
void SetColorPicker(ColorPicker picker);

class SwatchControl final : public QWidget, public ControlWidget {
public:
    SwatchControl(HWND window, QWidget* parent);
    void Refresh() override;
    QWidget* Widget() override { return this; }
    QColor Color() const;
    // Opens the picker and hands its colour to the runtime.
    void Pick();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace tarnwick_desktop
