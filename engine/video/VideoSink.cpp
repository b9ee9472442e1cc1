#include "video/VideoSink.h"

#include <cstdio>

#include "frames/OutputPixels.h"
#include "pipeline/MemoryBound.h"
#include "plugin_host/Interrupt.h"
#include "tarnhost/Bitmaps.h"
#include "video/VideoModule.h"
#include "VideoCodecs.h"

namespace tarnwick_engine {

namespace {

// FFmpeg's numbers for the tags of images made into video: sRGB with BT.709 primaries, written
// with the BT.709 matrix (in limited range, the writer's default).
constexpr TwColourTags kImageTags{1, 0, 13, 1};

struct Pictures : SinkHold {
    Pictures(const TwVideoApi& api, std::size_t n) : api(api), list(n, nullptr) {}
    ~Pictures() override {
        for (auto* p : list) api.ReleasePicture(p);
    }
    const TwVideoApi& api;
    std::vector<TwVideoPicture*> list;  // per video output
};

}  // namespace

VideoFilesSink::~VideoFilesSink() {
    CloseWriters();
    for (auto* c : converters_) plan_.api->FreeConverter(c);
}

void VideoFilesSink::CloseWriters() {
    for (auto* w : writers_) plan_.api->CloseWriter(w);
    writers_.clear();
}

std::size_t VideoFilesSink::MemoryBudget() const { return kEncoderBudget; }

bool VideoFilesSink::Open(int workers, std::string* error) {
    const TwVideoApi& api = *plan_.api;
    const VideoInput* timing = Timing();
    for (const auto& in : plan_.inputs)
        if (in.video) width_ = in.info.width, height_ = in.info.height;
    for (const auto& out : plan_.outputs) {
        if (width_ == 0) {
            // Images made into video: the size of the first frame's image.
            const VideoInput& in = plan_.inputs.back();
            auto image = ReadImage(in.pattern.FileFor(plan_.frames.front()), error);
            if (!image) return false;
            width_ = image->bitmap->Width();
            height_ = image->bitmap->Height();
        }
        const std::string temp = files_.Add(out.path);
        TwVideoWriteSpec spec{};
        spec.path = temp.c_str();
        spec.shownPath = out.path.c_str();
        spec.codec = out.codec->name;
        spec.alpha = out.alpha ? 1 : 0;
        spec.width = width_;
        spec.height = height_;
        std::string timecode;
        if (timing) {
            spec.rateNum = timing->info.rateNum;
            spec.rateDen = timing->info.rateDen;
            spec.timeBaseNum = timing->info.timeBaseNum;
            spec.timeBaseDen = timing->info.timeBaseDen;
            char tc[64] = {};
            api.TimecodeOfFrame(timing->reader, plan_.frames.front(), tc, sizeof tc);
            timecode = tc;
            // The matrix decoding used; the range as stated (the writer settles an unstated one).
            spec.tags = {timing->info.used.matrix, timing->info.tags.range, timing->info.tags.transfer,
                         timing->info.tags.primaries};
            if (out.kind == "-o" && timing->info.audioStreams > 0) {
                spec.audioFrom = timing->path.c_str();
                spec.audioStart = double(api.FramePts(timing->reader, plan_.frames.front())) * timing->info.timeBaseNum /
                                  timing->info.timeBaseDen;
                spec.audioFromStart = plan_.frames.front() == 0;
            }
        } else {
            spec.rateNum = plan_.rateNum;
            spec.rateDen = plan_.rateDen;
            spec.timeBaseNum = plan_.rateDen;
            spec.timeBaseDen = plan_.rateNum;
            spec.tags = kImageTags;
        }
        spec.timecode = timecode.c_str();
        VideoError e;
        TwVideoWriter* w = api.OpenWriter(&spec, e.data(), e.size());
        if (!w) {
            *error = e.str();
            CloseWriters();
            return false;
        }
        const std::string notes = api.WriterNotes(w);
        if (!notes.empty()) std::fprintf(stderr, "tarnwick: warning: %s\n", notes.c_str());
        writers_.push_back(w);
    }
    for (int s = 0; s < workers; ++s) converters_.push_back(api.NewConverter());
    scratch_.resize(std::size_t(workers));
    return true;
}

FrameOutcome VideoFilesSink::Take(PipelineFrame& frame, Bitmap& result, const ImageOrigin&, Worker& worker) {
    const TwVideoApi& api = *plan_.api;
    const long long number = frame.files->frame;
    if (result.Width() != width_ || result.Height() != height_)
        return FrameOutcome::Fail("frame " + std::to_string(number) + " is " + std::to_string(result.Width()) + " x " +
                                  std::to_string(result.Height()) + " but the video is " + std::to_string(width_) +
                                  " x " + std::to_string(height_) + "; every frame of a video has one size");
    const VideoInput* timing = Timing();
    BMM_Color_64* px = tarnhost::Pixels(result);
    const std::size_t n = std::size_t(result.Width()) * result.Height();
    const std::ptrdiff_t stride = std::ptrdiff_t(result.Width()) * 8;
    std::vector<std::uint16_t>& scratch = scratch_[std::size_t(worker.slot)];
    auto pictures = std::make_unique<Pictures>(api, plan_.outputs.size());
    // Matte and preview first: the main output may be premultiplied in place.
    for (int pass = 0; pass < 2; ++pass)
        for (std::size_t i = 0; i < plan_.outputs.size(); ++i) {
            const VideoOutput& out = plan_.outputs[i];
            if ((out.kind == "-o") != (pass == 1)) continue;
            const std::uint16_t* rgba = reinterpret_cast<const std::uint16_t*>(px);
            if (out.kind == "--matte") {
                scratch.resize(n * 4);
                MatteRgba(px, n, scratch.data());
                rgba = scratch.data();
            } else if (out.kind == "--preview") {
                scratch.resize(n * 4);
                PreviewPixels(px, result.Width(), result.Height(), 4, scratch.data());
                rgba = scratch.data();
            } else if (options_.premultiply) {
                Premultiply(px, n);
            }
            const int64_t pts = timing ? api.FramePts(timing->reader, number) -
                                             api.FramePts(timing->reader, plan_.frames.front())
                                       : static_cast<int64_t>(frame.seq);
            VideoError e;
            pictures->list[i] = api.MakePicture(writers_[i], converters_[std::size_t(worker.slot)], rgba, stride, pts,
                                                e.data(), e.size());
            if (!pictures->list[i]) return FrameOutcome::Fail(e.str());
        }
    frame.made = std::move(pictures);
    return frame.outcome;
}

FrameOutcome VideoFilesSink::Put(PipelineFrame& frame) {
    auto* pictures = static_cast<Pictures*>(frame.made.get());
    for (std::size_t i = 0; i < writers_.size(); ++i) {
        VideoError e;
        TwVideoPicture* p = pictures->list[i];
        pictures->list[i] = nullptr;
        if (!plan_.api->WritePicture(writers_[i], p, e.data(), e.size())) return FrameOutcome::Fail(e.str());
    }
    ++written_;
    lastWritten_ = frame.files->frame;
    return frame.outcome;
}

void VideoFilesSink::Finish(bool failedFrame, RunTotals& totals, std::vector<FrameRecord>& lines) {
    const TwVideoApi& api = *plan_.api;
    const VideoInput* timing = Timing();
    const std::size_t total = plan_.frames.size();
    const std::string& shown = plan_.outputs.front().path;
    const bool keep = !failedFrame && written_ > 0 && !(Interrupted() && plan_.noPartial);
    bool kept = false;
    if (keep) {
        // All of the audio when the run covers the clip to its end, else up to the last frame.
        double end = -1;
        if (timing && (written_ < total || plan_.frames.back() != timing->info.frames - 1)) {
            const double tb = double(timing->info.timeBaseNum) / timing->info.timeBaseDen;
            end = double(api.FramePts(timing->reader, lastWritten_) - api.FramePts(timing->reader, plan_.frames.front())) *
                      tb +
                  double(timing->info.rateDen) / timing->info.rateNum;
        }
        std::string error;
        for (auto* w : writers_) {
            VideoError e;
            if (!api.FinishWriter(w, end, e.data(), e.size())) {
                error = e.str();
                break;
            }
        }
        CloseWriters();
        if (error.empty()) files_.Commit(options_.overwrite, &error);
        kept = error.empty();
        if (!error.empty()) {
            std::fprintf(stderr, "tarnwick: %s; nothing was written\n", error.c_str());
            ++totals.failed;
        } else if (Interrupted()) {
            std::fprintf(stderr, "tarnwick: %s holds the %zu whole frame%s done before the interrupt (%lld to %lld), "
                         "a complete file\n",
                         shown.c_str(), written_, written_ == 1 ? "" : "s", static_cast<long long>(plan_.frames.front()),
                         lastWritten_);
        }
    } else {
        CloseWriters();
        files_.Abandon();
        if (failedFrame)
            std::fprintf(stderr, "tarnwick: nothing was written to %s\n", shown.c_str());
        else if (Interrupted())
            std::fprintf(stderr, "tarnwick: %s\n",
                         plan_.noPartial ? "--no-partial: the video output was not written"
                                         : "no whole frame was done, so the video output was not written");
    }
    // The frames of a file given up were not written after all.
    for (auto& line : lines)
        if (!kept && std::string(line.status) == "done") {
            line.status = Interrupted() ? "interrupted" : "failed";
            line.error = "nothing was written to " + shown;
        }
}

}  // namespace tarnwick_engine
