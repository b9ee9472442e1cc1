// Why PNG goes through libspng: decoding and encoding the same 4K plate, 16-bit RGBA and 8-bit
// RGB, a row at a time with libspng and with libpng, same zlib level and filter. The files are
// made once in memory with libspng (zlib level 1, "sub" filter).
//   build/bin/tarnwick_png_bench
#include <benchmark/benchmark.h>
#include <png.h>
#include <spng.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

namespace {

constexpr int kW = 4096, kH = 2160;

// Works byte by byte: i divided by the bytes per pixel (8 for rgba16, 3 for rgb8) is the pixel
// index, and modulo kW its column. Column / 16 ramps from 0 to 255 across a row and s >> 29 adds 0
// to 7; the sum wraps in a byte, so 255 + 7 becomes 6. Both bytes of a 16-bit sample get the ramp,
// each with its own grain.
std::vector<std::uint8_t> Plate(int channels, int depth) {
    const std::size_t n = std::size_t(kW) * kH * channels * (depth / 8);
    std::vector<std::uint8_t> px(n);
    std::uint32_t s = 7;
    for (std::size_t i = 0; i < n; ++i) {
        // Unsigned arithmetic wraps by definition, and with the fixed start value each run gets
        // identical pixels.
        s = s * 1664525u + 1013904223u;
        // A smooth ramp with grain in the low bits, as a plate is.
        px[i] = std::uint8_t(((i / std::size_t(channels * depth / 8)) % kW) / 16 + (s >> 29));
    }
    return px;
}

// libspng's write callback: user is the vector given to spng_set_png_stream, and returning 0
// reports success.
int Append(spng_ctx*, void* user, void* data, size_t len) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(user);
    out->insert(out->end(), static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + len);
    return 0;
}

std::vector<std::uint8_t> EncodeSpng(const std::vector<std::uint8_t>& px, int channels, int depth) {
    std::vector<std::uint8_t> out;
    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    spng_set_png_stream(ctx, Append, &out);
    spng_ihdr ihdr{};
    ihdr.width = kW;
    ihdr.height = kH;
    ihdr.bit_depth = uint8_t(depth);
    ihdr.color_type = channels == 4 ? SPNG_COLOR_TYPE_TRUECOLOR_ALPHA : SPNG_COLOR_TYPE_TRUECOLOR;
    spng_set_ihdr(ctx, &ihdr);
    spng_set_option(ctx, SPNG_IMG_COMPRESSION_LEVEL, 1);
    spng_set_option(ctx, SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_SUB);
    // Progressive mode takes no image here, only the format; the rows follow one by one below. The
    // finalize flag has the end of the PNG written after the last row. The header and options must
    // be set before this call.
    spng_encode_image(ctx, nullptr, 0, SPNG_FMT_PNG, SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE);
    const std::size_t row = std::size_t(kW) * channels * (depth / 8);
    for (int y = 0; y < kH; ++y) spng_encode_row(ctx, px.data() + std::size_t(y) * row, row);
    spng_ctx_free(ctx);
    return out;
}

// A read position over a file it does not own; the vector must outlive it.
struct Reader {
    const std::vector<std::uint8_t>* file;
    std::size_t at = 0;
};

// libpng asks for the stream in consecutive pieces, so the position has to advance by exactly len
// each time.
void ReadFromMemory(png_structp png, png_bytep data, png_size_t len) {
    auto* r = static_cast<Reader*>(png_get_io_ptr(png));
    std::memcpy(data, r->file->data() + r->at, len);
    r->at += len;
}

void WriteToMemory(png_structp png, png_bytep data, png_size_t len) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + len);
}

// Has to exist though there is nothing to flush: given a null flush function, libpng would use its
// default, which treats the I/O pointer as a FILE*, and here it is a vector.
void Flush(png_structp) {}

struct Case {
    int channels, depth;
    std::vector<std::uint8_t> pixels, file;
};

// The first call builds both plates, about 70.8 MB and 26.5 MB, whichever depth is asked for; each
// file is encoded when its own depth is first needed. The benchmarks call this before their loops,
// so none of that work is timed.
Case& Get(int depth) {
    static Case c16{4, 16, Plate(4, 16), {}}, c8{3, 8, Plate(3, 8), {}};
    Case& c = depth == 16 ? c16 : c8;
    if (c.file.empty()) c.file = EncodeSpng(c.pixels, c.channels, c.depth);
    return c;
}

