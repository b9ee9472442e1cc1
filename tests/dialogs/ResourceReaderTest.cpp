// Reading .res files and dialog templates, from good bytes and from damaged ones.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>

#include "DialogTestSupport.h"
#include "tarnhost/Loader.h"
#include "tarnhost/Resources.h"

namespace {

using namespace tarnhost;
using tarnwick_test::TestResBytes;

// Exercises the resource readers at three levels: .res bytes, a single dialog template, and the
// resource section of a module file. Most tests parse the shared test resources, pick a template
// with FindDialog and hand its data to the template parser; the pointer FindDialog returns looks
// into the caller's entry list, so that list must outlive it. The damage tests start from good
// bytes, change a few of them and expect a refusal with a reason. The last tests go through module
// handles, where parsed templates are cached and errors name the module they came from.
const ResourceEntry* FindDialog(const std::vector<ResourceEntry>& entries, WORD id) {
    for (const auto& e : entries)
        if (e.type.isOrdinal && e.type.ordinal == RT_DIALOG_TYPE && e.name.isOrdinal &&
            e.name.ordinal == id)
            return &e;
    return nullptr;
}

// The count and the lookups work together: four entries and four different ids found leave no room
// for a repeated or foreign entry.
TEST(ResourceFile, TheTestResourcesHoldTheirFourDialogs) {
    std::string error;
    auto entries = ParseResourceFile(TestResBytes(), &error);
    ASSERT_TRUE(entries) << error;
    EXPECT_EQ(entries->size(), 4u);
    for (WORD id : {200, 201, 202, 203}) EXPECT_NE(FindDialog(*entries, id), nullptr) << id;
}

// Checks the header fields and then samples of the first, a middle and the last item. Since items
// follow each other with variable lengths, a wrong step over one of them would shift what is read
// for the later ones.
TEST(DialogTemplateReader, AClassicTemplateReadsBackAsWritten) {
    auto entries = ParseResourceFile(TestResBytes());
    ASSERT_TRUE(entries);
    auto t = ParseDialogTemplate(FindDialog(*entries, tarnwick_test::kPlainDialog)->data);
    ASSERT_TRUE(t);
    EXPECT_FALSE(t->extended);
    EXPECT_EQ(t->caption, "Test Dialog");
    EXPECT_EQ(std::make_tuple(t->x, t->y, t->cx, t->cy), std::make_tuple(10, 20, 160, 80));
    EXPECT_TRUE(t->hasFont);
    EXPECT_EQ(t->pointSize, 8);
    EXPECT_EQ(t->fontName, "MS Sans Serif");
    ASSERT_EQ(t->items.size(), 6u);
    const auto& label = t->items[0];
    // A classic template stores ids in 16 bits, so 0xFFFF has to come back sign-extended as -1 and
    // not as 65535.
    EXPECT_EQ(label.id, -1);
    EXPECT_EQ(label.className, "Static");
    EXPECT_EQ(label.text, "Label");
    // Child (0x40000000), visible (0x10000000) and group (0x00020000) add up to this value; the
    // left-aligned static type adds nothing.
    EXPECT_EQ(label.style, 0x50020000u);
    const auto& edit = t->items[2];
    EXPECT_EQ(edit.className, "Edit");
    EXPECT_EQ(edit.text, "start");
    EXPECT_EQ(std::make_tuple(edit.x, edit.y, edit.cx, edit.cy), std::make_tuple(4, 30, 60, 12));
    EXPECT_EQ(t->items[5].id, 2);
    EXPECT_EQ(t->items[5].text, "Cancel");
}

// The extended format adds weight and italic to the font and widens control ids to 32 bits.
TEST(DialogTemplateReader, AnExtendedTemplateKeepsItsFontDetailsAndWideIds) {
    auto entries = ParseResourceFile(TestResBytes());
    ASSERT_TRUE(entries);
    auto t = ParseDialogTemplate(FindDialog(*entries, tarnwick_test::kExtendedDialog)->data);
    ASSERT_TRUE(t);
    EXPECT_TRUE(t->extended);
    EXPECT_EQ(t->pointSize, 10);
    EXPECT_EQ(t->weight, 700);
    EXPECT_TRUE(t->italic);
    EXPECT_EQ(t->fontName, "MS Shell Dlg");
    ASSERT_EQ(t->items.size(), 2u);
    // Too large for 16 bits: a reader that cut the id down would answer 70000 - 65536 = 4464.
    EXPECT_EQ(t->items[0].id, 70000);
    EXPECT_EQ(t->items[1].className, "Button");
}

// Every prefix of good bytes, and a few thousand corrupted copies, must be answered without
// reading past the input (the sanitizer builds watch for that) and never with a crash.
TEST(DialogTemplateReader, DamagedBytesAreRefusedAndNeverReadPastTheirEnd) {
    auto entries = ParseResourceFile(TestResBytes());
    ASSERT_TRUE(entries);
    for (WORD id : {200, 201, 202, 203}) {
        const std::vector<std::uint8_t>& good = FindDialog(*entries, id)->data;
        // Starts with the empty input and ends at size - 2. Writing n + 1 on the left avoids
        // subtracting from an unsigned size.
        for (std::size_t n = 0; n + 1 < good.size(); ++n) {
            // The prefix gets a buffer of its own, so a read past its end leaves the allocation
            // and the sanitizer can see it. A view into the full bytes would hide such a read.
            std::vector<std::uint8_t> prefix(good.begin(), good.begin() + static_cast<long>(n));
            std::string error;
            auto t = ParseDialogTemplate(prefix, &error);
            // A cut template may still parse, and then it must not have more items than the whole
            // one. If it is refused, there must be a reason.
            if (!t) EXPECT_FALSE(error.empty());
            else EXPECT_LT(t->items.size(), ParseDialogTemplate(good)->items.size() + 1);
        }
        // Seeding with the dialog id gives the same corrupted copies on each run, so a failure can
        // be repeated.
        std::mt19937 random(id);
        for (int round = 0; round < 2000; ++round) {
            std::vector<std::uint8_t> bad = good;
            // Rounds 0, 1, 2 and 3 overwrite one, two, three and four bytes, then the cycle starts
            // again. The new byte may equal the old one or hit a harmless field, so either outcome
            // is accepted and the result is dropped.
            for (int flips = 1 + round % 4; flips > 0; --flips)
                bad[random() % bad.size()] = static_cast<std::uint8_t>(random());
            (void)ParseDialogTemplate(bad);
        }
    }
}

// Each case must be refused by the parser with the common message prefix, and also by
// AddResourceModule, which answers null and not a module with part of the entries.
TEST(ResourceFile, DamagedFilesAreRefusedWithAReason) {
    const std::vector<std::uint8_t> good = TestResBytes();
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
    };
    // Overwrites bytes in a copy and leaves the length alone, so at plus the patch length must
    // stay within the file.
    auto patched = [&](std::size_t at, std::vector<std::uint8_t> with) {
        std::vector<std::uint8_t> b = good;
        std::copy(with.begin(), with.end(), b.begin() + static_cast<long>(at));
        return b;
    };
    // A .res file opens with an empty entry of 32 bytes, so offset 32 is the data size of the
    // first real entry and offset 36 its header size. Sizes such as 0xFFFFFFFF would wrap if added
    // to an offset in 32 bits. The cut at 60 leaves 28 bytes of the second entry, less than its
    // header needs.
    const std::vector<Case> cases = {
        {"a lone size field", {0, 0, 0}},
        {"header size below the minimum", patched(36, {8, 0, 0, 0})},
        {"header size past the end", patched(36, {0xFF, 0xFF, 0xFF, 0x7F})},
        {"data size past the end", patched(32, {0xFF, 0xFF, 0xFF, 0xFF})},
        {"a type text without end", {0x40, 0, 0, 0, 0x20, 0, 0, 0, 'A', 0, 'B', 0}},
        {"cut inside the second entry", std::vector<std::uint8_t>(good.begin(), good.begin() + 60)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        EXPECT_FALSE(ParseResourceFile(c.bytes, &error));
        EXPECT_NE(error.find("malformed resource file"), std::string::npos) << error;
        EXPECT_EQ(AddResourceModule(c.bytes), nullptr);
    }
    EXPECT_TRUE(ParseResourceFile(std::vector<std::uint8_t>{})) << "an empty file holds nothing";
}

// Builds templates byte by byte, so that each case has one chosen defect in a fixed place.
TEST(DialogTemplateReader, HandMadeDamageIsRefused) {
    // style, exStyle, count, x, y, cx, cy, menu 0, class 0, caption ""
    std::vector<std::uint8_t> header = {0, 0, 0, 0x80, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0,
                                        10, 0, 10, 0, 0, 0, 0, 0, 0, 0};
    // The item count lies at offset 8, after the two four-byte styles, with its low byte first.
    // The header is 24 bytes long, so the item that follows starts on the four-byte boundary the
    // format requires.
    auto with = [&](std::vector<std::uint8_t> tail, std::uint16_t count) {
        std::vector<std::uint8_t> b = header;
        b[8] = static_cast<std::uint8_t>(count);
        b[9] = static_cast<std::uint8_t>(count >> 8);
        b.insert(b.end(), tail.begin(), tail.end());
        return b;
    };
    // One item: style, exStyle, x, y, cx, cy, id, then class, text, extra.
    std::vector<std::uint8_t> item = {0, 0, 0, 0x50, 0, 0, 0, 0, 1, 0, 1, 0, 5, 0, 5, 0, 7, 0};
    auto itemWith = [&](std::vector<std::uint8_t> rest) {
        std::vector<std::uint8_t> b = item;
        b.insert(b.end(), rest.begin(), rest.end());
        return b;
    };
    // The undamaged form must parse, or the refusals below would prove nothing. 0xFFFF announces a
    // predefined class, 0x80 is the button, and the two zero words are an empty text and no
    // creation data.
    EXPECT_TRUE(ParseDialogTemplate(with(itemWith({0xFF, 0xFF, 0x80, 0, 0, 0, 0, 0}), 1)));
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
    };
    const std::vector<Case> cases = {
        {"more items than bytes", with({}, 0xFFFF)},
        {"unknown predefined class", with(itemWith({0xFF, 0xFF, 0x99, 0, 0, 0, 0, 0}), 1)},
        {"creation data past the end", with(itemWith({0xFF, 0xFF, 0x80, 0, 0, 0, 0xFF, 0x7F}), 1)},
        {"class text without end", with(itemWith({'A', 0, 'B', 0}), 1)},
        {"font announced but missing", [&] {
             auto b = header;
             // Sets the font flag in the lowest style byte, while the bytes end right after the
             // caption, where the point size should follow.
             b[0] = 0x40;
             return b;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        EXPECT_FALSE(ParseDialogTemplate(c.bytes, &error));
        EXPECT_NE(error.find("malformed dialog template"), std::string::npos) << error;
    }
}

// A name written as "#102" counts as the ordinal 102, whereas "102" is ordinary text and does not
// match it. Ordinals have 16 bits, so "#99999" exceeds 65535 and stays a text.
TEST(ResourceNames, OrdinalsTextsAndTheHashForm) {
    EXPECT_TRUE(ResourceName::From(MAKEINTRESOURCEA(102)).Matches(ResourceName::From("#102")));
    EXPECT_TRUE(ResourceName::From("Tarnwick").Matches(ResourceName::From("TARNWICK")));
    EXPECT_FALSE(ResourceName::From("#102").Matches(ResourceName::From("102")));
    EXPECT_FALSE(ResourceName::From("#99999").isOrdinal) << "too large for an ordinal";
}

// Keeps track of the temporary files a test writes. TearDown also runs after a failed ASSERT, so
// they are removed in that case too.
class ModuleSection : public ::testing::Test {
protected:
    // The process id in the name keeps test runs that happen at the same time from overwriting
    // each other's files.
    std::string Temp(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        auto path = std::filesystem::temp_directory_path() /
                    ("tarnwick-" + std::to_string(::getpid()) + "-" + name);
        std::FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        made_.push_back(path);
        return path;
    }
    void TearDown() override {
        for (auto& p : made_) std::filesystem::remove(p);
    }
    std::vector<std::filesystem::path> made_;
};

TEST_F(ModuleSection, FilesThatAreNoUsableModuleAreRefusedWithTheFileNamed) {
    const std::vector<std::uint8_t> module = tarnwick_test::ReadBytes(TARNWICK_PLUGIN_PATH);
    // Guards the fixed offsets and the 200-byte cut below, which assume a file at least that long.
    ASSERT_GT(module.size(), 4096u);
    std::vector<std::uint8_t> noTable = module;
    // In a 64-bit ELF header this field fills the eight bytes from 0x28 to 0x2F, and zero means
    // that the file has no section table.
    std::fill(noTable.begin() + 0x28, noTable.begin() + 0x30, 0);  // e_shoff
    std::vector<std::uint8_t> tableOutside = module;
    // This is the highest byte of the little-endian offset. 0x7F makes it huge but still positive
    // as a signed number.
    tableOutside[0x2F] = 0x7F;  // e_shoff far past the end
    struct Case {
        const char* what;
        std::string path;
        const char* says;
    };
    // The 200 bytes of the short file hold the complete 64-byte ELF header, so the failure comes
    // from the section table it points to and not from the header.
    const std::vector<Case> cases = {
        {"missing", "/nonexistent/Tarnwick.dlv", "cannot open"},
        {"text", Temp("text", {'h', 'e', 'l', 'l', 'o'}), "not an ELF file"},
        {"cut short", Temp("short", std::vector<std::uint8_t>(module.begin(), module.begin() + 200)),
         "past the end"},
        {"no section table", Temp("notable", noTable), "no section table"},
        {"section table outside", Temp("outside", tableOutside), "past the end"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        EXPECT_FALSE(ReadModuleResourceSection(c.path, &error));
        EXPECT_NE(error.find(c.path), std::string::npos) << error;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
    // The unpatched module must pass, and its section must itself be readable as a .res file.
    std::string error;
    auto section = ReadModuleResourceSection(TARNWICK_PLUGIN_PATH, &error);
    ASSERT_TRUE(section) << error;
    EXPECT_TRUE(ParseResourceFile(*section));
}

// First a handle that points at a plain int, then a real resource module: an unknown id names
// itself in the error, and a template that loaded before is no longer found once the module is
// removed.
TEST(ModuleResources, AHandleThatIsNoModuleHasNoResources) {
    int token = 0;
    std::string error;
    EXPECT_FALSE(ModuleResources(reinterpret_cast<HINSTANCE>(&token), &error));
    EXPECT_FALSE(error.empty());
    tarnwick_test::TestResources res;
    EXPECT_FALSE(LoadDialogTemplate(res.Module(), MAKEINTRESOURCEA(999), &error));
    EXPECT_NE(error.find("no dialog template 999"), std::string::npos) << error;
    EXPECT_TRUE(LoadDialogTemplate(res.Module(), MAKEINTRESOURCEA(200)));
    EXPECT_TRUE(RemoveResourceModule(res.Module()));
    EXPECT_FALSE(LoadDialogTemplate(res.Module(), MAKEINTRESOURCEA(200)));
}

}  // namespace

namespace {

using namespace tarnhost;

// The bytes with the dialog template `id` of `res` (found inside them) claiming far more
// controls than it holds: the .res file stays sound, the template does not.
std::vector<std::uint8_t> WithOverfullTemplate(std::vector<std::uint8_t> bytes, const std::vector<std::uint8_t>& res,
                                               WORD id) {
    // The entries come from res and not from bytes, because bytes may be a whole module file.
    // Failures use EXPECT with an early return, as ASSERT cannot be used in a function that
    // returns a value.
    auto entries = ParseResourceFile(res);
    EXPECT_TRUE(entries);
    if (!entries) return bytes;
    const ResourceEntry* dialog = FindDialog(*entries, id);
    EXPECT_NE(dialog, nullptr);
    if (dialog == nullptr) return bytes;
    // Searching for the template's content finds it in a bare .res file and inside a module alike.
    auto at = std::search(bytes.begin(), bytes.end(), dialog->data.begin(), dialog->data.end());
    EXPECT_NE(at, bytes.end());
    if (at == bytes.end()) return bytes;
    const bool extended = ParseDialogTemplate(dialog->data)->extended;
    // A classic header has style and extended style before the count, 4 + 4 bytes. An extended one
    // has version, signature, help id and both styles, 2 + 2 + 4 + 4 + 4.
    at += extended ? 16 : 8;  // the control count
    // Writes 0x7FFF, or 32767 controls, low byte first. The length does not change, so the sizes
    // and offsets around the template still hold.
    at[0] = 0xFF;
    at[1] = 0x7F;
    return bytes;
}

TEST(ModuleResources, AMalformedTemplateIsReportedWithItsModuleAndId) {
    const std::vector<std::uint8_t> good = TestResBytes();
    std::string error;
    HINSTANCE module = AddResourceModule(WithOverfullTemplate(good, good, tarnwick_test::kPlainDialog), &error);
    ASSERT_NE(module, nullptr) << error;
    // Rebuilds the name the host gives a module without a file: its handle in hexadecimal with a
    // leading 0x.
    char name[48];
    std::snprintf(name, sizeof name, "resource module %#jx", static_cast<std::uintmax_t>(reinterpret_cast<std::uintptr_t>(module)));
    EXPECT_FALSE(LoadDialogTemplate(module, MAKEINTRESOURCEA(tarnwick_test::kPlainDialog), &error));
    // Finding the text with rfind at position 0 means that the message starts with it; the rest,
    // the parser's own reason, is left open.
    EXPECT_EQ(error.rfind(std::string(name) + ": dialog template 200 is malformed: ", 0), 0u) << error;
    EXPECT_TRUE(LoadDialogTemplate(module, MAKEINTRESOURCEA(tarnwick_test::kExtendedDialog)))
        << "the other templates are sound";
    EXPECT_TRUE(RemoveResourceModule(module));
}

// A plug-in's module file is read once, the first time its resources are needed; the same
// parsed template serves every dialog and page afterwards, even once the file is gone.
TEST(ModuleResources, APlugInsFileIsReadOnceAndItsTemplatesAreShared) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("tarnwick-res-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::vector<std::uint8_t> module = tarnwick_test::ReadBytes(TARNWICK_PLUGIN_PATH);
    auto section = ReadModuleResourceSection(TARNWICK_PLUGIN_PATH);
    ASSERT_TRUE(section);
    auto write = [&](const char* name, const std::vector<std::uint8_t>& bytes) {
        const std::string path = (dir / name).string();
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the plug-in is loaded from it.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
        return path;
    };
    {
        const std::string path = write("Tarnwick.dlv", module);
        std::string error;
        auto plugin = Plugin::Load(path, &error);
        ASSERT_NE(plugin, nullptr) << error;
        auto first = LoadDialogTemplate(plugin->Handle(), MAKEINTRESOURCEA(101), &error);
        ASSERT_TRUE(first) << error;
        // With the file gone, the second request can only be answered from memory.
        fs::remove(path);
        auto again = LoadDialogTemplate(plugin->Handle(), MAKEINTRESOURCEA(101), &error);
        ASSERT_TRUE(again) << error;
        // Compares addresses and not contents: a second parse with an equal result would fail
        // here.
        EXPECT_EQ(again.get(), first.get());
        // 104 was not asked for while the file existed, so this shows that the first read kept the
        // resources of all templates and not just the one requested.
        EXPECT_TRUE(LoadDialogTemplate(plugin->Handle(), MAKEINTRESOURCEA(104), &error)) << error;
        EXPECT_EQ(ModuleResources(plugin->Handle()).get(), ModuleResources(plugin->Handle()).get());
    }
    {
        // Loading the plug-in still succeeds, since the damage shows up only when template 102 is
        // asked for. 101 must stay usable beside it.
        const std::string path = write("Damaged.dlv", WithOverfullTemplate(module, *section, 102));
        std::string error;
        auto plugin = Plugin::Load(path, &error);
        ASSERT_NE(plugin, nullptr) << error;
        EXPECT_FALSE(LoadDialogTemplate(plugin->Handle(), MAKEINTRESOURCEA(102), &error));
        EXPECT_EQ(error.rfind(plugin->Path() + ": dialog template 102 is malformed: ", 0), 0u) << error;
        EXPECT_TRUE(LoadDialogTemplate(plugin->Handle(), MAKEINTRESOURCEA(101), &error)) << error;
    }
    fs::remove_all(dir);
}

}  // namespace
