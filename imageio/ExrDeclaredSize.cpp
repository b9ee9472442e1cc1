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
constexpr std::uint32_t kTiledFlag = 0x200, kLongNamesFlag = 0x400, kMultiPartFlag = 0x1000;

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

std::string Bytes(double n) {
    char buf[64];
    if (n < 10 * 1024.0) std::snprintf(buf, sizeof buf, "%.0f bytes", n);
    else if (n < 10 * 1024.0 * 1024) std::snprintf(buf, sizeof buf, "%.0f KiB", n / 1024);
    else if (n < 10 * 1024.0 * 1024 * 1024) std::snprintf(buf, sizeof buf, "%.0f MiB", n / (1024.0 * 1024));
    else std::snprintf(buf, sizeof buf, "%.0f GiB", n / (1024.0 * 1024 * 1024));
    return buf;
}

struct Part {
    std::optional<int> compression;
    std::optional<std::int32_t> box[4];  // dataWindow: xMin, yMin, xMax, yMax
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
    bool I32(std::int32_t* v) {
        std::uint32_t u;
        if (!U32(&u)) return false;
        *v = std::int32_t(u);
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

// The attribute's value, `size` bytes, read into `p` where it sizes the pixels.
bool ReadValue(HeaderWalk& in, const std::string& name, const std::string& type, std::uint32_t size, Part* p,
               std::string* problem) {
    auto skip = [&](std::uint64_t used) { return in.Skip(size - used); };
    if (name == "compression" && type == "compression" && size >= 1) {
        unsigned char c;
        if (!in.Read(&c, 1)) return false;
        p->compression = c;
        return skip(1);
    }
    if (name == "dataWindow" && type == "box2i" && size >= 16) {
        for (auto& v : p->box) {
            std::int32_t x;
            if (!in.I32(&x)) return false;
            v = x;
        }
        return skip(16);
    }
    if (name == "tiles" && type == "tiledesc" && size >= 9) {
        unsigned char mode;
        if (!in.U32(&p->tileX) || !in.U32(&p->tileY) || !in.Read(&mode, 1)) return false;
        p->levelMode = mode & 0xF;
        p->roundingMode = mode >> 4;
        p->tiled = true;
        return skip(9);
    }
    if (name == "chunkCount" && type == "int" && size >= 4) {
        std::int32_t n;
        if (!in.I32(&n)) return false;
        p->chunkCount = n;
        return skip(4);
    }
    if (name == "type" && type == "string") {
        std::string t(size, '\0');
        if (!in.Read(t.data(), size)) return false;
        p->deep = t.rfind("deep", 0) == 0;
        p->tiled = p->tiled || t == "tiledimage" || t == "deeptile";
        return true;
    }
    if (name == "channels" && type == "chlist") {
        std::uint64_t used = 0;
        for (;;) {
            std::string channel;
            if (used >= size || !in.Name(&channel, 255)) return false;
            used += channel.size() + 1;
            if (channel.empty()) break;
            std::int32_t pixelType, xs, ys;
            unsigned char reserved[4];
            if (used + 16 > size || !in.I32(&pixelType) || !in.Read(reserved, 4) || !in.I32(&xs) || !in.I32(&ys))
                return false;
            used += 16;
            const double bytes = pixelType == 1 ? 2 : 4;
            p->bytesPerPixel += bytes / (double(std::max(1, xs)) * double(std::max(1, ys)));
            ++p->channels;
        }
        return skip(used);
    }
    if (type == "preview" && size >= 8) {
        std::uint32_t w, h;
        if (!in.U32(&w) || !in.U32(&h)) return false;
        if (double(w) * double(h) * 4 + 8 > double(size)) {
            *problem = "its preview image of " + std::to_string(w) + " x " + std::to_string(h) +
                       " pixels is larger than the attribute's " + std::to_string(size) + " bytes";
            return false;
        }
        return skip(8);
    }
    return in.Skip(size);
}

// The chunks of a part: lines in groups, or tiles over every level.
double ChunksOf(const Part& p, double w, double h) {
    if (!p.tiled) return std::ceil(h / LinesPerChunk(p.compression.value_or(0)));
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
    if (!p.box[0] || !p.box[1] || !p.box[2] || !p.box[3]) return {};  // the library says what is missing
    const double w = double(*p.box[2]) - double(*p.box[0]) + 1, h = double(*p.box[3]) - double(*p.box[1]) + 1;
    if (w <= 0 || h <= 0) return {};
    const int compression = p.compression.value_or(0);
    if (!p.deep) {  // deep samples per pixel are in the chunks themselves
        const double most = fileBytes * MostBytesPerFileByte(compression);
        const double pixels = w * h * p.bytesPerPixel;
        if (pixels > most)
            return "its header declares " + std::to_string(std::int64_t(w)) + " x " + std::to_string(std::int64_t(h)) +
                   " pixels of " + std::to_string(p.channels) + " channels (" + Bytes(pixels) + "), more than a file of " +
                   Bytes(fileBytes) + " with " + CompressionName(compression) + " compression can hold";
        if (p.tiled) {
            // The library allocates whole tiles, and a small image may sit in one tile larger than
            // itself (16 x 16 pixels of an 8 x 8 image): a tile beyond the file is let through up to
            // a few MiB, which any machine has.
            constexpr double kTileAllowance = 16.0 * 1024 * 1024;
            const double tile = double(p.tileX) * double(p.tileY) * p.bytesPerPixel;
            if (tile > std::max(most, kTileAllowance))
                return "its header declares tiles of " + std::to_string(p.tileX) + " x " + std::to_string(p.tileY) +
                       " pixels (" + Bytes(tile) + " each), more than a file of " + Bytes(fileBytes) + " can hold";
        }
    }
    // Every chunk has its 8-byte entry in the offset table at the start of the pixels.
    const double chunks = std::max(ChunksOf(p, w, h), double(p.chunkCount.value_or(0)));
    if (chunks * 8 > fileBytes)
        return "its header declares " + std::to_string(std::int64_t(w)) + " x " + std::to_string(std::int64_t(h)) +
               " pixels in " + std::to_string(std::int64_t(chunks)) + " chunks, whose offset table alone is larger than the file";
    return {};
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
    const std::size_t longest = (version & kLongNamesFlag) != 0 ? 255 : 31;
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
            if (declared > in.Left())
                return fail("its header's attribute \"" + name + "\" declares " + std::to_string(declared) +
                            " bytes, more than the " + std::to_string(in.Left()) + " left in the file");
            std::string problem;
            if (!ReadValue(in, name, type, declared, &part, &problem))
                return problem.empty() ? true : fail("its header's attribute \"" + name + "\": " + problem);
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
