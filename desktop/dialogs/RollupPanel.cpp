/*
 * Sync matches the sections to the panel's pages by window handle: it first deletes sections whose
 * page is gone, then builds the missing ones. Rolling up goes through the header's checked state,
 * so a click and SetRolledUp take the same path.
 */
#include "dialogs/RollupPanel.h"

#include <QToolButton>
#include <QVBoxLayout>

namespace tarnwick_desktop {

RollupPanel::RollupPanel(tarnhost::RenderEffectsPanel& panel, QWidget* parent) : QScrollArea(parent), panel_(panel) {
    column_ = new QWidget;
    layout_ = new QVBoxLayout(column_);
    layout_->setContentsMargins(4, 4, 4, 4);
    layout_->setSpacing(4);
    // Pages are inserted above this stretch, which takes the spare height and keeps them packed at
    // the top.
    layout_->addStretch(1);
    setWidget(column_);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    Sync();
}

void RollupPanel::Sync() {
    const auto pages = panel_.Pages();
    // Pages that went away.
    for (auto it = sections_.begin(); it != sections_.end();) {
        bool open = false;
        for (const auto& p : pages) open = open || p.window == it->page;
        if (open) {
            ++it;
            continue;
        }
        // The header and the view are children of the frame and go with it.
        delete it->frame;
        it = sections_.erase(it);
    }
    // Pages that came, in the panel's order.
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const auto& p = pages[i];
        bool shown = false;
        for (const auto& s : sections_) shown = shown || s.page == p.window;
        if (shown) continue;
        Section s;
        s.page = p.window;
        s.title = p.title;
        s.frame = new QWidget(column_);
        auto* box = new QVBoxLayout(s.frame);
        box->setContentsMargins(0, 0, 0, 0);
        box->setSpacing(0);
        s.header = new QToolButton(s.frame);
        s.header->setText(QString::fromStdString(p.title));
        s.header->setCheckable(true);
        s.header->setChecked(true);
        s.header->setArrowType(Qt::DownArrow);
        s.header->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        s.header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        s.view = new DialogView(p.window, s.frame);
        // The lambda copies these pointers because s is a local that ends with this pass of the
        // loop.
        QWidget* view = s.view;
        QToolButton* header = s.header;
        QObject::connect(s.header, &QToolButton::toggled, s.frame, [view, header](bool open) {
            view->setVisible(open);
            header->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        });
        box->addWidget(s.header);
        box->addWidget(s.view, 0, Qt::AlignHCenter);
        // With A and C shown and B new between them, B enters the layout at 1 and pushes C down.
        // In sections_ it goes last, so that order may differ from the one on screen.
        layout_->insertWidget(static_cast<int>(i), s.frame);
        sections_.push_back(s);
    }
}

DialogView* RollupPanel::PageView(std::string_view title) const {
    for (const auto& s : sections_)
        if (s.title == title) return s.view;
    return nullptr;
}

void RollupPanel::SetRolledUp(std::string_view title, bool rolledUp) {
    // Every page with the title is rolled, whereas PageView returns just the first.
    for (auto& s : sections_)
        if (s.title == title) s.header->setChecked(!rolledUp);
}

}  // namespace tarnwick_desktop
