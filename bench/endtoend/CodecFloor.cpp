// The codec floor of a keying run: what reading a frame, keying it and writing it costs with the
// codec libraries alone, nothing of tarnwick's in between. Each frame is decoded a strip (or a
// row) at a time, keyed in the buffer as the filter keys (alpha 0 where every channel is within
// the threshold of the key on the 16-bit scale, as its Control dialog stores them) and encoded
// with the settings tarnwick writes by default: TIFF as the input was compressed (none, or zip
// level 1 with the horizontal predictor), PNG zlib level 1 with the "sub" filter (and runs alone
// for 16-bit rows), OpenEXR zip level 1, 16-bit or half RGBA in and out.
// JPEG and PNG inputs give 8-bit RGBA PNG outputs.
// Usage: tarnwick-codec-floor [--key R,G,B] [--threshold T] OUTDIR EXT INPUT...
//   writes OUTDIR/<input's stem>.EXT (EXT: tif, png or exr; the input's own format for tif and exr)
#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <ImfOutputFile.h>
#include <ImfThreading.h>
#include <Imath/half.h>
#include <jpeglib.h>
#include <spng.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

std::uint16_t g_key[3] = {0xFFFF, 0x00FF, 0x00FF};
std::int32_t g_thr = 0x02FF;

// The filter's match, on one 16-bit RGBA pixel.
inline bool Matches(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    auto near = [](std::int32_t v, std::int32_t k) { return (v > k ? v - k : k - v) < g_thr; };
    return near(std::int32_t(r), g_key[0]) && near(std::int32_t(g), g_key[1]) && near(std::int32_t(b), g_key[2]);
}

void Key16(std::uint16_t* px, std::size_t n, int channels) {
    for (std::size_t i = 0; i < n; ++i, px += channels) px[3] = Matches(px[0], px[1], px[2]) ? 0 : 0xFFFF;
}

[[noreturn]] void Die(const std::string& what) {
    std::fprintf(stderr, "tarnwick-codec-floor: %s\n", what.c_str());
    std::exit(1);
}

