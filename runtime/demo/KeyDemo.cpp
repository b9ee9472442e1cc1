// tarnwick-demo: loads the plug-in module as the host does, keys a generated frame with the
// image filter, composites a generated foreground over another, and shows the results.
//
//   tarnwick-demo [path/to/Tarnwick.dlv]
//
// Without a path it loads the Tarnwick.dlv next to its own executable.
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "ImageFilter.h"
#include "tarnhost/Bitmaps.h"
#include "tarnhost/Loader.h"
#include "tarnhost/TarnwickClasses.h"
#include "tarnhost/Windows.h"

namespace {

constexpr int kWidth = 48;
constexpr int kHeight = 12;

// A frame with a pure red (the filter's default key) disc on a grey-blue gradient.
std::unique_ptr<Bitmap> GeneratedFrame() {
    auto bitmap = tarnhost::CreateBitmap(kWidth, kHeight);
    if (bitmap == nullptr) return nullptr;
    BMM_Color_64* p = tarnhost::Pixels(*bitmap);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const int dx = (x - kWidth / 2) / 2, dy = y - kHeight / 2;
            const bool disc = dx * dx + dy * dy <= 16;
            const auto shade = static_cast<WORD>(0x2000 + x * 0x300);
            p[y * kWidth + x] = disc ? BMM_Color_64{0xFF00, 0, 0, 0xFFFF}
                                     : BMM_Color_64{shade, shade, 0xC000, 0xFFFF};
        }
    }
    return bitmap;
}

// The filter's host window: counts the rows the filter announces.
int g_rowsAnnounced = 0;

LRESULT CALLBACK HostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == FLT_PROGRESS) {
        ++g_rowsAnnounced;
        return 0;
    }
    if (message == FLT_CHECKABORT) return 0;  // never asks for a stop
    return tarnhost::DefWindowProc(window, message, wParam, lParam);
}

// '.' for transparent pixels, '#' for opaque ones.
void ShowAlpha(const Bitmap& bitmap) {
    const BMM_Color_64* p = tarnhost::Pixels(bitmap);
    int transparent = 0;
    for (int y = 0; y < kHeight; ++y) {
        std::printf("  ");
        for (int x = 0; x < kWidth; ++x) {
            const bool clear = p[y * kWidth + x].a == 0;
            transparent += clear;
            std::putchar(clear ? '.' : '#');
        }
        std::putchar('\n');
    }
    std::printf("  %d of %d pixels keyed out\n", transparent, kWidth * kHeight);
}

// 'F' where the foreground was laid over the source, 's' where the source shows through.
void ShowComposite(const Bitmap& result, const Bitmap& foreground) {
    const BMM_Color_64* r = tarnhost::Pixels(result);
    const BMM_Color_64* f = tarnhost::Pixels(foreground);
    for (int y = 0; y < kHeight; ++y) {
        std::printf("  ");
        for (int x = 0; x < kWidth; ++x) {
            const auto& a = r[y * kWidth + x];
            const auto& b = f[y * kWidth + x];
            std::putchar(a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a ? 'F' : 's');
        }
        std::putchar('\n');
    }
}

int Fail(const std::string& message) {
    std::fprintf(stderr, "tarnwick-demo: %s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string path = argc > 1 ? argv[1] : tarnhost::ModuleBesideExecutable();
    std::string error;
    auto plugin = tarnhost::Plugin::Load(path, &error);
    if (plugin == nullptr) return Fail(error + " (give the module's path as the first argument)");
    std::printf("Loaded %s\n  %s\n", plugin->Path().c_str(), plugin->Description().c_str());

    ClassDesc* desc = plugin->FindClass(IMAGE_FILTER_CLASS_ID, tarnhost::kTarnwickFilterClassId);
    if (desc == nullptr) return Fail(path + " offers no key-colour image filter");
    std::unique_ptr<ImageFilter> filter(static_cast<ImageFilter*>(desc->Create(FALSE)));
    if (filter == nullptr) return Fail("the filter could not be created (out of memory?)");
    std::printf("  filter \"%s\", version %u\n", filter->FilterTitle(),
                static_cast<unsigned>(filter->FilterVersion()));

    HWND host = tarnhost::CreateHostWindow(&HostProc, "tarnwick-demo");
    auto frame = GeneratedFrame();
    auto source = GeneratedFrame();
    auto foreground = GeneratedFrame();
    if (host == nullptr || frame == nullptr || source == nullptr || foreground == nullptr)
        return Fail("cannot make the demo's window or bitmaps (out of memory?)");

    std::printf("\nKeying a %dx%d frame on pure red (default settings):\n", kWidth, kHeight);
    filter->SetSource(frame.get());
    g_rowsAnnounced = 0;
    filter->RunPass(host);
    std::printf("  (%d rows announced to the host window)\n", g_rowsAnnounced);
    ShowAlpha(*frame);

    // The source under the composite: a plain dark frame.
    BMM_Color_64* s = tarnhost::Pixels(*source);
    for (int i = 0; i < kWidth * kHeight; ++i) s[i] = {0x1000, 0x1000, 0x1000, 0xFFFF};
    std::printf("\nCompositing the frame as foreground over a dark source:\n");
    filter->SetSource(source.get());
    filter->SetForeground(foreground.get());
    filter->RunPass(host);
    ShowComposite(*source, *foreground);

    filter.reset();
    tarnhost::DestroyWindow(host);
    return 0;
}
