// The headers are walked attribute by attribute with their own sizes; only the attributes that
// size the pixels are decoded (channels, compression, dataWindow, tiles, chunkCount, type,
// preview). Values are little-endian, as the format stores them.
#include "ExrDeclaredSize.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

namespace imageio::detail {
namespace {

constexpr std::uint32_t kMagic = 20000630;
constexpr std::uint32_t kTiledFlag = 0x200, kMultiPartFlag = 0x1000;

// The most pixel bytes one byte of a chunk can decode to, per compression method. Deflate
// (zip, zips, and the zlib stage of pxr24 and the DWA methods) expands at most 1032 times;
// EXR's run-length code turns two bytes into at most 128; piz's Huffman stage codes a run of
// up to 255 samples in a few bits; b44 stores each 4 x 4 block of halves in 14 bytes (3 when
// flat, b44a) and other channels as they are. DWA codes a flat 8 x 8 block in a few bits of
// the DC and AC streams before deflate, and channels it does not transform with run lengths
// before deflate: 66000 covers both. A file beyond these is damaged or cut short.
double MostBytesPerFileByte(int compression) {
    switch (compression) {
        case 0: return 1;         // none
        case 1: return 64;        // rle
        case 2: case 3: return 1100;  // zips, zip
        case 4: return 1100;      // piz
        case 5: return 1400;      // pxr24: deflate over 24-bit floats
        case 6: case 7: return 11;    // b44, b44a
        case 8: case 9: return 66000; // dwaa, dwab
        default: return 1;        // unknown: the library refuses it
    }
}

int LinesPerChunk(int compression) {
    switch (compression) {
        case 3: case 5: return 16;
        case 4: case 6: case 7: case 8: return 32;
        case 9: return 256;
        default: return 1;
    }
}

const char* CompressionName(int compression) {
    static const char* kNames[] = {"no", "rle", "zips", "zip", "piz", "pxr24", "b44", "b44a", "dwaa", "dwab"};
    return compression >= 0 && compression < 10 ? kNames[compression] : "unknown";
}

// A whole number as text, however large: a damaged header's counts can pass 2^63.
std::string Count(double n) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.0f", n);
    return buf;
}

std::string Bytes(double n) {
    char buf[64];
    if (n < 10 * 1024.0) std::snprintf(buf, sizeof buf, "%.0f bytes", n);
    else if (n < 10 * 1024.0 * 1024) std::snprintf(buf, sizeof buf, "%.0f KiB", n / 1024);
    else if (n < 10 * 1024.0 * 1024 * 1024) std::snprintf(buf, sizeof buf, "%.0f MiB", n / (1024.0 * 1024));
    else std::snprintf(buf, sizeof buf, "%.0f GiB", n / (1024.0 * 1024 * 1024));
    return buf;
}

struct Part {
    // What the library's header holds before the file's attributes are read: a header without
    // them is a 64 x 64 image with zip compression.
    int compression = 3;
    std::int32_t box[4] = {0, 0, 63, 63};  // dataWindow: xMin, yMin, xMax, yMax
    double bytesPerPixel = 0;            // every channel, subsampling counted
    int channels = 0;
    bool tiled = false;
    std::uint32_t tileX = 0, tileY = 0;
    int levelMode = 0, roundingMode = 0;  // one level, mipmap, ripmap; down, up
    std::optional<std::int32_t> chunkCount;
    bool deep = false;
};

class HeaderWalk {
public:
    HeaderWalk(std::FILE* f, std::uint64_t size) : f_(f), size_(size) {}

