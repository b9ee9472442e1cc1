// The matte refinement in the viewer's dock: a control re-keys the frame live with the stage
// after the plug-in's pass, exactly as tarnwick key refines it; each change is an undo step;
// Save settings writes the refinement beside the block and the command line reads it back.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDockWidget>
#include <QImage>
#include <QProcess>
#include <QSpinBox>
#include <QTest>
#include <QComboBox>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <fstream>
#include <functional>
#include <sstream>

#include "ViewerFixture.h"
#include "refine/RefineFile.h"
#include "refinement/RefineFileOption.h"
#include "tarnhost/Controls.h"
#include "viewer/FilterDock.h"

namespace {

using namespace tarnwick_test;
using namespace tarnwick_desktop;
namespace fs = std::filesystem;

// The keyed frame on show, each 16-bit value as an 8-bit file stores it.
std::vector<int> ShownBytes(const KeyResult& r) {
    std::vector<int> v;
    const BMM_Color_64* px = tarnhost::Pixels(*r.keyed);
    for (int i = 0; i < r.keyed->Width() * r.keyed->Height(); ++i)
        for (int c : {px[i].r, px[i].g, px[i].b, px[i].a}) v.push_back((c + 128) / 257);
    return v;
}

std::vector<int> FileBytes(const std::string& file) {
    std::vector<int> v;
    const QImage image = QImage(QString::fromStdString(file)).convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            for (int c : {qRed(p), qGreen(p), qBlue(p), qAlpha(p)}) v.push_back(c);
        }
    return v;
}

void RunTarnwick(const QStringList& args) {
    QProcess tool;
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(TARNWICK_CLI_PATH, args);
    ASSERT_TRUE(tool.waitForFinished(60000));
    ASSERT_EQ(tool.exitCode(), 0) << args.join(' ').toStdString() << ": " << tool.readAll().toStdString();
}

