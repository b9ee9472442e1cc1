// The Windows host test program: drives Tarnwick.dlv through tarnhost.dll and the system's own
// windows, the way a Windows host does, and checks what it sees.
//
//   tarnwick-windows-host.exe MODULE REFERENCE ARTIFACTS
//
// MODULE is the Windows Tarnwick.dlv; REFERENCE the lines the Linux module gave for the same
// runs (tarnwick-cross-reference); ARTIFACTS a folder for the dialogs' screenshots. Prints one
// line per check ("ok ..." or "FAIL ...") and exits 0 only when every check passed.
//
// The dialogs are driven with real window messages from a thread timer, which the dialogs' own
// modal loops dispatch: clicks on the spinners' halves, text typed into an edit and confirmed
// with Enter, BM_CLICK on OK, Cancel and check boxes.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "CrossRun.h"
#include "CustomControls.h"
#include "ImageFilter.h"
#include "ParamBlock.h"
#include "SpecialFX.h"
#include "tarnhost/Loader.h"
#include "tarnhost/RenderPanel.h"
#include "tarnhost/Reports.h"
#include "tarnhost/Scenes.h"

namespace {

// Raised by Check alone; main turns it into the last line and the exit code.
int g_failures = 0;
// Set by main before the checks that write files. It carries no trailing separator; users add
// their own.
std::string g_artifacts;

// A failed check does not stop the run. Where later steps need what was checked, the caller has to
// return by itself.
void Check(bool ok, const std::string& what) {
    std::printf("%s %s\n", ok ? "ok  " : "FAIL", what.c_str());
    std::fflush(stdout);
    if (!ok) ++g_failures;
}

// ---- Screenshots ----------------------------------------------------------------------------

void Pump(int milliseconds) {
    // The queue is emptied at least once, even for 0 milliseconds. The null window filter takes
    // messages for all windows of this thread, thread timers included, so a timer procedure can
    // run from inside this call.
    const DWORD end = GetTickCount() + static_cast<DWORD>(milliseconds);
    do {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        Sleep(10);
    } while (GetTickCount() < end);
}

// Saves what the screen shows of `window` as a 24-bit BMP in the artifacts folder; answers
// whether the picture holds more than one colour (a blank capture shows nothing was drawn).
bool Screenshot(HWND window, const std::string& name) {
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_FRAME);
    GdiFlush();
    // The screen shows a window's drawing once the system has put it there, not at once.
    Pump(250);
    RECT r{};
    GetWindowRect(window, &r);
    const int w = r.right - r.left, h = r.bottom - r.top;
    if (w <= 0 || h <= 0) return false;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, w, h);
    HGDIOBJ old = SelectObject(memory, bitmap);
    // Copied from the screen and not from the window's own drawing context, so the picture is what
    // a user would see at that place, including anything lying over the window.
    BitBlt(memory, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
    // GetDIBits needs a bitmap that is not selected into a device context, so the old one goes
    // back in first.
    SelectObject(memory, old);

    BITMAPINFOHEADER info{};
    info.biSize = sizeof info;
    info.biWidth = w;
    info.biHeight = h;  // bottom-up, as BMP files store rows
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biCompression = BI_RGB;
    // BMP rows are padded to a multiple of four bytes: a width of 5 gives 15 bytes of colour and a
    // stride of 16.
    const int stride = (w * 3 + 3) & ~3;
    std::vector<unsigned char> pixels(static_cast<std::size_t>(stride) * h);
    // The header can stand in for a whole BITMAPINFO because a 24-bit picture has no colour table
    // for the call to fill in.
    GetDIBits(memory, bitmap, 0, static_cast<UINT>(h), pixels.data(), reinterpret_cast<BITMAPINFO*>(&info),
              DIB_RGB_COLORS);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);

    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;
    // The two headers take 14 and 40 bytes, so the rows begin at byte 54.
    file.bfOffBits = sizeof file + sizeof info;
    file.bfSize = file.bfOffBits + static_cast<DWORD>(pixels.size());
    std::ofstream out(g_artifacts + "\\" + name + ".bmp", std::ios::binary);
    out.write(reinterpret_cast<const char*>(&file), sizeof file);
    out.write(reinterpret_cast<const char*>(&info), sizeof info);
    out.write(reinterpret_cast<const char*>(pixels.data()), static_cast<std::streamsize>(pixels.size()));
    // Each pixel is compared with the first one of its own row, so it is a change of colour along
    // a row that counts. Padding bytes are left out.
    bool varied = false;
    for (int y = 0; y < h && !varied; ++y)
        for (int x = 1; x < w && !varied; ++x)
            varied = std::memcmp(&pixels[y * stride + x * 3], &pixels[y * stride], 3) != 0;
    // A picture that could not be written counts as a failure too, however varied it is.
    return out.good() && varied;
}

// ---- Driving controls with window messages --------------------------------------------------

void ClickSpinner(HWND spinner, bool up, int times = 1) {
    RECT r{};
    GetClientRect(spinner, &r);
    // One pixel below the top edge lies in the upper half, two above the height in the lower one:
    // in a spinner 40 wide and 20 high the points are (20, 1) and (20, 18).
    const LPARAM at = MAKELPARAM((r.right - r.left) / 2, up ? 1 : (r.bottom - 2));
    for (int i = 0; i < times; ++i) {
        // SendMessage returns once the control has handled the message, so the new value can be
        // read as soon as this function is back.
        SendMessageA(spinner, WM_LBUTTONDOWN, MK_LBUTTON, at);
        SendMessageA(spinner, WM_LBUTTONUP, 0, at);
    }
}

