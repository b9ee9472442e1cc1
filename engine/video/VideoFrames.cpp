#include "video/VideoFrames.h"

#include <map>
#include <mutex>
#include <vector>

#include "tarnhost/Bitmaps.h"
#include "video/VideoModule.h"

namespace tarnwick_engine {

namespace {

class VideoFrameSource final : public FrameSource {
public:
    VideoFrameSource(const TwVideoApi& api, TwVideoReader* reader, const TwVideoInfo& info, std::string path)
        : api_(api), reader_(reader), info_(info), path_(std::move(path)) {}
    ~VideoFrameSource() override {
        for (auto& [index, f] : held_) api_.ReleaseFrame(f);
        for (TwVideoConverter* c : converters_) api_.FreeConverter(c);
        api_.CloseReader(reader_);
    }

    std::size_t Count() const override { return static_cast<std::size_t>(info_.frames); }
    long long Number(std::size_t index) const override { return static_cast<long long>(index); }
    double Rate() const override { return info_.rateDen > 0 ? double(info_.rateNum) / info_.rateDen : 0; }
    std::string Name(std::size_t index) const override { return path_ + ", frame " + std::to_string(index); }
    std::string File(std::size_t) const override { return path_; }
    bool Sequential() const override { return true; }

    std::optional<LoadedImage> Read(std::size_t index, const ReadOptions&, std::string* error) override {
        // The decoder reads in order, one caller at a time; the conversion to the host's pixels,
        // the larger part of a frame's time, runs on the caller's thread.
        TwVideoFrame* decoded = Decode(static_cast<int64_t>(index), error);
        if (!decoded) return std::nullopt;
        TwVideoConverter* converter = TakeConverter();
        std::unique_ptr<Bitmap> bitmap = tarnhost::CreateBitmap(info_.width, info_.height);
        VideoError e;
        const bool converted =
            bitmap && converter &&
            api_.ConvertFrame(converter, decoded, reinterpret_cast<std::uint16_t*>(tarnhost::Pixels(*bitmap)),
                              std::ptrdiff_t(info_.width) * 8, e.data(), e.size());
        api_.ReleaseFrame(decoded);
        GiveConverter(converter);
        if (!converted) {
            *error = path_ + ": frame " + std::to_string(index) + ": " +
                     (bitmap ? e.str() : std::string("not enough memory for a frame"));
            return std::nullopt;
        }
        ImageOrigin origin;
        origin.depth = info_.bitDepth > 8 ? Depth::U16 : Depth::U8;
        origin.hadAlpha = info_.hasAlpha != 0;
        origin.channels = info_.hasAlpha ? 4 : 3;
        return LoadedImage{std::move(bitmap), std::move(origin)};
    }

    std::string Timecode(std::size_t index) const override {
        if (!info_.timecode[0]) return {};
        char text[32] = {};
        // The timecode calls read only what opening the clip settled, never the decoder, so they
        // need not wait for a frame being decoded (a window asks them on its own thread).
        api_.TimecodeOfFrame(reader_, static_cast<int64_t>(index), text, sizeof text);
        return text;
    }

    std::optional<std::size_t> IndexOfTimecode(const std::string& timecode, std::string* error) const override {
        error->clear();
        if (!info_.timecode[0]) return std::nullopt;
        VideoError e;
        const int64_t index = api_.FrameOfTimecode(reader_, timecode.c_str(), e.data(), e.size());
        if (index < 0) {
            *error = e.str();
            return std::nullopt;
        }
        return static_cast<std::size_t>(index);
    }

private:
    // The decoded frame `index`, or null with *error. Readers ahead ask for frames in order, but
    // two of them may reach the decoder the other way round: the frames a read passes on its
    // way to a frame a little ahead are kept for a moment, so the one asked next is not sought.
    TwVideoFrame* Decode(int64_t index, std::string* error) {
        std::lock_guard lock(decoder_);
        if (auto held = held_.find(index); held != held_.end()) {
            TwVideoFrame* f = held->second;
            held_.erase(held);
            return f;
        }
        if (next_ >= 0 && index > next_ && index - next_ <= kHeld)
            for (int64_t i = next_; i < index; ++i) {
                TwVideoFrame* passed = DecodeOne(i, error);
                if (!passed) break;  // index itself says what is wrong, if anything
                // A frame held from before a seek back is kept, and this second copy let go.
                if (!held_.try_emplace(i, passed).second) api_.ReleaseFrame(passed);
            }
        TwVideoFrame* f = DecodeOne(index, error);
        // Only frames just behind the decoder are worth keeping.
        while (!held_.empty() && (held_.size() > kHeld || held_.begin()->first + kHeld < index)) {
            api_.ReleaseFrame(held_.begin()->second);
            held_.erase(held_.begin());
        }
        return f;
    }
    TwVideoFrame* DecodeOne(int64_t index, std::string* error) {
        TwVideoFrame* decoded = nullptr;
        VideoError e;
        int64_t got = -1;
        const int rc = api_.ReadFrame(reader_, index, &decoded, &got, e.data(), e.size());
        next_ = -1;
        if (rc > 0 && got != index) {
            api_.ReleaseFrame(decoded);
            *error = path_ + ": frame " + std::to_string(index) + " could not be decoded; the file is damaged";
            return nullptr;
        }
        if (rc <= 0) {
            *error = rc < 0 ? e.str() : path_ + ": ended before frame " + std::to_string(index);
            return nullptr;
        }
        next_ = index + 1;
        return decoded;
    }

    TwVideoConverter* TakeConverter() {
        {
            std::lock_guard lock(converterMutex_);
            if (!converters_.empty()) {
                TwVideoConverter* c = converters_.back();
                converters_.pop_back();
                return c;
            }
        }
        return api_.NewConverter();
    }
    void GiveConverter(TwVideoConverter* converter) {
        if (!converter) return;
        std::lock_guard lock(converterMutex_);
        converters_.push_back(converter);
    }

    const TwVideoApi& api_;
    TwVideoReader* const reader_;
    const TwVideoInfo info_;
    const std::string path_;
    static constexpr int64_t kHeld = 4;
    std::mutex decoder_;  // the reader's decoding, next_ and held_: one call at a time
    int64_t next_ = 0;           // the frame the decoder reaches next by reading on (-1: not known)
    std::map<int64_t, TwVideoFrame*> held_;
    std::mutex converterMutex_;
    std::vector<TwVideoConverter*> converters_;  // each thread's conversions use one at a time
};

}  // namespace

std::unique_ptr<FrameSource> OpenVideoFrames(const std::string& path, std::string* error) {
    const TwVideoApi* api = VideoModule(error);
    if (!api) return nullptr;
    TwVideoInfo info{};
    VideoError e;
    TwVideoReader* reader = api->OpenReader(path.c_str(), &info, e.data(), e.size());
    if (!reader) {
        *error = e.str();
        return nullptr;
    }
    if (info.frames <= 0) {
        api->CloseReader(reader);
        *error = path + ": holds no video frame";
        return nullptr;
    }
    return std::make_unique<VideoFrameSource>(*api, reader, info, path);
}

}  // namespace tarnwick_engine
