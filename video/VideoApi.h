// The video module's interface: a table of plain C functions that tarnwick finds in
// tarnwick-video.so with dlopen, so that FFmpeg's libraries are loaded only by runs that meet a
// video file. Everything crosses as plain values; every call that can fail answers 0 (or null)
// and writes a message naming the file into the caller's `error` buffer.
//
// Pixels cross as 16-bit RGBA, four unsigned 16-bit samples a pixel in the order r, g, b, a,
// rows `stride` bytes apart: the layout of the host's 64-bit pixels.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TW_VIDEO_API_VERSION 1
#define TW_VIDEO_ENTRY "TwVideoGetApi"

typedef struct TwVideoReader TwVideoReader;
typedef struct TwVideoFrame TwVideoFrame;        // a decoded frame, released by the caller
typedef struct TwVideoWriter TwVideoWriter;
typedef struct TwVideoPicture TwVideoPicture;    // a frame converted for an encoder
typedef struct TwVideoConverter TwVideoConverter;  // one thread's pixel conversions

// Colour tags hold FFmpeg's own numbers for matrix, range, transfer and primaries (2 and 0 mean
// unspecified), so they pass from a reader to a writer untouched.
typedef struct TwColourTags {
    int matrix;
    int range;
    int transfer;
    int primaries;
} TwColourTags;

typedef struct TwVideoInfo {
    int width;
    int height;
    int64_t frames;              // every frame, in presentation order
    int rateNum, rateDen;        // nominal frame rate
    int timeBaseNum, timeBaseDen;
    int variableRate;            // 1 when frames are not evenly spaced in time
    int64_t firstGap, gapFrame;  // for a variable rate: the first irregular gap, in time base units, before frame gapFrame
    int hasAlpha;
    int bitDepth;                // bits per colour sample as decoded
    char codec[32];              // "prores", "h264", ...
    char pixelFormat[32];        // "yuva444p12le", ...
    char timecode[32];           // the start timecode, "" when the file states none
    TwColourTags tags;           // as the stream states them
    TwColourTags used;           // what decoding uses: the stated tags, unspecified ones settled
    int matrixGuessed;           // 1 when the stream states no matrix and one was chosen by size
    int audioStreams;
    double seconds;              // the video's duration
} TwVideoInfo;

typedef struct TwVideoWriteSpec {
    const char* path;         // the file to write (a temporary name, put in place by the caller)
    const char* shownPath;    // the name messages use
    const char* codec;        // a name from the codec table: "prores4444", "ffv1", ...
    int alpha;                // 1: the codec's variant with alpha; 0: without (mattes, previews)
    int width, height;
    int rateNum, rateDen;
    int timeBaseNum, timeBaseDen;  // timestamps given with each frame are in this time base
    const char* timecode;     // the first frame's timecode, or "" for none
    TwColourTags tags;        // the input's tags (matrix and range apply to YUV codecs)
    const char* audioFrom;    // copy this file's audio streams, or null
    double audioStart;        // seconds of audioFrom's time at the first frame
    int audioFromStart;       // 1: the first frame is the file's first, so audio before it is kept
    int bitRateKbps;          // lossy codecs: 0 for the codec's quality default
} TwVideoWriteSpec;

typedef struct TwVideoApi {
    int version;
    const char* (*Versions)(void);  // "libavformat 59.27.100, libavcodec ..."

    // Reading. Open reads the whole file's index once (every frame's timestamp), so the frame
    // count and a variable rate are known before any frame is decoded.
    TwVideoReader* (*OpenReader)(const char* path, TwVideoInfo* info, char* error, size_t errorSize);
    void (*CloseReader)(TwVideoReader*);
    // The next frame in presentation order at or after `frame` (index from 0): 1 with *out and
    // *index set, 0 at the end, -1 with *error when a frame cannot be decoded or is missing.
    int (*ReadFrame)(TwVideoReader*, int64_t frame, TwVideoFrame** out, int64_t* index, char* error,
                     size_t errorSize);
    int64_t (*FramePts)(const TwVideoReader*, int64_t index);  // in the stream's time base
    // A timecode (HH:MM:SS:FF, or ; before the frames for drop-frame) as a frame index of the
    // clip; -1 with *error when it is not a timecode of the clip.
    int64_t (*FrameOfTimecode)(const TwVideoReader*, const char* timecode, char* error, size_t errorSize);
    // The timecode of a frame index, "" when the clip has none.
    void (*TimecodeOfFrame)(const TwVideoReader*, int64_t index, char* out, size_t outSize);

    TwVideoConverter* (*NewConverter)(void);
    void (*FreeConverter)(TwVideoConverter*);
    // Converts to 16-bit RGBA with the frame's own colour tags; may run on any thread, with a
    // converter of its own.
    int (*ConvertFrame)(TwVideoConverter*, const TwVideoFrame*, uint16_t* rgba, ptrdiff_t stride, char* error,
                        size_t errorSize);
    void (*ReleaseFrame)(TwVideoFrame*);

    // Writing.
    TwVideoWriter* (*OpenWriter)(const TwVideoWriteSpec* spec, char* error, size_t errorSize);
    // Converts 16-bit RGBA for the writer's encoder (any thread, its own converter); pts is in the
    // spec's time base.
    TwVideoPicture* (*MakePicture)(TwVideoWriter*, TwVideoConverter*, const uint16_t* rgba, ptrdiff_t stride,
                                   int64_t pts, char* error, size_t errorSize);
    void (*ReleasePicture)(TwVideoPicture*);
    // Encodes and writes pictures in order, one thread; takes the picture.
    int (*WritePicture)(TwVideoWriter*, TwVideoPicture*, char* error, size_t errorSize);
    // Flushes the encoder, copies the audio up to `endSeconds` after the first frame (negative:
    // to the end of the audio) and writes the file's index: a complete, playable file.
    int (*FinishWriter)(TwVideoWriter*, double endSeconds, char* error, size_t errorSize);
    void (*CloseWriter)(TwVideoWriter*);
    int64_t (*AudioStreamsWritten)(const TwVideoWriter*);
    // Warnings the writer has to say (an audio stream the container cannot carry), "" when none.
    const char* (*WriterNotes)(const TwVideoWriter*);
} TwVideoApi;

typedef const TwVideoApi* (*TwVideoGetApiFn)(int version);

#ifdef __cplusplus
}
#endif
