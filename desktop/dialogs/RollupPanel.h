// The render-effects panel (tarnhost::RenderEffectsPanel) as a Qt widget: its rollup pages
// stacked top to bottom in a scrolling column, each under a title bar that rolls it up and
// down, as a host's render-effects window shows them.
#pragma once

#include <QScrollArea>
#include <string_view>
#include <vector>

#include "dialogs/DialogView.h"
#include "tarnhost/RenderPanel.h"

class QVBoxLayout;
class QToolButton;

namespace tarnwick_desktop {

class RollupPanel final : public QScrollArea {
public:
    explicit RollupPanel(tarnhost::RenderEffectsPanel& panel, QWidget* parent = nullptr);

    // Shows the pages the panel holds now (call after pages were added or deleted).
    void Sync();
    // The view of the first page with this title, or null.
    DialogView* PageView(std::string_view title) const;
    // Rolls a page up (only its title shows) or down.
    void SetRolledUp(std::string_view title, bool rolledUp);

private:
    struct Section {
        HWND page = nullptr;
        std::string title;
        QWidget* frame = nullptr;
        QToolButton* header = nullptr;
        DialogView* view = nullptr;
    };
    tarnhost::RenderEffectsPanel& panel_;
    QWidget* column_ = nullptr;
    QVBoxLayout* layout_ = nullptr;
    std::vector<Section> sections_;
};

}  // namespace tarnwick_desktop
