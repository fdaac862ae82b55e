// SPDX-License-Identifier: MIT
// brstk info: what each file's header says, and whether its data loads.
// Nothing shown depends on the host's pointer width.
#include <cstdio>

#include "tool.hpp"

namespace brstk_tool {

namespace {

// Shows as much as is known before each step that can fail. Failures go to standard output as part
// of the listing and also to standard error through complain().
int info_of(const std::string &path, const std::string &grammar_path) {
    file_data file;
    if (!read_file(path, file)) return exit_unreadable;
    const header_info h = read_header(file);
    std::printf("%s:\n", file.name.c_str());
    if (!h.is_container) {
        std::printf("  kind             not a container\n");
        complain(file.name, "not a container (no \"bwkC\" or \"bwkS\" magic)");
        return exit_failed;
    }
    std::printf("  kind             %s\n", h.kind == 'S' ? "bwkS (stored)" : "bwkC (encoded)");
    std::printf("  file size        %u\n", file.size());
    if (h.error != SUCCESS) {
        std::printf("  header           %s\n", brstk_get_error(h.error));
        complain(file.name, brstk_get_error(h.error));
        return exit_failed;
    }
    std::printf("  data version     %u\n", h.data_version);
    if (h.kind == 'S') std::printf("  grammar version  %u\n", h.grammar_version);
    std::printf("  header size      %u\n", h.header_size);
    std::printf("  data size        %u\n", h.data_size);
    if (h.kind == 'S')
        std::printf("  grammar entries  %u (root %u)\n", h.grammar_count, h.grammar_index);
    // An encoded container without a grammar is not an error: the header was good, and only the
    // load remains untested.
    if (h.kind == 'C' && grammar_path.empty()) {
        std::printf("  loads            not known: no grammar (give one with --grammar F)\n");
        return exit_ok;
    }
    // Declared before `d`, which keeps pointers into it. A grammar path, when given, is used for
    // stored containers too, in place of their own grammar.
    file_data grammar_file;
    opened_data d;
    const int status = open_data(file, grammar_path, grammar_file, d);
    if (status != exit_ok) {
        // No complain() here, as open_data has already reported the cause.
        std::printf("  loads            no: no grammar to read it with\n");
        return status;
    }
    std::unique_ptr<uint8_t[], free_deleter> block;
    uint32_t block_size = 0;
    const error_code e = load_block(d, block, block_size);
    if (e != SUCCESS) {
        std::printf("  loads            no: %s\n", brstk_get_error(e));
        complain(file.name, brstk_get_error(e));
        return exit_failed;
    }
    std::printf("  loads            yes\n");
    return exit_ok;
}

}  // namespace

// A file that fails does not stop the ones after it. The result is the numerically greatest
// status, so a later success cannot hide an earlier failure.
int run_info(const options &o) {
    int worst = exit_ok;
    for (const std::string &f : o.files) {
        const int s = info_of(f, o.grammar_file);
        if (s > worst) worst = s;
    }
    return worst;
}

}  // namespace brstk_tool