TEST_F(Viewer, RefinementControlsKeyLiveUndoAndSaveWhatTheCommandLineWrites) {
    const std::string plate = Plate();
    ViewerWindow w(Plugin(), host, FilterSetup(plate));
    const std::string settings = (folder / "refined.tflt").string();
    const std::string beside = (folder / "refined.refine.json").string();
    std::vector<int> hard, soft, despilled;
    RefinePanel* panel = nullptr;
    auto type = [](QAbstractSpinBox* box, const QString& text) {
        box->setFocus();
        box->selectAll();
        QTest::keyClicks(box, text);
        QTest::keyClick(box, Qt::Key_Return);
    };
    WithViewer(w, {
        Do([&] {
            panel = w.Refinement();
            ASSERT_NE(panel, nullptr);
            w.Image().SetView(1.0, {0, 0});
            QTest::mouseClick(&w.Image(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 10));  // key (120, 80, 190)
        }),
        Settle(w),
        Do([&] {
            hard = ShownBytes(*w.Shown());
            EXPECT_EQ(AlphaAt(*w.Shown(), 21, 10), 0xFFFF) << "6 away in red: outside threshold 2";
            w.RefineDock()->raise();
            type(panel->Softness(), "40");
        }),
        Settle(w),
        Do([&] {
            const int a = AlphaAt(*w.Shown(), 21, 10);
            EXPECT_GT(a, 0) << "soft edges: just outside the box is nearly clear";
            EXPECT_LT(a, 0xFFFF);
            // The matte view shows soft alpha as grey levels.
            const QImage matte = w.Shown()->mattePicture;
            bool grey = false;
            for (int y = 0; y < matte.height() && !grey; ++y)
                for (int x = 0; x < matte.width() && !grey; ++x) {
                    const QRgb p = matte.pixel(x, y);
                    grey = qRed(p) == qGreen(p) && qGreen(p) == qBlue(p) && qRed(p) > 0 && qRed(p) < 255;
                }
            EXPECT_TRUE(grey) << "a grey level in the matte view";
            EXPECT_TRUE(w.isWindowModified());
            soft = ShownBytes(*w.Shown());
            QTest::mouseClick(panel->Despill(), Qt::LeftButton, Qt::NoModifier, QPoint(6, panel->Despill()->height() / 2));
        }),
        Settle(w),
        Do([&] {
            despilled = ShownBytes(*w.Shown());
            EXPECT_NE(despilled, soft) << "despill changes the kept colours";
            EXPECT_EQ(w.History().Steps(), 4u) << "the pick, softness, despill";
            std::string error;
            ASSERT_TRUE(w.SaveSettings(settings, &error)) << error;
        }),
        // Undo and redo through the refinement, the panel and the frame following.
        Do([&] { QTest::keySequence(&w.Image(), QKeySequence::Undo); }),
        Settle(w),
        Do([&] {
            EXPECT_FALSE(panel->Despill()->isChecked());
            EXPECT_EQ(panel->Softness()->value(), 40);
            EXPECT_EQ(ShownBytes(*w.Shown()), soft);
            QTest::keySequence(&w.Image(), QKeySequence::Undo);
        }),
        Settle(w),
        Do([&] {
            EXPECT_EQ(panel->Softness()->value(), 0);
            EXPECT_EQ(ShownBytes(*w.Shown()), hard) << "every stage off: the pass's own output";
            QTest::keySequence(&w.Image(), QKeySequence::Redo);
        }),
        Settle(w),
        Do([&] { QTest::keySequence(&w.Image(), QKeySequence::Redo); }),
        Settle(w),
        Do([&] {
            EXPECT_TRUE(panel->Despill()->isChecked());
            EXPECT_EQ(ShownBytes(*w.Shown()), despilled);
        }),
    });
    ASSERT_FALSE(despilled.empty());

    // The file beside the block holds the panel's settings.
    std::ifstream in(beside);
    ASSERT_TRUE(in) << beside;
    std::stringstream text;
    text << in.rdbuf();
    tarnwick_refine::RefineSettings read;
    std::string error;
    ASSERT_TRUE(tarnwick_refine::ParseRefineSettings(text.str(), &read, &error)) << error;
    EXPECT_EQ(read.softness, 40);
    EXPECT_TRUE(read.despill);

    // The viewer's frame, its Save frame command (--refine-file) and the options typed out all
    // write the same bytes.
    const std::string saved = (folder / "saved.png").string(), typed = (folder / "typed.png").string();
    RunTarnwick(w.KeyCommandFor(plate, saved, settings, 0) << "-q");
    RunTarnwick({"key", QString::fromStdString(plate), "-o", QString::fromStdString(typed), "--config",
                 QString::fromStdString(settings), "--softness", "40", "--despill", "-q"});
    EXPECT_EQ(FileBytes(saved), despilled);
    EXPECT_EQ(FileBytes(typed), despilled);

    // Opened again with that block, the viewer starts with the refinement.
    ViewerSetup again = FilterSetup(plate);
    again.configPath = settings;
    again.refine = read;
    ViewerWindow w2(Plugin(), host, std::move(again));
    WithViewer(w2, {Do([&] {
        EXPECT_EQ(w2.Refinement()->Softness()->value(), 40);
        EXPECT_TRUE(w2.Refinement()->Despill()->isChecked());
        EXPECT_FALSE(w2.isWindowModified());
    })});
}

