// The window model: checked handles, classes, synchronous messages, destruction order,
// observers and use from several threads.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tarnhost/Windows.h"

namespace {

using namespace tarnhost;

// A window procedure that logs what reaches it, per window, into one shared journal.
struct Journal {
    // The journal is thread-local, so a procedure can log without a lock, and each thread sees
    // only the messages it handled itself.
    static std::vector<std::pair<HWND, UINT>>& Entries() {
        static thread_local std::vector<std::pair<HWND, UINT>> entries;
        return entries;
    }
    // Logs before handling, so messages sent from within the handling come later in the journal.
    // WM_USER + 1 answers twice its wParam, a result that the default procedure would not give by
    // chance.
    static LRESULT CALLBACK Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
        Entries().push_back({w, m});
        if (m == WM_USER + 1) return static_cast<LRESULT>(wp * 2);
        return DefWindowProc(w, m, wp, lp);
    }
    // Filters the journal and keeps its order, which lets tests compare the sequence of
    // destruction directly.
    static std::vector<HWND> DestroyedInOrder() {
        std::vector<HWND> out;
        for (auto& [w, m] : Entries())
            if (m == WM_DESTROY) out.push_back(w);
        return out;
    }
};

// Makes a window whose procedure is the journal. The child style is set exactly when a parent is
// given.
HWND Make(HWND parent = nullptr, int id = 0, std::string text = {}) {
    WindowSpec spec;
    spec.proc = Journal::Proc;
    spec.parent = parent;
    spec.id = id;
    spec.text = std::move(text);
    spec.style = parent ? ws::Child : 0;
    return CreateWindowFrom(spec);
}

// The journal outlives a single test, so it is emptied before each one.
class WindowModel : public ::testing::Test {
protected:
    void SetUp() override { Journal::Entries().clear(); }
};

// 21 goes in and 42 comes back, which shows that the procedure's own result reaches the sender.
TEST_F(WindowModel, SendMessageRunsTheTargetsProcedureAndAnswersItsResult) {
    HWND w = Make();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(SendMessageA(w, WM_USER + 1, 21, 0), 42);
    EXPECT_EQ(Journal::Entries().back(), (std::pair<HWND, UINT>{w, WM_USER + 1}));
    DestroyWindow(w);
}

TEST_F(WindowModel, StaleAndMadeUpHandlesAreAnsweredWithFailuresAndNeverReachAProcedure) {
    // The id and text are set so that a leftover answer would show: a lookup that still found this
    // window would give 7 and "gone" where 0 and an empty text are expected.
    HWND stale = Make(nullptr, 7, "gone");
    ASSERT_TRUE(DestroyWindow(stale));
    int local = 0;
    const std::vector<HWND> bogus = {
        stale,
        reinterpret_cast<HWND>(std::uintptr_t{1}),
        reinterpret_cast<HWND>(std::uintptr_t{0x10008}),  // between real handles
        reinterpret_cast<HWND>(~std::uintptr_t{0}),
        reinterpret_cast<HWND>(&local),  // an address that is no window
    };
    for (HWND h : bogus) {
        SCOPED_TRACE(reinterpret_cast<std::uintptr_t>(h));
        Journal::Entries().clear();
        EXPECT_FALSE(IsWindow(h));
        EXPECT_EQ(SendMessageA(h, WM_USER + 1, 5, 0), 0);
        EXPECT_TRUE(Journal::Entries().empty());
        EXPECT_EQ(WindowText(h), "");
        EXPECT_FALSE(SetWindowText(h, "x"));
        EXPECT_EQ(WindowId(h), 0);
        EXPECT_EQ(GetParent(h), nullptr);
        EXPECT_EQ(GetDlgItem(h, 7), nullptr);
        EXPECT_EQ(IsDlgButtonChecked(h, 7), 0u);
        EXPECT_TRUE(ChildWindows(h).empty());
        EXPECT_FALSE(EnableWindow(h, false));
        EXPECT_FALSE(SetWindowData(h, nullptr));
        EXPECT_EQ(DestroyWindow(h), FALSE);
        EXPECT_EQ(CreateWindowFrom({.className = "Static", .parent = h}), nullptr)
            << "a child of a stale parent must not be made";
    }
    // The address of this variable was passed as a handle, so a call that took it for a window and
    // wrote through it would show here.
    EXPECT_EQ(local, 0);
}

// The set keeps the handles of destroyed windows, so inserting a reused one fails. Without this
// rule a stale handle could quietly address a newer window.
TEST_F(WindowModel, HandlesAreNeverHandedOutTwice) {
    std::set<HWND> seen;
    for (int i = 0; i < 200; ++i) {
        HWND w = Make();
        ASSERT_TRUE(seen.insert(w).second) << "handle reused after " << i << " windows";
        DestroyWindow(w);
    }
}

