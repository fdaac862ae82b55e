// SPDX-License-Identifier: MIT
// What the tool knows of containers: reading and checking a header, the
// grammar a stored container carries (laid out for this host), and loading
// the data as a program would.  Only the public interface is used.
#include <cstdio>

#include "tool.hpp"

namespace brstk_tool {

namespace {

constexpr uint32_t encoded_magic = 0x436b7762;  // "bwkC" read little-endian
constexpr uint32_t stored_magic = 0x536b7762;   // "bwkS" read little-endian
constexpr uint32_t stored_header_size = 32;

// The grammar of a stored container laid out for this host, whatever the
// pointer width of the program that wrote it.
grammar_descriptor host_grammar(const uint8_t *entries, uint32_t count) {
    return brstk_load_host_grammar(entries, count);
}

}  // namespace

header_info read_header(const file_data &file) {
    header_info h;
    const uint32_t n = file.size();
    const uint8_t *p = file.data();
    if (n < 4) return h;
    const uint32_t magic = brstk_read_le32(p);
    if (magic != encoded_magic && magic != stored_magic) return h;
    h.is_container = true;
    h.kind = magic == encoded_magic ? 'C' : 'S';
    const brstk_container_info info = brstk_container_info_of(n, p);
    h.error = info.error;
    h.data_version = info.data_version;
    h.grammar_version = info.grammar_version;
    h.header_size = info.header_size;
    h.data_size = info.data_size;
    h.grammar_count = info.grammar_count;
    if (h.kind == 'S' && n >= stored_header_size) h.grammar_index = brstk_read_le32(p + 16);
    return h;
}

std::vector<std::string> position_names(const grammar_entry *entries, uint32_t count) {
    std::vector<std::string> names(count);
    uint32_t position = 1;
    for (uint32_t i = 0; i < count; ++i) {
        if ((entries[i].flags & PROGRAM_BYTES) != 0) {
            position = 1;
            continue;
        }
        names[i] = "f" + std::to_string(position);
        position = (entries[i].flags & LAST) != 0 ? 1 : position + 1;
    }
    return names;
}

bool load_stored_grammar(const file_data &file, const header_info &h, stored_grammar &out) {
    if (h.grammar_count == 0) {
        complain(file.name, "the container stores no grammar entry");
        return false;
    }
    out.serialized = file.data() + h.header_size + h.data_size;
    const grammar_descriptor d = host_grammar(out.serialized, h.grammar_count);
    out.entries.reset(d.entries);
    if (out.entries == nullptr) {
        complain(file.name, "no memory for the stored grammar");
        return false;
    }
    out.root = h.grammar_index;
    out.count = d.grammar_count;
    out.names = position_names(out.entries.get(), out.count);
    for (uint32_t i = 0; i < out.count; ++i)
        if ((out.entries[i].flags & PROGRAM_BYTES) == 0) out.entries[i].name = out.names[i].c_str();
    return true;
}

namespace {

// The header of `file`, with a message when it is none.
bool checked_header(const file_data &file, header_info &h) {
    h = read_header(file);
    if (!h.is_container) {
        complain(file.name, "not a container (no \"bwkC\" or \"bwkS\" magic)");
        return false;
    }
    if (h.error != SUCCESS) {
        complain(file.name, brstk_get_error(h.error));
        return false;
    }
    return true;
}

}  // namespace

int open_data(file_data &file, const std::string &grammar_path, file_data &grammar_file,
              opened_data &out) {
    out.file = &file;
    if (!checked_header(file, out.header)) return exit_failed;
    out.stream = file.data() + out.header.header_size;
    out.stream_size = out.header.data_size;
    out.data_version = out.header.data_version;
    if (out.header.kind == 'S' && grammar_path.empty())
        return load_stored_grammar(file, out.header, out.grammar) ? exit_ok : exit_failed;
    if (grammar_path.empty()) {
        complain(file.name, "an encoded container holds no grammar: give one with --grammar F");
        return exit_failed;
    }
    if (!read_file(grammar_path, grammar_file)) return exit_unreadable;
    header_info g;
    if (!checked_header(grammar_file, g)) return exit_failed;
    if (g.kind != 'S') {
        complain(grammar_file.name, "holds no grammar: --grammar takes a stored container");
        return exit_failed;
    }
    return load_stored_grammar(grammar_file, g, out.grammar) ? exit_ok : exit_failed;
}

error_code load_block(const opened_data &d, std::unique_ptr<uint8_t[], free_deleter> &block,
                      uint32_t &block_size) {
    const stored_grammar &g = d.grammar;
    const file_data &f = *d.file;
    // Whole containers, through the calls a program reading them makes.
    const buffer_result r =
        d.header.kind == 'S'
            ? brstk_load(g.root, g.count, g.entries.get(), f.size(), f.data(), d.data_version)
            : brstk_decode(g.root, g.count, g.entries.get(), f.size(), f.data(),
                                d.data_version);
    block.reset(r.data);
    block_size = r.size;
    return r.error;
}

}  // namespace brstk_tool
