// SPDX-License-Identifier: MIT
// What libbrastelwick.so shows the dynamic linker: its exported symbols must
// be functions declared in the public header and nothing else, the functions
// the library implements must all be there, its soname must be set, and it
// must bind its own symbols locally so that a program defining a function of
// the same name cannot capture the library's internal calls.  A function with
// two names (a brstk_ one and its first one) is one symbol address.
//
// The shared object is read directly as ELF (32- or 64-bit, whichever the
// build produced); the header and the linker's version script are read as
// text.  Their paths come from the build as BRSTK_SHARED_LIBRARY,
// BRSTK_PUBLIC_HEADER and BRSTK_EXPORT_MAP.
#include <elf.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "brastelwick.h"

namespace {

// The functions the library implements today; each must be exported.  A
// function declared in the header but not yet written may be absent.
const char *const kImplemented[] = {
    "brstk_encode_big_endian",
    "brstk_decode_big_endian",
    "brstk_encode_little_endian",
    "brstk_decode_little_endian",
    "__internal_checking",
    "convert",
    "brstk_get_error",
    "brstk_decode_json",
    "brstk_encode_json",
    "__internal_encode_json",
    "__internal_decode_json",
    "__internal_get_encoded_size",
    "__internal_encode_with_buffer",
    "__internal_encode",
    "__internal_get_decoded_size",
    "__internal_decode_with_buffer",
    "__internal_decode",
    "__internal_get_stored_size",
    "__internal_store_with_buffer",
    "__internal_store",
    "__internal_load_grammar",
    "brstk_load_host_grammar",
    "__internal_read_u16",
    "__internal_read_u32",
    "__internal_read_u64",
    "__internal_write_u16",
    "__internal_write_u32",
    "__internal_write_u64",
    "__internal_get_loaded_size",
    "__internal_load_with_buffer",
    "__internal_load",
    "brstk_check_grammar",
    "brstk_free",
    "brstk_version_number",
    "brstk_version_string",
    "brstk_container_info_of",
};

// The functions with a second, prefixed name: {first name, brstk_ name}.
// Every declared function outside the brstk_ names has one here, except
// the engine and its JSON workers (kFirstNameOnly).
const char *const kTwins[][2] = {
    {"__internal_checking", "brstk_check"},
    {"__internal_get_encoded_size", "brstk_encoded_size"},
    {"__internal_encode_with_buffer", "brstk_encode_into"},
    {"__internal_encode", "brstk_encode"},
    {"__internal_get_decoded_size", "brstk_decoded_size"},
    {"__internal_decode_with_buffer", "brstk_decode_into"},
    {"__internal_decode", "brstk_decode"},
    {"__internal_get_stored_size", "brstk_stored_size"},
    {"__internal_store_with_buffer", "brstk_store_into"},
    {"__internal_store", "brstk_store"},
    {"__internal_get_loaded_size", "brstk_loaded_size"},
    {"__internal_load_with_buffer", "brstk_load_into"},
    {"__internal_load", "brstk_load"},
    {"__internal_load_grammar", "brstk_load_grammar"},
    {"__internal_read_u16", "brstk_read_le16"},
    {"__internal_read_u32", "brstk_read_le32"},
    {"__internal_read_u64", "brstk_read_le64"},
    {"__internal_write_u16", "brstk_write_le16"},
    {"__internal_write_u32", "brstk_write_le32"},
    {"__internal_write_u64", "brstk_write_le64"},
};
const char *const kFirstNameOnly[] = {"convert", "__internal_encode_json",
                                      "__internal_decode_json"};

// A file that cannot be opened yields an empty string, not an error; the sets built from it are
// then empty and the comparisons in the tests fail.
std::string read_text(const char *path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// An unreadable file gives an empty vector, which read_shared_object reports as not being ELF.
std::vector<uint8_t> read_bytes(const char *path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>());
}

// The text without its comments and preprocessor lines, each replaced by a
// space.
std::string strip_comments(const std::string &text) {
    std::string out;
    // True while only blanks have been seen since the last newline, so a '#' starts a directive
    // only there. Block comments leave it unchanged.
    bool line_start = true;
    for (size_t i = 0; i < text.size();) {
        if (text.compare(i, 2, "/*") == 0) {
            // An unterminated block comment swallows the rest of the text.
            size_t end = text.find("*/", i + 2);
            i = end == std::string::npos ? text.size() : end + 2;
            out += ' ';
        } else if (text.compare(i, 2, "//") == 0 || (line_start && text[i] == '#')) {
            // a directive may continue over escaped newlines
            while (i < text.size() && text[i] != '\n') {
                // Skips the backslash here and the newline below, so the continuation line is
                // dropped too. The newline that really ends the line stops the loop and is copied
                // on the next turn, which sets line_start again.
                if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
                ++i;
            }
            out += ' ';
        } else {
            if (text[i] == '\n') {
                line_start = true;
            } else if (text[i] != ' ' && text[i] != '\t') {
                line_start = false;
            }
            out += text[i++];
        }
    }
    return out;
}

// Names of the functions the header declares: every `BRSTK_API ... name(`
// outside comments and preprocessor lines.
std::set<std::string> declared_functions() {
    const std::string text = strip_comments(read_text(BRSTK_PUBLIC_HEADER));
    const std::string marker = "BRSTK_API";
    auto is_word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    std::set<std::string> names;
    for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + 1)) {
        // The marker must be a whole word: a longer identifier that merely contains it, such as
        // BRSTK_API_X, is passed over.
        if ((at > 0 && is_word(text[at - 1])) || is_word(text[at + marker.size()])) continue;
        // A ';' reached before any '(' means the declaration has no parameter list, so it names no
        // function.
        size_t paren = text.find_first_of("(;", at);
        if (paren == std::string::npos || text[paren] != '(') continue;
        // Walks back from the parenthesis over blanks and then over the identifier: in "BRSTK_API
        // int convert (" end stops after the 't' and begin at the 'c'. Neither goes back past the
        // marker.
        size_t end = paren;
        while (end > at && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
        size_t begin = end;
        while (begin > at && is_word(text[begin - 1])) --begin;
        if (begin < end) names.insert(text.substr(begin, end - begin));
    }
    return names;
}

