// The host's string class. Storage comes from malloc so that running out of memory leaves an
// empty string instead of throwing through a plug-in that called us.
#include "CStr.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

char* CopyOf(const char* text) {
    if (text == nullptr || *text == '\0') return nullptr;
    const std::size_t n = std::strlen(text) + 1;
    char* copy = static_cast<char*>(std::malloc(n));
    if (copy != nullptr) std::memcpy(copy, text, n);
    return copy;
}

}  // namespace

CStr::CStr() : text_(nullptr) {}

CStr::CStr(const char* text) : text_(CopyOf(text)) {}

CStr::CStr(const CStr& other) : text_(CopyOf(other.text_)) {}

CStr::CStr(CStr&& other) noexcept : text_(std::exchange(other.text_, nullptr)) {}

CStr::~CStr() { std::free(text_); }

CStr& CStr::operator=(const char* text) {
    // Copy first: `text` may point into our own buffer.
    char* copy = CopyOf(text);
    std::free(text_);
    text_ = copy;
    return *this;
}

CStr& CStr::operator=(const CStr& other) {
    if (this != &other) *this = other.text_;
    return *this;
}

CStr& CStr::operator=(CStr&& other) noexcept {
    if (this != &other) {
        std::free(text_);
        text_ = std::exchange(other.text_, nullptr);
    }
    return *this;
}

const char* CStr::data() const { return text_ != nullptr ? text_ : ""; }

int CStr::Length() const {
    const std::size_t n = std::strlen(data());
    return n > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(n);
}

bool CStr::operator==(const char* text) const {
    return std::strcmp(data(), text != nullptr ? text : "") == 0;
}