// Every control against the option it stands for: each case set on the panel keys the frame
// as tarnwick key keys it with those options (whole-frame cleanup included).
TEST_F(Viewer, EachRefinementControlKeysAsItsCommandLineOption) {
    // A green backing lit unevenly, a subject with a spill rim, specks of each in the other.
    QImage image(120, 90, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const double light = 0.65 + 0.5 * x / 119.0;
            QColor c(int(40 * light), int(200 * light), int(60 * light));
            if (x >= 40 && x < 80 && y >= 25 && y < 65) c = (x == 40 || y == 25) ? QColor(150, 170, 90) : QColor(200, 120, 90);
            if ((x == 10 && y == 10) || (x == 100 && y == 70)) c = QColor(200, 120, 90);
            if (x == 60 && y == 45) c = QColor(60, 220, 70);
            image.setPixelColor(x, y, c);
        }
    const std::string plate = (folder / "lit.png").string();
    ASSERT_TRUE(image.save(QString::fromStdString(plate)));

    struct Case {
        const char* name;
        std::function<void(RefinePanel&)> set;
        QStringList options;
    };
    auto spin = [](QAbstractSpinBox* box, const QString& text) {
        box->setFocus();
        box->selectAll();
        QTest::keyClicks(box, text);
        QTest::keyClick(box, Qt::Key_Return);
    };
    const std::vector<Case> cases = {
        {"the defaults button", [](RefinePanel& p) { QTest::mouseClick(p.Defaults(), Qt::LeftButton); }, {"--refine"}},
        {"light range and softness",
         [&](RefinePanel& p) {
             spin(p.LightLo(), "0.6");
             spin(p.LightHi(), "1.3");
             spin(p.Softness(), "12");
         },
         {"--screen-light", "0.6,1.3", "--softness", "12"}},
        {"despill at half strength, the max limit",
         [&](RefinePanel& p) {
             spin(p.LightLo(), "0.6");
             spin(p.LightHi(), "1.3");
             QTest::mouseClick(p.Despill(), Qt::LeftButton, Qt::NoModifier, QPoint(6, p.Despill()->height() / 2));
             spin(p.DespillStrength(), "0.5");
             p.DespillLimit()->setCurrentIndex(1);
         },
         {"--screen-light", "0.6,1.3", "--despill", "--despill-strength", "0.5", "--despill-limit", "max"}},
        {"cleanup: despeckle, grow, feather",
         [&](RefinePanel& p) {
             spin(p.LightLo(), "0.6");
             spin(p.LightHi(), "1.3");
             spin(p.Despeckle(), "4");
             spin(p.Grow(), "2");
             spin(p.Feather(), "3");
         },
         {"--screen-light", "0.6,1.3", "--despeckle", "4", "--grow", "2", "--feather", "3"}},
        {"shrink", [&](RefinePanel& p) {
             spin(p.LightLo(), "0.6");
             spin(p.LightHi(), "1.3");
             spin(p.Shrink(), "3");
         },
         {"--screen-light", "0.6,1.3", "--shrink", "3"}},
        {"the defaults by the box's distance",
         [&](RefinePanel& p) {
             QTest::mouseClick(p.Defaults(), Qt::LeftButton);
             p.Distance()->setFocus();
             QTest::keyClick(p.Distance(), Qt::Key_Up);  // difference -> box
         },
         {"--refine", "--distance", "box"}},
        {"the colour difference alone, with a light range",
         [&](RefinePanel& p) {
             spin(p.LightLo(), "0.6");
             spin(p.LightHi(), "1.3");
             p.Distance()->setFocus();
             QTest::keyClick(p.Distance(), Qt::Key_Down);  // box -> difference
         },
         {"--screen-light", "0.6,1.3", "--distance", "difference"}},
    };
    ViewerWindow w(Plugin(), host, FilterSetup(plate));
    std::vector<std::vector<int>> shown(cases.size());
    std::vector<Step> steps = {
        Do([&] {
            w.Image().SetView(1.0, {0, 0});
            QTest::mouseClick(&w.Image(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 50));  // the backing
        }),
        Settle(w),
        Do([&] { w.RefineDock()->raise(); }),
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        steps.push_back(Do([&, i] {
            QTest::mouseClick(w.Refinement()->Off(), Qt::LeftButton);
            cases[i].set(*w.Refinement());
        }));
        steps.push_back(Settle(w));
        steps.push_back(Do([&, i] {
            SCOPED_TRACE(cases[i].name);
            EXPECT_TRUE(w.Refinement()->Settings().Any());
            shown[i] = ShownBytes(*w.Shown());
            std::string error;
            ASSERT_TRUE(w.SaveSettings((folder / (std::to_string(i) + ".tflt")).string(), &error)) << error;
        }));
    }
    WithViewer(w, steps);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const std::string block = (folder / (std::to_string(i) + ".tflt")).string();
        const std::string out = (folder / ("typed" + std::to_string(i) + ".png")).string();
        RunTarnwick(QStringList{"key", QString::fromStdString(plate), "-o", QString::fromStdString(out), "--config",
                                QString::fromStdString(block), "-q"}
                    << cases[i].options);
        EXPECT_EQ(FileBytes(out), shown[i]);
        if (i > 0) {
            EXPECT_NE(shown[i], shown[i - 1]) << "each case keys differently";
        }
    }
}


// A green backing lit from dark on the left to bright on the right, a subject half under a thin
// veil, and specks: a plate on which the box and the colour difference key differently.
std::string LitPlate(const fs::path& folder) {
    QImage image(120, 90, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const double light = 0.65 + 0.5 * x / 119.0;
            QColor c(int(40 * light), int(200 * light), int(60 * light));
            if (x >= 40 && x < 80 && y >= 25 && y < 65) c = QColor(200, 120, 90);
            // Its right half a thin veil: a tenth of skin over the backing.
            if (x >= 60 && x < 80 && y >= 25 && y < 65) c = QColor(53, 178, 58);
            if ((x == 10 && y == 10) || (x == 100 && y == 70)) c = QColor(200, 120, 90);
            image.setPixelColor(x, y, c);
        }
    const std::string plate = (folder / "lit.png").string();
    EXPECT_TRUE(image.save(QString::fromStdString(plate)));
    return plate;
}