// Names the version script lists as global.
std::set<std::string> mapped_names() {
    std::string text = strip_comments(read_text(BRSTK_EXPORT_MAP));
    std::set<std::string> names;
    size_t begin = text.find("global:");
    size_t end = text.find("local:");
    // Without both labels in this order there is no list to cut out, and the length computed below
    // would wrap around. The empty result fails the map test for each declared name.
    if (begin == std::string::npos || end == std::string::npos || end < begin) return names;
    // 7 is the length of "global:". From "global: a; b; local:" this leaves " a; b; ", which
    // splits into " a", " b" and a blank piece.
    std::istringstream entries(text.substr(begin + 7, end - begin - 7));
    std::string entry;
    while (std::getline(entries, entry, ';')) {
        std::istringstream words(entry);
        std::string word;
        // Extraction drops the surrounding blanks and fails on a blank piece, so the text after
        // the last ';' adds no name.
        if (words >> word) names.insert(word);
    }
    return names;
}

struct dynamic_symbol {
    std::string name;
    unsigned type;
    unsigned binding;
    unsigned visibility;
    bool defined;
    uint64_t value;  // the address, for a defined symbol
};

struct shared_object {
    std::string error;  // empty when the file was read
    // Kept in file order, including the null entry at index 0, because relocated_symbols holds
    // indexes into this vector.
    std::vector<dynamic_symbol> symbols;
    std::vector<uint32_t> relocated_symbols;  // dynsym index of every dynamic relocation
    std::string soname;
};

