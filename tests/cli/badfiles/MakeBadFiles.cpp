// Writes the damaged inputs of the command line's bad-input tests into the folder given (the
// files beside this program are its output): small valid images written with OpenImageIO, then
// cut short or broken in a chosen place, and scene files and settings blocks that are wrong in
// one way each. Usage: tarnwick-make-badfiles FOLDER
#include <OpenImageIO/imageio.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Bytes = std::string;

namespace {

fs::path g_dir;

void Put(const std::string& name, const Bytes& bytes) {
    std::ofstream(g_dir / name, std::ios::binary) << bytes;
}

Bytes Get(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A 4 x 3 RGBA image in the given sample format, written and read back as bytes.
Bytes Valid(const std::string& ext, OIIO::TypeDesc type, const char* compression, int tile = 0) {
    const fs::path path = g_dir / ("valid." + ext);
    OIIO::ImageSpec spec(4, 3, 4, type);
    spec.alpha_channel = 3;
    spec.attribute("compression", compression);
    spec.tile_width = spec.tile_height = tile;
    std::vector<float> px(4 * 3 * 4);
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<float>(i % 5) / 4.0f;
    auto out = OIIO::ImageOutput::create(path.string());
    if (!out || !out->open(path.string(), spec) || !out->write_image(OIIO::TypeDesc::FLOAT, px.data()) ||
        !out->close()) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
    Bytes b = Get(path);
    fs::remove(path);
    return b;
}

std::uint32_t Crc32(const Bytes& b, std::size_t from, std::size_t n) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = from; i < from + n; ++i) {
        c ^= static_cast<unsigned char>(b[i]);
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

std::uint32_t Be32(const Bytes& b, std::size_t at) {
    return (std::uint32_t(std::uint8_t(b[at])) << 24) | (std::uint32_t(std::uint8_t(b[at + 1])) << 16) |
           (std::uint32_t(std::uint8_t(b[at + 2])) << 8) | std::uint32_t(std::uint8_t(b[at + 3]));
}

void SetBe16(Bytes& b, std::size_t at, std::uint16_t v) {
    b[at] = char(v >> 8);
    b[at + 1] = char(v & 0xFF);
}

void SetBe32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (24 - 8 * i));
}

// Offset of the first PNG chunk of this type (its length field).
std::size_t PngChunk(const Bytes& png, const char* type) {
    std::size_t at = 8;
    while (at + 8 <= png.size()) {
        if (png.compare(at + 4, 4, type) == 0) return at;
        at += 12 + Be32(png, at);
    }
    std::fprintf(stderr, "no %s chunk\n", type);
    std::exit(1);
}

void FixPngCrc(Bytes& png, std::size_t chunk) {
    const std::uint32_t n = Be32(png, chunk);
    SetBe32(png, chunk + 8 + n, Crc32(png, chunk + 4, 4 + n));
}

void Pngs() {
    const Bytes png = Valid("png", OIIO::TypeDesc::UINT8, "zip");
    Put("empty.png", "");
    Put("magic_only.png", png.substr(0, 8));
    Put("truncated_header.png", png.substr(0, 20));
    const std::size_t idat = PngChunk(png, "IDAT");
    Put("truncated_data.png", png.substr(0, idat + 8 + Be32(png, idat) / 2));
    Bytes badCrc = png;
    badCrc[16 + 3] ^= 0x01;  // IHDR width, CRC left as it was
    Put("bad_header_crc.png", badCrc);
    Bytes badData = png;
    for (std::size_t i = idat + 8 + 2; i < idat + 8 + Be32(png, idat); ++i) badData[i] = '\xA5';
    FixPngCrc(badData, idat);  // a well-formed chunk whose compressed data is garbage
    Put("bad_data.png", badData);
    Put("text.png", "this is not an image\n");
    // Headers claiming sizes the tool refuses or cannot hold, followed by the 4 x 3 image's data.
    auto claim = [&](const char* name, std::uint32_t w, std::uint32_t h) {
        Bytes b = png;
        SetBe32(b, 16, w);
        SetBe32(b, 20, h);
        FixPngCrc(b, 8);
        Put(name, b);
    };
    claim("wider_than_65535.png", 65536, 1);
    claim("taller_than_65535.png", 1, 70000);
    claim("huge_but_empty.png", 65535, 65535);
    // Interlaced, which is decoded whole: 20000 x 20000 pixels in a file of a few dozen bytes.
    Bytes interlaced = png;
    SetBe32(interlaced, 16, 20000);
    SetBe32(interlaced, 20, 20000);
    interlaced[28] = 1;
    FixPngCrc(interlaced, 8);
    Put("interlaced_beyond_file.png", interlaced);
    // A text chunk whose checksum is wrong: only the text is lost, the image reads as it is.
    const Bytes text = "tEXtComment\0a damaged note";
    Bytes badText = png.substr(0, 33);
    badText += Bytes("\0\0\0", 3) + char(text.size() - 4) + text + "\xDE\xAD\xBE\xEF";
    badText += png.substr(33);
    Put("bad_text_crc.png", badText);
}