std::string FileText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The distance in the filter's tab: the choice re-keys the frame live, is one undo step, leaves
// softness shown but not in use under the colour difference, is saved in the refinement file
// beside the block ("distance"), is read back with it as --refine-file reads it, and keys as
// tarnwick key --distance keys.
TEST_F(Viewer, TheDistanceChoiceKeysLiveUndoesSavesAndLoadsAsTheCommandLine) {
    const std::string plate = LitPlate(folder);
    const std::string block = (folder / "dist.tflt").string(), beside = (folder / "dist.refine.json").string();
    ViewerWindow w(Plugin(), host, FilterSetup(plate));
    std::vector<int> difference, box;
    std::size_t steps = 0;
    QStringList saveFrame;
    WithViewer(w, {
        Do([&] {
            w.Image().SetView(1.0, {0, 0});
            QTest::mouseClick(&w.Image(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 50));  // the backing
        }),
        Settle(w),
        Do([&] {
            w.RefineDock()->raise();
            RefinePanel& p = *w.Refinement();
            EXPECT_TRUE(p.Distance()->isVisibleTo(&p));
            EXPECT_EQ(p.Distance()->currentText(), "box") << "every stage off: the pass's box";
            EXPECT_TRUE(p.Softness()->isEnabled());
            QTest::mouseClick(p.Defaults(), Qt::LeftButton);
        }),
        Settle(w),
        Do([&] {
            RefinePanel& p = *w.Refinement();
            EXPECT_EQ(p.Distance()->currentText(), "difference") << "--refine's distance";
            EXPECT_FALSE(p.Softness()->isEnabled()) << "the colour difference makes its own partial alpha";
            EXPECT_EQ(p.Softness()->value(), 12) << "kept for the box";
            difference = ShownBytes(*w.Shown());
            steps = w.History().Steps();
            p.Distance()->setFocus();
            QTest::keyClick(p.Distance(), Qt::Key_Up);
        }),
        Settle(w),
        Do([&] {
            RefinePanel& p = *w.Refinement();
            EXPECT_EQ(p.Distance()->currentText(), "box");
            EXPECT_TRUE(p.Softness()->isEnabled());
            EXPECT_EQ(w.History().Steps(), steps + 1) << "the choice is one step";
            box = ShownBytes(*w.Shown());
            EXPECT_NE(box, difference) << "the two distances key this plate differently";
            std::string error;
            ASSERT_TRUE(w.SaveSettings(block, &error)) << error;
            saveFrame = w.KeyCommandFor(plate, (folder / "saved.png").string(), block, 0);
            QTest::keySequence(&w.Image(), QKeySequence::Undo);
        }),
        Settle(w),
        Do([&] {
            EXPECT_EQ(w.Refinement()->Distance()->currentText(), "difference");
            EXPECT_FALSE(w.Refinement()->Softness()->isEnabled());
            EXPECT_EQ(ShownBytes(*w.Shown()), difference);
            QTest::keySequence(&w.Image(), QKeySequence::Redo);
        }),
        Settle(w),
        Do([&] {
            EXPECT_EQ(w.Refinement()->Distance()->currentText(), "box");
            EXPECT_EQ(ShownBytes(*w.Shown()), box);
        }),
    });
    ASSERT_FALSE(box.empty());
    EXPECT_NE(FileText(beside).find("\"distance\": \"box\""), std::string::npos) << FileText(beside);

    // Save frame's command (the file beside the block) and the options typed out write what the
    // viewer showed, for both distances.
    RunTarnwick(saveFrame << "-q");
    EXPECT_EQ(FileBytes((folder / "saved.png").string()), box);
    for (const auto& [distance, shown] : {std::pair{"box", &box}, std::pair{"difference", &difference}}) {
        SCOPED_TRACE(distance);
        const std::string typed = (folder / (std::string(distance) + ".png")).string();
        RunTarnwick({"key", QString::fromStdString(plate), "-o", QString::fromStdString(typed), "--config",
                     QString::fromStdString(block), "--refine", "--distance", distance, "-q"});
        EXPECT_EQ(FileBytes(typed), *shown);
    }

    // Opened again with the file beside the block, read as --refine-file reads it.
    ViewerSetup again = FilterSetup(plate);
    again.configPath = block;
    std::string error;
    ASSERT_EQ(tarnwick_engine::ReadRefineFileOption(beside, true, &again.refine, &error), 0) << error;
    ViewerWindow w2(Plugin(), host, std::move(again));
    WithViewer(w2, {Do([&] {
        EXPECT_EQ(w2.Refinement()->Distance()->currentText(), "box");
        EXPECT_TRUE(w2.Refinement()->Softness()->isEnabled());
        EXPECT_FALSE(w2.isWindowModified());
    })});
}

