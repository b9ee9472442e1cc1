// Reads the built module's ELF file: its dynamic symbol table must export exactly the module
// entry and the four Lib functions, and its SONAME must name the module.
#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "PluginFixture.h"

namespace tarnwick_test {
namespace {

// Parses a 64-bit little-endian ELF file from memory, far enough to list what its dynamic symbol
// table exports and to read its SONAME. Lookups go from the file header to a section header, then
// through that section's sh_link to its string table. Every structure is copied out by one
// bounds-checked reader, and a failed step gives an empty result. The tests check the ELF identity
// first, then compare the names exactly.
class ElfFile {
public:
    // A file that cannot be opened leaves bytes_ empty, so IsElf64 answers false and the tests
    // stop there.
    explicit ElfFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        bytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    bool IsElf64() const {
        const auto h = At<Elf64_Ehdr>(0);
        // The class and byte order matter because At copies file bytes straight into Elf64
        // structures without converting them.
        return h && std::memcmp(h->e_ident, ELFMAG, SELFMAG) == 0 &&
               h->e_ident[EI_CLASS] == ELFCLASS64 && h->e_ident[EI_DATA] == ELFDATA2LSB;
    }

    // Names of the symbols the dynamic symbol table defines with global or weak binding and
    // default or protected visibility: what other modules can bind to.
    std::set<std::string> ExportedSymbols() const {
        std::set<std::string> names;
        const auto dynsym = SectionOfType(SHT_DYNSYM);
        if (!dynsym) return names;
        // For a dynamic symbol table, sh_link is the section index of the string table holding its
        // names.
        const auto strtab = Section(dynsym->sh_link);
        if (!strtab || dynsym->sh_entsize != sizeof(Elf64_Sym)) return names;
        for (std::uint64_t i = 0; i < dynsym->sh_size / sizeof(Elf64_Sym); ++i) {
            const auto s = At<Elf64_Sym>(dynsym->sh_offset + i * sizeof(Elf64_Sym));
            if (!s) break;
            const unsigned bind = ELF64_ST_BIND(s->st_info);
            const unsigned vis = ELF64_ST_VISIBILITY(s->st_other);
            // Undefined symbols are imports. GNU unique binding counts as exported too, as other
            // modules can bind to it.
            if (s->st_shndx == SHN_UNDEF || (bind != STB_GLOBAL && bind != STB_WEAK &&
                                             bind != STB_GNU_UNIQUE))
                continue;
            if (vis != STV_DEFAULT && vis != STV_PROTECTED) continue;
            if (auto name = String(*strtab, s->st_name)) names.insert(*name);
        }
        return names;
    }

    std::optional<std::string> Soname() const {
        const auto dynamic = SectionOfType(SHT_DYNAMIC);
        if (!dynamic) return std::nullopt;
        const auto strtab = Section(dynamic->sh_link);
        if (!strtab) return std::nullopt;
        for (std::uint64_t i = 0; i < dynamic->sh_size / sizeof(Elf64_Dyn); ++i) {
            const auto d = At<Elf64_Dyn>(dynamic->sh_offset + i * sizeof(Elf64_Dyn));
            // DT_NULL ends the dynamic array, which may stop before the section's size does.
            if (!d || d->d_tag == DT_NULL) break;
            if (d->d_tag == DT_SONAME) return String(*strtab, d->d_un.d_val);
        }
        return std::nullopt;
    }

private:
    // A copy of the T at `offset`, or nothing if the file is too short: never reads past it.
    template <class T>
    std::optional<T> At(std::uint64_t offset) const {
        // The offset is compared before the subtraction, which is unsigned and would wrap for an
        // offset past the end.
        if (offset > bytes_.size() || bytes_.size() - offset < sizeof(T)) return std::nullopt;
        T value;
        std::memcpy(&value, bytes_.data() + offset, sizeof(T));
        return value;
    }

    std::optional<Elf64_Shdr> Section(std::uint64_t index) const {
        const auto h = At<Elf64_Ehdr>(0);
        // Entries are addressed by sizeof(Elf64_Shdr), so a file declaring another entry size is
        // turned down rather than misread.
        if (!h || index >= h->e_shnum || h->e_shentsize != sizeof(Elf64_Shdr))
            return std::nullopt;
        return At<Elf64_Shdr>(h->e_shoff + index * sizeof(Elf64_Shdr));
    }

    std::optional<Elf64_Shdr> SectionOfType(std::uint32_t type) const {
        const auto h = At<Elf64_Ehdr>(0);
        for (std::uint64_t i = 0; h && i < h->e_shnum; ++i)
            if (const auto s = Section(i); s && s->sh_type == type) return s;
        return std::nullopt;
    }

    std::optional<std::string> String(const Elf64_Shdr& strtab, std::uint64_t offset) const {
        // Both the offset within the table and the table's own extent are checked before any
        // pointer is formed from them.
        if (offset >= strtab.sh_size || strtab.sh_offset > bytes_.size() ||
            bytes_.size() - strtab.sh_offset < strtab.sh_size)
            return std::nullopt;
        const char* begin = bytes_.data() + strtab.sh_offset + offset;
        const char* end = bytes_.data() + strtab.sh_offset + strtab.sh_size;
        // The search stops at the table's end, so a name without a terminator gives nothing
        // instead of running into the next section.
        const char* nul = static_cast<const char*>(std::memchr(begin, '\0', end - begin));
        if (nul == nullptr) return std::nullopt;
        return std::string(begin, nul);
    }

    std::vector<char> bytes_;
};

TEST(ElfExportsTest, ExportsExactlyTheModuleEntryAndTheFourLibFunctions) {
    ElfFile elf(PluginPath());
    ASSERT_TRUE(elf.IsElf64()) << PluginPath();
    // Set equality fails on an extra export as well as on a missing one.
    EXPECT_EQ(elf.ExportedSymbols(),
              (std::set<std::string>{"DllMain", "LibClassDesc", "LibDescription",
                                     "LibNumberClasses", "LibVersion"}));
}

TEST(ElfExportsTest, SonameIsTheModuleName) {
    ElfFile elf(PluginPath());
    ASSERT_TRUE(elf.IsElf64()) << PluginPath();
    EXPECT_EQ(elf.Soname(), "Tarnwick.dlv");
}

}  // namespace
}  // namespace tarnwick_test
