// Decoded frames to 16-bit RGBA and back to an encoder's pixel format, with swscale, honouring
// the colour matrix and range. The transfer function is carried, not applied: the keyer works on
// the stream's own code values, as a grader's keyer does.
#include "PixelConversion.h"

namespace tarnwick_video {
namespace {

// Accurate rounding and full chroma interpolation keep a 10-bit round trip within a code value.
constexpr int kScaleFlags = SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP;

bool Setup(SwsContext** ctx, int w, int h, AVPixelFormat from, AVPixelFormat to, const TwColourTags& tags,
           bool yuvSource) {
    *ctx = sws_getCachedContext(*ctx, w, h, from, w, h, to, kScaleFlags, nullptr, nullptr, nullptr);
    if (!*ctx) return false;
    const int* matrix = sws_getCoefficients(SwsMatrix(tags.matrix));
    const int limited = tags.range == AVCOL_RANGE_JPEG ? 1 : 0;
    // The RGB side is always full range; the matrix and range apply to the YUV side.
    if (yuvSource)
        sws_setColorspaceDetails(*ctx, matrix, limited, sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
    else
        sws_setColorspaceDetails(*ctx, sws_getCoefficients(SWS_CS_DEFAULT), 1, matrix, limited, 0, 1 << 16, 1 << 16);
    return true;
}

}  // namespace

bool ToRgba(TwVideoConverter* c, const TwVideoFrame& f, uint16_t* rgba, ptrdiff_t stride, std::string* error) {
    const AVFrame* in = f.frame;
    const auto format = static_cast<AVPixelFormat>(in->format);
    if (!Setup(&c->toRgba, in->width, in->height, format, AV_PIX_FMT_RGBA64LE, f.tags, !IsRgbFormat(format))) {
        *error = std::string("cannot convert frames of pixel format ") + av_get_pix_fmt_name(format) + " to RGBA";
        return false;
    }
    uint8_t* dst[4] = {reinterpret_cast<uint8_t*>(rgba), nullptr, nullptr, nullptr};
    const int dstStride[4] = {static_cast<int>(stride), 0, 0, 0};
    sws_scale(c->toRgba, in->data, in->linesize, 0, in->height, dst, dstStride);
    return true;
}

AVFrame* FromRgba(TwVideoConverter* c, const uint16_t* rgba, ptrdiff_t stride, int w, int h, AVPixelFormat to,
                  const TwColourTags& tags, std::string* error) {
    AVFrame* out = av_frame_alloc();
    if (!out) return *error = "out of memory", nullptr;
    out->width = w;
    out->height = h;
    out->format = to;
    if (av_frame_get_buffer(out, 0) < 0) {
        av_frame_free(&out);
        *error = "out of memory for a " + std::to_string(w) + " x " + std::to_string(h) + " frame";
        return nullptr;
    }
    if (!Setup(&c->fromRgba, w, h, AV_PIX_FMT_RGBA64LE, to, tags, false)) {
        av_frame_free(&out);
        *error = std::string("cannot convert RGBA frames to pixel format ") + av_get_pix_fmt_name(to);
        return nullptr;
    }
    const uint8_t* src[4] = {reinterpret_cast<const uint8_t*>(rgba), nullptr, nullptr, nullptr};
    const int srcStride[4] = {static_cast<int>(stride), 0, 0, 0};
    sws_scale(c->fromRgba, src, srcStride, 0, h, out->data, out->linesize);
    return out;
}

void FreeConverter(TwVideoConverter* c) {
    if (!c) return;
    sws_freeContext(c->toRgba);
    sws_freeContext(c->fromRgba);
    delete c;
}

}  // namespace tarnwick_video
