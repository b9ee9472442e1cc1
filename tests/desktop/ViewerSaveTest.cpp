// The viewer's Save frame, Save sequence and Save settings, driven through their file dialogs
// and questions as a person answers them, and the files they leave checked.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <cstdio>
#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>

#include "ViewerFixture.h"
#include "tarnhost/Controls.h"
#include "viewer/FilterDock.h"

namespace {

using namespace tarnwick_test;
using namespace tarnwick_desktop;
namespace fs = std::filesystem;

// Drives a save from click to finished file: a test queues steps that trigger a toolbar action,
// answer the modal dialogs it opens, and wait on the outcomes Watch collects. A step returns false
// while its dialog is not up yet and true once it has acted. Watch must run before the first
// trigger, or that save's result is missed and Saved waits for a count that comes late.
class ViewerSave : public Viewer {
protected:
    // Watches the window's saves; Saved(n) waits for the n-th to be over.
    void Watch(ViewerWindow& w) {
        QObject::connect(&w, &ViewerWindow::saveFinished, &w, [this](bool written) { outcomes.push_back(written); });
    }
    Step Saved(std::size_t count) {
        // The count runs from the last clear of outcomes, so a test's second save is waited for
        // with Saved(2). Waiting for the modal widget to go as well keeps the next step from
        // finding a dialog that is still closing.
        return [this, count] { return outcomes.size() >= count && !QApplication::activeModalWidget(); };
    }
    // Starts a toolbar action as a click would, after the step returns (its dialogs run their
    // own event loops, inside which the next steps are taken).
    static Step Trigger(ViewerWindow& w, const char* action) {
        return Do([&w, action] {
            auto* a = w.findChild<QAction*>(action);
            ASSERT_NE(a, nullptr) << action;
            QTimer::singleShot(0, a, &QAction::trigger);
        });
    }
    template <class Dialog>
    static Dialog* Open() {
        // The cast gives null when the active dialog is of another type, so a step waiting for a
        // message box is not fooled by a file dialog still on screen.
        auto* d = qobject_cast<Dialog*>(QApplication::activeModalWidget());
        return d && d->isVisible() ? d : nullptr;
    }
    static void Press(QAbstractButton* button) {
        // These checks leave Press alone, not the step that called it: a missing or disabled
        // button is reported, no click is queued, and the step still counts as done.
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isEnabled()) << button->text().toStdString();
        // The click is queued so that the step returns before the dialog closes and its caller
        // goes on, perhaps straight into another modal dialog.
        QTimer::singleShot(0, button, [button] { button->click(); });
    }
    // Types `path` into the open file dialog and presses Save (or Cancel when `path` is empty).
    static Step Answer(std::string path) {
        return [path] {
            auto* d = Open<QFileDialog>();
            if (!d) return false;
            // "buttonBox" and "fileNameEdit" are object names inside Qt's own file dialog, so
            // these lookups need that dialog and not the platform's native one.
            auto* box = d->findChild<QDialogButtonBox*>("buttonBox");
            if (path.empty()) {
                Press(box->button(QDialogButtonBox::Cancel));
                return true;
            }
            d->findChild<QLineEdit*>("fileNameEdit")->setText(QString::fromStdString(path));
            Press(box->button(QDialogButtonBox::Save));
            return true;
        };
    }
    // Answers the open message box with `button`, checking its text holds `text`.
    static Step Reply(QMessageBox::StandardButton button, std::string text) {
        return [button, text] {
            auto* m = Open<QMessageBox>();
            if (!m) return false;
            // An EXPECT, so a wrong text is reported but the box is still answered and does not
            // stay open, blocking the steps after it.
            EXPECT_NE(m->text().toStdString().find(text), std::string::npos) << m->text().toStdString();
            Press(m->button(button));
            return true;
        };
    }
    // Each pixel's alpha in the viewer's keyed frame, on 8 bits, as the tool writes it to PNG.
    static std::vector<int> ViewerAlpha(ViewerWindow& w) {
        // Rounds 16-bit alpha to the nearest 8-bit value: 0xFFFF gives 65663 / 257 = 255, 128
        // gives 0 and 129 gives 1. The keyed bitmap supplies just the size here.
        std::vector<int> alpha;
        const Bitmap& b = *w.Shown()->keyed;
        for (int y = 0; y < b.Height(); ++y)
            for (int x = 0; x < b.Width(); ++x) alpha.push_back((AlphaAt(*w.Shown(), x, y) + 128) / 257);
        return alpha;
    }
    // Lists pixels row by row like ViewerAlpha, so the two vectors compare directly. An image that
    // cannot be loaded has no size and gives an empty vector.
    static std::vector<int> FileAlpha(const fs::path& file) {
        QImage image(QString::fromStdString(file.string()));
        std::vector<int> alpha;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) alpha.push_back(qAlpha(image.pixel(x, y)));
        return alpha;
    }
    // A file that cannot be opened reads as empty, the same as an empty file, so existence has to
    // be checked separately.
    static std::string Bytes(const fs::path& file) {
        QFile f(QString::fromStdString(file.string()));
        return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
    }

    // One entry per finished save, in order: true when it was written, false when it was cancelled
    // or refused.
    std::vector<bool> outcomes;
};