// A 64 x 48 RGB JPEG: cut short in its image data, with a marker in the middle of that data,
// and with stray bytes between two header markers (which loses nothing); and a progressive one
// whose frame header claims 30000 x 30000 pixels.
Bytes Jpeg(bool progressive) {
    const fs::path path = g_dir / "valid.jpg";
    OIIO::ImageSpec spec(64, 48, 3, OIIO::TypeDesc::UINT8);
    if (progressive) spec.attribute("jpeg:progressive", 1);
    std::vector<std::uint8_t> px(64 * 48 * 3);
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>((i * 7) % 251);
    auto out = OIIO::ImageOutput::create(path.string());
    if (!out || !out->open(path.string(), spec) || !out->write_image(OIIO::TypeDesc::UINT8, px.data()) || !out->close()) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
    const Bytes jpg = Get(path);
    fs::remove(path);
    return jpg;
}

void Jpegs() {
    const Bytes jpg = Jpeg(false);
    const std::size_t sos = jpg.find("\xFF\xDA");
    const std::size_t data = sos + 2 + ((std::uint8_t(jpg[sos + 2]) << 8) | std::uint8_t(jpg[sos + 3]));
    Put("truncated_data.jpg", jpg.substr(0, data + (jpg.size() - data) / 2));
    Bytes marker = jpg;
    marker.insert(data + (jpg.size() - data) / 3, "\xFF\xD4", 2);
    Put("bad_data.jpg", marker);
    Bytes stray = jpg;
    stray.insert(jpg.find("\xFF\xDB"), "\x12\x34", 2);
    Put("stray_bytes.jpg", stray);
    Bytes progressive = Jpeg(true);
    const std::size_t sof = progressive.find("\xFF\xC2");
    SetBe16(progressive, sof + 5, 30000);
    SetBe16(progressive, sof + 7, 30000);
    Put("progressive_beyond_file.jpg", progressive);
}

// Sets a tag of the first directory of a little-endian TIFF, in place (SHORT or LONG values);
// `single` makes it one value held in the entry itself.
void SetTiffTag(Bytes& tif, std::uint16_t wanted, std::uint32_t value, bool single = false) {
    std::uint32_t ifd;
    std::memcpy(&ifd, tif.data() + 4, 4);
    std::uint16_t entries;
    std::memcpy(&entries, tif.data() + ifd, 2);
    for (std::uint16_t e = 0; e < entries; ++e) {
        const std::size_t at = ifd + 2 + 12 * std::size_t(e);
        std::uint16_t tag, type;
        std::memcpy(&tag, tif.data() + at, 2);
        std::memcpy(&type, tif.data() + at + 2, 2);
        if (tag != wanted) continue;
        if (single) {
            const std::uint32_t one = 1;
            std::memcpy(tif.data() + at + 4, &one, 4);
        }
        if (type == 3) {
            const std::uint16_t v = std::uint16_t(value);
            std::memcpy(tif.data() + at + 8, &v, 2);
        } else {
            std::memcpy(tif.data() + at + 8, &value, 4);
        }
    }
}