void DecodeSpng(benchmark::State& state, int channels, int depth) {
    Case& c = Get(depth);
    const std::size_t row = std::size_t(kW) * channels * (depth / 8);
    std::vector<std::uint8_t> buf(row);
    for (auto _ : state) {
        // A context decodes one image, so its creation and release are part of each timed
        // iteration, as with libpng's structs below.
        spng_ctx* ctx = spng_ctx_new(0);
        spng_set_png_buffer(ctx, c.file.data(), c.file.size());
        spng_decode_image(ctx, nullptr, 0, SPNG_FMT_PNG, SPNG_DECODE_PROGRESSIVE);
        for (int y = 0; y < kH; ++y) spng_decode_row(ctx, buf.data(), row);
        spng_ctx_free(ctx);
        benchmark::DoNotOptimize(buf.data());
    }
    // Counts decoded pixel bytes, not compressed ones: 32768 x 2160 for rgba16. Rates are thus
    // comparable between libraries.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(row) * kH);
}

void DecodeLibpng(benchmark::State& state, int channels, int depth) {
    Case& c = Get(depth);
    const std::size_t row = std::size_t(kW) * channels * (depth / 8);
    std::vector<std::uint8_t> buf(row);
    for (auto _ : state) {
        png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        // Made anew in each iteration so that reading starts again at byte 0.
        Reader r{&c.file};
        png_set_read_fn(png, &r, ReadFromMemory);
        png_read_info(png, info);
        // PNG stores 16-bit samples big-endian, so a little-endian host needs the swap; 8-bit
        // samples have no byte order.
        if (depth == 16) png_set_swap(png);  // host order, as libspng gives it
        for (int y = 0; y < kH; ++y) png_read_row(png, buf.data(), nullptr);
        png_destroy_read_struct(&png, &info, nullptr);
        benchmark::DoNotOptimize(buf.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(row) * kH);
}

void EncodeWithSpng(benchmark::State& state, int channels, int depth) {
    Case& c = Get(depth);
    for (auto _ : state) benchmark::DoNotOptimize(EncodeSpng(c.pixels, channels, depth).size());
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(c.pixels.size()));
}

void EncodeWithLibpng(benchmark::State& state, int channels, int depth) {
    Case& c = Get(depth);
    const std::size_t row = std::size_t(kW) * channels * (depth / 8);
    for (auto _ : state) {
        // Starts empty each time, so the cost of growing the output is timed here just as it is
        // inside EncodeSpng.
        std::vector<std::uint8_t> out;
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        png_set_write_fn(png, &out, WriteToMemory, Flush);
        png_set_IHDR(png, info, kW, kH, depth, channels == 4 ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        // Level and filter match those in EncodeSpng; change them together, or the two encoders no
        // longer do the same work.
        png_set_compression_level(png, 1);
        png_set_filter(png, 0, PNG_FILTER_SUB);
        png_write_info(png, info);
        // Set after the header is written and before the first row: the plate's samples are in
        // host order and the file needs them big-endian.
        if (depth == 16) png_set_swap(png);
        for (int y = 0; y < kH; ++y) png_write_row(png, c.pixels.data() + std::size_t(y) * row);
        png_write_end(png, nullptr);
        png_destroy_write_struct(&png, &info);
        benchmark::DoNotOptimize(out.size());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(c.pixels.size()));
}

const bool registered = [] {
    // Channels and depth must agree with the two cases in Get, because the benchmarks take row
    // sizes from these arguments but pixels from the case. The lambda runs during static
    // initialisation, which registers the benchmarks before main starts.
    for (auto [channels, depth, label] : {std::tuple{4, 16, "rgba16"}, std::tuple{3, 8, "rgb8"}}) {
        const std::string l = label;
        benchmark::RegisterBenchmark(("PngDecode/libspng/" + l).c_str(), DecodeSpng, channels, depth)->Unit(benchmark::kMillisecond)->UseRealTime();
        benchmark::RegisterBenchmark(("PngDecode/libpng/" + l).c_str(), DecodeLibpng, channels, depth)->Unit(benchmark::kMillisecond)->UseRealTime();
        benchmark::RegisterBenchmark(("PngEncode/libspng/" + l).c_str(), EncodeWithSpng, channels, depth)->Unit(benchmark::kMillisecond)->UseRealTime();
        benchmark::RegisterBenchmark(("PngEncode/libpng/" + l).c_str(), EncodeWithLibpng, channels, depth)->Unit(benchmark::kMillisecond)->UseRealTime();
    }
    return true;
}();

}  // namespace
