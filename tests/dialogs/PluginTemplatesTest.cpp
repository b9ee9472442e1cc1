// The four dialog templates as the runtime reads them back from the built module, control by
// control against the published tables.
#include <gtest/gtest.h>

#include <optional>
#include <strings.h>

#include "PluginFixture.h"
#include "tarnhost/Controls.h"
#include "tarnhost/Dialogs.h"
#include "tarnhost/Resources.h"

namespace {

using namespace tarnhost;

// Checks the dialog templates inside the built plug-in module against a table written out by hand.
// Published() supplies the expected dialogs, and the first test loads each one by its ordinal and
// compares the frame, the font and then the controls pairwise by position, so the order of rows in
// the table is part of what is tested. ExpectKind turns the table's short control kinds into the
// window class and style bits that the reader should have found. The second test lists the
// module's resources, which catches an extra dialog that the table would not know about.
enum class Kind { DefPush, Push, GroupBox, CentredText, RightText, AutoCheck, Custom };

// One expected control. Controls without an id of their own carry -1, so several rows of one
// dialog may share an id and only the position tells them apart.
struct Item {
    Kind kind;
    int id;
    std::optional<std::string> text;  // nullopt: the maker's own line; for custom: the class
    short x, y, cx, cy;
    bool tabStop;
};

// One expected dialog. The style is compared as a whole, so a single extra or missing bit fails
// the test, and an empty caption means the template must have none.
struct Dialog {
    int id;
    const char* caption;
    short cx, cy;
    DWORD style;
    std::vector<Item> items;
};

// ws::Visible is left out here because the dialogs differ in it: 101 adds it in its row, while 102
// does not.
constexpr DWORD kModal = ds::SetFont | ds::ModalFrame | ws::Popup | ws::Caption | ws::SysMenu;
// Pages are child windows without a frame or caption. As with the modal style, visibility is added
// per row: 103 has it and 104 does not.
constexpr DWORD kPage = ds::SetFont | ws::Child;

// The table is built on the first call and then shared by reference. Its rows stand in template
// order, which for dialogs is also the tab order, so sorting them would break the comparison.
const std::vector<Dialog>& Published() {
    static const std::vector<Dialog> dialogs = {
        {101, "About Tarnwick Image Compositor", 135, 76, kModal | ws::Visible,
         {
             {Kind::DefPush, 1, "OK", 43, 60, 50, 14, true},
             {Kind::CentredText, -1, "Tarnwick Image Compositor V3.0", 7, 4, 120, 9, false},
             {Kind::CentredText, -1, std::nullopt, 8, 14, 120, 9, false},
             {Kind::CentredText, -1, "www.tarnwick.example", 8, 40, 120, 9, false},
             {Kind::CentredText, -1, std::nullopt, 8, 24, 120, 9, false},
         }},
        {102, "Tarnwick Control", 132, 74, kModal,
         {
             {Kind::GroupBox, -1, "Color", 2, 2, 49, 50, false},
             {Kind::Custom, 1029, "ColorSwatch", 12, 14, 30, 30, true},
             {Kind::GroupBox, -1, "Threshold", 54, 2, 76, 50, false},
             {Kind::CentredText, -1, "Red: ", 58, 14, 24, 8, false},
             {Kind::Custom, 1026, "CustEdit", 85, 13, 28, 10, true},
             {Kind::Custom, 1046, "SpinnerControl", 114, 13, 7, 10, false},
             {Kind::RightText, -1, "Green: ", 58, 26, 24, 8, false},
             {Kind::Custom, 1027, "CustEdit", 85, 25, 28, 10, true},
             {Kind::Custom, 1047, "SpinnerControl", 114, 25, 7, 10, false},
             {Kind::RightText, -1, "Blue: ", 58, 38, 24, 8, false},
             {Kind::Custom, 1028, "CustEdit", 85, 37, 28, 10, true},
             {Kind::Custom, 1048, "SpinnerControl", 114, 37, 7, 10, false},
             {Kind::DefPush, 1, "OK", 2, 58, 50, 14, true},
             {Kind::Push, 2, "Cancel", 80, 58, 50, 14, true},
         }},
        {103, "", 211, 57, kPage | ws::Visible,
         {
             {Kind::CentredText, -1, "Tarnwick Image Effect V3.0", 6, 4, 200, 9, false},
             {Kind::CentredText, -1, std::nullopt, 6, 14, 200, 9, false},
             {Kind::CentredText, -1, std::nullopt, 6, 24, 200, 9, false},
             {Kind::CentredText, -1, "www.tarnwick.example", 6, 40, 200, 9, false},
         }},
        {104, "", 211, 60, kPage,
         {
             {Kind::Custom, 1029, "ColorSwatch", 11, 14, 30, 30, true},
             {Kind::CentredText, -1, "Red: ", 53, 14, 24, 8, false},
             {Kind::Custom, 1026, "CustEdit", 80, 13, 20, 10, true},
             {Kind::Custom, 1046, "SpinnerControl", 102, 13, 7, 10, false},
             {Kind::RightText, -1, "Green: ", 53, 26, 24, 8, false},
             {Kind::Custom, 1027, "CustEdit", 80, 25, 20, 10, true},
             {Kind::Custom, 1047, "SpinnerControl", 102, 25, 7, 10, false},
             {Kind::RightText, -1, "Blue: ", 53, 38, 24, 8, false},
             {Kind::Custom, 1028, "CustEdit", 80, 37, 20, 10, true},
             {Kind::Custom, 1048, "SpinnerControl", 102, 37, 7, 10, false},
             {Kind::AutoCheck, 1005, "Ignore &background", 128, 13, 76, 10, true},
             {Kind::AutoCheck, 1006, "&Invert effect", 128, 37, 54, 10, true},
             {Kind::RightText, -1, "Alpha: ", 141, 25, 23, 8, false},
             {Kind::Custom, 1030, "CustEdit", 168, 25, 20, 10, true},
             {Kind::Custom, 1049, "SpinnerControl", 190, 25, 7, 10, false},
         }},
    };
    return dialogs;
}

bool SameClass(const std::string& a, const std::string& b) {
    return strcasecmp(a.c_str(), b.c_str()) == 0;  // window classes ignore case
}

// Uses only non-fatal expectations, so a wrong control is reported and the caller goes on to check
// its other properties.
void ExpectKind(const DialogItemTemplate& got, Kind kind) {
    // The button type sits in the low bits of the style, below the general window bits. A visible
    // default button with a tab stop has the style 0x50010001, and masking it with 0xF leaves 1,
    // the default push button.
    const DWORD low = got.style & 0xF;
    switch (kind) {
    case Kind::DefPush:
        EXPECT_EQ(got.className, "Button");
        EXPECT_EQ(low, bs::DefPushButton);
        break;
    case Kind::Push:
        EXPECT_EQ(got.className, "Button");
        EXPECT_EQ(low, bs::PushButton);
        break;
    case Kind::GroupBox:
        EXPECT_EQ(got.className, "Button");
        EXPECT_EQ(low, bs::GroupBox);
        break;
    case Kind::AutoCheck:
        EXPECT_EQ(got.className, "Button");
        EXPECT_EQ(low, bs::AutoCheckBox);
        break;
    case Kind::CentredText:
        EXPECT_EQ(got.className, "Static");
        EXPECT_EQ(got.style & ss::TypeMask, ss::Center);
        break;
    case Kind::RightText:
        EXPECT_EQ(got.className, "Static");
        EXPECT_EQ(got.style & ss::TypeMask, ss::Right);
        break;
    // Nothing is checked here because the class name differs per control; the caller compares it
    // with the row's text.
    case Kind::Custom:
        break;
    }
}

class PluginTemplates : public tarnwick_test::PluginFixture {};

TEST_F(PluginTemplates, EveryDialogMatchesItsTableControlByControl) {
    for (const Dialog& want : Published()) {
        SCOPED_TRACE("dialog " + std::to_string(want.id));
        std::string error;
        auto t = LoadDialogTemplate(Plugin().Handle(), MAKEINTRESOURCEA(want.id), &error);
        // Fatal, since the lines below dereference the template.
        ASSERT_TRUE(t) << error;
        EXPECT_EQ(t->caption, want.caption);
        EXPECT_EQ(std::make_pair(t->cx, t->cy), std::make_pair(want.cx, want.cy));
        EXPECT_EQ(t->style, want.style);
        EXPECT_TRUE(t->hasFont);
        EXPECT_EQ(t->fontName, "MS Sans Serif");
        EXPECT_EQ(t->pointSize, 8);
        // Must stop the test on a mismatch, because the loop indexes both lists with the same i.
        ASSERT_EQ(t->items.size(), want.items.size());
        for (std::size_t i = 0; i < want.items.size(); ++i) {
            const Item& w = want.items[i];
            const DialogItemTemplate& got = t->items[i];
            SCOPED_TRACE("control " + std::to_string(i) + " id " + std::to_string(w.id));
            EXPECT_EQ(got.id, w.id);
            ExpectKind(got, w.kind);
            // For custom controls the text field holds the class name, so each such row must have
            // one: it is dereferenced without a check. The control's own text must be empty.
            if (w.kind == Kind::Custom) {
                EXPECT_TRUE(SameClass(got.className, *w.text)) << got.className;
                EXPECT_EQ(got.text, "");
            } else if (w.text) {
                EXPECT_EQ(got.text, *w.text);
            } else {
                // For rows without a text, the test only requires that some text is there and
                // leaves its wording open.
                EXPECT_FALSE(got.text.empty());
            }
            EXPECT_EQ(std::make_tuple(got.x, got.y, got.cx, got.cy),
                      std::make_tuple(w.x, w.y, w.cx, w.cy));
            EXPECT_EQ((got.style & ws::TabStop) != 0, w.tabStop);
            EXPECT_NE(got.style & ws::Visible, 0u);
            // Texts start a group; nothing else does.
            const bool text = w.kind == Kind::CentredText || w.kind == Kind::RightText;
            EXPECT_EQ((got.style & ws::Group) != 0, text);
        }
    }
}

// Comparing whole vectors makes a missing, repeated or additional dialog fail, and a changed order
// as well.
TEST_F(PluginTemplates, TheModuleHoldsExactlyTheFourDialogs) {
    std::string error;
    auto entries = ModuleResources(Plugin().Handle(), &error);
    ASSERT_TRUE(entries) << error;
    std::vector<int> ids;
    for (const auto& e : *entries) {
        EXPECT_TRUE(e.type.isOrdinal && e.type.ordinal == RT_DIALOG_TYPE);
        ids.push_back(e.name.ordinal);
    }
    EXPECT_EQ(ids, (std::vector<int>{101, 102, 103, 104}));
}

}  // namespace
