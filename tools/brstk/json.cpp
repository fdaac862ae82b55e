// SPDX-License-Identifier: MIT
// brstk json: loads the data and writes it with the library's JSON writer,
// members named f<position> as in dump's paths.
#include <cstdio>

#include "tool.hpp"

namespace brstk_tool {

// Encodes in two passes, one to learn the text's size and one to fill a string of that size. d
// keeps pointers into the file data, so file and grammar_file are declared first and outlive it.
int run_json(const options &o) {
    file_data file, grammar_file;
    if (!read_file(o.files[0], file)) return exit_unreadable;
    opened_data d;
    const int status = open_data(file, o.grammar_file, grammar_file, d);
    if (status != exit_ok) return status;
    std::unique_ptr<uint8_t[], free_deleter> block;
    uint32_t block_size = 0;
    error_code e = load_block(d, block, block_size);
    if (e != SUCCESS) {
        complain(file.name, brstk_get_error(e));
        return exit_failed;
    }
    const stored_grammar &g = d.grammar;
    const uint32_t pretty = o.pretty ? 1 : 0;
    // A null buffer of capacity 0 makes this the sizing pass; both calls must otherwise pass the
    // same arguments, or the size would not fit the text.
    size_result r = brstk_encode_json(g.root, g.count, g.entries.get(), block_size, block.get(), 0,
                                      nullptr, d.data_version, pretty);
    if (r.error == SUCCESS) {
        std::string text(r.size, '\0');
        r = brstk_encode_json(g.root, g.count, g.entries.get(), block_size, block.get(),
                              static_cast<uint32_t>(text.size()), text.data(), d.data_version,
                              pretty);
        if (r.error == SUCCESS) {
            // The last byte counted in r.size is not written: with r.size 3, two bytes go out,
            // then the newline.
            std::fwrite(text.data(), 1, r.size - 1, stdout);
            std::fputc('\n', stdout);
            return exit_ok;
        }
    }
    // A failure of either pass ends here, before anything has reached standard output.
    complain(file.name, brstk_get_error(r.error));
    return exit_failed;
}

}  // namespace brstk_tool
