// Bad input of every kind for the tool, as a table: files that are missing the point (a folder,
// unreadable, empty, cut short or damaged PNG, TIFF and EXR files, images too large), settings
// blocks and scene files that are wrong in one way each, option values and frame patterns that
// make no sense, outputs that cannot be written (a folder nobody may write, a full disk), and an
// interrupt in the middle of a frame. Each must end with a message naming the file or option, a
// non-zero exit, every file in the folder as it was, and nothing new left behind: no partial
// output and no temporary file.
//
// The damaged files come from badfiles/, where tarnwick-make-badfiles wrote them, or (a name
// with a folder) from the source tree, such as the fuzz targets' kept inputs.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <optional>
#include <thread>

#include "CliSupport.h"
#include "LimitedRun.h"

namespace tarnwick_cli_test {
namespace {

// Runs the command-line tool on one faulty input after another and compares its scratch folder
// before and after. The tables at the bottom supply the rows; the BadInputs test prepares the
// folder for a row, takes a snapshot, runs the tool under the row's limits, then checks exit code,
// messages and a second snapshot. Two further tests share the helpers: one expects success on
// files with harmless damage, the other interrupts a run partway through reading a frame.
const fs::path kBadFiles = fs::path(TARNWICK_SOURCE_DIR) / "tests" / "cli" / "badfiles";

// Every file and folder under `dir`, with the bytes of each file.
std::map<std::string, std::optional<std::string>> Snapshot(const fs::path& dir) {
    std::map<std::string, std::optional<std::string>> all;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        // Names are relative to the folder, so they read well in a failure message and do not
        // depend on where the scratch folder lies.
        const std::string name = fs::relative(e.path(), dir).string();
        if (e.is_directory()) {
            // The trailing slash and the empty optional keep a folder apart from a file: a folder
            // replaced by a file of the same name shows up as a different entry, and an empty file
            // still has a value.
            all[name + "/"] = std::nullopt;
        } else {
            all[name] = ReadBytes(e.path());
        }
    }
    return all;
}

// A 64 x 48 image of noise: its outputs do not compress below a few kilobytes.
Image Noise() {
    Image im = Image::Make(64, 48, 4, Sample::U8);
    // A fixed seed gives the same image on every run. The unsigned arithmetic wraps at 32 bits,
    // which is well defined.
    std::uint32_t s = 12345;
    for (auto& v : im.v) {
        s = s * 1664525u + 1013904223u;
        // Takes the top byte because the low bits of such a generator repeat with short periods
        // and would compress. The raw samples come to 64 * 48 * 4 = 12288 bytes, well above the
        // 4096 bytes that the full-disk rows allow.
        v = (s >> 24) & 0xFF;
    }
    return im;
}

// Every line on stderr is the tool's own: no codec prints its messages past it.
void ExpectOnlyOwnLines(const std::string& err) {
    std::size_t at = 0;
    while (at < err.size()) {
        const std::size_t end = err.find('\n', at);
        const std::string line = err.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (!line.empty()) {
            // rfind with position 0 can match only at the start, so this is a prefix test. For
            // "tarnwick: a\nfoo" the first line passes, the search goes on at 12, and "foo" fails.
            EXPECT_EQ(line.rfind("tarnwick", 0), 0u) << "a line that is not the tool's: " << line;
        }
        // The last line may lack a newline; it has been checked above, and going on would wrap
        // npos + 1 round to 0 and loop for ever.
        if (end == std::string::npos) break;
        at = end + 1;
    }
}

// One row of the tables. It is filled by position, so the order of the fields matters: a row that
// needs only `prepare` must still spell out the exit code and an empty `limits`.
struct BadInput {
    const char* name;
    std::vector<std::string> args;
    std::vector<const char*> badFiles;  // copied from badfiles/ into the folder first
    std::vector<std::string> messages;  // each must appear in what the tool says
    // The tables expect 1 when a file's contents or the disk let the run down, and 2 when an
    // option, or an output path it names, is refused.
    int exitCode = 1;
    RunLimits limits{};
    // What to set up in the folder before the run, beyond the images and the copied bad files.
    enum Prepare { Nothing, Folder, UnreadableInput, ReadOnlyFolder } prepare = Nothing;
};

// GoogleTest finds this by argument-dependent lookup and shows the row's name in its output. The
// BadInputs suites set no name generator, so the test names themselves end in a row index, which
// shifts when a row is inserted.
void PrintTo(const BadInput& c, std::ostream* os) { *os << c.name; }

class BadInputs : public ScratchTest, public ::testing::WithParamInterface<BadInput> {};

TEST_P(BadInputs, AreRefusedByNameLeavingEveryFileAsItWas) {
    const BadInput& c = GetParam();
    WriteImage(Path("in.png"), Noise());
    WriteImage(Path("fg.png"), Noise());
    if (c.limits.maxAddressBytes && SanitizedBuild())
        GTEST_SKIP() << "a sanitized build reserves more address space than the limit this case runs under";
    for (const fs::path f : c.badFiles)
        fs::copy_file(f.has_parent_path() ? fs::path(TARNWICK_SOURCE_DIR) / f : kBadFiles / f, Path(f.filename()));
    switch (c.prepare) {
        case BadInput::Nothing: break;
        case BadInput::Folder: fs::create_directory(Path("afolder")); break;
        case BadInput::UnreadableInput: fs::permissions(Path("in.png"), fs::perms::none); break;
        case BadInput::ReadOnlyFolder:
            fs::create_directory(Path("ro"));
            fs::permissions(Path("ro"), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                            fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
            break;
    }
    const auto before = Snapshot(Dir());

    const RunResult r = RunLimited(c.args, Dir(), c.limits);

    // Back to what the test can read and remove.
    if (c.prepare == BadInput::UnreadableInput) fs::permissions(Path("in.png"), fs::perms::owner_all);
    if (c.prepare == BadInput::ReadOnlyFolder) fs::permissions(Path("ro"), fs::perms::owner_all);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    for (const auto& m : c.messages) EXPECT_NE(r.err.find(m), std::string::npos) << "missing \"" << m << "\" in:\n" << r.err;
    EXPECT_EQ(r.err.find("tarnwick: basic_"), std::string::npos) << "a library exception reached the user:\n" << r.err;
    ExpectOnlyOwnLines(r.err);
    const auto after = Snapshot(Dir());
    for (const auto& [name, bytes] : after) {
        const auto was = before.find(name);
        if (was == before.end()) {
            ADD_FAILURE() << "left behind: " << name;
        } else if (was->second != bytes) {
            ADD_FAILURE() << "changed: " << name;
        }
    }
    EXPECT_EQ(after.size(), before.size()) << "a file went missing";
}

// Enough address space for the tool to key a small file (its libraries, the threads' stacks),
// far less than a header's declared gigabytes.
constexpr rlim_t kRunAddressSpace = rlim_t(384) << 20;

// Key with an input or option, the output o.png.
std::vector<std::string> Key(std::vector<std::string> more, const std::string& in = "in.png") {
    // Key({"--pick", "64,0"}) gives: key in.png -o o.png --pick 64,0. Rows that need another
    // output name spell out their arguments in full.
    std::vector<std::string> args{"key", in, "-o", "o.png"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

INSTANTIATE_TEST_SUITE_P(
    Files, BadInputs,
    ::testing::Values(
        BadInput{"input_is_a_folder", Key({}, "afolder"), {}, {"afolder: is a folder"}, 1, {}, BadInput::Folder},
        BadInput{"input_unreadable", Key({}), {}, {"in.png: cannot read"}, 1, Unprivileged(), BadInput::UnreadableInput},
        BadInput{"png_empty", Key({}, "empty.png"), {"empty.png"}, {"empty.png: cannot read"}},
        BadInput{"png_magic_only", Key({}, "magic_only.png"), {"magic_only.png"}, {"magic_only.png: cannot read"}},
        BadInput{"png_header_cut", Key({}, "truncated_header.png"), {"truncated_header.png"}, {"truncated_header.png: cannot"}},
        BadInput{"png_data_cut", Key({}, "truncated_data.png"), {"truncated_data.png"}, {"truncated_data.png: cannot"}},
        BadInput{"png_header_crc", Key({}, "bad_header_crc.png"), {"bad_header_crc.png"}, {"bad_header_crc.png: cannot", "CRC"}},
        BadInput{"png_data_garbage", Key({}, "bad_data.png"), {"bad_data.png"}, {"bad_data.png: cannot decode"}},
        BadInput{"png_text", Key({}, "text.png"), {"text.png"}, {"text.png: cannot read"}},
        BadInput{"tif_empty", Key({}, "empty.tif"), {"empty.tif"}, {"empty.tif: cannot read"}},
        BadInput{"tif_cut", Key({}, "truncated.tif"), {"truncated.tif"}, {"truncated.tif: cannot"}},
        BadInput{"tif_directory", Key({}, "bad_directory.tif"), {"bad_directory.tif"}, {"bad_directory.tif: cannot"}},
        BadInput{"tif_magic", Key({}, "bad_magic.tif"), {"bad_magic.tif"}, {"bad_magic.tif: cannot"}},
        BadInput{"exr_empty", Key({}, "empty.exr"), {"empty.exr"}, {"empty.exr: cannot read"}},
        BadInput{"exr_header_cut", Key({}, "truncated_header.exr"), {"truncated_header.exr"}, {"truncated_header.exr: cannot"}},
        BadInput{"exr_data_cut", Key({}, "truncated_data.exr"), {"truncated_data.exr"}, {"truncated_data.exr: cannot"}},
        BadInput{"exr_magic", Key({}, "bad_magic.exr"), {"bad_magic.exr"}, {"bad_magic.exr: cannot"}},
        BadInput{"exr_offsets", Key({}, "bad_offsets.exr"), {"bad_offsets.exr"}, {"bad_offsets.exr: cannot"}},
        // Headers that declare far more than the file holds (an attribute, pixels, tiles, chunks,
        // blocks of a progressive JPEG) are refused before anything is allocated for them: each run has a few hundred MiB of address space, less than the
        // library would take for the header alone.
        BadInput{"exr_attribute_beyond_file", Key({}, "attribute_larger_than_file.exr"),
                 {"fuzz/regressions/fuzz_exr_reader/attribute_larger_than_file.exr"},
                 {"attribute_larger_than_file.exr: cannot read: its header's attribute \"capDate\" declares a value of 1979711507 bytes, more than the 705 left", "damaged or cut short"},
                 1, MemoryOf(kRunAddressSpace)},
        BadInput{"exr_attribute_beyond_file_after_channels", Key({}, "attribute_beyond_file_after_long_channel_list.exr"),
                 {"fuzz/regressions/fuzz_exr_reader/attribute_beyond_file_after_long_channel_list.exr"},
                 {"attribute_beyond_file_after_long_channel_list.exr: cannot read: its header's attribute", "declares a value of 1768947712 bytes"},
                 1, MemoryOf(kRunAddressSpace)},
        BadInput{"exr_line_chunk_beyond_file", Key({}, "line_chunk_beyond_file.exr"),
                 {"fuzz/regressions/fuzz_exr_reader/line_chunk_beyond_file.exr"},
                 {"line_chunk_beyond_file.exr: cannot read: its header declares lines of 1048585 pixels in chunks of 256"},
                 1, MemoryOf(kRunAddressSpace)},
        BadInput{"exr_window_beyond_file", Key({}, "window_beyond_file.exr"), {"window_beyond_file.exr"},
                 {"window_beyond_file.exr: cannot read: its header declares 100000 x 100000 pixels of 4 channels", "with no compression can hold"},
                 1, MemoryOf(kRunAddressSpace)},
        BadInput{"exr_chunks_beyond_file", Key({}, "chunks_beyond_file.exr"), {"chunks_beyond_file.exr"},
                 {"chunks_beyond_file.exr: cannot read: ", "chunks, whose offset table alone is larger than the file"},
                 1, MemoryOf(kRunAddressSpace)},
        BadInput{"exr_tiles_beyond_file", Key({}, "tiles_beyond_file.exr"), {"tiles_beyond_file.exr"},
                 {"tiles_beyond_file.exr: cannot read: its header declares tiles of 60000 x 60000 pixels"},
                 1, MemoryOf(kRunAddressSpace)},
        BadInput{"png_interlaced_beyond_file", Key({}, "interlaced_beyond_file.png"), {"interlaced_beyond_file.png"},
                 {"interlaced_beyond_file.png: cannot read: its header declares 20000 x 20000 interlaced pixels, more than its 131 bytes can hold"},
                 1, MemoryOf(kRunAddressSpace)},
        BadInput{"jpg_progressive_beyond_file", Key({}, "progressive_beyond_file.jpg"), {"progressive_beyond_file.jpg"},
                 {"progressive_beyond_file.jpg: cannot read: its header declares 30000 x 30000 pixels in 21093750 blocks"},
                 1, MemoryOf(kRunAddressSpace)},
        BadInput{"tif_tiles_beyond_file", Key({}, "tiles_beyond_file.tif"), {"tiles_beyond_file.tif"},
                 {"tiles_beyond_file.tif: cannot read: its header declares 4 x 3 pixels in tiles of 16384 x 16384"},
                 1, MemoryOf(kRunAddressSpace)},
        BadInput{"tif_too_many_samples", Key({}, "too_many_samples.tif"), {"too_many_samples.tif"},
                 {"too_many_samples.tif: cannot read: its header declares 24832 samples a pixel (at most 1024 are read)"},
                 1, MemoryOf(kRunAddressSpace)},
        BadInput{"tif_fax_16bit", Key({}, "fax_16bit.tif"), {"fax_16bit.tif"},
                 {"fax_16bit.tif: cannot read: its header declares fax compression, which codes 1-bit images only, for 16-bit samples"}},
        BadInput{"jpg_data_cut", Key({}, "truncated_data.jpg"), {"truncated_data.jpg"}, {"truncated_data.jpg: cannot decode", "Premature end"}},
        BadInput{"jpg_marker_in_data", Key({}, "bad_data.jpg"), {"bad_data.jpg"}, {"bad_data.jpg: cannot decode"}},
        BadInput{"composite_bad_foreground", {"composite", "truncated_data.exr", "in.png", "-o", "o.png"},
                 {"truncated_data.exr"}, {"truncated_data.exr: cannot"}},
        BadInput{"composite_missing_background", {"composite", "fg.png", "none.png", "-o", "o.png"}, {}, {"none.png: no such file"}},
        BadInput{"composite_bad_background", {"composite", "fg.png", "bad_magic.tif", "-o", "o.png"},
                 {"bad_magic.tif"}, {"bad_magic.tif: cannot"}},
        BadInput{"effect_bad_input", {"effect", "bad_data.png", "-o", "o.png"}, {"bad_data.png"}, {"bad_data.png: cannot"}},
        BadInput{"too_wide", Key({}, "wider_than_65535.png"), {"wider_than_65535.png"}, {"wider_than_65535.png: 65536 x 1 is too large"}},
        BadInput{"too_tall", Key({}, "taller_than_65535.png"), {"taller_than_65535.png"}, {"taller_than_65535.png: 1 x 70000 is too large"}},
        BadInput{"too_large_for_memory", Key({}, "huge_but_empty.png"), {"huge_but_empty.png"}, {"huge_but_empty.png: "}}));

// The big-endian row expects version 1677721600, which is 0x64000000, or 100 with its four bytes
// reversed. Loading from a folder ends with 1, but saving to one with 2, since there the output
// option is at fault.
INSTANTIATE_TEST_SUITE_P(
    Settings, BadInputs,
    ::testing::Values(
        BadInput{"block_empty", Key({"--config", "empty.tflt"}), {"empty.tflt"}, {"empty.tflt: not a filter settings block (0 bytes"}},
        BadInput{"block_twice_the_size", Key({"--config", "twice.tflt"}), {"twice.tflt"}, {"twice.tflt: not a filter settings block (48 bytes"}},
        BadInput{"block_big_endian", Key({"--config", "big_endian.tflt"}), {"big_endian.tflt"}, {"big_endian.tflt: the filter refused", "version 1677721600"}},
        BadInput{"block_version_0", Key({"--config", "version_0.tflt"}), {"version_0.tflt"}, {"version_0.tflt: the filter refused", "version 0"}},
        BadInput{"block_is_a_folder", Key({"--config", "afolder"}), {}, {"afolder: is a folder"}, 1, {}, BadInput::Folder},
        BadInput{"block_missing", Key({"--config", "none.tflt"}), {}, {"none.tflt: cannot read"}},
        BadInput{"save_block_into_folder", Key({"--save-config", "afolder"}), {}, {"afolder: is a folder"}, 2, {}, BadInput::Folder}));

// The image is always good here, so the scene file is the only thing wrong.
std::vector<std::string> EffectWith(const char* scene) { return {"effect", "in.png", "-o", "o.png", "--scene", scene}; }

// Where the JSON parses but its content is wrong, most messages must give the place within it.
// Indices count from zero: keys[1].time is the second key, the earliest one that can be out of
// order.
INSTANTIATE_TEST_SUITE_P(
    Scenes, BadInputs,
    ::testing::Values(
        BadInput{"scene_empty", EffectWith("empty.tscene"), {"empty.tscene"}, {"empty.tscene: not valid JSON"}},
        BadInput{"scene_cut", EffectWith("truncated.tscene"), {"truncated.tscene"}, {"truncated.tscene: not valid JSON", "line 5"}},
        BadInput{"scene_binary", EffectWith("binary.tscene"), {"binary.tscene"}, {"binary.tscene: not valid JSON"}},
        BadInput{"scene_not_an_object", EffectWith("not_an_object.tscene"), {"not_an_object.tscene"}, {"not_an_object.tscene: ", "expected an object"}},
        BadInput{"scene_other_format", EffectWith("wrong_format.tscene"), {"wrong_format.tscene"}, {"wrong_format.tscene: not a Tarnwick scene file"}},
        BadInput{"scene_later_version", EffectWith("later_version.tscene"), {"later_version.tscene"}, {"later_version.tscene: version: ", "version 2"}},
        BadInput{"scene_version_as_text", EffectWith("version_as_text.tscene"), {"version_as_text.tscene"}, {"version_as_text.tscene: version: expected an integer"}},
        BadInput{"scene_unknown_class", EffectWith("unknown_class.tscene"), {"unknown_class.tscene"}, {"unknown_class.tscene: objects[0]: ", "0x12345678"}},
        BadInput{"scene_class_id_not_hex", EffectWith("class_id_not_hex.tscene"), {"class_id_not_hex.tscene"}, {"class_id_not_hex.tscene: objects[0].classId[0]"}},
        BadInput{"scene_reference_out_of_range", EffectWith("reference_out_of_range.tscene"), {"reference_out_of_range.tscene"}, {"reference_out_of_range.tscene: objects[0].refs[0]: object 7 does not exist"}},
        BadInput{"scene_effect_out_of_range", EffectWith("effect_index_out_of_range.tscene"), {"effect_index_out_of_range.tscene"}, {"effect_index_out_of_range.tscene: effects[0]: object 5 does not exist"}},
        BadInput{"scene_keys_out_of_order", EffectWith("keys_out_of_order.tscene"), {"keys_out_of_order.tscene"}, {"keys_out_of_order.tscene: objects[1].params[0].keys[1].time: keys out of order"}},
        BadInput{"scene_colour_of_two", EffectWith("colour_of_two_channels.tscene"), {"colour_of_two_channels.tscene"}, {"colour_of_two_channels.tscene: objects[1].params[0].keys[0].value"}},
        BadInput{"scene_threshold_as_text", EffectWith("threshold_as_text.tscene"), {"threshold_as_text.tscene"}, {"threshold_as_text.tscene: objects[1].params[1].keys[0].value: expected an integer"}},
        BadInput{"scene_missing", EffectWith("none.tscene"), {}, {"none.tscene: cannot open the scene file"}},
        BadInput{"scene_is_a_folder", EffectWith("afolder"), {}, {"afolder: is a folder"}, 1, {}, BadInput::Folder},
        BadInput{"save_scene_into_folder", {"effect", "in.png", "-o", "o.png", "--save-scene", "afolder"}, {}, {"afolder: is a folder"}, 2, {}, BadInput::Folder}));

INSTANTIATE_TEST_SUITE_P(
    Options, BadInputs,
    ::testing::Values(
        BadInput{"threshold_plus_minus", Key({"--threshold", "+-3"}), {}, {"--threshold \"+-3\""}, 2},
        BadInput{"threshold_empty", Key({"--threshold", ""}), {}, {"--threshold \"\""}, 2},
        BadInput{"key_out_of_range", Key({"--key", "256,0,0"}), {}, {"--key \"256,0,0\": red 256 is outside 0..255"}, 2},
        BadInput{"key_hex_short", Key({"--key", "#12345"}), {}, {"--key \"#12345\""}, 2},
        BadInput{"pick_outside_any_image", Key({"--pick", "99999,1"}), {}, {"--pick \"99999,1\""}, 2},
        BadInput{"pick_outside_the_image", Key({"--pick", "64,0"}), {}, {"--pick 64,0: outside in.png"}, 2},
        BadInput{"effect_pick_outside_the_image", {"effect", "in.png", "-o", "o.png", "--pick", "0,64"}, {},
                 {"tarnwick effect: --pick 0,64: outside in.png"}, 2},
        BadInput{"compression_level", Key({"--compression", "101"}), {}, {"--compression \"101\": level must be"}, 2},
        BadInput{"jobs_too_many", Key({"-j", "5000"}), {}, {"-j \"5000\": outside 1..4096"}, 2},
        BadInput{"jobs_word", Key({"-j", "all"}), {}, {"-j \"all\""}, 2},
        BadInput{"effect_alpha_negative", {"effect", "in.png", "-o", "o.png", "--alpha", "-1"}, {}, {"--alpha \"-1\": outside 0..255"}, 2},
        BadInput{"effect_colour_plus_minus", {"effect", "in.png", "-o", "o.png", "--color", "+-0,0,1f"}, {}, {"--color \"+-0,0,1f\": red is not a number"}, 2},
        BadInput{"effect_colour_nan", {"effect", "in.png", "-o", "o.png", "--color", "nan,0,0f"}, {}, {"--color \"nan,0,0f\": red is not a number"}, 2},
        BadInput{"effect_colour_overflow", {"effect", "in.png", "-o", "o.png", "--color", "1e999,0,0f"}, {}, {"--color \"1e999,0,0f\": red is not a number"}, 2},
        BadInput{"effect_frame_negative", {"effect", "in.png", "-o", "o.png", "--frame", "-3"}, {}, {"--frame \"-3\": outside 0..99999999"}, 2},
        BadInput{"frames_step_zero", Key({"--frames", "1-3x0"}, "p.####.png"), {}, {"--frames \"1-3x0\": step"}, 2},
        BadInput{"frames_beyond_the_last", Key({"--frames", "100000000-100000001"}, "p.####.png"), {}, {"--frames \"100000000-100000001\": frames must lie within"}, 2},
        BadInput{"frames_too_many", Key({"--frames", "0-2000000"}, "p.####.png"), {}, {"--frames \"0-2000000\": more than 1000000 frames"}, 2},
        BadInput{"pattern_twice", {"key", "p.%d%d.png", "--frames", "1", "-o", "k.####.png"}, {}, {"IN \"p.%d%d.png\": holds more than one frame pattern"}, 2},
        BadInput{"pattern_unpadded_width", {"key", "p.%5d.png", "--frames", "1", "-o", "k.####.png"}, {}, {"IN \"p.%5d.png\": pad frame numbers with zeros"}, 2},
        BadInput{"pattern_not_a_number", {"key", "p.%x.png", "--frames", "1", "-o", "k.####.png"}, {}, {"IN \"p.%x.png\": '%' must start a frame pattern"}, 2},
        BadInput{"pattern_too_wide", {"key", "p.#############.png", "--frames", "1", "-o", "k.####.png"}, {}, {"frame pattern is wider than 12 digits"}, 2},
        // The output of a sequence (one of a single file is named as written).
        BadInput{"output_pattern_broken", {"key", "in.####.png", "--frames", "1", "-o", "k.%q.png"}, {}, {"-o \"k.%q.png\""}, 2},
        BadInput{"output_is_a_folder", {"key", "in.png", "-o", "afolder"}, {}, {"afolder"}, 2, {}, BadInput::Folder}));

INSTANTIATE_TEST_SUITE_P(
    Outputs, BadInputs,
    ::testing::Values(
        BadInput{"folder_not_writable", {"key", "in.png", "-o", "ro/o.png"}, {}, {"ro/o.png: cannot write"}, 2, Unprivileged(), BadInput::ReadOnlyFolder},
        BadInput{"folder_is_a_file", {"key", "in.png", "-o", "in.png/o.png"}, {}, {"in.png/o.png", "in.png"}, 2},
        BadInput{"disk_full_png", Key({}), {}, {"o.png: cannot write"}, 1, DiskOf(4096)},
        BadInput{"disk_full_tif", {"key", "in.png", "-o", "o.tif"}, {}, {"o.tif: cannot write"}, 1, DiskOf(4096)},
        BadInput{"disk_full_exr", {"key", "in.png", "-o", "o.exr"}, {}, {"o.exr: cannot write"}, 1, DiskOf(4096)},
        BadInput{"disk_full_jpg", {"key", "in.png", "-o", "o.png", "--preview", "o.jpg"}, {}, {"o.jpg: cannot write"}, 1,
                 DiskOf(4096)},
        BadInput{"disk_full_matte", Key({"--matte", "m.png"}), {}, {"cannot write"}, 1, DiskOf(8192)},
        BadInput{"disk_full_saved_block", Key({"--save-config", "s.tflt"}), {}, {"s.tflt"}, 1, DiskOf(16)}));

// Damage that loses no pixel: a text chunk with a wrong checksum, stray bytes between two
// markers. The image is keyed as it is, and the codec's warning does not reach the terminal.
struct HarmlessDamage {
    // Becomes the end of the test's name, so it may hold only letters, digits and underscores.
    const char* name;
    const char* file;
};

class HarmlessDamages : public ScratchTest, public ::testing::WithParamInterface<HarmlessDamage> {};

// Unlike the BadInputs rows, this run is given no folder, so the paths are passed through P.
TEST_P(HarmlessDamages, AreReadWithoutACodecLine) {
    fs::copy_file(kBadFiles / GetParam().file, Path(GetParam().file));
    const RunResult r = RunTarnwick({"key", P(GetParam().file), "-o", P("o.png"), "-q"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(fs::exists(Path("o.png")));
    // An empty stderr passes as well; only a line without the tool's prefix fails.
    ExpectOnlyOwnLines(r.err);
}

INSTANTIATE_TEST_SUITE_P(Files, HarmlessDamages,
                         ::testing::Values(HarmlessDamage{"png_text_checksum", "bad_text_crc.png"},
                                           HarmlessDamage{"jpg_stray_bytes", "stray_bytes.jpg"}),
                         [](const ::testing::TestParamInfo<HarmlessDamage>& i) { return std::string(i.param.name); });

using MidFrame = ScratchTest;

// Ctrl-C while a single large frame is being read: the run stops before writing anything, says
// so, and leaves the folder exactly as it was.
TEST_F(MidFrame, AnInterruptLeavesNoOutputAndNoTemporaryFile) {
    // Large enough that reading takes a while: 2400 * 1600 * 3 samples of two bytes are 23040000
    // bytes, and noise keeps compression from shrinking the file much.
    Image big = Image::Make(2400, 1600, 3, Sample::U16);
    std::uint32_t s = 99;
    for (auto& v : big.v) {
        s = s * 1664525u + 1013904223u;
        // The upper half of the 32-bit state, which fills the whole 16-bit range.
        v = s >> 16;
    }
    WriteImage(Path("big.tif"), big);
    // Includes big.tif, so the final comparison also shows that the input was not touched.
    const auto before = Snapshot(Dir());
    // A quarter is far enough in for a frame to be partly read, and leaves three quarters to go
    // when the signal arrives.
    const auto size = fs::file_size(Path("big.tif"));
    RunningTarnwick run = StartTarnwick({"key", P("big.tif"), "-o", P("out.exr"), "--key", "0,0,255"}, Dir());
    // Wait until a quarter of the frame has been read, then interrupt.
    WaitUntilRead(run, size / 4);
    // kill also succeeds on a child that has ended but has not been waited for, so it is the exit
    // code below that shows the signal arrived in time.
    ASSERT_EQ(kill(run.pid, SIGINT), 0);
    const RunResult r = run.Wait();
    // 130 is the shell convention for an interrupted command: 128 plus 2, the number of SIGINT.
    EXPECT_EQ(r.exitCode, 130) << r.err;
    EXPECT_NE(r.err.find("interrupted"), std::string::npos) << r.err;
    EXPECT_EQ(Snapshot(Dir()), before) << "an output or a temporary file was left";
}

}  // namespace
}  // namespace tarnwick_cli_test