TEST_F(ViewerSave, SaveFrameWritesTheKeyedFrameTheViewerShows) {
    for (bool effect : {false, true}) {
        SCOPED_TRACE(effect ? "effect" : "filter");
        // Both passes share one fixture, and Saved(1) would be satisfied at once by the first
        // pass's entries.
        outcomes.clear();
        const std::string plate = Plate();
        ViewerWindow w(Plugin(), host, effect ? EffectSetup(plate) : FilterSetup(plate));
        Watch(w);
        const fs::path out = folder / (effect ? "effect-frame.png" : "filter-frame.png");
        std::vector<int> shown;
        WithViewer(w, {
            Do([&] {
                // At zoom 2 the click at (25, 15) falls on image point (12.5, 7.5), so pixel (12,
                // 7) gives the key.
                w.Image().SetView(2.0, {0, 0});
                QTest::mouseClick(&w.Image(), Qt::LeftButton, Qt::NoModifier, QPoint(25, 15));
            }),
            Settle(w),
            Do([&] { tarnhost::UserSetSpinner(ControlOf(w, kRedSpin), 30); }),
            Settle(w),
            Trigger(w, "saveFrame"),
            Answer(""),  // Cancel: nothing is written
            Saved(1),
            Do([&] {
                EXPECT_FALSE(outcomes[0]);
                EXPECT_FALSE(fs::exists(out));
            }),
            Trigger(w, "saveFrame"),
            Answer(out.string()),
            Saved(2),
            Do([&] {
                EXPECT_TRUE(outcomes[1]);
                shown = ViewerAlpha(w);
            }),
        });
        ASSERT_TRUE(fs::exists(out));
        const std::vector<int> written = FileAlpha(out);
        // Checking the size first rules out a match between two empty vectors. The plate is 40 x
        // 30.
        ASSERT_EQ(written.size(), 40u * 30u);
        EXPECT_EQ(written, shown);
        // Keyed pixels have alpha 0 from the filter but 255 from the effect. More than one is
        // asked for because the picked pixel alone would make one.
        EXPECT_GT(std::count(written.begin(), written.end(), effect ? 255 : 0), 1) << "something is keyed";
    }
}

