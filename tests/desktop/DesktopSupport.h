// Helpers of the desktop tests: running a modal dialog with actions on its widgets, dialog
// units converted as the platform does, and screenshots kept as test artifacts.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFontMetrics>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <functional>
#include <string>

#include "dialogs/DialogView.h"
#include "dialogs/QtDialogDriver.h"
#include "tarnhost/DialogDriver.h"
#include "tarnhost/Dialogs.h"
#include "tarnhost/Resources.h"

namespace tarnwick_test {

// Runs `open` (which runs a modal dialog) with `act` done on the dialog's view once it is up.
// A dialog that `act` leaves open is closed with its close box after a few seconds, and the
// test fails.
inline int RunModal(const std::function<int()>& open, const std::function<void(tarnwick_desktop::DialogView&)>& act) {
    tarnwick_desktop::QtDialogDriver driver;
    driver.OnShown([&](tarnwick_desktop::DialogView& view) {
        view.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&view));
        act(view);
        if (!tarnhost::IsModalDialogRunning(view.Dialog())) return;
        const HWND dialog = view.Dialog();
        QTimer::singleShot(5000, [dialog] {
            if (!tarnhost::IsModalDialogRunning(dialog)) return;
            ADD_FAILURE() << "the dialog was left open";
            tarnhost::UserCloseDialog(dialog);
        });
    });
    tarnhost::ScopedDialogDriver use(driver);
    return open();
}

// Dialog units to pixels with the base units of a font, as the platform converts them (its
// MulDiv rounds halves away from zero).
inline QRect DialogUnitsToPixels(const QFont& font, int x, int y, int cx, int cy) {
    QFontMetrics m(font);
    const int letters = m.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    const int bx = (letters / 26 + 1) / 2, by = m.height();
    auto mul = [](int v, int base, int div) { return static_cast<int>(std::lround(double(v) * base / div)); };
    return {mul(x, bx, 4), mul(y, by, 8), mul(cx, bx, 4), mul(cy, by, 8)};
}

// build/test-artifacts/<name>.png
inline std::string SaveArtifact(QWidget& widget, const std::string& name) {
    const QString folder = QStringLiteral(TARNWICK_BINARY_DIR "/test-artifacts");
    QDir().mkpath(folder);
    const QString path = folder + "/" + QString::fromStdString(name) + ".png";
    EXPECT_TRUE(widget.grab().save(path)) << path.toStdString();
    return path.toStdString();
}

// Whether an image holds more than one colour.
inline bool HasDetail(const QImage& image) {
    if (image.isNull()) return false;
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            if (image.pixel(x, y) != first) return true;
    return false;
}

}  // namespace tarnwick_test
