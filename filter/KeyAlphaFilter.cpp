// Who the filter is, what it can do, and its configuration block.
#include "filter/KeyAlphaFilter.h"

#include <cstring>

const char* KeyAlphaFilter::FilterTitle() { return "Tarnwick Compositor"; }
const char* KeyAlphaFilter::FilterAuthor() { return "Tarnwick Imaging"; }
const char* KeyAlphaFilter::FilterCopyright() { return "Copyright (C) 2026 Tarnwick Imaging"; }
DWORD KeyAlphaFilter::FilterVersion() { return 100; }

DWORD KeyAlphaFilter::FilterCapabilities() {
    constexpr DWORD caps = IMGFLT_CONTROL | IMGFLT_FILTER | IMGFLT_COMPOSITOR;
    static_assert(caps == 14);
    return caps;
}

DWORD KeyAlphaFilter::ConfigSize() { return sizeof(FilterConfig); }

// Fields other than the version are taken as they come: a stored block may carry any key and
// any thresholds, negative ones included.
BOOL KeyAlphaFilter::ReadConfig(const void* block) {
    if (block == nullptr) return FALSE;
    std::int32_t version;
    std::memcpy(&version, block, sizeof version);
    if (version != kFilterConfigVersion) return FALSE;
    std::memcpy(&config, block, sizeof config);
    return TRUE;
}

BOOL KeyAlphaFilter::WriteConfig(void* block) {
    if (block == nullptr) return FALSE;
    std::memcpy(block, &config, sizeof config);
    return TRUE;
}