TEST_F(ViewerSave, SaveSequenceWritesEveryFrameAndAsksBeforeReplacing) {
    for (int f = 1; f <= 3; ++f) Plate("seq." + std::to_string(f) + ".png");
    ViewerWindow w(Plugin(), host, FilterSetup((folder / "seq.#.png").string()));
    Watch(w);
    const std::string pattern = (folder / "out.####.png").string();
    // Good for frames 1 to 9, as it puts three fixed zeros before the number to match the four
    // places of "####".
    auto frame = [&](int f) { return folder / ("out.000" + std::to_string(f) + ".png"); };
    std::vector<int> first, second;
    std::string untouched;
    WithViewer(w, {
        Do([&] {
            w.Image().SetView(1.0, {0, 0});
            QTest::mouseClick(&w.Image(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 10));
        }),
        Settle(w),
        Trigger(w, "saveSequence"),
        Answer((folder / "no-pattern.png").string()),
        Reply(QMessageBox::Ok, "Name the frames with a pattern"),
        Saved(1),
        Trigger(w, "saveSequence"),
        Answer(pattern),
        Saved(2),
        Do([&] {
            // One shown frame serves as the expected result for all three files, which relies on
            // the three plates having the same pixels.
            first = ViewerAlpha(w);
            for (int f = 1; f <= 3; ++f) EXPECT_EQ(FileAlpha(frame(f)), first) << "frame " << f;
        }),
        Do([&] { tarnhost::UserSetSpinner(ControlOf(w, kRedSpin), 40); }),
        Settle(w),
        Do([&] {
            // Taken after Settle, so this is the matte with red at 40, while the files on disk
            // still hold the first one.
            second = ViewerAlpha(w);
            untouched = Bytes(frame(2));
        }),
        Trigger(w, "saveSequence"),
        Answer(pattern),
        Reply(QMessageBox::No, "3 of these frames exist"),
        Saved(3),
        Do([&] { EXPECT_EQ(Bytes(frame(2)), untouched) << "No leaves the frames as they were"; }),
        Trigger(w, "saveSequence"),
        Answer(pattern),
        Reply(QMessageBox::Yes, "3 of these frames exist"),
        Saved(4),
    });
    // In order: the name without a pattern refused, the first write, No to replacing, Yes to
    // replacing.
    EXPECT_EQ(outcomes, (std::vector<bool>{false, true, false, true}));
    EXPECT_FALSE(fs::exists(folder / "no-pattern.png"));
    // If both settings keyed alike, the comparison below would also pass on files that were not
    // replaced.
    ASSERT_NE(first, second) << "the second settings key differently";
    for (int f = 1; f <= 3; ++f) {
        SCOPED_TRACE(f);
        ASSERT_TRUE(fs::exists(frame(f)));
        EXPECT_EQ(FileAlpha(frame(f)), second) << "replaced with the settings in use";
    }
    EXPECT_FALSE(fs::exists(frame(4)));
}

// Cancel while a sequence is saved: the frames finished stay whole, nothing after the run in
// flight is started, and the save says it did not finish.
TEST_F(ViewerSave, CancellingASequenceKeepsTheFinishedFramesAndStartsNoMore) {
    // Three runs let the check tell apart one that is finished, one that may be in flight and one
    // that must not start.
    constexpr int kFrames = 24;  // runs of 8 frames each
    for (int f = 1; f <= kFrames; ++f) Plate("seq." + std::to_string(f) + ".png");
    ViewerWindow w(Plugin(), host, FilterSetup((folder / "seq.#.png").string()));
    Watch(w);
    // Frame numbers reach two digits here, so the padding is computed: frame 12 is out.0012.png.
    auto frame = [&](int f) {
        char name[32];
        std::snprintf(name, sizeof name, "out.%04d.png", f);
        return folder / name;
    };
    std::vector<int> shown;
    WithViewer(w, {
        Do([&] {
            w.Image().SetView(1.0, {0, 0});
            QTest::mouseClick(&w.Image(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 10));
        }),
        Settle(w),
        Do([&] { shown = ViewerAlpha(w); }),
        Trigger(w, "saveSequence"),
        Answer((folder / "out.####.png").string()),
        [&] {  // the first run is done: Cancel
            auto* p = Open<QProgressDialog>();
            // Returning false keeps the step waiting until the progress reaches 8, the end of the
            // first run. An earlier Cancel could leave frames 1 to 8 incomplete.
            if (!p || p->value() < 8) return false;
            Press(p->findChild<QPushButton*>());
            return true;
        },
        Saved(1),
    });
    // A cancelled save reports false even though some of its frames were written.
    EXPECT_EQ(outcomes, std::vector<bool>{false});
    for (int f = 1; f <= kFrames; ++f) {
        SCOPED_TRACE(f);
        // Frames 1 to 8 must exist and 17 to 24 must not. Frames 9 to 16 may do either, depending
        // on whether their run had started when Cancel arrived.
        if (f <= 8) {
            ASSERT_TRUE(fs::exists(frame(f))) << "a finished run's frame stays";
        }
        if (f > 16) {
            EXPECT_FALSE(fs::exists(frame(f))) << "no run starts after Cancel";
        }
        if (fs::exists(frame(f))) {
            EXPECT_EQ(FileAlpha(frame(f)), shown) << "whole frames only";
        }
    }
}

