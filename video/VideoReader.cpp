// Reading a video stream: the file's index of frames is read once at open (every frame's
// presentation timestamp, sorted), so frames are numbered by their place in presentation order,
// whatever order the codec stores them in, and a frame that the decoder does not deliver is a
// missing frame, reported, never a silent gap.
#include "VideoReader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

extern "C" {
#include <libavutil/mem.h>
#include <libavutil/timecode.h>
}

namespace tarnwick_video {
namespace {

// A colour tag as FFmpeg holds it, or `unknown` when it is not one of the enum's values: a
// damaged file's header can hold any number there, and such a value is neither loaded as the
// enum (undefined behaviour) nor carried into a file written from it.
template <typename Tag>
int TagValue(const Tag& tag, int count, int unknown) {
    static_assert(sizeof(Tag) == sizeof(int));
    int v = 0;
    std::memcpy(&v, &tag, sizeof v);
    return v >= 0 && v < count ? v : unknown;
}

struct FormatCloser {
    void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
using FormatPtr = std::unique_ptr<AVFormatContext, FormatCloser>;

std::string Named(const std::string& path, const std::string& what) { return path + ": " + what; }

// Opens the container and finds its main video stream (not a cover picture).
// A decoder's options: the pixel limit, when one is set.
AVDictionary* DecoderOptions(long long maxPixels) {
    AVDictionary* options = nullptr;
    if (maxPixels > 0) av_dict_set_int(&options, "max_pixels", maxPixels, 0);
    return options;
}

FormatPtr OpenContainer(const std::string& path, long long maxPixels, int* stream, std::string* error) {
    AVFormatContext* raw = nullptr;
    int rc = avformat_open_input(&raw, path.c_str(), nullptr, nullptr);
    if (rc < 0) {
        *error = Named(path, "cannot be read as video (" + AvErrorText(rc) +
                                 "); the file may be damaged or truncated, or not a video");
        return nullptr;
    }
    FormatPtr fmt(raw);
    // Reading the details decodes a frame of each stream: the limit holds there too.
    std::vector<AVDictionary*> options(fmt->nb_streams, nullptr);
    for (auto& o : options) o = DecoderOptions(maxPixels);
    rc = avformat_find_stream_info(fmt.get(), maxPixels > 0 ? options.data() : nullptr);
    for (auto& o : options) av_dict_free(&o);
    if (rc < 0) {
        *error = Named(path, "cannot read the streams' details (" + AvErrorText(rc) + "); the file may be damaged");
        return nullptr;
    }
    int best = -1;
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        const AVStream* st = fmt->streams[i];
        if (st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO || (st->disposition & AV_DISPOSITION_ATTACHED_PIC)) continue;
        if (best < 0) best = static_cast<int>(i);
    }
    if (best < 0) {
        *error = Named(path, "holds no video stream");
        return nullptr;
    }
    *stream = best;
    return fmt;
}

bool ValidRational(AVRational r) { return r.num > 0 && r.den > 0; }

// The video stream's duration as the container states it (Matroska as a "DURATION" tag), 0 when
// it states none.
double StatedSeconds(const AVStream* st) {
    if (st->duration != AV_NOPTS_VALUE && st->duration > 0) return double(st->duration) * av_q2d(st->time_base);
    const AVDictionaryEntry* d = av_dict_get(st->metadata, "DURATION", nullptr, 0);
    int h = 0, m = 0;
    double s = 0;
    if (d && std::sscanf(d->value, "%d:%d:%lf", &h, &m, &s) == 3 && h >= 0 && m >= 0 && s >= 0)
        return h * 3600.0 + m * 60.0 + s;
    return 0;
}

}  // namespace

bool IsRgbFormat(AVPixelFormat format) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    return d && (d->flags & AV_PIX_FMT_FLAG_RGB);
}

// The largest block FFmpeg's libraries may allocate at once. A few bytes of a damaged container
// can declare an atom or a table of hundreds of MiB, which the demuxer allocates before it finds
// the file is short (a 2.9 KB QuickTime file asked for 512 MiB). Frames are far smaller: a
// 16-bit RGBA frame of the most pixels allowed, or of 8K when no limit is given, with room for
// padding.
namespace {
std::size_t LargestBlock(long long maxPixels) {
    constexpr long long k8K = 8192LL * 4352;
    const long long pixels = maxPixels > 0 ? maxPixels : k8K;
    return std::size_t(pixels) * 8 + (std::size_t(16) << 20);
}
}  // namespace

