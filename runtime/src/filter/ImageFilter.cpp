// The image-filter base: keeps what the host hands over and answers the host slots a filter
// does not override.
#include "ImageFilter.h"

#include <cmath>
#include <cstdint>

namespace {

int ClampToInt(double v) {
    if (!(v >= INT32_MIN)) return v != v ? 0 : INT32_MIN;  // NaN gives 0
    if (v > INT32_MAX) return INT32_MAX;
    return static_cast<int>(v);
}

}  // namespace

ImageFilter::ImageFilter()
    : srcmap(nullptr), frgmap(nullptr), mskmap(nullptr), ifi(nullptr), vpSetup(nullptr),
      node(nullptr) {}

// The bitmaps, the run description and the node belong to the host: nothing to free.
ImageFilter::~ImageFilter() = default;

void ImageFilter::SetSource(Bitmap* source) { srcmap = source; }
void ImageFilter::SetForeground(Bitmap* foreground) { frgmap = foreground; }
void ImageFilter::SetMask(Bitmap* mask) { mskmap = mask; }
void ImageFilter::SetFilterInfo(FilterInfo* info) { ifi = info; }

// The largest value of a blend factor in Lerp(a, b, l).
int ImageFilter::Max() { return 65535; }

// a + (b - a) * t, saturated to int.
int ImageFilter::Lerp(int a, int b, float t) {
    if (a == b) return a;  // also for an infinite t, where 0 * t would be NaN
    return ClampToInt(a + (static_cast<double>(b) - a) * static_cast<double>(t));
}

// a + (b - a) * l / Max(), computed without overflow.
int ImageFilter::Lerp(int a, int b, int l) {
    const std::int64_t d = static_cast<std::int64_t>(b) - a;
    return ClampToInt(static_cast<double>(a + d * l / Max()));
}

BOOL ImageFilter::CreatePreview(HWND) { return FALSE; }
DWORD ImageFilter::ChannelsRequired() { return 0; }
HWND ImageFilter::DlgHandle() { return vpSetup; }
void ImageFilter::MakeDlgInteractive(HWND dialog) { vpSetup = dialog; }
BOOL ImageFilter::IsInteractive() { return vpSetup != nullptr; }
void ImageFilter::CreateNode(FilterNode* n) { node = n; }
FilterNode* ImageFilter::Node() { return node; }
void ImageFilter::FilterUpdate() {}