// The types and the relocation decoding that differ between the two ELF widths, passed to
// elf_reader as its parameter.
struct elf32 {
    using ehdr = Elf32_Ehdr;
    using shdr = Elf32_Shdr;
    using sym = Elf32_Sym;
    using dyn = Elf32_Dyn;
    using rel = Elf32_Rel;
    using rela = Elf32_Rela;
    // The symbol index sits above the low 8 bits here: an info of 0x0507 gives symbol 5.
    static uint32_t reloc_symbol(uint64_t info) { return ELF32_R_SYM(static_cast<uint32_t>(info)); }
};

struct elf64 {
    using ehdr = Elf64_Ehdr;
    using shdr = Elf64_Shdr;
    using sym = Elf64_Sym;
    using dyn = Elf64_Dyn;
    using rel = Elf64_Rel;
    using rela = Elf64_Rela;
    // The symbol index is the upper 32 bits here, so the 32-bit macro would give a wrong result.
    static uint32_t reloc_symbol(uint64_t info) { return ELF64_R_SYM(info); }
};

template <class Elf>
class elf_reader {
public:
    explicit elf_reader(const std::vector<uint8_t> &file) : file_(file) {}

    shared_object read() {
        shared_object so;
        typename Elf::ehdr eh;
        if (!copy(0, eh)) return fail("truncated ELF header");
        if (eh.e_shentsize != sizeof(typename Elf::shdr)) return fail("unexpected section size");
        std::vector<typename Elf::shdr> sections(eh.e_shnum);
        for (size_t i = 0; i < sections.size(); ++i)
            if (!copy(eh.e_shoff + i * sizeof(typename Elf::shdr), sections[i]))
                return fail("truncated section header table");

        size_t dynsym = 0;
        for (size_t i = 0; i < sections.size(); ++i)
            if (sections[i].sh_type == SHT_DYNSYM) dynsym = i;
        if (dynsym == 0) return fail("no dynamic symbol table");
        const auto &symtab = sections[dynsym];
        if (symtab.sh_link >= sections.size()) return fail("bad dynamic string table link");
        const auto &strtab = sections[symtab.sh_link];
        for (uint64_t off = 0; off + sizeof(typename Elf::sym) <= symtab.sh_size;
             off += sizeof(typename Elf::sym)) {
            typename Elf::sym s;
            if (!copy(symtab.sh_offset + off, s)) return fail("truncated dynamic symbol table");
            dynamic_symbol d;
            if (!string_at(strtab, s.st_name, d.name)) return fail("bad symbol name");
            d.type = ELF64_ST_TYPE(s.st_info);
            d.binding = ELF64_ST_BIND(s.st_info);
            d.visibility = ELF64_ST_VISIBILITY(s.st_other);
            d.defined = s.st_shndx != SHN_UNDEF;
            d.value = s.st_value;
            so.symbols.push_back(d);
        }

        for (const auto &sec : sections) {
            if (sec.sh_type == SHT_DYNAMIC) {
                if (sec.sh_link >= sections.size()) return fail("bad dynamic section link");
                for (uint64_t off = 0; off + sizeof(typename Elf::dyn) <= sec.sh_size;
                     off += sizeof(typename Elf::dyn)) {
                    typename Elf::dyn d;
                    if (!copy(sec.sh_offset + off, d)) return fail("truncated dynamic section");
                    if (d.d_tag == DT_SONAME &&
                        !string_at(sections[sec.sh_link], d.d_un.d_val, so.soname))
                        return fail("bad soname");
                }
            }
            if (sec.sh_link != dynsym) continue;
            if (sec.sh_type == SHT_REL && !relocations<typename Elf::rel>(sec, so))
                return fail("truncated relocation table");
            if (sec.sh_type == SHT_RELA && !relocations<typename Elf::rela>(sec, so))
                return fail("truncated relocation table");
        }
        return so;
    }

private:
    template <class T>
    bool copy(uint64_t offset, T &out) const {
        // Subtracting after the first test avoids a sum that could wrap. In a 100-byte file, 16
        // bytes at offset 90 are refused because only 10 remain.
        if (offset > file_.size() || file_.size() - offset < sizeof(T)) return false;
        // Copying bytes avoids reading a structure through a pointer that may not be aligned for
        // it.
        std::memcpy(&out, file_.data() + offset, sizeof(T));
        return true;
    }

