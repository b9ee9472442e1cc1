#include "dialogs/DialogFont.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QStringList>
#include <cmath>
#include <map>
#include <mutex>

namespace tarnwick_desktop {
namespace {

// Families metric-compatible with the platform's dialog fonts, best first. Liberation Sans
// has Arial's widths, the closest outline match of the sans-serif dialog faces; DejaVu Sans
// is there on every desktop.
const QStringList kSubstitutes = {"Liberation Sans", "Arimo", "DejaVu Sans"};

bool Installed(const QString& family) {
    return QFontDatabase::families().contains(family, Qt::CaseInsensitive);
}

}  // namespace

QFont DialogFont(const std::string& family, int pointSize) {
    QString name = QString::fromStdString(family);
    if (name.isEmpty() || !Installed(name)) {
        name = kSubstitutes.back();
        for (const QString& s : kSubstitutes) {
            if (Installed(s)) {
                name = s;
                break;
            }
        }
    }
    QFont font(name);
    // The platform sizes dialog fonts in pixels at 96 dpi: 8 points are 11 pixels.
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(pointSize * 96.0 / 72.0))));
    font.setStyleStrategy(QFont::PreferDefault);
    return font;
}

tarnhost::DialogBaseUnits MeasureBaseUnits(const QFont& font) {
    QFontMetrics metrics(font);
    const int letters =
        metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return {std::max(1, (letters / 26 + 1) / 2), std::max(1, metrics.height())};
}

void InstallDialogFontMeasure() {
    struct Cache {
        std::mutex mutex;
        std::map<std::pair<std::string, int>, tarnhost::DialogBaseUnits> units;
    };
    static Cache* cache = new Cache;  // used by the runtime until the process ends
    tarnhost::SetDialogFontMeasure(
        [](const std::string& family, int pointSize) -> std::optional<tarnhost::DialogBaseUnits> {
            std::lock_guard lock(cache->mutex);
            auto key = std::make_pair(family, pointSize);
            auto it = cache->units.find(key);
            if (it == cache->units.end())
                it = cache->units.emplace(key, MeasureBaseUnits(DialogFont(family, pointSize))).first;
            return it->second;
        });
}

}  // namespace tarnwick_desktop
