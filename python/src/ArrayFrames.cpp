#include "ArrayFrames.h"

#include "pipeline/FrameRun.h"
#include "tarnhost/Bitmaps.h"

namespace tarnwick_python {

using tarnwick_engine::FrameOutcome;
using tarnwick_engine::PipelineFrame;
using tarnwick_engine::Worker;

std::string ArrayInput::Load(PipelineFrame& frame, std::size_t k, bool keyed, Worker&) {
    const ArrayView& over = keyed ? out_ : in_;
    const bool inPlace = over.IsPixels();
    tarnwick_engine::LoadedImage image;
    image.bitmap = inPlace ? tarnhost::CreateBitmapOver(static_cast<BMM_Color_64*>(over.data), over.width, over.height)
                           : tarnhost::CreateBitmap(in_.width, in_.height);
    if (!image.bitmap)
        return "not enough memory for a " + std::to_string(in_.width) + " x " + std::to_string(in_.height) + " bitmap";
    // The input is converted in, unless the bitmap already is its pixels.
    BMM_Color_64* px = tarnhost::Pixels(*image.bitmap);
    if (!(inPlace && in_.data == static_cast<void*>(px) && in_.IsPixels())) ToPixels(in_, px);
    frame.own[k] = std::move(image);
    frame.images[k] = &*frame.own[k];
    return {};
}

FrameOutcome ArraySink::Take(PipelineFrame& frame, Bitmap& result, const tarnwick_engine::ImageOrigin&, Worker&) {
    const BMM_Color_64* px = tarnhost::Pixels(result);
    // A pass in place has written the array already.
    if (static_cast<const void*>(px) == out_.data && out_.IsPixels()) return frame.outcome;
    if (colourFrom_)
        ColourWithAlpha(*colourFrom_, px, out_);
    else
        FromPixels(px, out_);
    return frame.outcome;
}

}  // namespace tarnwick_python