    bool Read(void* into, std::size_t n) {
        if (std::fread(into, 1, n, f_) != n) return false;
        at_ += n;
        return true;
    }
    bool U32(std::uint32_t* v) {
        unsigned char b[4];
        if (!Read(b, 4)) return false;
        *v = std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24;
        return true;
    }
    // A name ending in a null byte, of at most `most` characters; false at the end of the file.
    bool Name(std::string* s, std::size_t most) {
        s->clear();
        for (;;) {
            const int c = std::fgetc(f_);
            if (c == EOF) return false;
            ++at_;
            if (c == 0) return true;
            if (s->size() == most) return false;
            s->push_back(char(c));
        }
    }
    bool Skip(std::uint64_t n) {
        if (std::fseek(f_, long(n), SEEK_CUR) != 0) return false;
        at_ += n;
        return true;
    }
    std::uint64_t Left() const { return at_ < size_ ? size_ - at_ : 0; }

private:
    std::FILE* f_;
    std::uint64_t size_;
    std::uint64_t at_ = 0;
};

// Little-endian numbers from an attribute's value.
std::uint32_t U32At(const std::string& v, std::size_t at) {
    const auto b = [&](std::size_t i) { return std::uint32_t(static_cast<unsigned char>(v[at + i])); };
    return b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24;
}

// Whether an attribute's value sizes the pixels.
bool Sizes(const std::string& name, const std::string& type) {
    return (name == "compression" && type == "compression") || (name == "dataWindow" && type == "box2i") ||
           (name == "tiles" && type == "tiledesc") || (name == "chunkCount" && type == "int") ||
           (name == "type" && type == "string") || (name == "channels" && type == "chlist");
}

// What the attribute's value `v` says about the part's pixels; a value the walk cannot make
// sense of is left to the library.
void ReadValue(const std::string& name, const std::string& type, const std::string& v, Part* p) {
    if (type == "compression" && v.size() >= 1) {
        p->compression = static_cast<unsigned char>(v[0]);
    } else if (type == "box2i" && v.size() >= 16) {
        for (int i = 0; i < 4; ++i) p->box[i] = std::int32_t(U32At(v, std::size_t(i) * 4));
    } else if (type == "tiledesc" && v.size() >= 9) {
        p->tileX = U32At(v, 0);
        p->tileY = U32At(v, 4);
        p->levelMode = static_cast<unsigned char>(v[8]) & 0xF;
        p->roundingMode = static_cast<unsigned char>(v[8]) >> 4;
        p->tiled = true;
    } else if (type == "int" && v.size() >= 4) {
        p->chunkCount = std::int32_t(U32At(v, 0));
    } else if (name == "type") {
        const std::string t = v.substr(0, v.find('\0'));
        p->deep = t.rfind("deep", 0) == 0;
        p->tiled = p->tiled || t == "tiledimage" || t == "deeptile";
    } else if (type == "chlist") {
        double bytesPerPixel = 0;
        int channels = 0;
        for (std::size_t at = 0;;) {
            const std::size_t end = v.find('\0', at);
            if (end == std::string::npos) return;
            if (end == at) break;
            if (end + 1 + 16 > v.size()) return;
            const std::uint32_t pixelType = U32At(v, end + 1);
            const double xs = std::max<std::int32_t>(1, std::int32_t(U32At(v, end + 9)));
            const double ys = std::max<std::int32_t>(1, std::int32_t(U32At(v, end + 13)));
            bytesPerPixel += (pixelType == 1 ? 2 : 4) / (xs * ys);
            ++channels;
            at = end + 1 + 16;
        }
        p->bytesPerPixel = bytesPerPixel;
        p->channels = channels;
    }
}

// The chunks of a part: lines in groups, or tiles over every level.
double ChunksOf(const Part& p, double w, double h) {
    if (!p.tiled) return std::ceil(h / LinesPerChunk(p.compression));
    const double tx = std::max(1u, p.tileX), ty = std::max(1u, p.tileY);
    auto levels = [&](double n) {
        int l = 1;
        for (double s = n; s > 1; ++l) s = p.roundingMode == 1 ? std::ceil(s / 2) : std::floor(s / 2);
        return l;
    };
    auto sizeAt = [&](double n, int level) {
        const double s = n / std::ldexp(1.0, level);
        return std::max(1.0, p.roundingMode == 1 ? std::ceil(s) : std::floor(s));
    };
    double chunks = 0;
    if (p.levelMode == 0) {
        chunks = std::ceil(w / tx) * std::ceil(h / ty);
    } else if (p.levelMode == 1) {
        const int n = levels(std::max(w, h));
        for (int l = 0; l < n; ++l) chunks += std::ceil(sizeAt(w, l) / tx) * std::ceil(sizeAt(h, l) / ty);
    } else {
        const int nx = levels(w), ny = levels(h);
        for (int ly = 0; ly < ny; ++ly)
            for (int lx = 0; lx < nx; ++lx) chunks += std::ceil(sizeAt(w, lx) / tx) * std::ceil(sizeAt(h, ly) / ty);
    }
    return chunks;
}

// Empty when the part fits in `fileBytes`, else what it declares beyond them.
std::string Overreach(const Part& p, double fileBytes) {
    const double w = double(p.box[2]) - double(p.box[0]) + 1, h = double(p.box[3]) - double(p.box[1]) + 1;
    if (w <= 0 || h <= 0) return {};
    const int compression = p.compression;
    if (!p.deep) {  // deep samples per pixel are in the chunks themselves
        const double most = fileBytes * MostBytesPerFileByte(compression);
        const double pixels = w * h * p.bytesPerPixel;
        if (pixels > most)
            return "its header declares " + Count(w) + " x " + Count(h) +
                   " pixels of " + std::to_string(p.channels) + " channels (" + Bytes(pixels) + "), more than a file of " +
                   Bytes(fileBytes) + " with " + CompressionName(compression) + " compression can hold";
        // The library allocates whole chunks, however few of their lines or columns the image
        // has: a tile larger than the image (16 x 16 pixels of an 8 x 8 image), the 256 lines of
        // a dwab chunk for an image of one line. A chunk beyond the file is let through up to a
        // few MiB, which any machine has.
        constexpr double kChunkAllowance = 16.0 * 1024 * 1024;
        if (p.tiled) {
            const double tile = double(p.tileX) * double(p.tileY) * p.bytesPerPixel;
            if (tile > std::max(most, kChunkAllowance))
                return "its header declares tiles of " + std::to_string(p.tileX) + " x " + std::to_string(p.tileY) +
                       " pixels (" + Bytes(tile) + " each), more than a file of " + Bytes(fileBytes) + " can hold";
        } else {
            const double chunk = w * LinesPerChunk(compression) * p.bytesPerPixel;
            if (chunk > std::max(most, kChunkAllowance))
                return "its header declares lines of " + Count(w) + " pixels in chunks of " +
                       std::to_string(LinesPerChunk(compression)) + " (" + Bytes(chunk) + " each), more than a file of " +
                       Bytes(fileBytes) + " with " + CompressionName(compression) + " compression can hold";
        }
    }
    // Every chunk has its 8-byte entry in the offset table at the start of the pixels.
    const double chunks = std::max(ChunksOf(p, w, h), double(p.chunkCount.value_or(0)));
    if (chunks * 8 > fileBytes)
        return "its header declares " + Count(w) + " x " + Count(h) +
               " pixels in " + Count(chunks) + " chunks, whose offset table alone is larger than the file";
    return {};
}

// The bytes of a value of `type`, read as the library reads them: a value of a fixed-size type
// is that many bytes whatever size the attribute declares, a channel list runs to its empty
// name, a preview holds the pixels it declares, and every other type (strings, vectors,
// unknown types kept opaque) is the declared size, allocated before it is read. False at the
// end of the file, or with `problem` set where a size reaches past it.
bool ReadAsTheLibraryDoes(HeaderWalk& in, const std::string& type, std::uint32_t declared, std::string* value,
                          std::string* problem) {
    static const struct {
        const char* type;
        std::uint32_t bytes;
    } kFixed[] = {{"box2i", 16},   {"box2f", 16}, {"chromaticities", 32}, {"compression", 1}, {"deepImageState", 1},
                  {"double", 8},   {"envmap", 1}, {"float", 4},  {"int", 4},   {"keycode", 28},  {"lineOrder", 1},
                  {"m33d", 72},    {"m33f", 36},  {"m44d", 128}, {"m44f", 64}, {"rational", 8},  {"tiledesc", 9},
                  {"timecode", 8}, {"v2d", 16},   {"v2f", 8},    {"v2i", 8},   {"v3d", 24},      {"v3f", 12},
                  {"v3i", 12}};
    auto beyond = [&](double bytes, const char* what) {
        if (bytes <= double(in.Left())) return false;
        *problem = std::string("declares ") + what + " of " + Count(bytes) +
                   " bytes, more than the " + std::to_string(in.Left()) + " left in the file";
        return true;
    };
    for (const auto& f : kFixed) {
        if (type != f.type) continue;
        value->assign(f.bytes, '\0');
        return in.Read(value->data(), f.bytes);
    }
    if (type == "chlist") {
        for (;;) {
            std::string channel;
            if (!in.Name(&channel, 255)) return false;
            value->append(channel).push_back('\0');
            if (channel.empty()) return true;
            char layout[16];
            if (!in.Read(layout, sizeof layout)) return false;
            value->append(layout, sizeof layout);
        }
    }
    if (type == "preview") {
        std::uint32_t w, h;
        if (!in.U32(&w) || !in.U32(&h)) return false;
        if (beyond(double(w) * double(h) * 4, "a preview image")) return false;
        return in.Skip(std::uint64_t(w) * h * 4);
    }
    if (type == "stringvector") {
        if (beyond(declared, "a value")) return false;
        for (std::uint64_t read = 0; read < declared;) {
            std::uint32_t length;
            if (!in.U32(&length)) return false;
            if (beyond(length, "a string")) return false;
            if (!in.Skip(length)) return false;
            read += 4 + std::uint64_t(length);
        }
        return true;
    }
    if (beyond(declared, "a value")) return false;
    if (type != "string") return in.Skip(declared);
    value->assign(declared, '\0');
    return in.Read(value->data(), declared);
}

}  // namespace

