// The .res container and the dialog templates inside it.
#include <algorithm>
#include <cctype>

#include "dialogs/ByteReader.h"
#include "tarnhost/Resources.h"

namespace tarnhost {
namespace detail {

namespace {

// Appends one code point as one to four UTF-8 bytes. 0x20AC takes the three-byte branch: 0x20AC >>
// 12 is 2, giving E2, then the two lower groups of six bits give 82 and AC. Surrogates are not
// checked here; callers replace them with 0xFFFD first.
void AppendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Texts longer than this are taken as damage rather than as dialog text.
constexpr std::size_t kMaxTextUnits = 1 << 16;

}  // namespace

bool ByteReader::Utf16String(std::string& out) {
    out.clear();
    for (std::size_t units = 0;; ++units) {
        // Bounds the loop on damaged input that has no terminator. A surrogate pair counts as one
        // step here, since both of its units are read in one pass.
        if (units > kMaxTextUnits) return Fail("text without end");
        std::uint16_t u;
        if (!U16(u)) return false;
        if (u == 0) return true;
        std::uint32_t cp = u;
        if (u >= 0xD800 && u <= 0xDBFF) {
            // Remembers the place after the high surrogate. If the next unit is no low surrogate,
            // the reader goes back to it, so that it is read as a character of its own or as the
            // terminator.
            std::size_t mark = at_;
            std::uint16_t low = 0;
            if (remaining() >= 2 && U16(low) && low >= 0xDC00 && low <= 0xDFFF) {
                // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
                // 0x1F600.
                cp = 0x10000 + ((static_cast<std::uint32_t>(u) - 0xD800) << 10) + (low - 0xDC00);
            } else {
                at_ = mark;
                cp = 0xFFFD;  // lone high surrogate
            }
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            cp = 0xFFFD;  // lone low surrogate
        }
        AppendUtf8(out, cp);
    }
}

namespace {

// A type or name field: 0xFFFF followed by an ordinal, or a zero-terminated UTF-16 text.
bool ReadNameOrOrdinal(ByteReader& r, ResourceName& name) {
    std::uint16_t first;
    if (!r.U16(first)) return false;
    if (first == 0xFFFF) {
        name.isOrdinal = true;
        name.text.clear();
        return r.U16(name.ordinal);
    }
    name.isOrdinal = false;
    name.ordinal = 0;
    // The zero just read is already the terminator of an empty text. Reading on would swallow the
    // next field.
    if (first == 0) {
        name.text.clear();
        return true;
    }
    // Put the first unit back and read the text as a whole.
    std::string rest;
    // The first unit is already consumed, so it is converted on its own and the rest of the text
    // is appended to it.
    std::string head;
    AppendUtf8(head, first >= 0xD800 && first <= 0xDFFF ? 0xFFFD : first);
    if (!r.Utf16String(rest)) return false;
    name.text = head + rest;
    return true;
}

// In dialog templates a class or text field may be empty (0), an ordinal or a text.
struct SzOrOrd {
    bool isOrdinal = false;
    WORD ordinal = 0;
    std::string text;
};

bool ReadSzOrOrd(ByteReader& r, SzOrOrd& out) {
    ResourceName n;
    if (!ReadNameOrOrdinal(r, n)) return false;
    out.isOrdinal = n.isOrdinal;
    out.ordinal = n.ordinal;
    out.text = n.text;
    return true;
}

// Gives null outside 0x80 to 0x85. ReadClass builds a std::string from the result for each atom in
// that range, so the cases must cover the whole range.
const char* PredefinedClass(WORD atom) {
    switch (atom) {
    case 0x80: return "Button";
    case 0x81: return "Edit";
    case 0x82: return "Static";
    case 0x83: return "ListBox";
    case 0x84: return "ScrollBar";
    case 0x85: return "ComboBox";
    default: return nullptr;
    }
}

// Reads a control's class and brings predefined ones to a single spelling: the ordinal 0x80 and
// the text "BUTTON" both come out as "Button". Other texts are kept as written, since a module may
// register its own classes, while an ordinal outside the table fails the read.
bool ReadClass(ByteReader& r, std::string& className) {
    SzOrOrd c;
    if (!ReadSzOrOrd(r, c)) return false;
    if (!c.isOrdinal) {
        // Resource compilers may write a predefined class as upper-case text instead of its
        // ordinal; both name the same class.
        className = c.text;
        for (WORD atom = 0x80; atom <= 0x85; ++atom) {
            const std::string name = PredefinedClass(atom);
            if (name.size() == c.text.size() &&
                std::equal(name.begin(), name.end(), c.text.begin(), [](char a, char b) {
                    return std::tolower(static_cast<unsigned char>(a)) ==
                           std::tolower(static_cast<unsigned char>(b));
                }))
                className = name;
        }
        return true;
    }
    const char* name = PredefinedClass(c.ordinal);
    if (!name) return r.Fail("unknown predefined control class " + std::to_string(c.ordinal));
    className = name;
    return true;
}

constexpr DWORD kDsSetFont = 0x40;
constexpr DWORD kDsShellFont = 0x48;

}  // namespace
}  // namespace detail

ResourceName ResourceName::From(LPCSTR name) {
    ResourceName n;
    // A pointer whose value fits in 16 bits is an ordinal, not an address, and must not be read as
    // a string. A null name therefore becomes ordinal 0.
    if (IS_INTRESOURCE(name)) {
        n.isOrdinal = true;
        n.ordinal = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(name));
    } else {
        n.isOrdinal = false;
        n.text = name;
        // The platform lets "#101" name ordinal 101.
        if (n.text.size() > 1 && n.text[0] == '#' &&
            std::all_of(n.text.begin() + 1, n.text.end(),
                        [](char c) { return c >= '0' && c <= '9'; }) &&
            n.text.size() <= 6) {
            // At most five digits get this far, so stoul cannot overflow. "#70000" is above 0xFFFF
            // and stays a text name, as does a lone "#".
            unsigned long v = std::stoul(n.text.substr(1));
            if (v <= 0xFFFF) {
                n.isOrdinal = true;
                n.ordinal = static_cast<WORD>(v);
                n.text.clear();
            }
        }
    }
    return n;
}