TEST_F(ViewerSave, SaveSettingsWritesWhatTheCommandLineReads) {
    for (bool effect : {false, true}) {
        SCOPED_TRACE(effect ? "effect" : "filter");
        outcomes.clear();
        ViewerWindow w(Plugin(), host, effect ? EffectSetup(Plate()) : FilterSetup(Plate()));
        Watch(w);
        const fs::path saved = folder / (effect ? "shot.tscene" : "shot.tflt");
        const fs::path direct = folder / (effect ? "direct.tscene" : "direct.tflt");
        WithViewer(w, {
            Do([&] { tarnhost::UserSetSpinner(ControlOf(w, kGreenSpin), 17); }),
            Settle(w),
            Trigger(w, "saveSettings"),
            Answer(saved.string()),
            Saved(1),
            Do([&] {
                std::string error;
                // Writes the same settings without the dialog, giving a reference that the file
                // saved through the toolbar must match byte for byte.
                ASSERT_TRUE(w.SaveSettings(direct.string(), &error)) << error;
                if (!effect) {
                    const auto block = w.Dock()->Block();
                    EXPECT_EQ(Bytes(saved), std::string(reinterpret_cast<const char*>(block.data()), block.size()));
                    // The two 17s are unrelated: the index picks the byte holding the green
                    // threshold, the value is what the spinner was set to.
                    EXPECT_EQ(block[17], 17) << "the green threshold set before saving";
                }
            }),
        });
        EXPECT_EQ(outcomes, std::vector<bool>{true});
        ASSERT_TRUE(fs::exists(saved));
        EXPECT_EQ(Bytes(saved), Bytes(direct));
    }
}