    bool string_at(const typename Elf::shdr &strtab, uint64_t index, std::string &out) const {
        if (index >= strtab.sh_size || strtab.sh_offset + strtab.sh_size > file_.size())
            return false;
        const char *begin = reinterpret_cast<const char *>(file_.data() + strtab.sh_offset);
        size_t length = strnlen(begin + index, strtab.sh_size - index);
        // The scan reached the end of the table without a terminator: with 10 bytes and index 7, a
        // length of 3 means no NUL was found.
        if (index + length == strtab.sh_size) return false;
        out.assign(begin + index, length);
        return true;
    }

    // Instantiated for both entry forms, whose sizes differ. Indexes are appended, so those of
    // several sections end up in one list, repeats included.
    template <class Rel>
    bool relocations(const typename Elf::shdr &sec, shared_object &so) const {
        for (uint64_t off = 0; off + sizeof(Rel) <= sec.sh_size; off += sizeof(Rel)) {
            Rel r;
            if (!copy(sec.sh_offset + off, r)) return false;
            so.relocated_symbols.push_back(Elf::reloc_symbol(r.r_info));
        }
        return true;
    }

    // Starts from a fresh object, so symbols read before the failure are not returned with the
    // error.
    shared_object fail(const char *why) const {
        shared_object so;
        so.error = why;
        return so;
    }

    const std::vector<uint8_t> &file_;
};

shared_object read_shared_object(const char *path) {
    std::vector<uint8_t> file = read_bytes(path);
    // The size test comes first so that the magic and the class byte read below lie within the
    // file.
    if (file.size() < EI_NIDENT || std::memcmp(file.data(), ELFMAG, SELFMAG) != 0) {
        shared_object so;
        so.error = std::string("not an ELF file: ") + path;
        return so;
    }
    if (file[EI_CLASS] == ELFCLASS32) return elf_reader<elf32>(file).read();
    if (file[EI_CLASS] == ELFCLASS64) return elf_reader<elf64>(file).read();
    shared_object so;
    so.error = "unknown ELF class";
    return so;
}

// A symbol another object can bind to.
bool is_exported(const dynamic_symbol &s) {
    // Leaves out imports, the unnamed null entry, and local, hidden or internal symbols.
    return s.defined && !s.name.empty() &&
           (s.binding == STB_GLOBAL || s.binding == STB_WEAK || s.binding == STB_GNU_UNIQUE) &&
           (s.visibility == STV_DEFAULT || s.visibility == STV_PROTECTED);
}

// The library is parsed once for the suite, and the tests share the result read-only.
class SharedLibrary : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        library_ = new shared_object(read_shared_object(BRSTK_SHARED_LIBRARY));
    }
    static void TearDownTestSuite() {
        delete library_;
        library_ = nullptr;
    }
    // A fatal failure here keeps the test body from running, so the tests may rely on a completely
    // read library.
    void SetUp() override { ASSERT_EQ(library_->error, "") << BRSTK_SHARED_LIBRARY; }

    static std::set<std::string> exported() {
        std::set<std::string> names;
        for (const auto &s : library_->symbols)
            if (is_exported(s)) names.insert(s.name);
        return names;
    }

    static shared_object *library_;
};

shared_object *SharedLibrary::library_ = nullptr;