// A green backing, a subject with a green-tinged rim, and a half-transparent corner (the input's
// own alpha), as a PNG with alpha.
std::string SpillPlate(const fs::path& folder) {
    QImage image(120, 90, QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            QColor c(40, 200, 60);
            if (x >= 40 && x < 80 && y >= 25 && y < 65) c = (x == 40 || y == 25) ? QColor(150, 170, 90) : QColor(200, 120, 90);
            if ((x == 10 && y == 10) || (x == 100 && y == 70)) c = QColor(200, 120, 90);
            if (x >= 70 && y >= 55) c.setAlpha(128);
            image.setPixelColor(x, y, c);
        }
    const std::string plate = (folder / "spill.png").string();
    EXPECT_TRUE(image.save(QString::fromStdString(plate)));
    return plate;
}

void Type(QAbstractSpinBox* box, const QString& text) {
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, text);
    QTest::keyClick(box, Qt::Key_Return);
}

// The effect's Refine tab: despill, cleanup and masks on the matte its pass made, and nothing
// of the filter's rule; keyed live, undoable, saved beside the scene, and what tarnwick effect
// writes with the same options.
TEST_F(Viewer, EffectRefinementIsWhatTarnwickEffectWritesWithTheSameOptions) {
    const std::string plate = SpillPlate(folder);
    ViewerWindow w(Plugin(), host, EffectSetup(plate));
    const std::string scene = (folder / "fx.tscene").string();
    std::vector<int> hard, refined;
    WithViewer(w, {
        Do([&] {
            RefinePanel* p = w.Refinement();
            ASSERT_NE(p, nullptr);
            EXPECT_FALSE(p->KeyRule());
            for (QWidget* filterOnly : {static_cast<QWidget*>(p->Distance()), static_cast<QWidget*>(p->Softness()),
                                        static_cast<QWidget*>(p->LightLo()),
                                        static_cast<QWidget*>(p->KeepAlpha()), static_cast<QWidget*>(p->Defaults())})
                EXPECT_FALSE(filterOnly->isVisibleTo(p)) << filterOnly->objectName().toStdString();
            EXPECT_TRUE(p->Despill()->isVisibleTo(p));
            w.Image().SetView(1.0, {0, 0});
            QTest::mouseClick(&w.Image(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));  // the backing
        }),
        Settle(w),
        Do([&] {
            for (int spin : {kRedSpin, kGreenSpin, kBlueSpin}) tarnhost::UserSetSpinner(ControlOf(w, spin), 30);
        }),
        Settle(w),
        Do([&] {
            hard = ShownBytes(*w.Shown());
            w.RefineDock()->raise();
            RefinePanel& p = *w.Refinement();
            QTest::mouseClick(p.Despill(), Qt::LeftButton, Qt::NoModifier, QPoint(6, p.Despill()->height() / 2));
            Type(p.Despeckle(), "4");
            p.Mask(0).kind->setCurrentIndex(1);  // a rectangle, at first the whole frame
            EXPECT_EQ(p.Mask(0).width->value(), 120);
            EXPECT_EQ(p.Mask(0).height->value(), 90);
            Type(p.Mask(0).x, "2");
            Type(p.Mask(0).width, "60");
        }),
        Settle(w),
        Do([&] {
            refined = ShownBytes(*w.Shown());
            EXPECT_NE(refined, hard);
            EXPECT_EQ(AlphaAt(*w.Shown(), 10, 10), 0) << "a speck despeckled";
            EXPECT_EQ(AlphaAt(*w.Shown(), 50, 45), 0xFFFF) << "the subject kept";
            EXPECT_EQ(AlphaAt(*w.Shown(), 70, 45), 0) << "the subject outside the garbage matte";
            std::string error;
            ASSERT_TRUE(w.SaveSettings(scene, &error)) << error;
            EXPECT_TRUE(fs::exists(folder / "fx.refine.json"));
            QTest::keySequence(&w.Image(), QKeySequence::Undo);
        }),
        Settle(w),
        Do([&] {
            EXPECT_EQ(w.Refinement()->Mask(0).width->value(), 120) << "the width typed is one step";
            EXPECT_NE(ShownBytes(*w.Shown()), refined);
            QTest::keySequence(&w.Image(), QKeySequence::Redo);
        }),
        Settle(w),
        Do([&] { EXPECT_EQ(ShownBytes(*w.Shown()), refined); }),
    });
    ASSERT_FALSE(refined.empty());
    const std::string saved = (folder / "saved.png").string(), typed = (folder / "typed.png").string();
    RunTarnwick(w.KeyCommandFor(plate, saved, scene, 0) << "-q");
    RunTarnwick({"effect", QString::fromStdString(plate), "-o", QString::fromStdString(typed), "--scene",
                 QString::fromStdString(scene), "--frame", "0", "--despill", "--despeckle", "4", "--garbage",
                 "2,0,60,90", "-q"});
    EXPECT_EQ(FileBytes(saved), refined);
    EXPECT_EQ(FileBytes(typed), refined);

    // Opened again on the scene, with the refinement beside it.
    ViewerSetup again = EffectSetup(plate);
    std::string error;
    ASSERT_TRUE(tarnwick_refine::ParseRefineSettings(
        [&] { std::ifstream in(folder / "fx.refine.json"); std::stringstream t; t << in.rdbuf(); return t.str(); }(),
        &again.refine, &error)) << error;
    ViewerWindow w2(Plugin(), host, std::move(again));
    WithViewer(w2, {Do([&] {
        EXPECT_TRUE(w2.Refinement()->Despill()->isChecked());
        EXPECT_EQ(w2.Refinement()->Mask(0).width->value(), 60);
    })});
}