std::unique_ptr<VideoReader> VideoReader::Open(const std::string& path, TwVideoInfo* info, std::string* error,
                                               long long maxPixels) {
    av_max_alloc(LargestBlock(maxPixels));
    std::unique_ptr<VideoReader> r(new VideoReader);
    r->path_ = path;
    r->maxPixels_ = maxPixels;
    if (!r->Index(error) || !r->Start(error)) return nullptr;
    *info = r->info_;
    return r;
}

VideoReader::~VideoReader() {
    av_packet_free(&packet_);
    av_frame_free(&frame_);
    avcodec_free_context(&decoder_);
    if (format_) avformat_close_input(&format_);
}

bool VideoReader::Index(std::string* error) {
    int s = -1;
    FormatPtr fmt = OpenContainer(path_, maxPixels_, &s, error);
    if (!fmt) return false;
    const AVStream* st = fmt->streams[s];
    AVPacket* pkt = av_packet_alloc();
    if (!pkt) return *error = "out of memory", false;
    int rc = 0;
    bool damaged = false;
    while ((rc = av_read_frame(fmt.get(), pkt)) >= 0) {
        if (pkt->stream_index == s && !(pkt->flags & AV_PKT_FLAG_DISCARD)) {
            if (pkt->flags & AV_PKT_FLAG_CORRUPT) damaged = true;
            const int64_t t = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
            if (t == AV_NOPTS_VALUE) {
                av_packet_free(&pkt);
                *error = Named(path_, "frame " + std::to_string(pts_.size()) +
                                          " has no timestamp, so its place in time is unknown; rewrap the file "
                                          "(ffmpeg -i IN -c copy OUT.mov) and try again");
                return false;
            }
            pts_.push_back(t);
        }
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    if (rc != AVERROR_EOF || damaged) {
        *error = Named(path_, "is damaged or truncated after " + std::to_string(pts_.size()) + " frames (" +
                                  (damaged ? std::string("a frame's data is incomplete") : AvErrorText(rc)) + ")");
        return false;
    }
    if (pts_.empty()) return *error = Named(path_, "its video stream holds no frames"), false;
    std::sort(pts_.begin(), pts_.end());
    if (const auto dup = std::adjacent_find(pts_.begin(), pts_.end()); dup != pts_.end()) {
        *error = Named(path_, "two frames have the same timestamp (frame " + std::to_string(dup - pts_.begin()) +
                                  "), so their order is unknown; the file is damaged");
        return false;
    }

    TwVideoInfo& in = info_;
    in = TwVideoInfo{};
    const AVCodecParameters* par = st->codecpar;
    in.width = par->width;
    in.height = par->height;
    in.frames = static_cast<int64_t>(pts_.size());
    in.timeBaseNum = st->time_base.num;
    in.timeBaseDen = st->time_base.den;
    AVRational rate = ValidRational(st->avg_frame_rate) ? st->avg_frame_rate : st->r_frame_rate;
    if (!ValidRational(rate) && pts_.size() > 1)
        rate = av_d2q(double(pts_.size() - 1) / (double(pts_.back() - pts_.front()) * av_q2d(st->time_base)), 240000);
    if (!ValidRational(rate)) rate = AVRational{25, 1};
    in.rateNum = rate.num;
    in.rateDen = rate.den;
    // Frames are evenly spaced when each lies within half a frame of where the rate puts it.
    const double frameTicks = double(st->time_base.den) * rate.den / (double(st->time_base.num) * rate.num);
    for (std::size_t i = 1; i < pts_.size(); ++i) {
        const double expected = double(pts_.front()) + double(i) * frameTicks;
        if (std::fabs(double(pts_[i]) - expected) > frameTicks / 2) {
            in.variableRate = 1;
            in.firstGap = pts_[i] - pts_[i - 1];
            in.gapFrame = static_cast<int64_t>(i);
            break;
        }
    }
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(par->format));
    in.hasAlpha = desc && (desc->flags & AV_PIX_FMT_FLAG_ALPHA);
    in.bitDepth = desc ? desc->comp[0].depth : 8;
    std::snprintf(in.codec, sizeof in.codec, "%s", avcodec_get_name(par->codec_id));
    std::snprintf(in.pixelFormat, sizeof in.pixelFormat, "%s", desc ? desc->name : "unknown");
    // VP9 keeps alpha in a second stream the native decoder does not read.
    const AVDictionaryEntry* alphaMode = av_dict_get(st->metadata, "alpha_mode", nullptr, 0);
    if (par->codec_id == AV_CODEC_ID_VP9 && alphaMode && std::strcmp(alphaMode->value, "1") == 0) in.hasAlpha = 1;
    const AVDictionaryEntry* tc = av_dict_get(st->metadata, "timecode", nullptr, 0);
    if (!tc) tc = av_dict_get(fmt->metadata, "timecode", nullptr, 0);
    for (unsigned i = 0; !tc && i < fmt->nb_streams; ++i) tc = av_dict_get(fmt->streams[i]->metadata, "timecode", nullptr, 0);
    if (tc) std::snprintf(in.timecode, sizeof in.timecode, "%s", tc->value);
    in.tags = {TagValue(par->color_space, AVCOL_SPC_NB, AVCOL_SPC_UNSPECIFIED),
               TagValue(par->color_range, AVCOL_RANGE_NB, AVCOL_RANGE_UNSPECIFIED),
               TagValue(par->color_trc, AVCOL_TRC_NB, AVCOL_TRC_UNSPECIFIED),
               TagValue(par->color_primaries, AVCOL_PRI_NB, AVCOL_PRI_UNSPECIFIED)};
    in.used = in.tags;
    const bool rgb = desc && (desc->flags & AV_PIX_FMT_FLAG_RGB);
    const bool gray = desc && !rgb && desc->nb_components <= 2;
    if (!rgb && !gray && (in.used.matrix == AVCOL_SPC_UNSPECIFIED || in.used.matrix == AVCOL_SPC_RESERVED)) {
        // Unstated: what players assume, BT.709 for HD and larger, BT.601 for SD.
        in.used.matrix = in.height > 576 ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
        in.matrixGuessed = 1;
    }
    if (in.used.range == AVCOL_RANGE_UNSPECIFIED) {
        const bool jpeg = par->format == AV_PIX_FMT_YUVJ420P || par->format == AV_PIX_FMT_YUVJ422P ||
                          par->format == AV_PIX_FMT_YUVJ444P;
        // Grey pictures (PNG, TIFF in a container) use every code value.
        in.used.range = rgb || gray || jpeg ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
    }
    for (unsigned i = 0; i < fmt->nb_streams; ++i) in.audioStreams += fmt->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO;
    in.seconds = double(pts_.back() - pts_.front()) * av_q2d(st->time_base) + 1.0 / av_q2d(rate);
    // A container that states how long its video is and holds clearly less was cut short: some
    // (Matroska) end such a file at its last whole frame without a word.
    const double stated = StatedSeconds(st);
    if (stated > 0 && in.seconds + 2.0 / av_q2d(rate) < stated * 0.98) {
        char text[200];
        std::snprintf(text, sizeof text,
                      "is truncated: it states %.2f s of video but holds %lld frames (%.2f s); the file was cut short",
                      stated, static_cast<long long>(in.frames), in.seconds);
        *error = Named(path_, text);
        return false;
    }
    timeBase_ = st->time_base;
    rate_ = rate;
    return true;
}

