// SPDX-License-Identifier: MIT
// The command line of brstk: a command, its files and its options, and the
// help text that documents all of them with the exit statuses.
#include <cstdio>
#include <cstring>

#include "tool.hpp"

namespace brstk_tool {

// Goes to standard output because the user asked for it, while usage errors go to standard error.
// The text repeats the rules parse_options enforces and the values of exit_status, so a change to
// either belongs here too.
void print_help() {
    std::fputs(
        "usage: brstk COMMAND [OPTIONS] FILE...\n"
        "\n"
        "Shows what an encoded (\"bwkC\") or stored (\"bwkS\") container holds.\n"
        "FILE - reads standard input.\n"
        "\n"
        "commands:\n"
        "  info FILE...            kind, versions, sizes, entry count, and whether\n"
        "                          the data loads (or the error's name)\n"
        "  grammar FILE [--c]      the stored grammar as a table, one record after\n"
        "                          another; --c prints a C array initializer\n"
        "  dump FILE               every field of the data, one a line: path, kind,\n"
        "                          offset in the data stream, value; pointer targets\n"
        "                          are shown once, as records named r<entry>@<offset>\n"
        "  json FILE [--pretty]    the data as the library's JSON document\n"
        "  verify FILE...          nothing on success; the error's name otherwise\n"
        "\n"
        "options:\n"
        "  --grammar F             for an encoded container (which holds no grammar):\n"
        "                          read it with the grammar of the stored container F\n"
        "                          (dump, json, info, verify)\n"
        "  --help                  this text\n"
        "  --version               the library's version\n"
        "\n"
        "Paths: r1.f2 is field 2 of the record whose first entry is entry 1; [i]\n"
        "is an element, .v3 the union variant chosen by selector 3.  Offsets count\n"
        "from the first byte of the data, after the header.  Entries are named\n"
        "f<position> in JSON, as in paths.\n"
        "\n"
        "exit status:\n"
        "  0  every file did what was asked\n"
        "  1  a file is not a container, does not load, or cannot be shown\n"
        "  2  the command line is wrong\n"
        "  3  a file cannot be read\n",
        stdout);
}

namespace {

void print_version() {
#ifdef BRSTK_VERSION_STRING
    std::printf("brstk %s\n", BRSTK_VERSION_STRING);
#else
    std::printf("brstk %s\n", BRSTK_TOOL_VERSION);
#endif
}

// Joins the two parts with nothing between them, so one of them must bring the space: "unknown
// option " with "-x", or "dump" with " takes one file". Returns the status so that callers can
// store it in one step.
int usage(const char *message, const char *what) {
    std::fprintf(stderr, "brstk: %s%s\nTry 'brstk --help'.\n", message, what);
    return exit_usage;
}

// A name accepted here also needs its own branch in main, which runs verify for whatever it does
// not match.
bool known_command(const std::string &c) {
    return c == "info" || c == "grammar" || c == "dump" || c == "json" || c == "verify";
}

}  // namespace

// Walks the arguments once, then checks how they combine. On false, out may be partly filled; on
// true, status is left as the caller set it.
bool parse_options(int argc, char **argv, options &out, int &status) {
    bool files_only = false;
    for (int i = 1; i < argc; ++i) {
        const char *a = argv[i];
        // Takes effect as soon as it is reached, so order matters: "--help bogus" prints the help,
        // but "bogus --help" reports an unknown command.
        if (!files_only && std::strcmp(a, "--help") == 0) {
            print_help();
            status = exit_ok;
            return false;
        }
        if (!files_only && std::strcmp(a, "--version") == 0) {
            print_version();
            status = exit_ok;
            return false;
        }
        // Later arguments skip the option tests, so "dump -- -x" reads a file named -x.
        if (!files_only && std::strcmp(a, "--") == 0) {
            files_only = true;
        } else if (!files_only && std::strcmp(a, "--c") == 0) {
            out.c_form = true;
        } else if (!files_only && std::strcmp(a, "--pretty") == 0) {
            out.pretty = true;
        } else if (!files_only && std::strcmp(a, "--grammar") == 0) {
            if (i + 1 == argc) {
                status = usage("--grammar needs a file", "");
                return false;
            }
            // The next argument is taken whatever it looks like: "--grammar --c" names a file
            // called --c. If the option is repeated, the last one wins.
            out.grammar_file = argv[++i];
        } else if (!files_only && a[0] == '-' && a[1] != '\0') {
            // A lone "-" has no second character and passes on to the branches below, where after
            // a command it is kept as a file.
            status = usage("unknown option ", a);
            return false;
        } else if (out.command.empty()) {
            // The first argument that is not an option is the command, so "--pretty json x" works
            // as well as "json x --pretty".
            out.command = a;
            if (!known_command(out.command)) {
                status = usage("unknown command ", a);
                return false;
            }
        } else {
            out.files.push_back(a);
        }
    }
    if (out.command.empty()) {
        status = usage("no command given", "");
        return false;
    }
    if (out.files.empty()) {
        status = usage("no file given", "");
        return false;
    }
    // The other two commands, info and verify, accept several files.
    const bool single = out.command == "grammar" || out.command == "dump" || out.command == "json";
    if (single && out.files.size() != 1) {
        status = usage(out.command.c_str(), " takes one file");
        return false;
    }
    // Option and command are matched only after the loop, since either may come first on the
    // command line.
    if (out.c_form && out.command != "grammar") {
        status = usage("--c is an option of grammar", "");
        return false;
    }
    if (out.pretty && out.command != "json") {
        status = usage("--pretty is an option of json", "");
        return false;
    }
    // An empty grammar_file means the option was not given.
    if (!out.grammar_file.empty() && out.command == "grammar") {
        status = usage("grammar prints a stored container's own grammar: no --grammar", "");
        return false;
    }
    return true;
}

}  // namespace brstk_tool
