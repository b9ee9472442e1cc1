#include "pipeline/FrameWork.h"

#include "pipeline/StreamedFrame.h"

namespace tarnwick_engine {

namespace {

Depth Deeper(Depth a, Depth b) { return static_cast<int>(a) >= static_cast<int>(b) ? a : b; }

}  // namespace

std::string SizeMismatch(const std::string& fgPath, const Bitmap& f, const std::string& bgPath, const Bitmap& b) {
    return "FG " + fgPath + " is " + std::to_string(f.Width()) + " x " + std::to_string(f.Height()) + " but BG " +
           bgPath + " is " + std::to_string(b.Width()) + " x " + std::to_string(b.Height()) +
           "; the two must be the same size";
}

PipelineWork KeyedFrameWork(const std::vector<InputSource*>& inputs, FrameSink& sink, const FrameStages& stages,
                            BitmapWork pass) {
    return [inputs, &sink, &stages, pass = std::move(pass)](PipelineFrame& frame, Worker& worker) -> FrameOutcome {
        const std::size_t keyed = inputs.size() - 1;
        // A frame keyed by the pass alone streams through it, from its file into its files.
        if (keyed == 0 && stages.empty())
            if (const OutputOptions* out = sink.RowOutputs(); out && inputs[0]->StreamsRows(frame, 0))
                if (auto streamed = StreamFrame(frame.files->inputs[0], *frame.files, *out, worker, [&](Bitmap& bm) {
                        return pass(frame.files->frame, bm, nullptr, worker);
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
            source.origin.depth = Deeper(source.origin.depth, f.origin.depth);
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