// Garbage and holdout mattes and keeping the input's alpha in the filter's tab: a rectangle
// dragged on the picture, a mask file named in its field, the check box; each an undo step, and
// all together what tarnwick key writes with --garbage, --holdout and --keep-alpha.
TEST_F(Viewer, MasksDrawnAndChosenAndKeepAlphaKeyAsTheirOptions) {
    const std::string plate = SpillPlate(folder);
    QImage mask(120, 90, QImage::Format_RGB32);
    mask.fill(Qt::black);
    for (int y = 30; y < 50; ++y)
        for (int x = 10; x < 30; ++x) mask.setPixelColor(x, y, x < 20 ? Qt::white : QColor(128, 128, 128));
    const std::string maskFile = (folder / "hold.png").string();
    ASSERT_TRUE(mask.save(QString::fromStdString(maskFile)));
    const std::string block = (folder / "masks.tflt").string();
    ViewerWindow w(Plugin(), host, FilterSetup(plate));
    std::vector<int> before, masked;
    std::size_t steps = 0;
    const std::string saved = (folder / "saved.png").string(), typed = (folder / "typed.png").string();
    QStringList saveFrame;  // the command Save frame runs, with the settings of the moment
    WithViewer(w, {
        Do([&] {
            w.Image().SetView(1.0, {0, 0});
            QTest::mouseClick(&w.Image(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        }),
        Settle(w),
        Do([&] { tarnhost::UserSetSpinner(ControlOf(w, kGreenSpin), 20); }),
        Settle(w),
        Do([&] {
            before = ShownBytes(*w.Shown());
            steps = w.History().Steps();
            w.RefineDock()->raise();
            QTest::mouseClick(w.Refinement()->Mask(0).draw, Qt::LeftButton);
            ASSERT_TRUE(w.Image().DrawingMask());
            // A drag from pixel 6,4 to pixel 105,80 on the picture (at 100 %, from the top left;
            // no pan: the view stays).
            const QPoint from(6, 4), to(105, 80);
            QTest::mousePress(&w.Image(), Qt::LeftButton, Qt::NoModifier, from);
            QTest::mouseMove(&w.Image(), to);
            QTest::mouseRelease(&w.Image(), Qt::LeftButton, Qt::NoModifier, to);
            EXPECT_FALSE(w.Image().DrawingMask());
            EXPECT_EQ(w.Image().Origin(), QPointF(0, 0));
        }),
        Settle(w),
        Do([&] {
            const auto& g = w.Refinement()->Mask(0);
            EXPECT_EQ(QRect(g.x->value(), g.y->value(), g.width->value(), g.height->value()), QRect(6, 4, 100, 77));
            EXPECT_EQ(AlphaAt(*w.Shown(), 3, 3), 0) << "outside the garbage matte";
            const auto& h = w.Refinement()->Mask(1);
            h.kind->setCurrentIndex(2);
            h.file->setFocus();
            QTest::keyClicks(h.file, QString::fromStdString(maskFile));
            QTest::keyClick(h.file, Qt::Key_Return);
        }),
        Settle(w),
        Do([&] {
            EXPECT_EQ(AlphaAt(*w.Shown(), 12, 40), 0xFFFF) << "inside the holdout mask's white";
            const int half = AlphaAt(*w.Shown(), 25, 40);
            EXPECT_GT(half, 0x6000) << "its grey holds the matte half way";
            EXPECT_LT(half, 0xA000);
            QTest::mouseClick(w.Refinement()->KeepAlpha(), Qt::LeftButton, Qt::NoModifier,
                              QPoint(6, w.Refinement()->KeepAlpha()->height() / 2));
        }),
        Settle(w),
        Do([&] {
            masked = ShownBytes(*w.Shown());
            EXPECT_EQ(w.History().Steps(), steps + 3) << "the rectangle, the mask file, keep alpha";
            const int a = AlphaAt(*w.Shown(), 75, 60);
            EXPECT_GT(a, 0x7000) << "the input's half alpha kept";
            EXPECT_LT(a, 0x9000);
            std::string error;
            ASSERT_TRUE(w.SaveSettings(block, &error)) << error;
            saveFrame = w.KeyCommandFor(plate, saved, block, 0);
            QTest::keySequence(&w.Image(), QKeySequence::Undo);
        }),
        Settle(w),
        Do([&] {
            EXPECT_FALSE(w.Refinement()->KeepAlpha()->isChecked());
            EXPECT_EQ(AlphaAt(*w.Shown(), 75, 60), 0xFFFF);
            QTest::keySequence(&w.Image(), QKeySequence::Undo);
            QTest::keySequence(&w.Image(), QKeySequence::Undo);
        }),
        Settle(w),
        Do([&] {
            EXPECT_EQ(w.Refinement()->Mask(0).kind->currentIndex(), 0);
            EXPECT_EQ(ShownBytes(*w.Shown()), before) << "every mask undone: the pass's own output";
        }),
    });
    ASSERT_FALSE(masked.empty());
    RunTarnwick(saveFrame << "-q");
    RunTarnwick({"key", QString::fromStdString(plate), "-o", QString::fromStdString(typed), "--config",
                 QString::fromStdString(block), "--garbage", "6,4,100,77", "--holdout",
                 QString::fromStdString(maskFile), "--keep-alpha", "-q"});
    EXPECT_EQ(FileBytes(saved), masked);
    EXPECT_EQ(FileBytes(typed), masked);
}

// A mask file chosen in its dialog that cannot be used is said in the picture, naming the
// option and the file, as tarnwick says it; choosing no mask shows the frame again.
TEST_F(Viewer, AMaskOfAnotherSizeIsSaidInThePicture) {
    const std::string plate = Plate();
    QImage small(10, 10, QImage::Format_RGB32);
    small.fill(Qt::white);
    const std::string maskFile = (folder / "small.png").string();
    ASSERT_TRUE(small.save(QString::fromStdString(maskFile)));
    ViewerWindow w(Plugin(), host, FilterSetup(plate));
    WithViewer(w, {
        Do([&] {
            w.RefineDock()->raise();
            // Its dialog runs its own event loop, inside which the next step answers it.
            QPushButton* choose = w.Refinement()->Mask(0).choose;
            QTimer::singleShot(0, choose, [choose] { choose->click(); });
        }),
        [&] {
            auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!d || !d->isVisible()) return false;
            EXPECT_EQ(d->objectName(), "maskFileDialog");
            d->findChild<QLineEdit*>("fileNameEdit")->setText(QString::fromStdString(maskFile));
            auto* open = d->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Open);
            QTimer::singleShot(0, open, [open] { open->click(); });
            return true;
        },
        [&] { return !QApplication::activeModalWidget(); },
        Do([&] {
            EXPECT_EQ(w.Refinement()->Mask(0).kind->currentIndex(), 2) << "a mask file";
            EXPECT_EQ(w.Refinement()->Mask(0).file->text().toStdString(), maskFile);
        }),
        Settle(w),
        Do([&] {
            ASSERT_NE(w.Fault(), nullptr);
            EXPECT_EQ(w.Shown(), nullptr) << "no picture under the fault";
            for (const std::string& said : {"--garbage mask " + maskFile, std::string("is 10 x 10 but the frame is 40 x 30")})
                EXPECT_NE(w.Fault()->error.find(said), std::string::npos) << w.Fault()->error;
            w.Refinement()->Mask(0).kind->setCurrentIndex(0);
        }),
        Settle(w),
        Do([&] {
            EXPECT_EQ(w.Fault(), nullptr);
            ASSERT_NE(w.Shown(), nullptr);
        }),
    });
}