void Tiffs() {
    const Bytes tif = Valid("tif", OIIO::TypeDesc::UINT16, "none");
    Put("empty.tif", "");
    Put("truncated.tif", tif.substr(0, tif.size() / 2));
    Bytes badIfd = tif;
    badIfd[4] = '\x00', badIfd[5] = '\xFF', badIfd[6] = '\xFF', badIfd[7] = '\x7F';  // first IFD far past the end
    Put("bad_directory.tif", badIfd);
    Bytes badMagic = tif;
    badMagic[2] = '\x2B';
    Put("bad_magic.tif", badMagic);
    // Tiles of 16384 x 16384 pixels in a file of a few hundred bytes.
    Bytes tiles = Valid("tif", OIIO::TypeDesc::UINT16, "none", 16);
    SetTiffTag(tiles, 322, 16384);  // TileWidth
    SetTiffTag(tiles, 323, 16384);  // TileLength
    Put("tiles_beyond_file.tif", tiles);
    // A row of 24832 samples a pixel, or fax compression of 16-bit samples: headers that would
    // size a row's scratch in hundreds of MiB, or declare what cannot be decoded.
    Bytes samples = tif;
    SetTiffTag(samples, 277, 24832);    // SamplesPerPixel
    SetTiffTag(samples, 258, 16, true);  // BitsPerSample: one value for every sample
    SetTiffTag(samples, 339, 1, true);   // SampleFormat: the same
    Put("too_many_samples.tif", samples);
    Bytes fax = tif;
    SetTiffTag(fax, 259, 4);  // Compression: CCITT group 4
    Put("fax_16bit.tif", fax);
}

// Offset just past an EXR header's attribute list.
std::size_t ExrHeaderEnd(const Bytes& exr) {
    std::size_t at = 8;
    for (;;) {
        const std::size_t nameEnd = exr.find('\0', at);
        if (nameEnd == at) return at + 1;
        const std::size_t typeEnd = exr.find('\0', nameEnd + 1);
        std::uint32_t size;
        std::memcpy(&size, exr.data() + typeEnd + 1, 4);
        at = typeEnd + 1 + 4 + size;
    }
}

// The value of an EXR header's attribute replaced by `value`, of the same size.
Bytes WithExrAttribute(Bytes exr, const std::string& name, const Bytes& value) {
    const std::size_t at = exr.find(name + '\0');
    const std::size_t typeEnd = exr.find('\0', at + name.size() + 1);
    exr.replace(typeEnd + 1 + 4, value.size(), value);
    return exr;
}

Bytes Le32(std::initializer_list<std::uint32_t> values) {
    Bytes b;
    for (std::uint32_t v : values)
        for (int k = 0; k < 4; ++k) b.push_back(char((v >> (8 * k)) & 0xFF));
    return b;
}

void Exrs() {
    const Bytes exr = Valid("exr", OIIO::TypeDesc::HALF, "none");
    const std::size_t header = ExrHeaderEnd(exr);
    Put("empty.exr", "");
    Put("truncated_header.exr", exr.substr(0, header / 2));
    Put("truncated_data.exr", exr.substr(0, header + 8 * 3 + (exr.size() - header - 24) / 2));
    Bytes badMagic = exr;
    badMagic[0] = 'x';
    Put("bad_magic.exr", badMagic);
    Bytes badOffsets = exr;
    for (std::size_t i = header; i < header + 8 * 3 && i < exr.size(); ++i) badOffsets[i] = '\x7F';
    Put("bad_offsets.exr", badOffsets);

    // Headers that declare more than the file holds, which the library would allocate first.
    Put("window_beyond_file.exr", WithExrAttribute(exr, "dataWindow", Le32({0, 0, 99999, 99999})));
    // One column of 4 half channels, dwab: pixels a file of this size could hold, but more
    // 256-line chunks than its offset table has room for.
    const std::uint32_t lines = std::uint32_t(exr.size() * 66000 / 16);
    Put("chunks_beyond_file.exr",
        WithExrAttribute(WithExrAttribute(exr, "compression", Bytes(1, '\x09')), "dataWindow", Le32({0, 0, 0, lines - 1})));
    const Bytes tiled = Valid("exr", OIIO::TypeDesc::HALF, "none", 16);
    Put("tiles_beyond_file.exr", WithExrAttribute(tiled, "tiles", Le32({60000, 60000})));
}