// Used to put a spinner back to its reset value; any point inside the control would serve.
void RightClick(HWND control) {
    SendMessageA(control, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(1, 1));
    SendMessageA(control, WM_RBUTTONUP, 0, MAKELPARAM(1, 1));
}

void TypeAndEnter(HWND edit, const char* text) {
    // WM_SETTEXT replaces the whole text, so nothing typed earlier remains in front of the new
    // text.
    SendMessageA(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
    // Sent straight to the edit, the Enter does not pass through the dialog's message loop, which
    // could otherwise take it as a press of the default button.
    SendMessageA(edit, WM_CHAR, VK_RETURN, 0);
}

std::string TextOf(HWND window) {
    // Longer texts are cut to 255 characters, and the zeroed buffer gives an empty string if the
    // call fails.
    char buffer[256] = {};
    GetWindowTextA(window, buffer, sizeof buffer);
    return buffer;
}

int SpinnerValue(HWND spinner) {
    ISpinnerControl* s = GetISpinner(spinner);
    // A window that hands out no spinner interface gives a value far outside the 0 to 255 used in
    // the dialogs, so the caller's check fails instead of the program crashing.
    if (s == nullptr) return -99999;
    const int v = s->GetIVal();
    ReleaseISpinner(s);
    return v;
}

// ---- Modal dialogs driven from a thread timer -----------------------------------------------

// What to do once the dialog with this caption is up; runs inside its modal loop.
struct DialogScript {
    // Must be the full title, since FindWindow does not match part of one.
    const char* caption;
    // Has to end the dialog as its last act, or the call that opened it does not return.
    std::function<void(HWND dialog)> act;
    bool ran = false;
    // Timer calls that found no visible dialog yet.
    int ticks = 0;
};
// A timer procedure gets no pointer of the caller's, so the script is passed through this
// variable. One script can be pending at a time; null means there is nothing to do.
DialogScript* g_script = nullptr;

void CALLBACK DriveDialog(HWND, UINT, UINT_PTR timer, DWORD) {
    DialogScript* s = g_script;
    if (s == nullptr) return;
    // "#32770" is the window class the system gives its dialog boxes. The visibility test holds
    // the script back while the dialog is still being set up.
    HWND dialog = FindWindowA("#32770", s->caption);
    if (dialog == nullptr || !IsWindowVisible(dialog)) {
        if (++s->ticks > 200) {  // 20 s: the dialog never came; nothing else will end the loop
            Check(false, std::string("dialog \"") + s->caption + "\" appears");
            std::fflush(stdout);
            ExitProcess(3);
        }
        return;
    }
    // The timer has to stop before Pump and the script run, because both can dispatch messages and
    // would otherwise enter this procedure again. Clearing g_script covers a timer message that is
    // already waiting: it returns at the null test above.
    KillTimer(nullptr, timer);
    g_script = nullptr;
    s->ran = true;
    Pump(200);  // let it paint before anything is looked at
    s->act(dialog);
}

// Opens a modal dialog and answers what it returned, with the script run in between. The call to
// open() blocks until the script has closed the dialog.
INT_PTR RunScripted(DialogScript& script, const std::function<INT_PTR()>& open) {
    // Set before the timer starts, since DriveDialog does nothing without it.
    g_script = &script;
    // With no window given, the system picks the timer's number and passes it to DriveDialog,
    // which is why the result is not kept. The procedure runs when the modal loop inside open()
    // dispatches the timer's messages.
    SetTimer(nullptr, 0, 100, DriveDialog);
    const INT_PTR result = open();
    // The script is a local variable of the caller, so no pointer to it may stay behind if open()
    // returned without showing a dialog.
    g_script = nullptr;
    // Catches an open() that returned by itself, whose answer alone might look right.
    Check(script.ran, std::string("dialog \"") + script.caption + "\" was driven");
    return result;
}

// ---- The host window the filter reports to --------------------------------------------------

int g_progressMessages = 0;

LRESULT CALLBACK HostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_USER + 0x20) {
        // CompareWithLinux sets the count to zero before its passes and reads it after them.
        ++g_progressMessages;
        return 0;
    }
    if (message == WM_USER + 0x21) return 0;  // leave the abort flag clear
    return DefWindowProcA(window, message, wParam, lParam);
}

HWND MakeHostWindow() {
    WNDCLASSA c{};
    c.lpfnWndProc = HostProc;
    c.hInstance = GetModuleHandleA(nullptr);
    // A system colour's index plus one is accepted in place of a brush handle.
    c.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    c.lpszClassName = "TarnwickTestHost";
    RegisterClassA(&c);
    HWND w = CreateWindowExA(0, c.lpszClassName, "Tarnwick test host", WS_OVERLAPPEDWINDOW, 0, 0, 800, 600,
                             nullptr, nullptr, c.hInstance, nullptr);
    ShowWindow(w, SW_SHOW);
    return w;
}

// ---- The checks -----------------------------------------------------------------------------

