// The viewer's decoded frames, for playback and the key worker. Frames are read from the
// engine's frame sources (image files as every run reads them, a clip's frames through the video
// module) and kept, the least recently used given up first, so that what is kept stays within a
// stated memory bound (a quarter of the machine's memory unless told otherwise). Reader threads
// of its own read ahead the frames playback will want next.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Bitmap.h"
#include "frames/FrameSource.h"
#include "outputs/ImageFiles.h"

namespace tarnwick_desktop {

struct DecodedFrame {
    std::shared_ptr<const Bitmap> bitmap;  // null when it could not be read
    std::shared_ptr<const tarnwick_engine::ImageOrigin> origin;
    std::string error;
    std::size_t bytes = 0;  // what keeping it costs
};

// A frame of a source.
struct FrameRef {
    std::shared_ptr<tarnwick_engine::FrameSource> source;
    std::size_t index = 0;
    // What the cache knows it by (the source's name of the frame); "" without a source.
    std::string Name() const { return source ? source->Name(index) : std::string(); }
};

class FrameCache {
public:
    // `bound`: bytes of decoded frames kept at most (0: DefaultBound); `readers`: threads
    // reading ahead.
    explicit FrameCache(std::size_t bound = 0, int readers = 2);
    ~FrameCache();
    FrameCache(const FrameCache&) = delete;
    FrameCache& operator=(const FrameCache&) = delete;

    // A quarter of the machine's physical memory.
    static std::size_t DefaultBound();

    // The frame: kept, being read ahead (waited for), or read now on the caller's thread. A
    // frame that cannot be read is answered with its error and not kept.
    std::shared_ptr<const DecodedFrame> Get(const FrameRef& frame);
    // Reads these frames ahead, in order, in place of the list asked for before.
    void ReadAhead(std::vector<FrameRef> frames);
    bool Holds(const FrameRef& frame) const;

    std::size_t Bound() const { return bound_; }
    std::size_t Bytes() const;
    std::size_t Frames() const;
    // Frames given up to keep within the bound, so far.
    std::uint64_t Evictions() const;

private:
    void Readers();
    static std::shared_ptr<const DecodedFrame> Read(const FrameRef& frame);
    // Keeps `frame` (under the lock), giving up the least recently used beyond the bound.
    void Keep(const std::string& file, std::shared_ptr<const DecodedFrame> frame);
    void Touch(const std::string& file);

    const std::size_t bound_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::unordered_map<std::string, std::shared_ptr<const DecodedFrame>> kept_;
    std::list<std::string> recent_;  // most recent first
    std::unordered_set<std::string> reading_;
    std::deque<std::pair<std::string, FrameRef>> ahead_;
    std::size_t bytes_ = 0;
    std::uint64_t evictions_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> readers_;
};

}  // namespace tarnwick_desktop