// Closing with changes asks, as edit does: Cancel keeps the window open, Discard closes and
// writes nothing, Save writes the settings to the file the viewer was opened with, or asks for a
// name when it was opened with none. Without changes, or in a screenshot run, nothing is asked.
TEST_F(ViewerSave, ClosingWithChangesAsksToSaveThem) {
    struct Case {
        const char* what;
        bool openedWithFile;  // --config FILE
        bool change;
        bool neverAsk;
        std::vector<QMessageBox::StandardButton> answers;  // to each question, in turn
        bool written;
    };
    const std::vector<Case> cases = {
        {"cancel, then discard", true, true, false, {QMessageBox::Cancel, QMessageBox::Discard}, false},
        {"save to the file opened with", true, true, false, {QMessageBox::Save}, true},
        {"save, asking for a name", false, true, false, {QMessageBox::Save}, true},
        {"no change: nothing asked", true, false, false, {}, false},
        {"a screenshot run: nothing asked", true, true, true, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path file = folder / "shot.tflt";
        fs::remove(file);
        ViewerSetup setup = FilterSetup(Plate());
        setup.neverAsk = c.neverAsk;
        if (c.openedWithFile) setup.configPath = file.string();
        ViewerWindow w(Plugin(), host, std::move(setup));
        const fs::path named = folder / "named.tflt";
        fs::remove(named);
        int closes = 0;
        bool closed = false;
        std::vector<Step> steps;
        if (c.change) {
            steps.push_back(Do([&] { tarnhost::UserSetSpinner(ControlOf(w, kGreenSpin), 23); }));
            steps.push_back(Settle(w));
        }
        auto close = Do([&] {
            QTimer::singleShot(0, &w, [&] {
                closed = w.close();
                ++closes;
            });
        });
        for (std::size_t i = 0; i < c.answers.size(); ++i) {
            steps.push_back(close);
            steps.push_back(Reply(c.answers[i], c.openedWithFile ? file.filename().string() : "a settings file"));
            if (c.answers[i] == QMessageBox::Save && !c.openedWithFile) steps.push_back(Answer(named.string()));
            steps.push_back([&, i] { return closes == static_cast<int>(i) + 1; });
            steps.push_back(Do([&, i] {
                EXPECT_EQ(closed, c.answers[i] != QMessageBox::Cancel) << "answer " << i;
                EXPECT_EQ(w.isVisible(), !closed);
            }));
        }
        if (c.answers.empty()) {
            steps.push_back(close);
            steps.push_back([&] { return closes == 1; });
            steps.push_back(Do([&] { EXPECT_TRUE(closed) << "closed without a question"; }));
        }
        WithViewer(w, steps);
        const fs::path target = c.openedWithFile ? file : named;
        EXPECT_EQ(fs::exists(target), c.written);
        if (c.written) {
            const auto block = w.Dock()->Block();
            EXPECT_EQ(block[17], 23);
            EXPECT_EQ(Bytes(target), std::string(reinterpret_cast<const char*>(block.data()), block.size()));
        }
    }
}

// The save dialogs open where the last save went (at first beside the input) and suggest names
// made from the input's; a later session's open where this one's went, while that folder is there.
TEST_F(ViewerSave, SaveDialogsRememberTheFolderAndSuggestNamesFromTheInput) {
    for (int f = 1; f <= 2; ++f) Plate("shot." + std::to_string(f) + ".png");
    ViewerWindow w(Plugin(), host, FilterSetup((folder / "shot.#.png").string()));
    Watch(w);
    const fs::path elsewhere = folder / "renders";
    fs::create_directories(elsewhere);
    // Checks the open dialog's folder and suggested name, then answers it.
    auto offers = [](fs::path where, std::string name, std::string answer) -> Step {
        return [=] {
            auto* d = Open<QFileDialog>();
            if (!d) return false;
            EXPECT_EQ(fs::path(d->directory().absolutePath().toStdString()), where) << name;
            EXPECT_EQ(d->findChild<QLineEdit*>("fileNameEdit")->text().toStdString(), name);
            return Answer(answer)();
        };
    };
    WithViewer(w, {
        Do([&] { w.SetFrameIndex(1); }),
        Settle(w),
        Trigger(w, "saveFrame"),
        offers(folder, "shot_keyed.2.png", ""),
        Saved(1),
        Trigger(w, "saveSequence"),
        offers(folder, "shot_keyed.#.png", (elsewhere / "out.####.png").string()),
        Saved(2),
        Trigger(w, "saveSettings"),
        offers(elsewhere, "shot.tflt", ""),
        Saved(3),
    });
    EXPECT_EQ(outcomes, (std::vector<bool>{false, true, false}));
    EXPECT_TRUE(fs::exists(elsewhere / "out.0002.png"));

    // Kept on disk, in the settings of this test process's own (DesktopTestMain.cpp).
    QFile conf(QString::fromLocal8Bit(std::getenv("XDG_CONFIG_HOME")) + "/tarnwick/view.conf");
    ASSERT_TRUE(conf.open(QIODevice::ReadOnly));
    EXPECT_TRUE(conf.readAll().contains(QByteArray::fromStdString(elsewhere.string())));
    conf.close();
    // The next sessions, on a plate in another folder.
    fs::create_directories(folder / "next");
    const std::string next = Plate("next/next.png");
    auto session = [&](fs::path where) {
        outcomes.clear();
        ViewerWindow again(Plugin(), host, FilterSetup(next));
        Watch(again);
        WithViewer(again, {Trigger(again, "saveSettings"), offers(where, "next.tflt", ""), Saved(1)});
    };
    {
        SCOPED_TRACE("the folder remembered");
        session(elsewhere);
    }
    fs::remove_all(elsewhere);
    {
        SCOPED_TRACE("the folder remembered is gone: beside the input");
        session(folder / "next");
    }
}

}  // namespace
