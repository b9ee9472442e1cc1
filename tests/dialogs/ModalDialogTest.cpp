// Modal dialogs from the tests' own templates: creation, the messages a dialog procedure
// sees, ending, the close box, teardown and the scripted driver.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "DialogTestSupport.h"
#include "tarnhost/Controls.h"
#include "tarnhost/DialogDriver.h"
#include "tarnhost/Dialogs.h"

namespace {

using namespace tarnhost;
using tarnwick_test::kPlainDialog;
using tarnwick_test::kUnknownClassDialog;

// Shows dialogs through DialogBoxParamA and judges them by the value that comes back and the
// messages recorded on the way. The call blocks until the dialog ends, so input is queued first: a
// ScriptedDialogDriver is filled, a ScopedDialogDriver installs it, and its steps then act on the
// running dialog. In the fixture's tests a Recorder notes each message, offers it to the test's
// hook and otherwise ends on OK or Cancel. That Recorder is found through one unsynchronised
// static pointer, so the threaded test uses a stateless procedure instead.
constexpr UINT kWmSetFont = 0x0030;

struct Seen {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// The dialog procedure of these tests: records everything, ends on OK (7) and Cancel (3),
// and runs `onCommand` for other commands.
struct Recorder {
    // A dialog procedure has no context argument, so Proc finds its Recorder here. The pointer is
    // returned by reference so that SetUp and TearDown can assign it; Proc dereferences it
    // unchecked, so it must be set before a dialog using Proc is run.
    static Recorder*& Current() {
        static Recorder* current = nullptr;
        return current;
    }
    std::vector<Seen> seen;
    // Sees each message before the defaults in Proc. A nonzero answer is final; zero lets the
    // defaults go on, so a hook can look at IDOK and still have the dialog end with 7.
    std::function<INT_PTR(HWND, UINT, WPARAM, LPARAM)> hook;
    bool endOnCancel = true;

    static INT_PTR CALLBACK Proc(HWND d, UINT m, WPARAM wp, LPARAM lp) {
        Recorder& r = *Current();
        // Recorded before the hook runs, so messages the hook answers itself are kept too, and a
        // command that opens a nested dialog stands ahead of that dialog's messages.
        r.seen.push_back({m, wp, lp});
        if (r.hook) {
            if (INT_PTR answer = r.hook(d, m, wp, lp)) return answer;
        }
        if (m == WM_INITDIALOG) return TRUE;
        // 7 and 3 differ from each other, from the 0 of a forced end and from the -1 of a failed
        // creation, so the result alone tells how the dialog ended.
        if (m == WM_COMMAND && LOWORD(wp) == IDOK) return EndDialog(d, 7);
        if (m == WM_COMMAND && LOWORD(wp) == IDCANCEL && r.endOnCancel) return EndDialog(d, 3);
        return FALSE;
    }
    std::vector<UINT> Messages() const {
        std::vector<UINT> out;
        for (const Seen& s : seen) out.push_back(s.message);
        return out;
    }
};

class ModalDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        Recorder::Current() = &recorder;
        owner = CreateHostWindow(DefWindowProc, "owner");
    }
    void TearDown() override {
        // The owner goes while the recorder is still published, so a message that reached Proc
        // during the destruction would still find somewhere to be recorded.
        DestroyWindow(owner);
        Recorder::Current() = nullptr;
    }
    // Returns what EndDialog was given, once the dialog is over. `param` arrives as the lParam of
    // WM_INITDIALOG. A driver must be installed before the call, or the dialog is closed at once.
    INT_PTR Run(int id, LPARAM param = 0) {
        return DialogBoxParamA(res.Module(), MAKEINTRESOURCEA(id), owner, Recorder::Proc, param);
    }

    tarnwick_test::TestResources res;
    Recorder recorder;
    HWND owner = nullptr;
};

