// SPDX-License-Identifier: MIT
// brstk verify: silent when every file loads, the error's name on standard
// error for each one that does not.  Meant for scripts: the exit status says
// it all.  An encoded container without --grammar can only have its header
// checked.
#include "tool.hpp"

namespace brstk_tool {

namespace {

int verify_one(const std::string &path, const std::string &grammar_path) {
    file_data file;
    if (!read_file(path, file)) return exit_unreadable;
    const header_info h = read_header(file);
    if (h.is_container && h.error == SUCCESS && h.kind == 'C' && grammar_path.empty())
        return exit_ok;
    file_data grammar_file;
    opened_data d;
    const int status = open_data(file, grammar_path, grammar_file, d);
    if (status != exit_ok) return status;
    std::unique_ptr<uint8_t[], free_deleter> block;
    uint32_t block_size = 0;
    const error_code e = load_block(d, block, block_size);
    if (e == SUCCESS) return exit_ok;
    complain(file.name, brstk_get_error(e));
    return exit_failed;
}

}  // namespace

int run_verify(const options &o) {
    int worst = exit_ok;
    for (const std::string &f : o.files) {
        const int s = verify_one(f, o.grammar_file);
        if (s > worst) worst = s;
    }
    return worst;
}

}  // namespace brstk_tool