std::string Hex(const void* data, std::size_t n) {
    std::string s;
    char two[3];
    for (std::size_t i = 0; i < n; ++i) {
        // Read as unsigned char, a byte such as 0xFF prints as "ff"; a signed one would widen to
        // more digits than the buffer holds.
        std::snprintf(two, sizeof two, "%02x", static_cast<const unsigned char*>(data)[i]);
        s += two;
    }
    return s;
}

// The export table as the file holds it: module name, and the ordinal of each name.
void CheckExportTable(HMODULE module) {
    // A module handle is the address at which the image is mapped, so the offsets stored in its
    // headers can be added to it directly.
    auto* base = reinterpret_cast<const unsigned char*>(module);
    auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + dir.VirtualAddress);
    Check(std::strcmp(reinterpret_cast<const char*>(base + exports->Name), "Tarnwick.dlv") == 0,
          std::string("export table names the module Tarnwick.dlv (it says ") +
              reinterpret_cast<const char*>(base + exports->Name) + ")");
    // Base is the ordinal of the first function, so Base 1 with four functions means ordinals 1 to
    // 4.
    Check(exports->Base == 1 && exports->NumberOfFunctions == 4 && exports->NumberOfNames == 4,
          "export table holds exactly four functions at ordinals 1 to 4");
    Check(nt->FileHeader.TimeDateStamp == 0, "PE header carries no timestamp");

    // The order is part of the check: the name at index i must have ordinal i + 1.
    static const char* const kNames[4] = {"LibDescription", "LibNumberClasses", "LibClassDesc", "LibVersion"};
    for (int i = 0; i < 4; ++i) {
        // A small number in place of the name pointer makes GetProcAddress look up by ordinal. The
        // lookups by number and by name must meet at one address, and the null test keeps two
        // failed lookups from counting as equal.
        const FARPROC byOrdinal = GetProcAddress(module, MAKEINTRESOURCEA(i + 1));
        Check(byOrdinal != nullptr && byOrdinal == GetProcAddress(module, kNames[i]),
              std::string(kNames[i]) + " is ordinal " + std::to_string(i + 1));
    }
    Check(GetProcAddress(module, "DllMain") == nullptr, "DllMain is not exported");
}

// By ordinal, straight from the system's loader, before the runtime's loader is involved.
void CheckEntriesByOrdinal(HMODULE module) {
    using Desc = const char* (*)();
    using Count = int (*)();
    using ClassAt = ClassDesc* (*)(int);
    using Version = DWORD (*)();
    // The address is only carried in this general type; each entry is converted to its own
    // signature before it is called.
    auto proc = [&](int ordinal) { return reinterpret_cast<void (*)()>(GetProcAddress(module, MAKEINTRESOURCEA(ordinal))); };
    auto description = reinterpret_cast<Desc>(proc(1));
    auto count = reinterpret_cast<Count>(proc(2));
    auto classAt = reinterpret_cast<ClassAt>(proc(3));
    auto version = reinterpret_cast<Version>(proc(4));
    if (!description || !count || !classAt || !version) {
        Check(false, "the four entries can be called by ordinal");
        return;
    }
    // Compares the 27 characters up to and including the bracket; what follows may vary.
    Check(std::strncmp(description(), "Tarnwick Image Compositor (", 27) == 0, "ordinal 1 answers the description");
    Check(count() == 2, "ordinal 2 answers 2 classes");
    // Tests the indices just outside the range, -1 and 2, as well as the two valid ones.
    Check(classAt(0) != nullptr && classAt(1) != nullptr && classAt(2) == nullptr && classAt(-1) == nullptr,
          "ordinal 3 answers classes 0 and 1 only");
    Check(version() == 196609792u, "ordinal 4 answers version 196609792");
}

// A difference between two hex pixel dumps, as the first pixel that differs.
std::string FirstDifference(const std::string& mine, const std::string& theirs) {
    const std::size_t colon = mine.find(": ");
    for (std::size_t i = colon + 2; i < mine.size() && i < theirs.size(); ++i)
        if (mine[i] != theirs[i]) {
            const std::size_t start = colon + 2;
            const std::size_t pixel = (i - start) / 16;
            return "first difference at pixel " + std::to_string(pixel) + ": windows " +
                   mine.substr(start + pixel * 16, 16) + ", linux " + theirs.substr(start + pixel * 16, 16);
        }
    // Reached when the lines agree as far as the shorter one goes, so their lengths are what is
    // left to report.
    return "lengths " + std::to_string(mine.size()) + " and " + std::to_string(theirs.size());
}

void CompareWithLinux(const tarnhost::Plugin& plugin, HWND host, const std::string& referencePath) {
    std::ifstream in(referencePath);
    std::vector<std::string> reference;
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) reference.push_back(line);
    // A file that cannot be opened gives an empty list, and without this check the loop below
    // would have nothing to compare.
    Check(!reference.empty(), "the Linux module's results can be read from " + referencePath);

    g_progressMessages = 0;
    const std::vector<std::string> mine = crossrun::Describe(plugin, host);
    Check(g_progressMessages > 0, "the filter passes reported progress to the host window");
    // Lines are matched by label, not by position, so one missing result fails its own check and
    // does not shift the ones after it.
    std::map<std::string, std::string> byLabel;
    for (const std::string& line : mine) byLabel[crossrun::LabelOf(line)] = line;
    for (const std::string& theirs : reference) {
        const std::string label = crossrun::LabelOf(theirs);
        auto it = byLabel.find(label);
        if (it == byLabel.end()) {
            Check(false, label + ": no such result on Windows");
            continue;
        }
        const bool same = it->second == theirs;
        // Pixel lines run to tens of thousands of characters, so for long lines the report is cut
        // down to the place of the first difference.
        const bool long_ = theirs.size() > 120;
        Check(same, label + (same ? " is the same as on Linux"
                                  : ": differs from Linux: " +
                                        (long_ ? FirstDifference(it->second, theirs) : it->second + " vs " + theirs)));
    }
    // The loop goes through the Linux lines only; a result that exists on Windows alone shows up
    // here.
    Check(mine.size() == reference.size(), "as many results as on Linux");
}