bool ExrDeclaresWhatItHolds(const std::string& path, std::string* error) {
    struct stat st{};
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return true;
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!f) return true;
    const std::uint64_t size = std::uint64_t(st.st_size);
    HeaderWalk in(f.get(), size);
    std::uint32_t magic, version;
    if (!in.U32(&magic) || !in.U32(&version) || magic != kMagic) return true;
    // The library reads names of up to 255 characters whatever the version says, so the walk
    // does too: it must stop where the library stops, or miss what the library reads next.
    const std::size_t longest = 255;
    const bool multiPart = (version & kMultiPartFlag) != 0;
    auto fail = [&](const std::string& what) {
        *error = path + ": cannot read: " + what + "; the file is damaged or cut short";
        return false;
    };

    std::vector<Part> parts;
    for (;;) {
        Part part;
        part.tiled = !multiPart && (version & kTiledFlag) != 0;
        std::size_t attributes = 0;
        for (;;) {
            std::string name, type;
            if (!in.Name(&name, longest)) return true;  // cut short or malformed: the library says so
            if (name.empty()) break;
            std::uint32_t declared;
            if (!in.Name(&type, longest) || !in.U32(&declared)) return true;
            ++attributes;
            std::string value, problem;
            if (!ReadAsTheLibraryDoes(in, type, declared, &value, &problem)) {
                if (problem.empty()) return true;  // cut short: the library says so
                return fail("its header's attribute \"" + name + "\" " + problem);
            }
            if (Sizes(name, type)) ReadValue(name, type, value, &part);
        }
        if (attributes == 0) break;  // the null byte that ends a multi-part file's headers
        parts.push_back(part);
        if (!multiPart) break;
    }
    for (const Part& p : parts) {
        const std::string what = Overreach(p, double(size));
        if (!what.empty()) return fail(what);
    }
    return true;
}

}  // namespace imageio::detail
