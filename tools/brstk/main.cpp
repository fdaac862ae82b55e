// SPDX-License-Identifier: MIT
// brstk's entry point: parses the command line and runs one command.  No
// allocation failure or unexpected exception leaves the program without a
// message and a failure status.
#include <cstdio>
#include <exception>
#include <new>

#include "tool.hpp"

int main(int argc, char **argv) {
    using namespace brstk_tool;
    try {
        options o;
        int status = exit_ok;
        if (!parse_options(argc, argv, o, status)) return status;
        if (o.command == "info") return run_info(o);
        if (o.command == "grammar") return run_grammar(o);
        if (o.command == "dump") return run_dump(o);
        if (o.command == "json") return run_json(o);
        return run_verify(o);
    } catch (const std::bad_alloc &) {
        std::fputs("brstk: out of memory\n", stderr);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "brstk: %s\n", e.what());
    }
    return brstk_tool::exit_failed;
}
