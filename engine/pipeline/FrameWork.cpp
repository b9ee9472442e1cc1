#include "pipeline/FrameWork.h"

#include "pipeline/StreamedFrame.h"

namespace tarnwick_engine {

Depth DeeperDepth(Depth a, Depth b) { return static_cast<int>(a) >= static_cast<int>(b) ? a : b; }

std::string SizeMismatch(const std::string& fgPath, int fgWidth, int fgHeight, const std::string& bgPath, int bgWidth,
                         int bgHeight) {
    return "FG " + fgPath + " is " + std::to_string(fgWidth) + " x " + std::to_string(fgHeight) + " but BG " + bgPath +
           " is " + std::to_string(bgWidth) + " x " + std::to_string(bgHeight) + "; the two must be the same size";
}

std::string SizeMismatch(const std::string& fgPath, const Bitmap& f, const std::string& bgPath, const Bitmap& b) {
    return SizeMismatch(fgPath, f.Width(), f.Height(), bgPath, b.Width(), b.Height());
}

namespace {

// How each input of the frame streams: a file of its own read a band at a time (null), or a
// still held whole (its image); empty when one cannot.
std::optional<std::vector<const LoadedImage*>> StreamedInputs(const std::vector<InputSource*>& inputs,
                                                              const PipelineFrame& frame) {
    std::vector<const LoadedImage*> held(inputs.size(), nullptr);
    for (std::size_t k = 0; k < inputs.size(); ++k)
        if (!inputs[k]->StreamsRows(frame, k) && !(held[k] = inputs[k]->StreamedStill(frame, k))) return std::nullopt;
    return held;
}

}  // namespace

PipelineWork KeyedFrameWork(const std::vector<InputSource*>& inputs, FrameSink& sink, const FrameStages& stages,
                            BitmapWork pass) {
    return [inputs, &sink, &stages, pass = std::move(pass)](PipelineFrame& frame, Worker& worker) -> FrameOutcome {
        const std::size_t keyed = inputs.size() - 1;
        // A frame changed by the pass alone streams through it, from its files into its files.
        if (const OutputOptions* out = sink.RowOutputs(); out && stages.empty())
            if (const auto held = StreamedInputs(inputs, frame))
                if (auto streamed = StreamFrame(*frame.files, *held, *out, worker, [&](Bitmap& bm, const Bitmap* fg) {
                        return pass(frame.files->frame, bm, fg, worker);
                    }))
                    return frame.outcome = *streamed;
        frame.own.resize(inputs.size());
        frame.images.assign(inputs.size(), nullptr);
        for (std::size_t k = 0; k < inputs.size(); ++k)
            if (std::string error = inputs[k]->Load(frame, k, k == keyed, worker); !error.empty())
                return FrameOutcome::Fail(error);
        LoadedImage& source = *frame.own[keyed];
        const Bitmap* fg = nullptr;
        if (keyed > 0) {
            const LoadedImage& f = *frame.images[0];
            fg = f.bitmap.get();
            if (fg->Width() != source.bitmap->Width() || fg->Height() != source.bitmap->Height())
                return FrameOutcome::Fail(
                    SizeMismatch(frame.files->inputs[0], *fg, frame.files->inputs[keyed], *source.bitmap));
            // The result holds foreground pixels too: it keeps the deeper of the two inputs' depths.
            source.origin.depth = DeeperDepth(source.origin.depth, f.origin.depth);
        }
        const long long number = frame.files->frame;
        FrameOutcome done = RunPassWithStages(stages, number, *source.bitmap, fg,
                                              [&] { return pass(number, *source.bitmap, fg, worker); });
        if (done.kind != FrameOutcome::Done) return done;
        // The foreground goes before the result is encoded.
        for (std::size_t k = 0; k < keyed; ++k) {
            frame.images[k] = nullptr;
            frame.own[k].reset();
        }
        frame.outcome = done;
        return sink.Take(frame, *source.bitmap, source.origin, worker);
    };
}

}  // namespace tarnwick_engine