// An ordinal never matches a text, even one spelling the same number. Texts compare without regard
// to case, and the four-iterator form of std::equal also requires equal lengths.
bool ResourceName::Matches(const ResourceName& other) const {
    if (isOrdinal != other.isOrdinal) return false;
    if (isOrdinal) return ordinal == other.ordinal;
    return std::equal(text.begin(), text.end(), other.text.begin(), other.text.end(),
                      [](char a, char b) {
                          return std::toupper(static_cast<unsigned char>(a)) ==
                                 std::toupper(static_cast<unsigned char>(b));
                      });
}

std::optional<std::vector<ResourceEntry>> ParseResourceFile(std::span<const std::uint8_t> bytes,
                                                            std::string* error) {
    using detail::ByteReader;
    std::vector<ResourceEntry> entries;
    ByteReader r(bytes);
    while (r.remaining() > 0) {
        // Header size is counted from here, the start of the two size fields, so the checks below
        // measure from this offset.
        std::size_t start = r.offset();
        std::uint32_t dataSize, headerSize;
        if (!r.U32(dataSize) || !r.U32(headerSize)) break;
        // The smallest header is 32 bytes: two sizes (8), an ordinal type (4), an ordinal name (4)
        // and the fixed fields (16). The 8 added to remaining() stands for the two sizes, which
        // are already consumed but belong to the header.
        if (headerSize < 8 + 4 + 4 + 16 || headerSize > r.remaining() + 8) {
            r.Fail("resource header size " + std::to_string(headerSize) + " out of range");
            break;
        }
        ResourceEntry e;
        std::uint32_t dataVersion, version, characteristics;
        std::uint16_t memoryFlags;
        if (!detail::ReadNameOrOrdinal(r, e.type) || !detail::ReadNameOrOrdinal(r, e.name)) break;
        // Text names vary in length, so the fixed fields start at the next multiple of four. An
        // ordinal type and the name "AB" end 18 bytes into the entry, and two bytes of padding
        // follow.
        r.Align(4);
        if (!r.U32(dataVersion) || !r.U16(memoryFlags) || !r.U16(e.language) ||
            !r.U32(version) || !r.U32(characteristics))
            break;
        // Must come before the Skip below: the subtraction there is unsigned and would wrap to a
        // huge count if the header had run past its stated size.
        if (r.offset() - start > headerSize) {
            r.Fail("resource header longer than its stated size");
            break;
        }
        if (!r.Skip(start + headerSize - r.offset())) break;
        std::span<const std::uint8_t> data;
        if (!r.Bytes(dataSize, data)) break;
        e.data.assign(data.begin(), data.end());
        // Each entry starts on a four-byte boundary, so 5 bytes of data are followed by 3 of
        // padding that dataSize does not count.
        r.Align(4);
        // The leading empty entry (type 0) only marks the file as 32-bit.
        if (!(e.type.isOrdinal && e.type.ordinal == 0 && dataSize == 0))
            entries.push_back(std::move(e));
    }
    // Every break above ends up here. One malformed entry discards the whole result, including
    // entries already read, while empty input gives an empty list and no error.
    if (!r.ok()) {
        if (error) *error = "malformed resource file: " + r.error();
        return std::nullopt;
    }
    return entries;
}

