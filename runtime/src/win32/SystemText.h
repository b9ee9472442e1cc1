// Texts between the runtime (UTF-8) and the system (UTF-16), and the system's own words for an
// error code.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace tarnhost::win32 {

std::wstring Widen(std::string_view text);
std::string Narrow(std::wstring_view text);
// FormatMessage's text for `code`, without the trailing line break, and the code itself.
std::string SystemMessage(DWORD code);

}  // namespace tarnhost::win32