bool VideoReader::Start(std::string* error) {
    FormatPtr fmt = OpenContainer(path_, maxPixels_, &stream_, error);
    if (!fmt) return false;
    format_ = fmt.release();
    const AVCodecParameters* par = format_->streams[stream_]->codecpar;
    const AVCodec* codec = nullptr;
    if (par->codec_id == AV_CODEC_ID_VP9 && info_.hasAlpha) codec = avcodec_find_decoder_by_name("libvpx-vp9");
    if (!codec) codec = avcodec_find_decoder(par->codec_id);
    if (!codec) {
        *error = Named(path_, std::string("its video codec (") + avcodec_get_name(par->codec_id) +
                                  ") cannot be decoded by this FFmpeg");
        return false;
    }
    decoder_ = avcodec_alloc_context3(codec);
    packet_ = av_packet_alloc();
    frame_ = av_frame_alloc();
    if (!decoder_ || !packet_ || !frame_) return *error = "out of memory", false;
    int rc = avcodec_parameters_to_context(decoder_, par);
    if (rc >= 0) {
        decoder_->pkt_timebase = format_->streams[stream_]->time_base;
        decoder_->thread_count = 0;
        // ProRes and DNxHR frames always come in many slices, so they decode one frame at a time
        // across the slices: as fast, without a frame held by each thread (16 4K ProRes frames
        // are 1 GiB). Others decode several frames at once (an FFV1 or H.264 frame may be one
        // slice).
        const bool sliced = par->codec_id == AV_CODEC_ID_PRORES || par->codec_id == AV_CODEC_ID_DNXHD;
        decoder_->thread_type = sliced ? FF_THREAD_SLICE : FF_THREAD_FRAME | FF_THREAD_SLICE;
        // Damage is an error, not a frame the decoder patched up.
        decoder_->err_recognition |= AV_EF_EXPLODE;
        AVDictionary* options = DecoderOptions(maxPixels_);
        rc = avcodec_open2(decoder_, codec, &options);
        av_dict_free(&options);
    }
    if (rc < 0) {
        *error = Named(path_, std::string("cannot open its ") + codec->name + " decoder (" + AvErrorText(rc) + ")");
        return false;
    }
    next_ = 0;
    return true;
}

