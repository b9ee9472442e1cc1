// RunPass: keys the source bitmap in place, row by row, or lays the foreground over it,
// telling the host window before each row and stopping when it asks. Every failure ends the
// pass quietly; rows already written stay written.
#include <cstdlib>

#include "filter/KeyAlphaFilter.h"
#include "filter/KeyRows.h"
#include "kernels/RowBuffer.h"

namespace {

KeyMatch KeyOf(const FilterConfig& c) {
    return {c.keyR, c.keyG, c.keyB, c.thrR, c.thrG, c.thrB};
}

// The row loop; answers nothing, since every way out of it leads to the same TRUE.
void KeyRows(HWND host, Bitmap* source, Bitmap* foreground, int width, int height,
             BMM_Color_64* row, BMM_Color_64* foregroundRow, const KeyMatch& key) {
    BOOL abort = FALSE;
    for (int y = 0; y < height; ++y) {
        SendMessageA(host, FLT_PROGRESS, static_cast<WPARAM>(y), static_cast<LPARAM>(height - 1));
        SendMessageA(host, FLT_CHECKABORT, 0, reinterpret_cast<LPARAM>(&abort));
        if (abort != FALSE) return;
        if (source->GetPixels(0, y, width, row) != 1) return;
        if (foreground == nullptr) {
            KeyRowAlpha(row, width, key);
        } else {
            if (foreground->GetPixels(0, y, width, foregroundRow) != 1) return;
            CompositeKeyedRow(row, foregroundRow, width, key);
        }
        if (source->PutPixels(0, y, width, row) != 1) return;
    }
}

}  // namespace

BOOL KeyAlphaFilter::RunPass(HWND host) {
    Bitmap* const source = srcmap;
    if (source == nullptr) return TRUE;
    // Size and use are settled once, here, whatever the host window does during the pass.
    const int width = source->Width();
    const int height = source->Height();
    Bitmap* const foreground = frgmap;

    BMM_Color_64* row = NewRowBuffer(width);
    if (row == nullptr) return TRUE;
    BMM_Color_64* foregroundRow = nullptr;
    if (foreground != nullptr) {
        foregroundRow = NewRowBuffer(width);
        if (foregroundRow == nullptr) {
            std::free(row);
            return TRUE;
        }
    }

    BMM_Color_64 probe;
    Bitmap* const probed = foreground != nullptr ? foreground : source;
    if (probed->GetPixel(0, 0, &probe) == 1)
        KeyRows(host, source, foreground, width, height, row, foregroundRow, KeyOf(config));

    std::free(row);
    std::free(foregroundRow);
    return TRUE;
}