// The filter's settings as bytes, taken before and after a dialog to see what it stored.
std::vector<unsigned char> BlockOf(ImageFilter& filter) {
    std::vector<unsigned char> block(filter.ConfigSize());
    filter.WriteConfig(block.data());
    return block;
}

std::vector<unsigned char> Expected(std::int32_t version, WORD r, WORD g, WORD b, WORD a, std::int32_t tr,
                                    std::int32_t tg, std::int32_t tb) {
    // The same layout as the block built in CrossRun.cpp: version at 0, four 16-bit key channels
    // from 4, three 32-bit thresholds from 12. A change of layout has to be made in both places.
    std::vector<unsigned char> block(24);
    std::memcpy(&block[0], &version, 4);
    std::memcpy(&block[4], &r, 2);
    std::memcpy(&block[6], &g, 2);
    std::memcpy(&block[8], &b, 2);
    std::memcpy(&block[10], &a, 2);
    std::memcpy(&block[12], &tr, 4);
    std::memcpy(&block[16], &tg, 4);
    std::memcpy(&block[20], &tb, 4);
    return block;
}

void FilterDialogs(const tarnhost::Plugin& plugin, HWND host) {
    ClassDesc* desc = plugin.Classes().at(0);

    // The Control dialog: what it shows on a new filter, then edits ended by OK or Cancel.
    struct Case {
        const char* name;
        int button;
        // What OpenControlDialog must return for this button.
        INT_PTR answer;
        // Whether the edits must reach the filter's block; if not, the block has to equal the one
        // read before the dialog opened.
        bool stored;
    };
    const Case cases[] = {{"ok", IDOK, 1, true}, {"cancel", IDCANCEL, 0, false}};
    for (const Case& c : cases) {
        // Each case gets a new filter, so values stored by the OK case cannot reach the Cancel
        // case.
        std::unique_ptr<ImageFilter> filter(static_cast<ImageFilter*>(desc->Create(FALSE)));
        const std::vector<unsigned char> before = BlockOf(*filter);
        const std::string tag = std::string("Control dialog (") + c.name + "): ";
        DialogScript script{"Tarnwick Control", [&](HWND dialog) {
            HWND red = GetDlgItem(dialog, 1046), green = GetDlgItem(dialog, 1047), blue = GetDlgItem(dialog, 1048);
            // Spinners 1046 to 1048 go with edits 1026 to 1028, in the order red, green, blue.
            Check(SpinnerValue(red) == 2 && SpinnerValue(green) == 2 && SpinnerValue(blue) == 2 &&
                      TextOf(GetDlgItem(dialog, 1026)) == "2",
                  tag + "opens with thresholds 2, 2, 2 shown in the edits");
            Check(Screenshot(dialog, std::string("filter-control-") + c.name + "-opened"),
                  tag + "screenshot of the opened dialog shows it drawn");
            ClickSpinner(red, true, 3);             // 2 -> 5
            TypeAndEnter(GetDlgItem(dialog, 1027), "0");  // green 0
            ClickSpinner(blue, false);              // 2 -> 1
            Check(SpinnerValue(red) == 5 && SpinnerValue(green) == 0 && SpinnerValue(blue) == 1,
                  tag + "spinners follow clicks and typed text (5, 0, 1)");
            Check(TextOf(GetDlgItem(dialog, 1026)) == "5" && TextOf(GetDlgItem(dialog, 1028)) == "1",
                  tag + "edits show the spinners' values");
            // From here on the green field alone is tried with bad input: 999 is held to 255, and
            // the word that follows leaves that 255 standing.
            TypeAndEnter(GetDlgItem(dialog, 1027), "999");
            Check(SpinnerValue(green) == 255, tag + "a typed value beyond 255 is held to 255");
            TypeAndEnter(GetDlgItem(dialog, 1027), "zero");
            Check(SpinnerValue(green) == 255 && TextOf(GetDlgItem(dialog, 1027)) == "255",
                  tag + "text that is not a number is refused and the value shown again");
            // Green goes back to 0, the value the expected block is built from. Left at 255 it
            // would fail the comparison after OK.
            TypeAndEnter(GetDlgItem(dialog, 1027), "0");
            Screenshot(dialog, std::string("filter-control-") + c.name + "-edited");
            // Must come last, because the click ends the dialog; RunScripted gets its answer once
            // this script has returned.
            SendMessageA(GetDlgItem(dialog, c.button), BM_CLICK, 0, 0);
        }};
        const INT_PTR answer = RunScripted(script, [&] { return static_cast<INT_PTR>(filter->OpenControlDialog(host)); });
        Check(answer == c.answer, tag + "answers " + std::to_string(c.answer) + " (got " + std::to_string(answer) + ")");
        // For OK the thresholds 5, 0 and 1 become 0x5FF, 0xFF and 0x1FF, and the key's red 255 and
        // green 0 become 0xFFFF and 0x00FF. For Cancel the block must match byte for byte what it
        // was before.
        const std::vector<unsigned char> after = BlockOf(*filter);
        // OK stores all six values: thresholds (v << 8) | 0xFF, the key's bytes likewise.
        const std::vector<unsigned char> expected =
            c.stored ? Expected(100, 0xFFFF, 0x00FF, 0x00FF, 0, 0x5FF, 0xFF, 0x1FF) : before;
        Check(after == expected, tag + "24-byte block " + Hex(after.data(), after.size()) +
                                     (after == expected ? "" : " expected " + Hex(expected.data(), expected.size())));
    }

    // The About dialog: OK marks the scene modified; the close box (WM_CLOSE, which the
    // system's dialog turns into IDCANCEL) does not.
    struct AboutCase {
        const char* name;
        bool ok;
        INT_PTR answer;
    };
    for (const AboutCase& c : {AboutCase{"ok", true, 1}, AboutCase{"close box", false, 0}}) {
        std::unique_ptr<ImageFilter> filter(static_cast<ImageFilter*>(desc->Create(FALSE)));
        // The flag is shared by the whole process, so it is cleared first; what is read after the
        // dialog then comes from this case.
        tarnhost::ResetSaveRequired();
        DialogScript about{"About Tarnwick Image Compositor", [&](HWND dialog) {
            if (c.ok) {
                Check(Screenshot(dialog, "filter-about"), "About dialog: screenshot shows it drawn");
                SendMessageA(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
            } else {
                SendMessageA(dialog, WM_CLOSE, 0, 0);
            }
        }};
        const INT_PTR answer = RunScripted(about, [&] { return static_cast<INT_PTR>(filter->OpenAboutDialog(host)); });
        Check(answer == c.answer && tarnhost::SaveRequired() == c.ok,
              std::string("About dialog (") + c.name + "): answers " + std::to_string(answer) +
                  (c.ok ? " and sets" : " and leaves") + " the save-required flag");
    }
}

// ---- The custom controls' interfaces and notifications, on windows of their own ------------

std::vector<WPARAM> g_commands;  // WM_COMMAND wParams the controls' parent received

LRESULT CALLBACK RecordingParent(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // The low word of wParam is the control's id and the high word the notification code, so one
    // number tells who spoke and what about. The checks read the list without pumping messages, so
    // a notification must have arrived by the time the call that caused it returns.
    if (message == WM_COMMAND) g_commands.push_back(wParam);
    return DefWindowProcA(window, message, wParam, lParam);
}

void ControlInterfaces() {
    // The window classes must be registered before a child can be created from them.
    InitCustomControls(GetModuleHandleA(nullptr));
    WNDCLASSA c{};
    c.lpfnWndProc = RecordingParent;
    c.hInstance = GetModuleHandleA(nullptr);
    c.lpszClassName = "TarnwickTestControlsParent";
    RegisterClassA(&c);
    HWND parent = CreateWindowExA(0, c.lpszClassName, "controls", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr,
                                  nullptr, c.hInstance, nullptr);
    // For a child window the menu argument carries the control's id, which comes back in its
    // notifications.
    auto child = [&](const char* cls, int id, int x) {
        return CreateWindowExA(0, cls, "", WS_CHILD | WS_VISIBLE, x, 10, 40, 20, parent,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), c.hInstance, nullptr);
    };
    HWND edit = child(CUSTEDIT_CLASS, 11, 10), spinner = child(SPINNER_CLASS, 12, 60), swatch = child(COLORSWATCH_CLASS, 13, 110);
    Check(edit && spinner && swatch, "InitCustomControls registers CustEdit, SpinnerControl and ColorSwatch");
    Check(GetISpinner(edit) == nullptr && GetIColorSwatch(spinner, 0, "x") == nullptr,
          "GetISpinner and GetIColorSwatch answer null for a window of another class");
    ISpinnerControl* s = GetISpinner(spinner);
    IColorSwatch* w = GetIColorSwatch(swatch, RGB(1, 2, 3), "key");
    // The steps below call through both pointers, so the test ends here if either is missing.
    if (!s || !w) {
        Check(false, "the custom controls hand out their interfaces");
        return;
    }
    const WPARAM spinChange = MAKEWPARAM(12, CC_SPINNER_CHANGE);
    struct Step {
        const char* what;
        std::function<void()> act;
        // What GetIVal must answer after the step.
        int value;
        const char* text;
        // The exact list of notifications expected, in order; an empty one means the step must be
        // silent.
        std::vector<WPARAM> commands;
    };
    // The steps run in order on one spinner, and each starts from the state the last one left: the
    // clamping step needs the 300 set before it, and the disabled step expects the 42 typed before
    // it.
    const Step steps[] = {
        {"a value set beyond limits that do not clamp stays, quietly", [&] {
             // Linking comes first, so that the edit follows the values set afterwards and its
             // text can be checked along with them.
             s->LinkToEdit(edit, EDITTYPE_INT);
             s->SetLimits(0, 255, FALSE);
             s->SetValue(300, FALSE);
         }, 300, "300", {}},
        {"limits that clamp bring the value in", [&] { s->SetLimits(0, 255, TRUE); }, 255, "255", {}},
        {"a click up at the top limit stays there and tells the parent", [&] { ClickSpinner(spinner, true); },
         255, "255", {spinChange}},
        {"a set value with notification tells the parent", [&] { s->SetValue(9, TRUE); }, 9, "9", {spinChange}},
        {"a right click goes back to the reset value", [&] {
             s->SetResetValue(7);
             RightClick(spinner);
         }, 7, "7", {spinChange}},
        {"text typed into the linked edit is the spinner's", [&] { TypeAndEnter(edit, " 42 "); }, 42, "42", {spinChange}},
        {"a disabled spinner greys its edit and ignores clicks", [&] {
             s->Disable();
             ClickSpinner(spinner, true);
         }, 42, "42", {}},
        {"a float spinner shows three decimals", [&] {
             // Undoes the Disable of the step before. The value 1.5 is then expected as 2 from
             // GetIVal, while the edit keeps the fraction.
             s->Enable(TRUE);
             s->LinkToEdit(edit, EDITTYPE_FLOAT);
             s->SetValue(1.5f, FALSE);
         }, 2, "1.500", {}},
    };
    for (const Step& step : steps) {
        // Notifications are counted per step, so those of earlier steps are dropped.
        g_commands.clear();
        step.act();
        const bool ok = s->GetIVal() == step.value && TextOf(edit) == step.text && g_commands == step.commands;
        Check(ok, std::string("spinner: ") + step.what + " (value " + std::to_string(s->GetIVal()) + ", edit \"" +
                      TextOf(edit) + "\", " + std::to_string(g_commands.size()) + " notifications)");
        // This extra check is chosen by the word "disabled" in the step's text; rewording that
        // text would drop the check without a sign.
        if (std::string(step.what).find("disabled") != std::string::npos)
            Check(!s->IsEnabled() && !IsWindowEnabled(edit), "spinner: Disable greys the spinner and its edit");
    }
    g_commands.clear();
    // The old colour is the one passed to GetIColorSwatch above. The second argument asks for the
    // notification, which must be the only one in the list.
    const COLORREF old = w->SetColor(RGB(200, 100, 50), TRUE);
    Check(old == RGB(1, 2, 3) && w->GetColor() == RGB(200, 100, 50) &&
              g_commands == std::vector<WPARAM>{MAKEWPARAM(13, CC_COLOR_CHANGE)},
          "swatch: SetColor answers the old colour, keeps the new one and tells the parent when asked");
    // The interfaces are given back while their windows still exist; destroying the parent takes
    // the children with it.
    ReleaseISpinner(s);
    ReleaseIColorSwatch(w);
    DestroyWindow(parent);
}