TEST_F(ModalDialogs, MissingTemplatesAndUnregisteredClassesAnswerMinusOneAndMakeNothing) {
    struct Case {
        const char* what;
        HINSTANCE module;
        int id;
        const char* says;
    };
    // The address of a local variable serves as a module handle that belongs to no loaded module.
    int token = 0;
    const std::vector<Case> cases = {
        {"no such template", res.Module(), 999, "no dialog template 999"},
        {"no such module", reinterpret_cast<HINSTANCE>(&token), kPlainDialog, "no module"},
        {"a control class nobody registered", res.Module(), kUnknownClassDialog, "is not registered"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Counted afresh for each case, so a window leaked by one case is not blamed on the next.
        const std::size_t windows = LiveWindowCount();
        recorder.seen.clear();
        EXPECT_EQ(DialogBoxParamA(c.module, MAKEINTRESOURCEA(c.id), owner, Recorder::Proc, 0), -1);
        EXPECT_TRUE(recorder.seen.empty()) << "the dialog procedure must not run";
        EXPECT_EQ(LiveWindowCount(), windows);
        EXPECT_NE(LastDialogError().find(c.says), std::string::npos) << LastDialogError();
    }
}

TEST_F(ModalDialogs, TheDialogIsBuiltFromItsTemplateAndGetsFontThenInitThenDestroy) {
    HWND dialog = nullptr;
    ScriptedDialogDriver script;
    // The handle can only be taken from inside a step, because Run does not return until the
    // dialog is gone. Returning true reports the step as done.
    script.Then("look", [&](HWND d) {
        dialog = d;
        return true;
    });
    script.Click(IDOK);
    ScopedDialogDriver use(script);
    const std::size_t windows = LiveWindowCount();
    EXPECT_EQ(Run(kPlainDialog, 0x1234), 7);
    EXPECT_TRUE(script.Succeeded()) << script.Error();
    EXPECT_EQ(LiveWindowCount(), windows) << "the dialog and its controls are gone";
    EXPECT_FALSE(IsWindow(dialog));
    // Font, init, the OK command and destroy make four. ASSERT rather than EXPECT, because the
    // indexing below would be undefined on a shorter list.
    ASSERT_GE(recorder.seen.size(), 4u);
    EXPECT_EQ(recorder.seen[0].message, kWmSetFont);
    EXPECT_EQ(recorder.seen[1].message, static_cast<UINT>(WM_INITDIALOG));
    EXPECT_EQ(recorder.seen[1].lParam, 0x1234);
    EXPECT_EQ(recorder.seen.back().message, static_cast<UINT>(WM_DESTROY));
}

TEST_F(ModalDialogs, ControlsCarryTheTemplatesIdsClassesTextsStylesAndRectangles) {
    ScriptedDialogDriver script;
    script.Then("inspect", [&](HWND d) {
        auto t = DialogTemplateOf(d);
        // ASSERT_TRUE would not compile here: it returns without a value, and this lambda returns
        // bool. Hence the EXPECT followed by a return that fails the step.
        EXPECT_TRUE(t);
        if (!t) return false;
        EXPECT_EQ(WindowText(d), "Test Dialog");
        EXPECT_EQ(GetParent(d), owner);
        EXPECT_TRUE(IsWindowVisible(d)) << "a modal dialog is shown";
        EXPECT_TRUE(IsModalDialogRunning(d));
        std::vector<HWND> children = ChildWindows(d);
        EXPECT_EQ(children.size(), t->items.size());
        // Bounded by both lists, so a wrong number of children is reported above without reading
        // past the shorter one. Pairing by index also checks that controls are created in template
        // order.
        for (std::size_t i = 0; i < children.size() && i < t->items.size(); ++i) {
            const DialogItemTemplate& item = t->items[i];
            HWND c = children[i];
            SCOPED_TRACE(item.text);
            EXPECT_EQ(WindowId(c), item.id);
            EXPECT_EQ(WindowClassName(c), item.className);
            EXPECT_EQ(WindowText(c), item.text);
            EXPECT_EQ(WindowStyle(c), item.style);
            // Template rectangles are in dialog units and window rectangles in pixels. A width of
            // 40 units becomes 40 * 6 / 4 = 60 pixels and a height of 16 becomes 16 * 13 / 8 = 26.
            EXPECT_EQ(WindowRect(c), MapDialogRect(d, {item.x, item.y, item.cx, item.cy}));
            EXPECT_EQ(IsWindowEnabled(c), (item.style & ws::Disabled) == 0);
        }
        // 8-point dialog units: 4 horizontal units are 6 pixels, 8 vertical ones 13.
        EXPECT_EQ(MapDialogRect(d, {4, 8, 40, 16}), (Rect{6, 13, 60, 26}));
        return true;
    });
    ScopedDialogDriver use(script);
    // The script has no closing step, so the dialog is closed when the steps run out; the result
    // is not what this test is about.
    Run(kPlainDialog);
    EXPECT_TRUE(script.Succeeded()) << script.Error();
}

TEST_F(ModalDialogs, InitDialogNamesTheFirstControlWithATabStop) {
    HWND firstTab = nullptr;
    recorder.hook = [&](HWND d, UINT m, WPARAM wp, LPARAM) -> INT_PTR {
        if (m == WM_INITDIALOG) {
            firstTab = GetDlgItem(d, 10);
            EXPECT_EQ(reinterpret_cast<HWND>(wp), firstTab);
        }
        return FALSE;
    };
    Run(kPlainDialog);
    // Rules out a false pass in which the hook never ran, or in which both the lookup and wParam
    // were null and so compared equal.
    EXPECT_NE(firstTab, nullptr);
}

TEST_F(ModalDialogs, EndingInsideInitDialogReturnsWithoutAskingForInput) {
    recorder.hook = [](HWND d, UINT m, WPARAM, LPARAM) -> INT_PTR {
        // EndDialog's nonzero answer is returned from the hook, so Proc stops there and the 42
        // stands.
        return m == WM_INITDIALOG ? EndDialog(d, 42) : FALSE;
    };
    ScriptedDialogDriver script;
    // Bait: had the dialog asked for input, this click would have been used up and the result
    // would have been 7.
    script.Click(IDOK);
    ScopedDialogDriver use(script);
    EXPECT_EQ(Run(kPlainDialog), 42);
    EXPECT_EQ(script.PendingSteps(), 1u);
    // The driver is told the result even though it was never asked for a step.
    EXPECT_EQ(script.Results(), (std::vector<INT_PTR>{42}));
}

TEST_F(ModalDialogs, TheCloseBoxBecomesCancelAndWithoutADriverTheDialogIsClosedAtOnce) {
    {
        ScriptedDialogDriver script;
        script.Close();
        // The inner scope takes the driver away again before the second half, which needs a thread
        // without one.
        ScopedDialogDriver use(script);
        EXPECT_EQ(Run(kPlainDialog), 3);
    }
    auto commands = [&] {
        std::vector<WORD> ids;
        // The control ID is in the low word of wParam; the high word holds the notification code
        // and is dropped. Comparing the whole list also catches a second cancel.
        for (const Seen& s : recorder.seen)
            if (s.message == WM_COMMAND) ids.push_back(LOWORD(s.wParam));
        return ids;
    };
    EXPECT_EQ(commands(), (std::vector<WORD>{IDCANCEL}));
    recorder.seen.clear();
    // The next run means nothing if a driver is still installed, so the test stops here in that
    // case.
    ASSERT_EQ(ThreadDialogDriver(), nullptr);
    EXPECT_EQ(Run(kPlainDialog), 3);
    EXPECT_EQ(commands(), (std::vector<WORD>{IDCANCEL}));
}

TEST_F(ModalDialogs, ADialogThatWillNotCloseStillEndsWhenTheInputRunsOut) {
    // Proc now ignores IDCANCEL and never calls EndDialog. The runner must then end the dialog
    // itself, with 0, instead of waiting for ever.
    recorder.endOnCancel = false;
    EXPECT_EQ(Run(kPlainDialog), 0);
}

TEST_F(ModalDialogs, AStepThatCannotBeDoneIsReportedAndTheRestDropped) {
    ScriptedDialogDriver script;
    script.Click(10).Click(12 /* greyed */).Click(IDOK);
    ScopedDialogDriver use(script);
    EXPECT_EQ(Run(kPlainDialog), 3) << "closed with the close box instead of OK";
    EXPECT_FALSE(script.Succeeded());
    EXPECT_EQ(script.Error(), "could not click control 12");
    // Of three steps, the click on 10 worked and the one on 12 was taken and failed, so only the
    // OK click is left, never carried out.
    EXPECT_EQ(script.PendingSteps(), 1u);
    ScriptedDialogDriver missing;
    missing.SetSpinner(77, 1);
    // Installed over `use`, which is still in scope; scoped drivers nest and are undone in reverse
    // order.
    ScopedDialogDriver useMissing(missing);
    Run(kPlainDialog);
    EXPECT_EQ(missing.Error(), "could not set spinner 77 to 1");
}

TEST_F(ModalDialogs, UserActionsReachTheDialogProcedureAsCommands) {
    // 99 is no button state, so a hook that never ran cannot be mistaken for an unchecked box.
    UINT checkedOnOk = 99;
    std::string textOnOk;
    // Reads the controls while OK is being handled, before Proc's default ends the dialog; after
    // Run returns they no longer exist.
    recorder.hook = [&](HWND d, UINT m, WPARAM wp, LPARAM) -> INT_PTR {
        if (m == WM_COMMAND && LOWORD(wp) == IDOK) {
            checkedOnOk = IsDlgButtonChecked(d, 10);
            textOnOk = WindowText(GetDlgItem(d, 11));
        }
        return FALSE;
    };
    ScriptedDialogDriver script;
    script.Click(10).EnterText(11, "typed").Click(IDOK);
    ScopedDialogDriver use(script);
    EXPECT_EQ(Run(kPlainDialog), 7);
    EXPECT_EQ(checkedOnOk, static_cast<UINT>(BST_CHECKED));
    EXPECT_EQ(textOnOk, "typed");
}

TEST_F(ModalDialogs, ADialogCanOpenAnotherModalDialogFromItsProcedure) {
    int depth = 0;
    INT_PTR inner = 0;
    recorder.hook = [&](HWND d, UINT m, WPARAM wp, LPARAM) -> INT_PTR {
        // The inner dialog uses the same procedure and hook, so without the depth test a click on
        // its own control 10 would open yet another dialog.
        if (m == WM_COMMAND && LOWORD(wp) == 10 && depth == 0) {
            ++depth;
            inner = DialogBoxParamA(res.Module(), MAKEINTRESOURCEA(kPlainDialog), d,
                                    Recorder::Proc, 0);
            --depth;
        }
        return FALSE;
    };
    ScriptedDialogDriver script;
    // One script serves both dialogs. The click on 10 does not return until the inner dialog ends,
    // so the next step goes to the inner one (3) and the last to the outer (7). Results come in
    // order of ending, not of opening.
    script.Click(10).Click(IDCANCEL /* inner */).Click(IDOK /* outer */);
    ScopedDialogDriver use(script);
    EXPECT_EQ(Run(kPlainDialog), 7);
    EXPECT_EQ(inner, 3);
    EXPECT_EQ(script.Results(), (std::vector<INT_PTR>{3, 7}));
}

TEST(EndDialog, AWindowThatIsNoDialogIsRefused) {
    HWND w = CreateHostWindow(DefWindowProc);
    EXPECT_EQ(EndDialog(w, 1), FALSE);
    DestroyWindow(w);
    // The handle is stale by now and must be refused like that of a live window that is no dialog.
    EXPECT_EQ(EndDialog(w, 1), FALSE);
    EXPECT_FALSE(UserCloseDialog(w));
}

TEST(CenterWindowTest, CentresOverTheParentOrTheScreen) {
    HWND parent = CreateWindowFrom({.rect = {100, 50, 400, 300}, .proc = DefWindowProc});
    HWND popup = CreateWindowFrom({.rect = {0, 0, 100, 60}, .parent = parent, .proc = DefWindowProc});
    CenterWindow(popup, parent);
    // x = 100 + (400 - 100) / 2 = 250 and y = 50 + (300 - 60) / 2 = 170: a popup is placed in
    // screen coordinates, so the parent's origin counts.
    EXPECT_EQ(WindowRect(popup), (Rect{250, 170, 100, 60}));
    HWND alone = CreateWindowFrom({.rect = {5, 5, 20, 10}, .proc = DefWindowProc});
    SetScreenRect({0, 0, 1000, 800});
    CenterWindow(alone, nullptr);
    // With no parent the screen is used: (1000 - 20) / 2 = 490 and (800 - 10) / 2 = 395. The old
    // position of 5, 5 plays no part.
    EXPECT_EQ(WindowRect(alone), (Rect{490, 395, 20, 10}));
    HWND child = CreateWindowFrom(
        {.style = ws::Child, .rect = {0, 0, 40, 20}, .parent = parent, .proc = DefWindowProc});
    CenterWindow(child, parent);
    // A child is placed relative to its parent, so the origin of 100, 50 is left out: (400 - 40) /
    // 2 = 180 and (300 - 20) / 2 = 140.
    EXPECT_EQ(WindowRect(child), (Rect{180, 140, 40, 20})) << "inside its parent";
    // The screen rectangle outlives this test, so later tests must not be left with the small one.
    SetScreenRect({0, 0, 1920, 1080});
    DestroyWindow(parent);
    DestroyWindow(alone);
}

}  // namespace