std::optional<DialogTemplate> ParseDialogTemplate(std::span<const std::uint8_t> bytes,
                                                  std::string* error) {
    using detail::ByteReader;
    ByteReader r(bytes);
    DialogTemplate t;
    std::uint16_t count = 0;
    auto fail = [&]() -> std::optional<DialogTemplate> {
        if (error) *error = "malformed dialog template: " + r.error();
        return std::nullopt;
    };
    std::uint16_t version = 0, signature = 0;
    // Looks at the first four bytes, low byte first, without moving the reader. 01 00 FF FF marks
    // the extended form; in the classic form the same bytes are the style and are read again
    // below. Input shorter than four bytes counts as classic and fails on its first read.
    if (bytes.size() >= 4) {
        version = static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
        signature = static_cast<std::uint16_t>(bytes[2] | (bytes[3] << 8));
    }
    t.extended = version == 1 && signature == 0xFFFF;
    if (t.extended) {
        // The extended form stores exStyle before style, the classic form the other way round. The
        // items below differ in the same way.
        if (!r.Skip(4) || !r.U32(t.helpId) || !r.U32(t.exStyle) || !r.U32(t.style)) return fail();
    } else {
        if (!r.U32(t.style) || !r.U32(t.exStyle)) return fail();
    }
    if (!r.U16(count) || !r.I16(t.x) || !r.I16(t.y) || !r.I16(t.cx) || !r.I16(t.cy))
        return fail();
    detail::SzOrOrd menu, cls;
    if (!detail::ReadSzOrOrd(r, menu) || !detail::ReadSzOrOrd(r, cls) ||
        !r.Utf16String(t.caption))
        return fail();
    // An ordinal is kept as text such as "#101", the notation ResourceName::From turns back into
    // an ordinal.
    t.menu = menu.isOrdinal ? "#" + std::to_string(menu.ordinal) : menu.text;
    t.className = cls.isOrdinal ? "#" + std::to_string(cls.ordinal) : cls.text;
    // The font fields are present only when the style says so. They have to be consumed here, or
    // the items would be read from the wrong offset.
    if ((t.style & detail::kDsSetFont) || (t.style & detail::kDsShellFont) == detail::kDsShellFont) {
        t.hasFont = true;
        if (!r.U16(t.pointSize)) return fail();
        if (t.extended) {
            std::uint8_t italic;
            if (!r.U16(t.weight) || !r.U8(italic) || !r.U8(t.charset)) return fail();
            t.italic = italic != 0;
        }
        if (!r.Utf16String(t.fontName)) return fail();
    }
    // Each item takes at least 18 bytes; a count beyond what the bytes can hold is damage.
    if (count > r.remaining() / 18 + 1) {
        r.Fail("item count " + std::to_string(count) + " larger than the template");
        return fail();
    }
    t.items.reserve(count);
    for (std::uint16_t i = 0; i < count; ++i) {
        // Each item starts on a four-byte boundary, whatever length the texts and creation data
        // before it had.
        r.Align(4);
        DialogItemTemplate item;
        if (t.extended) {
            std::uint32_t id;
            if (!r.U32(item.helpId) || !r.U32(item.exStyle) || !r.U32(item.style) ||
                !r.I16(item.x) || !r.I16(item.y) || !r.I16(item.cx) || !r.I16(item.cy) ||
                !r.U32(id))
                return fail();
            item.id = static_cast<std::int32_t>(id);
        } else {
            std::uint16_t id;
            if (!r.U32(item.style) || !r.U32(item.exStyle) || !r.I16(item.x) || !r.I16(item.y) ||
                !r.I16(item.cx) || !r.I16(item.cy) || !r.U16(id))
                return fail();
            item.id = static_cast<std::int16_t>(id);  // 0xFFFF is -1, the static id
        }
        detail::SzOrOrd text;
        if (!detail::ReadClass(r, item.className) || !detail::ReadSzOrOrd(r, text)) return fail();
        item.textIsOrdinal = text.isOrdinal;
        item.textOrdinal = text.ordinal;
        item.text = text.text;
        std::uint16_t extra;
        // Byte count of the creation data that follows. It is read even when zero, which leaves
        // creationData empty and the reader at the end of the item.
        if (!r.U16(extra)) return fail();
        std::span<const std::uint8_t> data;
        if (!r.Bytes(extra, data)) return fail();
        item.creationData.assign(data.begin(), data.end());
        t.items.push_back(std::move(item));
    }
    return t;
}

}  // namespace tarnhost