TEST_F(SharedLibrary, ExportsOnlyFunctionsOfThePublicHeader) {
    const std::set<std::string> declared = declared_functions();
    for (const auto &s : library_->symbols) {
        if (!is_exported(s)) continue;
        EXPECT_TRUE(declared.count(s.name)) << s.name << " is exported but not declared";
        // An indirect function also counts: its address is chosen by a resolver at load time, but
        // callers use it as a function.
        EXPECT_TRUE(s.type == STT_FUNC || s.type == STT_GNU_IFUNC)
            << s.name << " is exported but is not a function";
    }
}

TEST_F(SharedLibrary, ExportsEveryImplementedFunction) {
    const std::set<std::string> declared = declared_functions();
    const std::set<std::string> names = exported();
    for (const char *name : kImplemented) {
        EXPECT_TRUE(declared.count(name)) << name << " is not declared in the header";
        EXPECT_TRUE(names.count(name)) << name << " is not exported";
    }
}

// Both names of a twin are exported and are one function: one address.
TEST_F(SharedLibrary, GivesBothNamesOfAFunctionOneAddress) {
    auto address = [](const std::string &name) -> uint64_t {
        for (const auto &s : library_->symbols)
            if (s.name == name && is_exported(s)) return s.value;
        return 0;
    };
    for (const auto &twin : kTwins) {
        const uint64_t first = address(twin[0]);
        EXPECT_NE(first, 0u) << twin[0] << " is not exported";
        EXPECT_EQ(address(twin[1]), first) << twin[1] << " is not " << twin[0];
    }
}

// Every declared function has a brstk_ name of its own or is a twin's
// first name, save the engine's; and each twin's names are both declared.
TEST(Header, GivesEveryFunctionABrstkName) {
    const std::set<std::string> declared = declared_functions();
    std::set<std::string> accounted(std::begin(kFirstNameOnly), std::end(kFirstNameOnly));
    for (const auto &twin : kTwins) {
        EXPECT_TRUE(declared.count(twin[0])) << twin[0];
        EXPECT_TRUE(declared.count(twin[1])) << twin[1];
        accounted.insert(twin[0]);
    }
    for (const auto &name : declared) {
        if (name.rfind("brstk_", 0) == 0) continue;
        EXPECT_TRUE(accounted.count(name)) << name << " has no brstk_ name";
    }
}

TEST_F(SharedLibrary, CarriesItsSoname) { EXPECT_EQ(library_->soname, BRSTK_SONAME); }

// The SONAME changes with the major version and only with it.
TEST_F(SharedLibrary, SonameNamesTheMajorVersion) {
    EXPECT_EQ(library_->soname, "libbrastelwick.so." + std::to_string(BRSTK_VERSION_MAJOR));
}

// With every reference to its own symbols resolved when the library was
// linked, no dynamic relocation is left naming a symbol it defines; one that
// remained would let a program's function of that name take the call.
TEST_F(SharedLibrary, BindsItsOwnSymbolsLocally) {
    // Without this an empty list would pass, the loop below having checked nothing.
    ASSERT_FALSE(library_->relocated_symbols.empty());
    for (uint32_t index : library_->relocated_symbols) {
        // Index 0 marks a relocation that names no symbol, such as one that only adds the load
        // address.
        if (index == 0) continue;
        ASSERT_LT(index, library_->symbols.size());
        const dynamic_symbol &s = library_->symbols[index];
        EXPECT_FALSE(s.defined) << "a relocation still refers to the library's own " << s.name;
    }
}

TEST(ExportMap, ListsExactlyTheHeadersFunctions) {
    const std::set<std::string> declared = declared_functions();
    const std::set<std::string> mapped = mapped_names();
    for (const auto &name : declared)
        EXPECT_TRUE(mapped.count(name)) << name << " is not in the map";
    for (const auto &name : mapped) EXPECT_TRUE(declared.count(name)) << name << " is not declared";
    for (const char *name : kImplemented) EXPECT_TRUE(mapped.count(name)) << name;
    for (const auto &twin : kTwins)
        for (const char *name : twin) EXPECT_TRUE(mapped.count(name)) << name;
}

}  // namespace