// The order is depth first: a1, the child of a, comes before b, the next child of the parent.
// Creating a1 before b also means that the sequence of creation and the tree agree.
TEST_F(WindowModel, DestroyingSendsWmDestroyToTheWindowThenToItsChildrenInOrder) {
    HWND parent = Make();
    HWND a = Make(parent, 1);
    HWND a1 = Make(a, 11);
    HWND b = Make(parent, 2);
    ASSERT_TRUE(a && a1 && b);
    EXPECT_EQ(ChildWindows(parent), (std::vector<HWND>{a, b}));
    EXPECT_EQ(GetParent(a1), a);
    // Taken after the four windows exist, hence the difference of four at the end.
    const std::size_t before = LiveWindowCount();
    Journal::Entries().clear();
    ASSERT_TRUE(DestroyWindow(parent));
    EXPECT_EQ(Journal::DestroyedInOrder(), (std::vector<HWND>{parent, a, a1, b}));
    for (HWND w : {parent, a, a1, b}) EXPECT_FALSE(IsWindow(w));
    EXPECT_EQ(LiveWindowCount(), before - 4);
}

TEST_F(WindowModel, ADestroyedChildLeavesItsParentsChildList) {
    HWND parent = Make();
    HWND a = Make(parent, 1);
    HWND b = Make(parent, 2);
    DestroyWindow(a);
    EXPECT_EQ(ChildWindows(parent), (std::vector<HWND>{b}));
    EXPECT_EQ(GetDlgItem(parent, 1), nullptr);
    EXPECT_EQ(GetDlgItem(parent, 2), b);
    DestroyWindow(parent);
}

// Calls DestroyWindow again while the first call is still running. If that sent WM_DESTROY once
// more, this procedure would call itself without end.
LRESULT CALLBACK DestroysItselfAgain(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m == WM_DESTROY) {
        Journal::Entries().push_back({w, m});
        EXPECT_EQ(DestroyWindow(w), TRUE);  // already on its way: nothing more happens
        EXPECT_TRUE(IsWindow(w)) << "readable while its WM_DESTROY runs";
    }
    return DefWindowProc(w, m, wp, lp);
}

TEST_F(WindowModel, DestroyingAWindowFromItsOwnWmDestroyDoesNotRepeatIt) {
    HWND w = CreateWindowFrom({.proc = DestroysItselfAgain});
    ASSERT_NE(w, nullptr);
    DestroyWindow(w);
    EXPECT_EQ(Journal::DestroyedInOrder().size(), 1u);
    EXPECT_FALSE(IsWindow(w));
}

// Answering -1 to WM_CREATE is how a window procedure refuses to let its window come into being.
LRESULT CALLBACK RefusesCreation(HWND, UINT m, WPARAM, LPARAM) { return m == WM_CREATE ? -1 : 0; }

// The second registration differs in case and brings another procedure. It must be refused and
// leave the first procedure in place, and the name in yet another case must still find the class
// when it is unregistered.
TEST_F(WindowModel, ClassesAreFoundWithoutRegardToCaseAndRegisteredOnce) {
    ASSERT_TRUE(RegisterWindowClass("TestJournalClass", Journal::Proc));
    EXPECT_FALSE(RegisterWindowClass("testjournalCLASS", RefusesCreation));
    EXPECT_EQ(FindWindowClass("TESTJOURNALCLASS"), Journal::Proc);
    HWND w = CreateWindowFrom({.className = "TESTJOURNALCLASS"});
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(WindowClassName(w), "TestJournalClass") << "the registered spelling is kept";
    DestroyWindow(w);
    EXPECT_TRUE(UnregisterWindowClass("testjournalclass"));
    EXPECT_EQ(CreateWindowFrom({.className = "TestJournalClass"}), nullptr);
}

// The unchanged count shows that a window refused during WM_CREATE is taken back and does not stay
// behind half made.
TEST_F(WindowModel, CreationFailsForUnknownClassesAndForAProcedureRefusingWmCreate) {
    const std::size_t before = LiveWindowCount();
    EXPECT_EQ(CreateWindowFrom({.className = "NobodyRegisteredThis"}), nullptr);
    EXPECT_EQ(CreateWindowFrom({.proc = RefusesCreation}), nullptr);
    EXPECT_EQ(LiveWindowCount(), before);
}

// The buffer size counts the terminator: with 5 bytes, "Threshold" is cut to "Thre", and the
// answer is 4, the characters copied without the zero. A size of 0 leaves no room even for the
// terminator, so the answer is 0.
TEST_F(WindowModel, TextIsSetThroughWmSetTextAndReadBackWithinTheCallersBuffer) {
    HWND w = Make(nullptr, 0, "initial");
    Journal::Entries().clear();
    ASSERT_TRUE(SetWindowText(w, "Threshold"));
    EXPECT_EQ(Journal::Entries().at(0).second, static_cast<UINT>(WM_SETTEXT));
    EXPECT_EQ(WindowText(w), "Threshold");
    EXPECT_EQ(SendMessageA(w, WM_GETTEXTLENGTH, 0, 0), 9);
    char small[5] = {'x', 'x', 'x', 'x', 'x'};
    EXPECT_EQ(SendMessageA(w, WM_GETTEXT, sizeof small, reinterpret_cast<LPARAM>(small)), 4);
    EXPECT_STREQ(small, "Thre");
    EXPECT_EQ(SendMessageA(w, WM_GETTEXT, 0, reinterpret_cast<LPARAM>(small)), 0);
    DestroyWindow(w);
}