int64_t VideoReader::IndexOf(int64_t pts) const {
    const auto it = std::lower_bound(pts_.begin(), pts_.end(), pts);
    if (it != pts_.end() && *it == pts) return it - pts_.begin();
    return -1;
}

bool VideoReader::SeekTo(int64_t frame, std::string* error) {
    // Only forward of what the decoder would reach by reading on is worth a seek; an intra-only
    // codec reaches any frame at once, others from the key frame before it. A frame behind the
    // decoder (a viewer going back) is reached only by a seek.
    if (next_ >= 0 && frame >= next_ && frame <= next_ + 8) return true;
    const int rc = av_seek_frame(format_, stream_, pts_[static_cast<std::size_t>(frame)], AVSEEK_FLAG_BACKWARD);
    if (rc < 0) return true;  // read on from where we are instead
    avcodec_flush_buffers(decoder_);
    ended_ = false;
    draining_ = false;
    next_ = -1;  // unknown until the first frame after the seek
    (void)error;
    return true;
}

int VideoReader::Read(int64_t wanted, TwVideoFrame** out, int64_t* index, std::string* error) {
    if (wanted >= info_.frames) return 0;
    if (!SeekTo(wanted, error)) return -1;
    for (;;) {
        if (ended_) {
            if (next_ >= 0 && next_ < info_.frames) {
                *error = Named(path_, "frame " + std::to_string(next_) + " of " + std::to_string(info_.frames) +
                                          " could not be decoded (the stream ended early); the file is damaged");
                return -1;
            }
            return 0;
        }
        int rc = avcodec_receive_frame(decoder_, frame_);
        if (rc == AVERROR_EOF) {
            ended_ = true;
            continue;
        }
        if (rc == AVERROR(EAGAIN)) {
            if (draining_) {
                ended_ = true;
                continue;
            }
            rc = av_read_frame(format_, packet_);
            if (rc == AVERROR_EOF) {
                draining_ = true;
                rc = avcodec_send_packet(decoder_, nullptr);
                if (rc < 0 && rc != AVERROR_EOF) ended_ = true;
                continue;
            }
            if (rc < 0) {
                *error = Named(path_, "cannot read past frame " + std::to_string(std::max<int64_t>(next_, 0)) + " (" +
                                          AvErrorText(rc) + "); the file is damaged or truncated");
                return -1;
            }
            if (packet_->stream_index != stream_) {
                av_packet_unref(packet_);
                continue;
            }
            rc = avcodec_send_packet(decoder_, packet_);
            av_packet_unref(packet_);
            if (rc < 0 && rc != AVERROR(EAGAIN)) {
                *error = Named(path_, "frame " + std::to_string(std::max<int64_t>(next_, 0)) +
                                          " cannot be decoded (" + AvErrorText(rc) + "); the file is damaged");
                return -1;
            }
            continue;
        }
        if (rc < 0) {
            *error = Named(path_, "frame " + std::to_string(std::max<int64_t>(next_, 0)) + " cannot be decoded (" +
                                      AvErrorText(rc) + "); the file is damaged");
            return -1;
        }
        if (frame_->decode_error_flags || (frame_->flags & AV_FRAME_FLAG_CORRUPT)) {
            av_frame_unref(frame_);
            *error = Named(path_, "frame " + std::to_string(std::max<int64_t>(next_, 0)) +
                                      " is damaged (the decoder could only conceal it)");
            return -1;
        }
        int64_t ts = frame_->best_effort_timestamp;
        if (ts == AV_NOPTS_VALUE) ts = frame_->pts;
        const int64_t i = IndexOf(ts);
        if (i < 0) {
            av_frame_unref(frame_);
            *error = Named(path_, "the decoder gave a frame at a time the file's index does not hold (" +
                                      std::to_string(ts) + "); the file is damaged or its timestamps are broken");
            return -1;
        }
        if (next_ >= 0 && i != next_) {
            av_frame_unref(frame_);
            *error = Named(path_, i > next_ ? "frame " + std::to_string(next_) +
                                                  (i - next_ > 1 ? " to " + std::to_string(i - 1) : std::string()) +
                                                  " could not be decoded; the file is damaged"
                                            : "frame " + std::to_string(i) + " came twice from the decoder");
            return -1;
        }
        next_ = i + 1;
        if (i < wanted) {
            av_frame_unref(frame_);
            continue;
        }
        auto* f = new (std::nothrow) TwVideoFrame;
        if (!f) return *error = "out of memory", -1;
        f->frame = av_frame_clone(frame_);
        av_frame_unref(frame_);
        if (!f->frame) {
            delete f;
            return *error = "out of memory", -1;
        }
        // The frame's own tags where it states them, else what the stream settled.
        f->tags = info_.used;
        const int matrix = TagValue(f->frame->colorspace, AVCOL_SPC_NB, AVCOL_SPC_UNSPECIFIED);
        const int range = TagValue(f->frame->color_range, AVCOL_RANGE_NB, AVCOL_RANGE_UNSPECIFIED);
        if (matrix != AVCOL_SPC_UNSPECIFIED && matrix != AVCOL_SPC_RESERVED) f->tags.matrix = matrix;
        if (range != AVCOL_RANGE_UNSPECIFIED) f->tags.range = range;
        *out = f;
        *index = i;
        return 1;
    }
}

