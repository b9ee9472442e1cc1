// Writing a video file: one encoded video stream with the input's rate, time base, timecode and
// colour tags, and the input's audio streams copied packet for packet beside it.
#include "VideoWriter.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "PixelConversion.h"
#include "VideoCodecs.h"

extern "C" {
#include <libavutil/cpu.h>
#include <libavutil/opt.h>
}

namespace tarnwick_video {
namespace {

// Owns encoder options for one scope. avcodec_open2 replaces `d` with the entries it did not use,
// and the destructor frees whatever is left on each way out. A copy would free the same dictionary
// twice, so it is passed by pointer.
struct Dict {
    AVDictionary* d = nullptr;
    ~Dict() { av_dict_free(&d); }
    void Set(const char* k, const char* v) { av_dict_set(&d, k, v, 0); }
};

// Settings each encoder is opened with: quality where it is lossy, speed where that costs nothing.
void EncoderSettings(const VideoCodec& codec, const TwVideoWriteSpec& spec, AVCodecContext* enc, Dict* o) {
    const std::string name = codec.name;
    if (name == "prores4444") o->Set("profile", "4444");
    if (name == "prores4444xq") o->Set("profile", "4444xq");
    if (name == "prores422hq") o->Set("profile", "hq");
    // The prefix catches all three ProRes profiles set above.
    if (name.rfind("prores", 0) == 0) {
        o->Set("vendor", "apl0");
        if (spec.alpha) o->Set("alpha_bits", "16");
    }
    // FFV1 has slices and their checksums only from version 3 on, so the three settings belong
    // together. Slices let threads share a frame, and the checksum lets a decoder notice a damaged
    // slice.
    if (name == "ffv1") {
        o->Set("level", "3");
        o->Set("slices", "16");
        o->Set("slicecrc", "1");
    }
    // PNG is lossless, so the level trades only file size against time.
    if (name == "png") enc->compression_level = 1;
    if (name == "vp9") {
        o->Set("deadline", "good");
        o->Set("cpu-used", "4");
        o->Set("row-mt", "1");
        o->Set("tile-columns", "2");
        // Constant quality applies only when no bit rate is asked for; otherwise the rate set at
        // the end governs. H.264 below follows the same rule.
        if (!spec.bitRateKbps) o->Set("crf", "24");
    }
    if (name == "h264") {
        o->Set("preset", "fast");
        if (!spec.bitRateKbps) o->Set("crf", "18");
    }
    // Widened before multiplying: 3,000,000 kbps is 3,000,000,000 bit/s, more than a 32-bit int
    // holds.
    if (spec.bitRateKbps > 0) enc->bit_rate = int64_t(spec.bitRateKbps) * 1000;
}

}  // namespace

// The order matters: OpenVideo creates `out_`, which OpenAudio adds streams to, and every stream
// must exist before the header is written. The output is opened only after both succeed, so an
// unsuitable codec or unreadable audio leaves the target path untouched. On failure the destructor
// releases whatever was built.
std::unique_ptr<VideoWriter> VideoWriter::Open(const TwVideoWriteSpec& spec, std::string* error) {
    std::unique_ptr<VideoWriter> w(new VideoWriter);
    // Messages and the choice of container go by this name, while the bytes go to `spec.path`.
    w->shown_ = spec.shownPath ? spec.shownPath : spec.path;
    if (!w->OpenVideo(spec, error) || (spec.audioFrom && !w->OpenAudio(spec, error))) return nullptr;
    int rc = avio_open(&w->out_->pb, spec.path, AVIO_FLAG_WRITE);
    if (rc < 0) {
        *error = w->shown_ + ": cannot be written (" + AvErrorText(rc) + ")";
        return nullptr;
    }
    // The muxer may replace the streams' time bases here, so timestamps are rescaled later to what
    // each stream then holds, not to what was requested.
    rc = avformat_write_header(w->out_, nullptr);
    if (rc < 0) {
        *error = w->shown_ + ": cannot start the file (" + AvErrorText(rc) + ")";
        return nullptr;
    }
    w->headerWritten_ = true;
    return w;
}

bool VideoWriter::OpenVideo(const TwVideoWriteSpec& spec, std::string* error) {
    const VideoCodec* codec = FindVideoCodec(spec.codec ? spec.codec : "");
    const VideoContainer* container = ContainerFor(shown_);
    if (!codec || !container) return *error = shown_ + ": no video codec or container for this name", false;
    // A null alpha format marks a codec that cannot carry alpha; the request is refused rather
    // than the alpha dropped.
    const char* pixfmt = spec.alpha ? codec->alphaFormat : codec->plainFormat;
    if (!pixfmt) return *error = shown_ + ": " + codec->name + " cannot carry alpha", false;
    format_ = av_get_pix_fmt(pixfmt);
    int rc = avformat_alloc_output_context2(&out_, nullptr, container->muxer, spec.path);
    if (rc < 0 || !out_) return *error = shown_ + ": cannot set up the " + container->muxer + " container", false;
    const AVCodec* encoder = avcodec_find_encoder_by_name(codec->encoder);
    if (!encoder) {
        *error = shown_ + ": this FFmpeg has no " + codec->encoder + " encoder for " + codec->name +
                 "; choose another with --codec";
        return false;
    }
    video_ = avformat_new_stream(out_, nullptr);
    enc_ = avcodec_alloc_context3(encoder);
    packet_ = av_packet_alloc();
    if (!video_ || !enc_ || !packet_) return *error = "out of memory", false;
    enc_->width = spec.width;
    enc_->height = spec.height;
    enc_->pix_fmt = format_;
    // Picture timestamps given to Make count in this unit.
    enc_->time_base = AVRational{spec.timeBaseNum, spec.timeBaseDen};
    enc_->framerate = AVRational{spec.rateNum, spec.rateDen};
    enc_->sample_aspect_ratio = AVRational{1, 1};
    // Encoders that take several frames at once (ProRes, PNG) hold about three frames' worth of
    // memory for each thread, the frame waiting included (210 MiB at 4K for ProRes 4444): one
    // thread a core, at most 16 as FFmpeg's decoders have, rather than its own choice of up to 64
    // for encoders.
    enc_->thread_count = std::clamp(av_cpu_count(), 1, 16);
    // Grey formats are handled like RGB: they have no YUV matrix to state and use the full range.
    const bool rgb = IsRgbFormat(format_) || std::string(pixfmt).rfind("gray", 0) == 0;
    // Make converts with `tags_`, and the encoder states the same values for YUV, so pixels and
    // label agree. An RGB or unstated matrix cannot describe YUV, so BT.709 stands in. Transfer
    // and primaries pass through from `spec` unchanged.
    tags_ = spec.tags;
    if (tags_.matrix == AVCOL_SPC_UNSPECIFIED || tags_.matrix == AVCOL_SPC_RGB) tags_.matrix = AVCOL_SPC_BT709;
    // YUV is written in limited range unless the input stated full range and the codec can say
    // so; ProRes is limited by definition.
    if (tags_.range != AVCOL_RANGE_JPEG || std::string(codec->encoder) == "prores_ks") tags_.range = AVCOL_RANGE_MPEG;
    enc_->colorspace = rgb ? AVCOL_SPC_RGB : static_cast<AVColorSpace>(tags_.matrix);
    enc_->color_range = rgb ? AVCOL_RANGE_JPEG : static_cast<AVColorRange>(tags_.range);
    enc_->color_trc = static_cast<AVColorTransferCharacteristic>(spec.tags.transfer);
    enc_->color_primaries = static_cast<AVColorPrimaries>(spec.tags.primaries);
    // Such containers keep the codec's setup data in their own header. The encoder must know
    // before it is opened, since it produces that data then.
    if (out_->oformat->flags & AVFMT_GLOBALHEADER) enc_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    Dict options;
    EncoderSettings(*codec, spec, enc_, &options);
    rc = avcodec_open2(enc_, encoder, &options.d);
    if (rc < 0) {
        *error = shown_ + ": cannot open the " + codec->encoder + " encoder for " + std::to_string(spec.width) + " x " +
                 std::to_string(spec.height) + " (" + AvErrorText(rc) + ")";
        return false;
    }
    // Pictures for the encoder come from a pool: the same pages serve frame after frame.
    const int bytes = av_image_get_buffer_size(format_, spec.width, spec.height, kFrameAlign);
    // A failed size calculation is negative and ends in the same error as a failed allocation.
    pool_ = bytes > 0 ? av_buffer_pool_init(static_cast<size_t>(bytes), av_buffer_alloc) : nullptr;
    if (!pool_) return *error = "out of memory", false;
    // Copied only after the encoder is open, because opening fills in its setup data.
    avcodec_parameters_from_context(video_->codecpar, enc_);
    video_->time_base = enc_->time_base;
    video_->avg_frame_rate = enc_->framerate;
    video_->r_frame_rate = enc_->framerate;
    if (spec.timecode && spec.timecode[0]) av_dict_set(&video_->metadata, "timecode", spec.timecode, 0);
    // VideoReader::Index looks for this tag to report alpha in VP9, and Start then picks the
    // libvpx decoder.
    if (spec.alpha && codec->alphaFormat && std::string(codec->name) == "vp9")
        av_dict_set(&video_->metadata, "alpha_mode", "1", 0);
    return true;
}

bool VideoWriter::OpenAudio(const TwVideoWriteSpec& spec, std::string* error) {
    int rc = avformat_open_input(&audioIn_, spec.audioFrom, nullptr, nullptr);
    if (rc >= 0) rc = avformat_find_stream_info(audioIn_, nullptr);
    if (rc < 0) {
        *error = std::string(spec.audioFrom) + ": cannot read its audio (" + AvErrorText(rc) + ")";
        return false;
    }
    audioStart_ = spec.audioStart;
    audioFromStart_ = spec.audioFromStart != 0;
    // Maps input stream to output stream, -1 meaning not copied. With video in input stream 0 and
    // audio in 1 and 2, the map becomes {-1, 1, 2}, or {-1, -1, 1} if stream 1 cannot be carried;
    // output stream 0 is the encoded video.
    audioMap_.assign(audioIn_->nb_streams, -1);
    for (unsigned i = 0; i < audioIn_->nb_streams; ++i) {
        const AVStream* in = audioIn_->streams[i];
        if (in->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) continue;
        // Only a definite yes counts. A refused stream is left out with a note, and the file is
        // still written.
        if (avformat_query_codec(out_->oformat, in->codecpar->codec_id, FF_COMPLIANCE_NORMAL) != 1) {
            notes_ += (notes_.empty() ? "" : "\n") + shown_ + ": audio stream " + std::to_string(i) + " (" +
                      avcodec_get_name(in->codecpar->codec_id) + ") cannot be carried in this container and was left "
                      "out; write .mov or .mkv to keep it";
            continue;
        }
        AVStream* out = avformat_new_stream(out_, nullptr);
        if (!out || avcodec_parameters_copy(out->codecpar, in->codecpar) < 0) return *error = "out of memory", false;
        // The tag belongs to the input's container; zero lets the muxer choose its own.
        out->codecpar->codec_tag = 0;
        out->time_base = in->time_base;
        out->disposition = in->disposition;
        av_dict_copy(&out->metadata, in->metadata, 0);
        audioMap_[i] = out->index;
        ++audioStreams_;
    }
    audioPending_ = av_packet_alloc();
    if (!audioPending_) return *error = "out of memory", false;
    // With nothing to copy, PumpAudio returns without reading the input.
    audioEnded_ = audioStreams_ == 0;
    return true;
}

VideoWriter::~VideoWriter() {
    // An unfinished file is abandoned as it stands: its caller removes it.
    if (out_ && out_->pb) avio_closep(&out_->pb);
    // Freeing the context does not close its file, hence the close first. After a complete Finish
    // `pb` is already null, so nothing is closed twice.
    avformat_free_context(out_);
    avcodec_free_context(&enc_);
    // Buffers still in use stay valid; the pool itself goes when the last one is returned.
    av_buffer_pool_uninit(&pool_);
    av_packet_free(&packet_);
    av_packet_free(&audioPending_);
    if (audioIn_) avformat_close_input(&audioIn_);
}

// Builds a picture from 16-bit RGBA in a pooled buffer, labelled as the encoder was opened. The
// caller owns it until it is handed to Write.
TwVideoPicture* VideoWriter::Make(TwVideoConverter* c, const uint16_t* rgba, ptrdiff_t stride, int64_t pts,
                                  std::string* error) const {
    AVFrame* f = FromRgba(c, rgba, stride, enc_->width, enc_->height, format_, tags_, error, pool_);
    if (!f) return nullptr;
    f->pts = pts;
    f->colorspace = enc_->colorspace;
    f->color_range = enc_->color_range;
    f->color_trc = enc_->color_trc;
    f->color_primaries = enc_->color_primaries;
    auto* p = new (std::nothrow) TwVideoPicture;
    if (!p) {
        // No picture owns the frame yet, so it is freed here.
        av_frame_free(&f);
        return *error = "out of memory", nullptr;
    }
    p->frame = f;
    return p;
}

// Takes ownership of the picture even on failure; the encoder keeps its own reference to the data.
// Null flushes the encoder, after which it accepts no more pictures. Draining after each send
// keeps room for the next one.
bool VideoWriter::Write(TwVideoPicture* picture, std::string* error) {
    const int rc = avcodec_send_frame(enc_, picture ? picture->frame : nullptr);
    if (picture) {
        av_frame_free(&picture->frame);
        delete picture;
    }
    if (rc < 0) return *error = shown_ + ": the encoder refused a frame (" + AvErrorText(rc) + ")", false;
    return Drain(error);
}

bool VideoWriter::Drain(std::string* error) {
    for (;;) {
        int rc = avcodec_receive_packet(enc_, packet_);
        // One picture may yield no packet or several: EAGAIN means more input is needed, EOF that
        // the flush is complete.
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
        if (rc < 0) return *error = shown_ + ": encoding failed (" + AvErrorText(rc) + ")", false;
        // For example, frame 12 at 1/24 becomes 500 in a stream counting in 1/1000.
        av_packet_rescale_ts(packet_, enc_->time_base, video_->time_base);
        packet_->stream_index = video_->index;
        // Audio due by this packet's decode time goes first, so the muxer has little to hold back
        // while interleaving. The end is not known yet, hence -1.
        const double at = packet_->dts != AV_NOPTS_VALUE ? double(packet_->dts) * av_q2d(video_->time_base) : 0.0;
        if (!PumpAudio(at, -1, error)) return false;
        // The muxer takes over the data and leaves the packet blank for reuse.
        rc = av_interleaved_write_frame(out_, packet_);
        if (rc < 0) return *error = shown_ + ": cannot be written (" + AvErrorText(rc) + ")", false;
        ++packetsWritten_;
    }
}

// Copies audio packets that start before `until` seconds of the output (and before `end`, when
// that is not negative); each goes out with the time it had, less the time of the first frame.
bool VideoWriter::PumpAudio(double until, double end, std::string* error) {
    while (!audioEnded_) {
        if (!havePending_) {
            const int rc = av_read_frame(audioIn_, audioPending_);
            if (rc < 0) {
                audioEnded_ = true;
                break;
            }
            if (audioMap_[audioPending_->stream_index] < 0) {
                av_packet_unref(audioPending_);
                continue;
            }
            havePending_ = true;
        }
        const AVStream* in = audioIn_->streams[audioPending_->stream_index];
        const int64_t ts = audioPending_->pts != AV_NOPTS_VALUE ? audioPending_->pts : audioPending_->dts;
        // With a start of 10 s, a packet at 10.5 s lands at 0.5 s, and one at 9 s gives -1,
        // dropped below unless `audioFromStart_` is set.
        const double t = (ts == AV_NOPTS_VALUE ? 0.0 : double(ts) * av_q2d(in->time_base)) - audioStart_;
        // The packet stays pending, and the next call resumes with it.
        if (t > until) break;
        havePending_ = false;
        // Packets are kept or dropped whole: with an end of 5 s, one at 4.98 s is written and one
        // at 5 s is not. The small tolerance absorbs rounding.
        if ((t < 0 && !audioFromStart_) || (end >= 0 && t >= end - 1e-9)) {
            av_packet_unref(audioPending_);
            continue;
        }
        AVStream* out = out_->streams[audioMap_[audioPending_->stream_index]];
        // The start in input ticks: 10 s at 1/48000 is 480000. It is subtracted before the
        // rescale, while the timestamps still count in that unit.
        const int64_t shift = av_rescale_q(static_cast<int64_t>(std::llround(audioStart_ * AV_TIME_BASE)),
                                           AV_TIME_BASE_Q, in->time_base);
        if (audioPending_->pts != AV_NOPTS_VALUE) audioPending_->pts -= shift;
        if (audioPending_->dts != AV_NOPTS_VALUE) audioPending_->dts -= shift;
        av_packet_rescale_ts(audioPending_, in->time_base, out->time_base);
        audioPending_->stream_index = out->index;
        // The byte position referred to the input file.
        audioPending_->pos = -1;
        const int rc = av_interleaved_write_frame(out_, audioPending_);
        if (rc < 0) return *error = shown_ + ": cannot write its audio (" + AvErrorText(rc) + ")", false;
    }
    return true;
}

// Flushing comes first, as the last video packets still pull in their audio; the remaining audio
// follows, then the trailer. A negative `endSeconds` sets no limit.
bool VideoWriter::Finish(double endSeconds, std::string* error) {
    if (!Write(nullptr, error)) return false;
    if (!PumpAudio(std::numeric_limits<double>::infinity(), endSeconds, error)) return false;
    finished_ = true;
    // Also writes out packets still queued for interleaving.
    const int rc = av_write_trailer(out_);
    if (rc < 0) return *error = shown_ + ": cannot finish the file (" + AvErrorText(rc) + ")", false;
    if (out_->pb) {
        // Closing flushes buffered bytes, so a full disk may show only here.
        const int closed = avio_closep(&out_->pb);
        if (closed < 0) return *error = shown_ + ": cannot be written (" + AvErrorText(closed) + ")", false;
    }
    return true;
}

}  // namespace tarnwick_video
