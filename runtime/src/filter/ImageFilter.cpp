// The image-filter base: keeps what the host hands over and answers the host slots a filter
// does not override.
#include "ImageFilter.h"

#include <cmath>
#include <cstdint>

#include "util/Saturate.h"

using tarnhost::TruncToInt;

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
    return TruncToInt(a + (static_cast<double>(b) - a) * static_cast<double>(t));
}

// a + (b - a) * l / Max(), computed without overflow. A filter may answer a Max() that is not
// positive: there is no blend range then, and the answer is a.
int ImageFilter::Lerp(int a, int b, int l) {
    const int max = Max();
    if (max <= 0) return a;
    const std::int64_t d = static_cast<std::int64_t>(b) - a;
    return TruncToInt(static_cast<double>(a + d * l / max));
}

BOOL ImageFilter::CreatePreview(HWND) { return FALSE; }
DWORD ImageFilter::ChannelsRequired() { return 0; }
HWND ImageFilter::DlgHandle() { return vpSetup; }
void ImageFilter::MakeDlgInteractive(HWND dialog) { vpSetup = dialog; }
BOOL ImageFilter::IsInteractive() { return vpSetup != nullptr; }
void ImageFilter::CreateNode(FilterNode* n) { node = n; }
FilterNode* ImageFilter::Node() { return node; }
void ImageFilter::FilterUpdate() {}
