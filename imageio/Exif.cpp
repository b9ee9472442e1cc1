/*
 * Translates between the TIFF-structured Exif block and the named attributes of a Metadata.
 * Reading checks the header, walks the first directory and stores the values it knows. Writing
 * collects entries from the attributes, sorts them by tag and lays out header, directory and then
 * the values too long for their entry. Both directions share the tag constants and the table of
 * texts, so a row added to the table is read and written alike. Reading takes either byte order,
 * writing produces little-endian.
 */
#include "Exif.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace imageio::detail {
namespace {

constexpr std::uint16_t kOrientation = 0x0112, kXRes = 0x011A, kYRes = 0x011B, kResUnit = 0x0128;

const struct {
    std::uint16_t tag;
    const char* name;
} kTexts[] = {{0x010E, "ImageDescription"}, {0x010F, "Make"},   {0x0110, "Model"},     {0x0131, "Software"},
              {0x0132, "DateTime"},         {0x013B, "Artist"}, {0x8298, "Copyright"}, {0x010D, "DocumentName"},
              {0x013C, "HostComputer"}};

// U16 and U32 check nothing, so call Has for the range first. Positions count from the start of
// the block, as the offsets stored in it do.
struct Reader {
    const std::uint8_t* p;
    std::size_t n;
    bool little;
    // Subtracts instead of adding, so a huge length cannot wrap: with n = 100 and at = 90, a len
    // of 0xFFFFFFFF fails against the 10 bytes left.
    bool Has(std::size_t at, std::size_t len) const { return at <= n && len <= n - at; }
    std::uint32_t U16(std::size_t at) const {
        return little ? p[at] | (p[at + 1] << 8) : (p[at] << 8) | p[at + 1];
    }
    std::uint32_t U32(std::size_t at) const {
        return little ? p[at] | (p[at + 1] << 8) | (p[at + 2] << 16) | (std::uint32_t(p[at + 3]) << 24)
                      : (std::uint32_t(p[at]) << 24) | (p[at + 1] << 16) | (p[at + 2] << 8) | p[at + 3];
    }
};

}  // namespace

void ReadExif(const std::uint8_t* data, std::size_t size, Metadata* m) {
    if (size < 8) return;
    Reader r{data, size, data[0] == 'I'};
    if (!(data[0] == 'I' && data[1] == 'I') && !(data[0] == 'M' && data[1] == 'M')) return;
    if (r.U16(2) != 42) return;
    const std::size_t ifd = r.U32(4);
    if (!r.Has(ifd, 2)) return;
    const std::size_t count = r.U16(ifd);
    for (std::size_t i = 0; i < count; ++i) {
        // Entries of 12 bytes follow the 2-byte count: with the directory at 8, entry 1 starts at
        // 8 + 2 + 12 = 22.
        const std::size_t e = ifd + 2 + 12 * i;
        if (!r.Has(e, 12)) return;
        const std::uint32_t tag = r.U16(e), type = r.U16(e + 2), n = r.U32(e + 4);
        // A tag that occurs twice in the directory keeps its first value too.
        const auto set = [&](const char* name, Attribute::Value v) {
            if (m->Find(name) == nullptr) m->Set(name, std::move(v));
        };
        if (tag == kOrientation && type == 3 && n >= 1) {
            set("Orientation", std::int64_t(r.U16(e + 8)));
        } else if (tag == kResUnit && type == 3 && n >= 1) {
            const std::uint32_t u = r.U16(e + 8);
            set("ResolutionUnit", std::string(u == 3 ? "cm" : u == 1 ? "none" : "in"));
        } else if ((tag == kXRes || tag == kYRes) && type == 5 && n >= 1) {
            const std::size_t at = r.U32(e + 8);
            if (!r.Has(at, 8) || r.U32(at + 4) == 0) continue;
            set(tag == kXRes ? "XResolution" : "YResolution", double(r.U32(at)) / double(r.U32(at + 4)));
        } else if (type == 2) {
            for (const auto& t : kTexts) {
                if (t.tag != tag) continue;
                // Up to 4 bytes sit in the entry itself, longer texts at an offset. "Abc" with its
                // closing zero has n = 4 and is read in place.
                const std::size_t at = n <= 4 ? e + 8 : r.U32(e + 8);
                if (!r.Has(at, n)) break;
                std::string s(reinterpret_cast<const char*>(data + at), n);
                while (!s.empty() && s.back() == '\0') s.pop_back();
                set(t.name, s);
            }
        }
    }
}