namespace {

TEST(DialogClass, AWindowOfTheDialogClassMadeDirectlyIsAPlainWindow) {
    HWND w = tarnhost::CreateWindowFrom({.className = tarnhost::kDialogClass, .text = "plain"});
    ASSERT_NE(w, nullptr);
    // Being a dialog comes from being created as one, not from the window class, so the class's
    // procedure has to cope with a window that has no dialog state behind it.
    EXPECT_FALSE(tarnhost::IsDialog(w));
    EXPECT_EQ(SendMessageA(w, WM_CLOSE, 0, 0), 0);
    EXPECT_EQ(SendMessageA(w, WM_INITDIALOG, 0, 0), FALSE);
    EXPECT_EQ(EndDialog(w, 1), FALSE);
    EXPECT_EQ(tarnhost::WindowText(w), "plain");
    tarnhost::DestroyWindow(w);
}

}  // namespace

namespace {

using namespace tarnhost;

struct EndWatcher : WindowObserver {
    HWND dialog = nullptr;
    bool sawEnd = false;
    void WindowChanged(HWND w, WindowChange what) override {
        // A State change may mean other things, so the running state is asked for as well. It must
        // already be false when observers are told, or the end would be missed. While `dialog` is
        // null no real window matches.
        if (w == dialog && what == WindowChange::State && !IsModalDialogRunning(w)) sawEnd = true;
    }
};

// A driver that waits the way a front end would: until an observer says the dialog ended.
TEST(ModalDialogEnd, ObserversLearnThatAModalDialogHasEnded) {
    tarnwick_test::TestResources res;
    EndWatcher watcher;
    // Registered by address, so it has to be removed again before `watcher` goes out of scope.
    AddWindowObserver(&watcher);
    struct Waiting : DialogDriver {
        EndWatcher* watcher;
        bool WaitForInput(HWND d) override {
            // Set before the command is sent: the dialog ends inside SendMessageA, and the watcher
            // must know by then which window to look for.
            watcher->dialog = d;
            SendMessageA(d, WM_COMMAND, IDOK, 0);  // the person presses OK
            // False normally means that input has run out, which gets a running dialog closed with
            // a cancel command. Here the dialog has already ended, so that second command must not
            // come.
            return !watcher->sawEnd;               // ended: nothing more to wait for
        }
    } driver;
    driver.watcher = &watcher;
    ScopedDialogDriver use(driver);
    // Static so that the lambda can use it without a capture; only a captureless lambda converts
    // to a dialog procedure. It is reset below because a static keeps its value if the test is
    // repeated.
    static int commands;
    commands = 0;
    auto proc = [](HWND d, UINT m, WPARAM wp, LPARAM) -> INT_PTR {
        if (m == WM_COMMAND) ++commands;
        if (m == WM_COMMAND && LOWORD(wp) == IDOK) return EndDialog(d, 5);
        return m == WM_INITDIALOG;
    };
    EXPECT_EQ(DialogBoxParamA(res.Module(), MAKEINTRESOURCEA(tarnwick_test::kPlainDialog), nullptr,
                              proc, 0),
              5);
    RemoveWindowObserver(&watcher);
    EXPECT_TRUE(watcher.sawEnd);
    EXPECT_EQ(commands, 1) << "an ended dialog must not be closed again";
}

}  // namespace