// 16-bit RGBA TIFF in and out, a strip at a time.
void Tiff(const std::string& in, const std::string& out) {
    TIFF* t = TIFFOpen(in.c_str(), "rm");
    if (t == nullptr) Die(in + ": cannot read");
    uint32_t w = 0, h = 0, rps = 0;
    uint16_t spp = 0, bits = 0, compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &compression);
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &rps);
    if (spp != 4 || bits != 16 || TIFFIsTiled(t)) Die(in + ": not 16-bit RGBA strips");
    TIFF* o = TIFFOpen(out.c_str(), "w");
    if (o == nullptr) Die(out + ": cannot write");
    const std::size_t rowBytes = std::size_t(w) * 8;
    // Strips of about 256 KiB, as tarnwick writes them.
    const uint32_t outRows = uint32_t(std::clamp<std::size_t>((std::size_t{256} << 10) / rowBytes, 1, h));
    TIFFSetField(o, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(o, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(o, TIFFTAG_SAMPLESPERPIXEL, uint16_t(4));
    TIFFSetField(o, TIFFTAG_BITSPERSAMPLE, uint16_t(16));
    TIFFSetField(o, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
    TIFFSetField(o, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_RGB));
    const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(o, TIFFTAG_EXTRASAMPLES, uint16_t(1), &extra);
    if (compression != COMPRESSION_NONE) {
        TIFFSetField(o, TIFFTAG_COMPRESSION, uint16_t(COMPRESSION_ADOBE_DEFLATE));
        TIFFSetField(o, TIFFTAG_ZIPQUALITY, 1);
        TIFFSetField(o, TIFFTAG_PREDICTOR, uint16_t(PREDICTOR_HORIZONTAL));
    }
    TIFFSetField(o, TIFFTAG_ROWSPERSTRIP, outRows);
    // Rows decoded into a buffer of output strips (the predictor encodes in place).
    std::vector<std::uint8_t> strip(rowBytes * outRows);
    uint32_t filled = 0, outStrip = 0;
    for (uint32_t y = 0; y < h; ++y) {
        if (TIFFReadScanline(t, strip.data() + std::size_t(filled) * rowBytes, y, 0) < 0) Die(in + ": cannot decode");
        Key16(reinterpret_cast<std::uint16_t*>(strip.data() + std::size_t(filled) * rowBytes), w, 4);
        if (++filled == outRows || y == h - 1) {
            if (TIFFWriteEncodedStrip(o, outStrip++, strip.data(), tmsize_t(rowBytes * filled)) < 0) Die(out + ": cannot write");
            filled = 0;
        }
    }
    TIFFClose(t);
    if (!TIFFWriteDirectory(o)) Die(out + ": cannot write");
    TIFFClose(o);
}

// A PNG encoder, 8 or 16-bit RGBA, rows handed in one by one.
struct PngOut {
    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    FILE* f = nullptr;
    PngOut(const std::string& path, uint32_t w, uint32_t h, int depth) {
        f = std::fopen(path.c_str(), "wb");
        if (f == nullptr) Die(path + ": cannot write");
        spng_set_png_file(ctx, f);
        spng_ihdr ihdr{};
        ihdr.width = w;
        ihdr.height = h;
        ihdr.bit_depth = uint8_t(depth);
        ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
        spng_set_ihdr(ctx, &ihdr);
        spng_set_option(ctx, SPNG_IMG_COMPRESSION_LEVEL, 1);
        spng_set_option(ctx, SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_SUB);
        if (depth == 16) spng_set_option(ctx, SPNG_IMG_COMPRESSION_STRATEGY, 3 /* Z_RLE */);
        if (spng_encode_image(ctx, nullptr, 0, SPNG_FMT_PNG, SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE))
            Die(path + ": cannot write");
    }
    void Row(const void* row, std::size_t bytes) { spng_encode_row(ctx, row, bytes); }
    ~PngOut() {
        spng_ctx_free(ctx);
        std::fclose(f);
    }
};

void Png(const std::string& in, const std::string& out) {
    FILE* f = std::fopen(in.c_str(), "rb");
    if (f == nullptr) Die(in + ": cannot read");
    spng_ctx* ctx = spng_ctx_new(0);
    spng_set_png_file(ctx, f);
    spng_ihdr ihdr{};
    if (spng_get_ihdr(ctx, &ihdr)) Die(in + ": cannot read");
    const bool deep = ihdr.bit_depth == 16;
    if (spng_decode_image(ctx, nullptr, 0, deep ? SPNG_FMT_RGBA16 : SPNG_FMT_RGBA8, SPNG_DECODE_PROGRESSIVE))
        Die(in + ": cannot decode");
    PngOut o(out, ihdr.width, ihdr.height, deep ? 16 : 8);
    const std::size_t rowBytes = std::size_t(ihdr.width) * (deep ? 8 : 4);
    std::vector<std::uint8_t> row(rowBytes);
    for (uint32_t y = 0; y < ihdr.height; ++y) {
        const int rc = spng_decode_row(ctx, row.data(), rowBytes);
        if (rc != 0 && rc != SPNG_EOI) Die(in + ": cannot decode");
        if (deep) {
            Key16(reinterpret_cast<std::uint16_t*>(row.data()), ihdr.width, 4);
        } else {
            for (std::size_t x = 0; x < ihdr.width; ++x) {
                std::uint8_t* p = &row[x * 4];
                p[3] = Matches(p[0] * 257u, p[1] * 257u, p[2] * 257u) ? 0 : 255;
            }
        }
        o.Row(row.data(), rowBytes);
    }
    spng_ctx_free(ctx);
    std::fclose(f);
}

void Jpeg(const std::string& in, const std::string& out) {
    FILE* f = std::fopen(in.c_str(), "rb");
    if (f == nullptr) Die(in + ": cannot read");
    jpeg_decompress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_decompress(&c);
    jpeg_stdio_src(&c, f);
    jpeg_read_header(&c, TRUE);
    c.out_color_space = JCS_EXT_RGBX;  // four bytes a pixel: the fourth becomes the alpha
    jpeg_start_decompress(&c);
    PngOut o(out, c.output_width, c.output_height, 8);
    std::vector<std::uint8_t> row(std::size_t(c.output_width) * 4);
    while (c.output_scanline < c.output_height) {
        JSAMPROW r = row.data();
        jpeg_read_scanlines(&c, &r, 1);
        for (std::size_t x = 0; x < c.output_width; ++x) {
            std::uint8_t* p = &row[x * 4];
            p[3] = Matches(p[0] * 257u, p[1] * 257u, p[2] * 257u) ? 0 : 255;
        }
        o.Row(row.data(), row.size());
    }
    jpeg_finish_decompress(&c);
    jpeg_destroy_decompress(&c);
    std::fclose(f);
}

// Half RGBA OpenEXR in and out, in bands of 64 rows.
void Exr(const std::string& in, const std::string& out) {
    Imf::InputFile file(in.c_str());
    const Imath::Box2i dw = file.header().dataWindow();
    const int w = dw.max.x - dw.min.x + 1, h = dw.max.y - dw.min.y + 1;
    Imf::Header header(w, h);
    header.dataWindow() = dw;
    header.displayWindow() = file.header().displayWindow();
    header.compression() = Imf::ZIP_COMPRESSION;
    header.zipCompressionLevel() = 1;
    const char* names[] = {"R", "G", "B", "A"};
    for (const char* n : names) header.channels().insert(n, Imf::Channel(Imf::HALF));
    Imf::OutputFile o(out.c_str(), header);
    const int band = 64;
    std::vector<Imath::half> px(std::size_t(w) * band * 4);
    for (int y = 0; y < h; y += band) {
        const int rows = std::min(band, h - y);
        const Imath::Box2i window(Imath::V2i(dw.min.x, dw.min.y + y), Imath::V2i(dw.max.x, dw.min.y + y + rows - 1));
        Imf::FrameBuffer fb;
        for (int c = 0; c < 4; ++c)
            fb.insert(names[c], Imf::Slice::Make(Imf::HALF, px.data() + c, window, 8, std::size_t(w) * 8, 1, 1, 1.0));
        file.setFrameBuffer(fb);
        file.readPixels(dw.min.y + y, dw.min.y + y + rows - 1);
        for (std::size_t i = 0; i < std::size_t(w) * rows; ++i) {
            Imath::half* p = &px[i * 4];
            auto to16 = [](float v) { return std::uint32_t(v <= 0 ? 0 : v >= 1 ? 65535 : v * 65535.0f + 0.5f); };
            p[3] = Matches(to16(p[0]), to16(p[1]), to16(p[2])) ? 0.0f : 1.0f;
        }
        o.setFrameBuffer(fb);
        o.writePixels(rows);
    }
}

}  // namespace