int64_t VideoReader::Pts(int64_t index) const {
    if (index < 0 || index >= info_.frames) return AV_NOPTS_VALUE;
    return pts_[static_cast<std::size_t>(index)];
}

namespace {

bool TimecodeOf(const TwVideoInfo& info, AVTimecode* tc) {
    if (!info.timecode[0]) return false;
    return av_timecode_init_from_string(tc, AVRational{info.rateNum, info.rateDen}, info.timecode, nullptr) == 0;
}

}  // namespace

int64_t VideoReader::FrameOfTimecode(const std::string& text, std::string* error) const {
    AVTimecode start{}, at{};
    if (!TimecodeOf(info_, &start)) {
        *error = Named(path_, "states no start timecode, so frames cannot be given as timecodes; give frame numbers "
                              "(0 is the first frame)");
        return -1;
    }
    // FFmpeg's parser takes any number of frames; a timecode's frames stay below the rate.
    int hh = -1, mm = -1, ss = -1, ff = -1;
    char sep = 0, tail = 0;
    const int fps = static_cast<int>(std::lround(double(info_.rateNum) / info_.rateDen));
    const bool wellFormed = std::sscanf(text.c_str(), "%d:%d:%d%c%d%c", &hh, &mm, &ss, &sep, &ff, &tail) == 5 &&
                            (sep == ':' || sep == ';' || sep == '.') && hh >= 0 && mm >= 0 && mm < 60 && ss >= 0 &&
                            ss < 60 && ff >= 0 && ff < fps;
    if (!wellFormed ||
        av_timecode_init_from_string(&at, AVRational{info_.rateNum, info_.rateDen}, text.c_str(), nullptr) != 0) {
        *error = "\"" + text + "\" is not a timecode at " + std::to_string(info_.rateNum) + "/" +
                 std::to_string(info_.rateDen) + " fps (HH:MM:SS:FF, or HH:MM:SS;FF for drop-frame)";
        return -1;
    }
    const int64_t frame = int64_t(at.start) - int64_t(start.start);
    if (frame < 0 || frame >= info_.frames) {
        char last[AV_TIMECODE_STR_SIZE];
        av_timecode_make_string(&start, last, static_cast<int>(info_.frames - 1));
        *error = Named(path_, "timecode " + text + " is outside the clip, which runs from " + info_.timecode +
                                  " to " + last);
        return -1;
    }
    return frame;
}

std::string VideoReader::TimecodeOfFrame(int64_t index) const {
    AVTimecode start{};
    if (!TimecodeOf(info_, &start)) return {};
    char text[AV_TIMECODE_STR_SIZE];
    av_timecode_make_string(&start, text, static_cast<int>(index));
    return text;
}

}  // namespace tarnwick_video
