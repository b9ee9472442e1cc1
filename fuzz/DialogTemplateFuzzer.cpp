// The dialog template reader: any bytes as a module's .res file and as a single dialog
// template, and every template that parses is built into a dialog with its controls (custom
// controls included, registered by the loaded plug-in) and destroyed again.
//
// Checked: the readers never read outside their input and never throw; a .res file that parses
// can be added as a resource module, and each of its dialogs that parses builds or is refused
// with a message; every window a dialog made is gone once it is destroyed.
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzPlugin.h"
#include "tarnhost/Dialogs.h"
#include "tarnhost/Resources.h"
#include "tarnhost/Windows.h"

namespace {

using tarnwick_fuzz::Fail;

INT_PTR CALLBACK PlainDialog(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

void BuildAndDestroy(const tarnhost::DialogTemplate& t, HINSTANCE module) {
    const std::size_t windowsBefore = tarnhost::LiveWindowCount();
    std::string error;
    HWND dialog = tarnhost::CreateDialogFromTemplate(t, module, nullptr, &PlainDialog, 0, &error);
    if (dialog == nullptr) {
        if (error.empty()) Fail("a dialog was refused without a message");
    } else {
        tarnhost::DestroyWindow(dialog);
    }
    if (tarnhost::LiveWindowCount() != windowsBefore) Fail("a dialog left windows behind");
}

void AsResourceFile(const std::vector<std::uint8_t>& bytes) {
    std::string error;
    auto entries = tarnhost::ParseResourceFile(bytes, &error);
    if (!entries) {
        if (error.empty()) Fail("a .res file was refused without a message");
        return;
    }
    HINSTANCE module = tarnhost::AddResourceModule(bytes, &error);
    if (module == nullptr) Fail("a .res file that parses was refused as a resource module");
    for (const auto& e : *entries) {
        if (!e.type.isOrdinal || e.type.ordinal != tarnhost::RT_DIALOG_TYPE) continue;
        auto t = tarnhost::ParseDialogTemplate(e.data, &error);
        if (t) BuildAndDestroy(*t, module);
        if (e.name.isOrdinal) {
            // The same dialog found by name through the module, as the plug-in asks for it.
            HWND dialog = tarnhost::CreateDialogFromModule(
                module, MAKEINTRESOURCEA(e.name.ordinal), nullptr, &PlainDialog, 0, &error);
            if (dialog != nullptr) tarnhost::DestroyWindow(dialog);
        }
    }
    if (!tarnhost::RemoveResourceModule(module)) Fail("a resource module could not be removed");
}

void AsDialogTemplate(const std::vector<std::uint8_t>& bytes) {
    std::string error;
    auto t = tarnhost::ParseDialogTemplate(bytes, &error);
    if (!t) {
        if (error.empty()) Fail("a template was refused without a message");
        return;
    }
    BuildAndDestroy(*t, tarnwick_fuzz::LoadedPlugin().Handle());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    tarnwick_fuzz::LoadedPlugin();  // registers the custom control classes
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Copies of exactly the input, so a read past the end is caught.
    const std::vector<std::uint8_t> bytes(data, data + size);
    AsResourceFile(bytes);
    AsDialogTemplate(bytes);
    return 0;
}