// One effect and its version-2 block; `edit` makes the text wrong in one way.
std::string Scene(const std::string& effects = "[0]", const std::string& classId = R"(["0x64e53c27", "0x1e6118a0"])",
                  const std::string& refs = "[1]", const std::string& colorKeys = R"([{"time": 0, "value": [0, 0, 1]}])",
                  const std::string& version = "1", const std::string& redParam = R"({"id": 1, "type": "int", "animatable": true, "keys": [{"time": 0, "value": 2}]})") {
    return R"({"format": "tarnwick-scene", "version": )" + version + R"(, "ticksPerFrame": 160, "effects": )" + effects +
           R"(, "objects": [
  {"kind": "effect", "superClassId": 4240, "classId": )" + classId + R"(, "state": [], "refs": )" + refs + R"(},
  {"kind": "paramBlock", "version": 2, "params": [
    {"id": 0, "type": "color", "animatable": true, "keys": )" + colorKeys + R"(},
    )" + redParam + R"(,
    {"id": 2, "type": "int", "animatable": true, "keys": [{"time": 0, "value": 2}]},
    {"id": 3, "type": "int", "animatable": true, "keys": [{"time": 0, "value": 2}]},
    {"id": 4, "type": "int", "animatable": false, "value": 0},
    {"id": 5, "type": "int", "animatable": true, "keys": [{"time": 0, "value": 0}]},
    {"id": 6, "type": "int", "animatable": false, "value": 0}]}]}
)";
}

void Scenes() {
    Put("valid.tscene", Scene());
    Put("empty.tscene", "");
    const std::string whole = Scene();
    Put("truncated.tscene", whole.substr(0, whole.size() / 2));
    Bytes binary;
    for (int i = 0; i < 256; ++i) binary += static_cast<char>(i);
    Put("binary.tscene", binary);
    Put("not_an_object.tscene", "[1, 2, 3]\n");
    Put("wrong_format.tscene", R"({"format": "something-else", "version": 1, "effects": [], "objects": []})");
    Put("later_version.tscene", Scene("[0]", R"(["0x64e53c27", "0x1e6118a0"])", "[1]",
                                      R"([{"time": 0, "value": [0, 0, 1]}])", "2"));
    Put("version_as_text.tscene", Scene("[0]", R"(["0x64e53c27", "0x1e6118a0"])", "[1]",
                                        R"([{"time": 0, "value": [0, 0, 1]}])", "\"1\""));
    Put("unknown_class.tscene", Scene("[0]", R"(["0x12345678", "0x9abcdef0"])"));
    Put("class_id_not_hex.tscene", Scene("[0]", R"(["blue", "0x1e6118a0"])"));
    Put("reference_out_of_range.tscene", Scene("[0]", R"(["0x64e53c27", "0x1e6118a0"])", "[7]"));
    Put("effect_index_out_of_range.tscene", Scene("[5]"));
    Put("keys_out_of_order.tscene",
        Scene("[0]", R"(["0x64e53c27", "0x1e6118a0"])", "[1]",
              R"([{"time": 1600, "value": [0, 0, 1]}, {"time": 0, "value": [0, 1, 1]}])"));
    Put("colour_of_two_channels.tscene",
        Scene("[0]", R"(["0x64e53c27", "0x1e6118a0"])", "[1]", R"([{"time": 0, "value": [0, 1]}])"));
    Put("threshold_as_text.tscene",
        Scene("[0]", R"(["0x64e53c27", "0x1e6118a0"])", "[1]", R"([{"time": 0, "value": [0, 0, 1]}])", "1",
              R"({"id": 1, "type": "int", "animatable": true, "keys": [{"time": 0, "value": "two"}]})"));
}

std::string Block(std::int32_t version) {
    std::string b(24, '\0');
    std::memcpy(b.data(), &version, 4);
    b[5] = '\xFF';
    b[13] = b[17] = b[21] = '\x02';
    return b;
}

void Blocks() {
    Put("empty.tflt", "");
    std::string bigEndian = Block(100);
    std::swap(bigEndian[0], bigEndian[3]);  // 100 written the wrong way round
    Put("big_endian.tflt", bigEndian);
    Put("version_0.tflt", Block(0));
    Put("twice.tflt", Block(100) + Block(100));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    g_dir = argv[1];
    fs::create_directories(g_dir);
    Pngs();
    Tiffs();
    Exrs();
    Jpegs();
    Scenes();
    Blocks();
    return 0;
}
