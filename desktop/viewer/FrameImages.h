// The viewer's pictures of a 16-bit frame: the part in view over a checkerboard, its matte, and
// the colour a click picks; all straight from the host bitmap's pixels, in bands of rows on
// several threads.
#pragma once

#include <QImage>
#include <QRgb>
#include <array>
#include <functional>
#include <optional>

#include "Bitmap.h"
#include "viewer/DisplayArea.h"

namespace tarnwick_desktop {

// Runs `rows(first, last)` over [0, height) in bands on up to `threads` threads (0: as many
// as the machine has, at most 8).
void ForRowBands(int height, const std::function<void(int first, int last)>& rows, int threads = 0);

// Side of the checkerboard's squares, image pixels.
inline constexpr int kCheckerSquare = 16;

// The pictures of the part of a frame a view shows, one pixel per device pixel of `s.target`:
// the colour laid over a grey checkerboard (squares of kCheckerSquare frame pixels) by its
// straight alpha into `over`, and the alpha as grey (white opaque, black transparent) into
// `matte` when it is given. `frame` is the whole frame, or with `sampled` the frame pixels
// SampleFrame gathered for `s`. Reuses an image of the right size that is not shared.
void ComposeArea(const Bitmap& frame, const DisplaySampling& s, bool sampled, QImage* over, QImage* matte);
// What the keyed result is laid over: the checkerboard, a plain colour, or a background plate
// (the frame pixel at the same place; outside the plate the checkerboard), as composite lays a
// foreground over a background.
struct Backdrop {
    enum class Kind { Checker, Colour, Plate };
    Kind kind = Kind::Checker;
    QRgb colour = 0xFF000000;
    bool operator==(const Backdrop&) const = default;
};

// The single pictures a view can show besides the three above, one pixel per device pixel of
// `s.target`, from the keyed frame (or the sampled pixels): one of its channels as grey, or the
// colour with `tint` laid over what the matte keys, by half and by how far it is keyed.
enum class Channel { Red, Green, Blue };
void ComposeChannel(const Bitmap& keyed, const DisplaySampling& s, bool sampled, Channel channel, QImage* into);
void ComposeTint(const Bitmap& keyed, const DisplaySampling& s, bool sampled, QRgb tint, QImage* into);
// The keyed result over a colour or a plate (`plate` null for a colour) into `into`.
void ComposeOver(const Bitmap& keyed, const DisplaySampling& s, bool sampled, const Backdrop& backdrop,
                 const Bitmap* plate, QImage* into);

// Gathers the frame pixels `s` shows into `into`, which has the size of `s.target`.
void SampleFrame(const Bitmap& frame, const DisplaySampling& s, Bitmap& into);

// The key colour a click at (x, y) picks: the mean of each 16-bit channel over the size x size
// square centred there (clipped to the frame), rounded, then its high byte, as the dialogs'
// 0..255 scale shows a 16-bit colour. A point outside the frame picks nothing.
std::optional<std::array<int, 3>> PickColor(const Bitmap& frame, int x, int y, int size);

// Copies every pixel of `from` into `to` (same size) in bands on several threads.
void CopyPixels(const Bitmap& from, Bitmap& to);

}  // namespace tarnwick_desktop