std::vector<std::uint8_t> MakeExif(const Metadata& m) {
    struct Entry {
        std::uint16_t tag, type;
        std::uint32_t count;
        std::vector<std::uint8_t> data;  // inline when 4 bytes or fewer
    };
    std::vector<Entry> entries;
    auto u16 = [](std::uint32_t v) { return std::vector<std::uint8_t>{std::uint8_t(v), std::uint8_t(v >> 8), 0, 0}; };
    // Numerator and denominator, little-endian, with four decimals kept: 72.5 becomes 725000 over
    // 10000.
    auto rational = [](double v) {
        std::uint32_t den = 10000;
        std::uint32_t num = std::uint32_t(std::lround(std::min(v, 400000.0) * den));
        std::vector<std::uint8_t> b(8);
        for (int i = 0; i < 4; ++i) b[std::size_t(i)] = std::uint8_t(num >> (8 * i)), b[std::size_t(4 + i)] = std::uint8_t(den >> (8 * i));
        return b;
    };
    for (const auto& t : kTexts)
        if (const std::string* s = m.FindText(t.name)) {
            std::vector<std::uint8_t> b(s->begin(), s->end());
            b.push_back(0);
            entries.push_back({t.tag, 2, std::uint32_t(b.size()), b});
        }
    if (const auto o = m.FindNumber("Orientation"); o && *o >= 1 && *o <= 8)
        entries.push_back({kOrientation, 3, 1, u16(std::uint32_t(*o))});
    const auto xres = m.FindNumber("XResolution"), yres = m.FindNumber("YResolution");
    if ((xres && *xres > 0) || (yres && *yres > 0)) {
        entries.push_back({kXRes, 5, 1, rational(xres.value_or(*yres))});
        entries.push_back({kYRes, 5, 1, rational(yres.value_or(*xres))});
        const std::string* unit = m.FindText("ResolutionUnit");
        entries.push_back({kResUnit, 3, 1, u16(unit && *unit == "cm" ? 3 : unit && *unit == "none" ? 1 : 2)});
    }
    if (entries.empty()) return {};
    // TIFF wants directory entries in ascending tag order; sorting here leaves the pushes above
    // free to come in any order.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
    std::vector<std::uint8_t> out{'I', 'I', 42, 0, 8, 0, 0, 0};
    auto put16 = [&](std::uint32_t v) { out.push_back(std::uint8_t(v)), out.push_back(std::uint8_t(v >> 8)); };
    auto put32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
    };
    // Where the long values start: header, entry count, entries, next-directory offset. Three
    // entries give 8 + 2 + 36 + 4 = 50.
    std::uint32_t dataAt = 8 + 2 + 12 * std::uint32_t(entries.size()) + 4;
    put16(std::uint32_t(entries.size()));
    std::vector<std::uint8_t> tail;
    for (const auto& e : entries) {
        put16(e.tag);
        put16(e.type);
        put32(e.count);
        if (e.data.size() <= 4) {
            for (std::size_t i = 0; i < 4; ++i) out.push_back(i < e.data.size() ? e.data[i] : 0);
        } else {
            put32(dataAt + std::uint32_t(tail.size()));
            tail.insert(tail.end(), e.data.begin(), e.data.end());
            // Keeps each long value at an even offset; the entry's count still holds the unpadded
            // length.
            if (tail.size() % 2) tail.push_back(0);
        }
    }
    put32(0);  // no next directory
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

}  // namespace imageio::detail