// Changes coming faster than the whole frame is refined (a drag): each newer one leaves the
// older frames' refinement behind, and what stays on screen is the last change's frame, as
// tarnwick key makes it.
TEST_F(Viewer, ChangesFasterThanTheWholeFrameEndOnTheLastOnesFrame) {
    QImage image(640, 480, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixelColor(x, y, (x / 40 + y / 40) % 3 ? QColor(40, 200, 60) : QColor(200, 120, 90));
    const std::string plate = (folder / "blocks.png").string();
    ASSERT_TRUE(image.save(QString::fromStdString(plate)));
    const std::string block = (folder / "drag.tflt").string();
    ViewerWindow w(Plugin(), host, FilterSetup(plate));
    std::vector<int> shown;
    WithViewer(w, {
        Do([&] {
            w.Image().SetView(1.0, {0, 0});
            QTest::mouseClick(&w.Image(), Qt::LeftButton, Qt::NoModifier, QPoint(45, 5));  // the backing
        }),
        Settle(w),
        Do([&] {
            w.RefineDock()->raise();
            QTest::mouseClick(w.Refinement()->Defaults(), Qt::LeftButton);
            for (int r = 1; r <= 12; ++r) {
                w.Refinement()->Feather()->setValue(r);
                w.Refinement()->Grow()->setValue(r / 3);
                QCoreApplication::processEvents();  // each change on its way to the worker
            }
        }),
        Settle(w),
        Do([&] {
            shown = ShownBytes(*w.Shown());
            std::string error;
            ASSERT_TRUE(w.SaveSettings(block, &error)) << error;
        }),
    });
    ASSERT_FALSE(shown.empty());
    const std::string typed = (folder / "typed.png").string();
    RunTarnwick({"key", QString::fromStdString(plate), "-o", QString::fromStdString(typed), "--config",
                 QString::fromStdString(block), "--refine", "--feather", "12", "--grow", "4", "-q"});
    EXPECT_EQ(FileBytes(typed), shown);
}

// A mask given as frames is matched frame by frame, as tarnwick matches it: each frame of the
// sequence is held by the mask of its own number.
TEST_F(Viewer, AMaskSequenceFollowsTheFrameShown) {
    for (int f = 1; f <= 2; ++f) {
        Plate("seq." + std::to_string(f) + ".png");
        QImage mask(40, 30, QImage::Format_RGB32);
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) mask.setPixelColor(x, y, (x < 20) == (f == 1) ? Qt::white : Qt::black);
        ASSERT_TRUE(mask.save(QString::fromStdString((folder / ("mask." + std::to_string(f) + ".png")).string())));
    }
    ViewerSetup setup = FilterSetup((folder / "seq.#.png").string());
    setup.refine.garbage = tarnwick_refine::MaskSource{std::nullopt, (folder / "mask.#.png").string()};
    ViewerWindow w(Plugin(), host, std::move(setup));
    WithViewer(w, {
        Do([&] {
            EXPECT_EQ(w.Refinement()->Mask(0).kind->currentIndex(), 2) << "the mask file shown";
            EXPECT_EQ(AlphaAt(*w.Shown(), 5, 5), 0xFFFF) << "frame 1: its mask keeps the left";
            EXPECT_EQ(AlphaAt(*w.Shown(), 35, 5), 0);
            w.SetFrameIndex(1);
        }),
        Settle(w),
        Do([&] {
            EXPECT_EQ(AlphaAt(*w.Shown(), 5, 5), 0) << "frame 2: its mask keeps the right";
            EXPECT_EQ(AlphaAt(*w.Shown(), 35, 5), 0xFFFF);
        }),
    });
}

}  // namespace