namespace {

// Each thread runs its own modal dialogs with its own driver.
TEST(ModalDialogThreads, DialogsOnSeveralThreadsKeepToTheirOwnDrivers) {
    tarnwick_test::TestResources res;
    const std::size_t windows = tarnhost::LiveWindowCount();
    // Keeps no state and reads the check box from the dialog it is given, so all the threads can
    // share it.
    auto proc = [](HWND d, UINT m, WPARAM wp, LPARAM) -> INT_PTR {
        if (m == WM_COMMAND && LOWORD(wp) == IDOK)
            return EndDialog(d, IsDlgButtonChecked(d, 10) == BST_CHECKED ? 20 : 10);
        return m == WM_INITDIALOG;
    };
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // `t` is captured by value because the loop goes on changing it while the threads run.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                tarnhost::ScriptedDialogDriver script;
                // Odd sums tick the box and expect 20, even ones expect 10. For the same i, thread
                // 0 and thread 1 always want different answers, so a step delivered to the wrong
                // thread's dialog can show up as a wrong result.
                if ((t + i) % 2) script.Click(10);
                script.Click(IDOK);
                tarnhost::ScopedDialogDriver use(script);
                INT_PTR answer = DialogBoxParamA(res.Module(),
                                                 MAKEINTRESOURCEA(tarnwick_test::kPlainDialog),
                                                 nullptr, proc, 0);
                if (answer != ((t + i) % 2 ? 20 : 10) || !script.Succeeded()) ++wrong;
            }
        });
    }
    // Joined before the totals are read, so no dialog is still open when windows are counted.
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(tarnhost::LiveWindowCount(), windows);
}

}  // namespace