// Writes each event down with the window's current text. This needs the window to be readable
// still when WindowDestroyed is called.
struct RecordingObserver : WindowObserver {
    std::vector<std::string> events;
    void WindowCreated(HWND w) override { events.push_back("created " + WindowText(w)); }
    void WindowDestroyed(HWND w) override { events.push_back("destroyed " + WindowText(w)); }
    void WindowChanged(HWND w, WindowChange what) override {
        // Indexed by the numeric value of the change, so the names must stay in the order of the
        // WindowChange enumerators.
        static const char* names[] = {"text", "enabled", "visible", "rect", "style", "state"};
        events.push_back(std::string(names[static_cast<int>(what)]) + " " + WindowText(w));
    }
};

// The list is compared as a whole, so the repeated text and the repeated disabling would show up
// as extra events. The observer is a local variable and has to be removed before the test returns;
// the window made afterwards shows that it is no longer called.
TEST_F(WindowModel, ObserversSeeCreationChangesAndDestructionButNotNonChanges) {
    RecordingObserver observer;
    AddWindowObserver(&observer);
    HWND w = Make(nullptr, 0, "a");
    SetWindowText(w, "b");
    SetWindowText(w, "b");  // no change
    EnableWindow(w, false);
    EnableWindow(w, false);
    ShowWindow(w, true);
    SetWindowRect(w, {1, 2, 3, 4});
    DestroyWindow(w);
    RemoveWindowObserver(&observer);
    HWND after = Make();
    DestroyWindow(after);
    EXPECT_EQ(observer.events, (std::vector<std::string>{"created a", "text b", "enabled b",
                                                         "visible b", "rect b", "destroyed b"}));
}

// EnableWindow answers whether the window was enabled before the call: false for the first call,
// as it started disabled, and true for the second. The disabled bit in the style must follow each
// change.
TEST_F(WindowModel, EnabledAndVisibleFollowTheStyleAndTheCalls) {
    HWND w = CreateWindowFrom({.style = ws::Visible | ws::Disabled, .proc = Journal::Proc});
    EXPECT_TRUE(IsWindowVisible(w));
    EXPECT_FALSE(IsWindowEnabled(w));
    EXPECT_FALSE(EnableWindow(w, true)) << "answers the state before";
    EXPECT_TRUE(IsWindowEnabled(w));
    EXPECT_EQ(WindowStyle(w) & ws::Disabled, 0u);
    EXPECT_TRUE(EnableWindow(w, false));
    EXPECT_NE(WindowStyle(w) & ws::Disabled, 0u);
    DestroyWindow(w);
}

// Eight threads make 200 pairs of windows each and touch only their own. Handles, text and child
// lookup must not mix between threads, and failures are counted in an atomic and checked once
// after joining.
TEST_F(WindowModel, ManyThreadsWorkOnTheirOwnWindowsAtOnce) {
    const std::size_t before = LiveWindowCount();
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t, &failures] {
            for (int i = 0; i < 200; ++i) {
                HWND parent = CreateHostWindow(DefWindowProc, "host");
                HWND child = CreateWindowFrom({.className = "Button", .text = "b", .id = i,
                                               .style = ws::Child, .parent = parent});
                std::string text = std::to_string(t) + ":" + std::to_string(i);
                SetWindowText(child, text);
                SendMessageA(child, BM_SETCHECK, BST_CHECKED, 0);
                // The button has no check style, so BM_SETCHECK must leave it unchecked.
                if (WindowText(child) != text || GetDlgItem(parent, i) != child ||
                    IsDlgButtonChecked(parent, i) != BST_UNCHECKED /* push button */)
                    ++failures;
                // Destroying the parent must take the child along, which the next line checks and
                // the final count relies on.
                DestroyWindow(parent);
                if (IsWindow(child)) ++failures;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(LiveWindowCount(), before);
}

// A different ordinal, or the arrow asked for from a module handle, gets null.
TEST(Cursor, TheArrowIsTheOnlyPredefinedCursorAndSetCursorAnswersThePreviousOne) {
    HCURSOR arrow = LoadCursorA(nullptr, IDC_ARROW);
    ASSERT_NE(arrow, nullptr);
    EXPECT_EQ(arrow, ArrowCursor());
    EXPECT_EQ(LoadCursorA(nullptr, MAKEINTRESOURCEA(32513)), nullptr);
    int module = 0;
    EXPECT_EQ(LoadCursorA(reinterpret_cast<HINSTANCE>(&module), IDC_ARROW), nullptr);
    // Puts the cursor into a known state first, since the next line expects null as the previous
    // cursor.
    SetCursor(nullptr);
    EXPECT_EQ(SetCursor(arrow), nullptr);
    EXPECT_EQ(CurrentCursor(), arrow);
    EXPECT_EQ(SetCursor(nullptr), arrow);
}

}  // namespace