// The loader's refusals name the file and say what is wrong with it.
void LoaderRefusals(const std::string& binFolder, const std::string& notAModule) {
    struct Case {
        const char* what;
        std::string path;
        // A part of the expected message; the full path must appear in the message as well.
        const char* says;
    };
    // The second case relies on tarnhost.dll lying in the same folder as the module. It loads as a
    // DLL, so the refusal has to come from the missing export.
    const Case cases[] = {
        {"a missing file", binFolder + "\\no-such-module.dlv", "cannot load plug-in "},
        {"a DLL that is not a plug-in", binFolder + "\\tarnhost.dll", "it does not export LibDescription"},
        {"a file that is not a DLL", notAModule, "cannot load plug-in "},
    };
    for (const Case& c : cases) {
        std::string error;
        auto plugin = tarnhost::Plugin::Load(c.path, &error);
        Check(plugin == nullptr && error.find(c.says) != std::string::npos && error.find(c.path) != std::string::npos,
              std::string("loading ") + c.what + " is refused, naming it: " + error);
    }
}

// Two loads of one module share the system's handle (the system counts them, and runs the entry
// once); each load stays usable until it is itself unloaded.
void TwoLoadsOfOneModule(const std::string& modulePath) {
    std::string error;
    auto first = tarnhost::Plugin::Load(modulePath, &error);
    auto second = tarnhost::Plugin::Load(modulePath, &error);
    Check(first && second && first->Handle() == second->Handle(),
          "a second load of the module succeeds with the same handle " + error);
    // The rest calls through both loads.
    if (!first || !second) return;
    // Read while the first load is alive, because the comparisons below run after it is gone.
    const std::string path = first->Path();
    first.reset();
    Check(second->Path() == path && tarnhost::ModuleFilePath(second->Handle()) == path &&
              second->Exports().numberClasses() == 2 && second->Classes().size() == 2,
          "once the first load is unloaded the second still has its file, exports and classes");
}

