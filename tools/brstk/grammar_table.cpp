// SPDX-License-Identifier: MIT
// brstk grammar: the grammar a stored container carries, as it is stored
// (the writer's layout), either as a table, record after record, or as a C
// array initializer that compiles against the public header.  Carriers of
// validator program bytes are shown as their bytes.
#include <cstdio>

#include "tool.hpp"

namespace brstk_tool {

namespace {

// Four bytes ahead of the 44 that a program carrier holds, so entry i (from 0) starts at 48 * i.
constexpr uint32_t serialized_entry_size = 48;

// The 44 program bytes of a carrier, as they lie in its serialized entry.
const uint8_t *program_bytes(const stored_grammar &g, uint32_t i) {
    // For i = 2 the bytes start at 48 * 2 + 4 = 100 and end at 143. They are taken from the
    // serialized form, not from the loaded entry, so `serialized` must still point into a live
    // file buffer.
    return g.serialized + serialized_entry_size * i + 4;
}

// Entries are a flat list, and record_open tracks where one record stops and the next starts. An
// entry met while no record is open starts one, named after its 1-based index: if entry 4 has
// LAST, entry 5 opens r5. That is the same numbering as in the sub column and the root.
void print_table(const stored_grammar &g) {
    std::printf("root %u, %u entries\n", g.root, g.count);
    bool record_open = false;
    for (uint32_t i = 0; i < g.count; ++i) {
        const grammar_entry &e = g.entries[i];
        if ((e.flags & PROGRAM_BYTES) != 0) {
            // A carrier cannot belong to a record, so one that is still open is reported as
            // lacking LAST and closed. The same report follows the loop for a record cut off by
            // the end of the grammar.
            if (record_open) std::printf("  (record without LAST)\n");
            record_open = false;
            std::printf("\nprogram carrier %u:", i + 1);
            const uint8_t *b = program_bytes(g, i);
            for (uint32_t k = 0; k < BRSTK_PROGRAM_BYTES_PER_ENTRY; ++k) std::printf(" %02x", b[k]);
            std::printf("\n");
            continue;
        }
        if (!record_open) {
            std::printf("\nrecord r%u\n", i + 1);
            std::printf("  %5s %-28s %7s %6s %5s %5s %6s %6s %6s %5s %s\n", "index", "flags",
                        "version", "offset", "size", "count", "bits", "target", "enc.t",
                        "sub", "default");
            record_open = true;
        }
        // Shown as offset:width, so 3:5 is five bits starting at bit 3. A width of 0 marks an
        // ordinary field.
        const std::string bits =
            e.bit_width != 0 ? format("%u:%u", e.bit_offset, e.bit_width) : std::string("-");
        std::printf("  %5u %-28s %7u %6u %5u %5u %6s %6u %6u %5u %llu\n", i + 1,
                    flag_names(e.flags, "|").c_str(), e.version, e.offset, e.size, e.count,
                    bits.c_str(), e.target_offset, e.encoded_target_offset, e.sub_index,
                    static_cast<unsigned long long>(e.default_value));
        if ((e.flags & LAST) != 0) record_open = false;
    }
    if (record_open) std::printf("  (record without LAST)\n");
}

// Writes a header that other C code can include: tests/tools/c_grammar_check.c compares the array,
// entry for entry, with the stored grammar. The two names defined here, BRSTK_STORED_ROOT and
// brstk_stored_grammar, are what that program refers to, so they must change together.
void print_c(const stored_grammar &g, const std::string &name) {
    std::printf("/* The grammar stored in %s: root entry %u, %u entries, in the\n"
                " * native layout of the program that wrote it. */\n",
                name.c_str(), g.root, g.count);
    std::printf("#include <stddef.h>\n#include \"brastelwick.h\"\n\n");
    std::printf("#define BRSTK_STORED_ROOT %uu\n\n", g.root);
    std::printf("static const grammar_entry brstk_stored_grammar[] = {\n");
    for (uint32_t i = 0; i < g.count; ++i) {
        const grammar_entry &e = g.entries[i];
        if ((e.flags & PROGRAM_BYTES) != 0) {
            const uint8_t *b = program_bytes(g, i);
            // Trailing zeros are dropped, but at least one byte is kept so the macro gets an
            // argument: bytes 7 0 9 followed by zeros print as 7, 0, 9, and a carrier of zeros
            // alone prints a single 0.
            uint32_t n = BRSTK_PROGRAM_BYTES_PER_ENTRY;
            while (n > 1 && b[n - 1] == 0) --n;  // the macro pads with zeros
            std::printf("    /* %u */ BRSTK_PROGRAM(", i + 1);
            for (uint32_t k = 0; k < n; ++k) std::printf("%s%u", k ? ", " : "", b[k]);
            std::printf("),\n");
            continue;
        }
        // The initializer is positional, so the values must stay in the order in which
        // grammar_entry declares its members. The leading comment gives the 1-based index that
        // sub_index values refer to.
        std::printf("    /* %u */ {%s, %u, %u, %u, %u, %u, %u, %u, %u, %u, 0, 0x%llxu, \"%s\", NULL, "
                    "NULL},\n",
                    i + 1, flag_names(e.flags, " | ").c_str(), e.version, e.offset, e.size,
                    e.count, e.bit_offset, e.bit_width, e.target_offset, e.encoded_target_offset,
                    e.sub_index, static_cast<unsigned long long>(e.default_value),
                    g.names[i].c_str());
    }
    std::printf("};\n");
}

}  // namespace

// The magic is tested before h.error because read_header returns early for a file without it,
// leaving the error unfilled. Nothing here loads the container's data, so a grammar can be shown
// even when the data does not load with it.
int run_grammar(const options &o) {
    file_data file;
    if (!read_file(o.files[0], file)) return exit_unreadable;
    const header_info h = read_header(file);
    if (!h.is_container) {
        complain(file.name, "not a container (no \"bwkC\" or \"bwkS\" magic)");
        return exit_failed;
    }
    if (h.error != SUCCESS) {
        complain(file.name, brstk_get_error(h.error));
        return exit_failed;
    }
    if (h.kind != 'S') {
        complain(file.name, "an encoded container holds no grammar");
        return exit_failed;
    }
    // The stored entries as they are, not laid out again for this host.
    stored_grammar g;
    g.serialized = file.data() + h.header_size + h.data_size;
    g.root = h.grammar_index;
    g.count = h.grammar_count;
    // No entries is a valid answer here, in both output forms, while load_stored_grammar treats it
    // as a failure because it needs a grammar to read data with.
    if (g.count == 0) {
        std::printf("root %u, 0 entries\n", g.root);
        return exit_ok;
    }
    const grammar_descriptor d = brstk_load_grammar(g.serialized, g.count);
    // Ownership passes to `g` before the null test, so the later returns need no cleanup.
    g.entries.reset(d.entries);
    if (g.entries == nullptr) {
        complain(file.name, "no memory for the stored grammar");
        return exit_failed;
    }
    g.names = position_names(g.entries.get(), g.count);
    if (o.c_form)
        print_c(g, file.name);
    else
        print_table(g);
    return exit_ok;
}

}  // namespace brstk_tool