int main(int argc, char** argv) {
    int a = 1;
    int key[3] = {255, 0, 0}, thr = 2;
    for (; a + 1 < argc && argv[a][0] == '-'; a += 2) {
        if (std::strcmp(argv[a], "--key") == 0 && std::sscanf(argv[a + 1], "%d,%d,%d", &key[0], &key[1], &key[2]) == 3) continue;
        if (std::strcmp(argv[a], "--threshold") == 0 && std::sscanf(argv[a + 1], "%d", &thr) == 1) continue;
        Die(std::string("unknown option ") + argv[a]);
    }
    if (argc - a < 3) {
        std::fprintf(stderr, "usage: tarnwick-codec-floor [--key R,G,B] [--threshold T] OUTDIR EXT INPUT...\n");
        return 2;
    }
    // As the filter's Control dialog stores them: (v << 8) | 0xFF.
    for (int c = 0; c < 3; ++c) g_key[c] = std::uint16_t((key[c] << 8) | 0xFF);
    g_thr = (thr << 8) | 0xFF;
    const std::filesystem::path dir = argv[a];
    const std::string ext = argv[a + 1];
    // OpenEXR's pool, as tarnwick -j 1 sets it.
    Imf::setGlobalThreadCount(int(std::min(8u, std::max(1u, std::thread::hardware_concurrency()))));
    for (int i = a + 2; i < argc; ++i) {
        const std::filesystem::path in = argv[i];
        const std::string out = (dir / in.stem()).string() + "." + ext;
        const std::string inExt = in.extension().string();
        if (inExt == ".tif" && ext == "tif") Tiff(in.string(), out);
        else if (inExt == ".png" && ext == "png") Png(in.string(), out);
        else if (inExt == ".jpg" && ext == "png") Jpeg(in.string(), out);
        else if (inExt == ".exr" && ext == "exr") Exr(in.string(), out);
        else Die(in.string() + ": no floor for " + inExt + " to ." + ext);
    }
    return 0;
}