// `path` is UTF-8, as the runtime takes it.
bool Exists(const std::string& path) {
    // UTF-16 needs no more units than UTF-8 needs bytes (the euro sign takes three bytes but one
    // unit), so the byte count plus one for the terminator is enough.
    std::wstring wide(path.size() + 1, L'\0');
    // The length -1 means the text ends at its zero, which is converted too, so the wide name is
    // terminated inside the buffer.
    const int n = MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, wide.data(), static_cast<int>(wide.size()));
    return n > 0 && GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Anything in `folder` whose name holds ".tmp-" (a save's temporary left behind).
int Temporaries(const std::string& folder) {
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA((folder + "\\*").c_str(), &found);
    // A folder that cannot be searched counts as holding none.
    if (find == INVALID_HANDLE_VALUE) return 0;
    int n = 0;
    // FindFirstFile has already delivered an entry, so it is looked at before the next one is
    // asked for.
    do n += std::strstr(found.cFileName, ".tmp-") != nullptr;
    while (FindNextFileA(find, &found));
    FindClose(find);
    return n;
}

// Scene files through the Win32 file API: saved, replaced, loaded back, and refused with the
// file named.
void SceneFiles(const tarnhost::Plugin& plugin) {
    std::string error;
    auto scene = tarnhost::SceneWithEffect(*plugin.Classes().at(1), &error);
    if (!scene) {
        Check(false, "a scene holds a new effect " + error);
        return;
    }
    // Reference 0 of the effect is its parameter block; the cast gives null if it is something
    // else.
    auto* block = dynamic_cast<IParamBlock*>(scene->At(0)->GetReference(0));
    // Answers -1 when there is no block to read, which matches neither of the values saved below.
    auto value = [](tarnhost::Scene& s, int index) {
        int v = -1;
        Interval valid;
        if (auto* b = dynamic_cast<IParamBlock*>(s.At(0)->GetReference(0))) b->GetValue(index, 0, v, valid);
        return v;
    };
    const std::string folder = g_artifacts + "\\scenes";
    // The result is not looked at: the folder may be there from an earlier run.
    CreateDirectoryA(folder.c_str(), nullptr);
    // A name outside the ANSI code page: the path goes to the system as UTF-16.
    const std::string path = folder + "\\sc\xC3\xA8ne-\xE2\x82\xAC.tscene";
    for (int red : {7, 9}) {  // the second save replaces the first file
        // Parameter 1 is the red threshold.
        if (block) block->SetValue(1, 0, red);
        error.clear();
        const bool saved = tarnhost::SaveSceneFile(*scene, path, &error);
        Check(saved && Temporaries(folder) == 0, "scene saved with red " + std::to_string(red) +
                                                     ", no temporary left " + error);
        // The file is read into a scene of its own, so the value checked has been through the file
        // and does not come from the scene that was saved.
        auto loaded = tarnhost::LoadSceneFile(path, {&plugin}, &error);
        Check(loaded && loaded->Size() == 1 && value(*loaded, 1) == red,
              "the saved scene loads back with red " + std::to_string(red) + " " + error);
    }
    struct Refusal {
        const char* what;
        std::string path;
        // Chooses the direction: true tries to save, false to load.
        bool save;
        const char* says;
    };
    const Refusal refusals[] = {
        {"loading a missing file", folder + "\\missing.tscene", false, "cannot open the scene file"},
        {"loading a folder", folder, false, "is a folder, not a scene file"},
        {"saving into a missing folder", folder + "\\no-such-folder\\a.tscene", true,
         "cannot write the scene file (check the folder exists and is writable)"},
        {"saving over a folder", folder, true, "cannot write the scene file: "},
    };
    for (const Refusal& r : refusals) {
        error.clear();
        const bool ok = r.save ? tarnhost::SaveSceneFile(*scene, r.path, &error)
                               : tarnhost::LoadSceneFile(r.path, {&plugin}, &error) != nullptr;
        // rfind with position 0 tests whether the message begins with the path, so naming the file
        // somewhere later is not enough.
        Check(!ok && error.rfind(r.path + ": ", 0) == 0 && error.find(r.says) != std::string::npos,
              std::string(r.what) + " is refused, naming the file: " + error);
    }
    // Checked once more after the refusals, since a save that fails halfway could leave its
    // temporary or damage the file already there.
    Check(Temporaries(folder) == 0 && Exists(path), "failed saves leave no temporary and the saved scene in place");
}

void EffectPages(const tarnhost::Plugin& plugin) {
    std::string error;
    auto scene = tarnhost::SceneWithEffect(*plugin.Classes().at(1), &error);
    Check(scene != nullptr, "a scene holds a new effect " + error);
    if (!scene) return;
    Effect* effect = scene->At(0);
    auto* block = dynamic_cast<IParamBlock*>(effect->GetReference(0));
    // Reads the block itself and not the controls, so the checks below see whether a click got
    // through to the stored parameter.
    auto param = [&](int index) {
        int v = -1;
        Interval valid;
        if (block) block->GetValue(index, 0, v, valid);
        return v;
    };

    // Declared after the scene and so destroyed before it.
    tarnhost::RenderEffectsPanel panel;
    ShowWindow(panel.Window(), SW_SHOW);
    SFXParamDlg* dialog = effect->CreateEffectDialog(&panel);
    Check(dialog != nullptr, "the effect makes its parameter dialog object");
    if (!dialog) return;
    // Gives the new pages time to be laid out and painted before they are looked at.
    Pump(300);
    const auto pages = panel.Pages();
    Check(pages.size() == 2 && pages[0].title == "Tarnwick Effect" && pages[1].title == "About",
          "the panel holds the parameter page and the About page, in that order");
    if (pages.size() == 2) {
        // Where each page sits in the panel's client area.
        auto placed = [&](HWND w) {
            RECT r{};
            GetWindowRect(w, &r);
            // GetWindowRect answers in screen coordinates. A RECT is two corner points in a row,
            // so both are converted in one call.
            MapWindowPoints(HWND_DESKTOP, panel.Window(), reinterpret_cast<POINT*>(&r), 2);
            return r;
        };
        const RECT first = placed(pages[0].window), second = placed(pages[1].window);
        Check(first.left == 0 && first.top == 0 && second.left == 0 && second.top == first.bottom + 4,
              "the pages are stacked from the panel's top, 4 apart (second at " + std::to_string(second.top) +
                  ", first ends at " + std::to_string(first.bottom) + ")");
    }
    HWND page = panel.FindPage("Tarnwick Effect");
    HWND ignore = GetDlgItem(page, 1005), alpha = GetDlgItem(page, 1049), red = GetDlgItem(page, 1046);
    Check(IsDlgButtonChecked(page, 1005) == BST_UNCHECKED && !IsWindowEnabled(alpha),
          "parameter page opens with Ignore background off and the Alpha spinner greyed");
    Check(SpinnerValue(red) == 2 && TextOf(GetDlgItem(page, 1026)) == "2", "parameter page shows threshold 2");
    Check(Screenshot(panel.Window(), "effect-pages"), "rollup pages: screenshot shows them drawn");

    SendMessageA(ignore, BM_CLICK, 0, 0);
    Check(IsDlgButtonChecked(page, 1005) == BST_CHECKED && IsWindowEnabled(alpha) && param(4) == 1,
          "ticking Ignore background ungreys Alpha and writes the block");
    Screenshot(panel.Window(), "effect-pages-ignore-background");
    // A second click returns the box to its first state, so the way back is tested as well.
    SendMessageA(ignore, BM_CLICK, 0, 0);
    Check(!IsWindowEnabled(alpha) && param(4) == 0, "unticking it greys Alpha again and writes the block");

    // From the opening value 2, two clicks up give 4.
    ClickSpinner(red, true, 2);
    Check(param(1) == 4, "two clicks up on the red spinner store 4 in the block (got " + std::to_string(param(1)) + ")");
    RightClick(red);
    Check(SpinnerValue(red) == 2 && param(1) == 2, "resetting the red spinner restores 2");

    // Called while the panel still exists, because the dialog's pages are windows inside it.
    dialog->DestroyDialog();
    Pump(100);
    Check(panel.Pages().empty() && !IsWindow(page), "DestroyDialog removes both pages");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s MODULE REFERENCE ARTIFACTS\n", argv[0]);
        return 2;
    }
    // Every line reaches the file as it is printed, so a run that dies shows how far it came.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    const std::string modulePath = argv[1];
    g_artifacts = argv[3];
    CreateDirectoryA(g_artifacts.c_str(), nullptr);

    // The module dispatches its keying rows on the same test, so with AVX2 present the pixels
    // compared below are the AVX2 rows'.
    __builtin_cpu_init();
    const bool avx2 = __builtin_cpu_supports("avx2") != 0;
    std::printf("info processor has AVX2: %s (the module's keying rows take the %s loop)\n", avx2 ? "yes" : "no",
                avx2 ? "AVX2" : "SSE2");
    // On a processor without AVX2 the run goes on with the other loop and still passes. Setting
    // the variable to 1 turns that into a failure, for machines that are meant to test the AVX2
    // rows.
    if (const char* expect = std::getenv("TARNWICK_EXPECT_AVX2"); expect != nullptr && *expect == '1')
        Check(avx2, "the processor's AVX2 is usable here, so the AVX2 rows are the ones tested");

    // Loaded by the system directly, so the export table and the ordinals are checked without the
    // runtime's help.
    HMODULE raw = LoadLibraryA(modulePath.c_str());
    Check(raw != nullptr, "the system's loader loads " + modulePath);
    // Everything after this needs the module, so the run ends here.
    if (raw == nullptr) return 1;
    CheckExportTable(raw);
    CheckEntriesByOrdinal(raw);

    std::string error;
    auto plugin = tarnhost::Plugin::Load(modulePath, &error);
    Check(plugin != nullptr, "tarnhost loads the module " + error);
    // If the runtime refuses the module, the checks that need a plug-in are left out, while those
    // of the loader below still run.
    if (plugin) {
        HWND host = MakeHostWindow();
        CompareWithLinux(*plugin, host, argv[2]);
        ControlInterfaces();
        FilterDialogs(*plugin, host);
        EffectPages(*plugin);
        SceneFiles(*plugin);
        DestroyWindow(host);
    }
    // Unloaded first, so the two loads in the next check are the only Plugin objects for this
    // module.
    plugin.reset();
    TwoLoadsOfOneModule(modulePath);
    // The module's folder serves as the place to look for tarnhost.dll, and the current folder is
    // used if the path names none. The reference file doubles as the file that is not a DLL.
    const std::size_t slash = modulePath.find_last_of("\\/");
    LoaderRefusals(slash == std::string::npos ? "." : modulePath.substr(0, slash), argv[2]);
    // Balances the LoadLibrary at the start, after all other users of the module are gone.
    FreeLibrary(raw);
    std::printf("%s: %d failed\n", g_failures == 0 ? "PASSED" : "FAILED", g_failures);
    return g_failures == 0 ? 0 : 1;
}
