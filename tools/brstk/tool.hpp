// SPDX-License-Identifier: MIT
// brstk's shared declarations: the parsed command line, the exit statuses,
// a file's bytes, what a container's header says, a grammar read from a
// stored container, and the commands.  Everything here rests on the
// library's public header alone.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "brastelwick.h"

namespace brstk_tool {

// Exit statuses, as --help lists them.
enum exit_status : int {
    exit_ok = 0,       // every file did what was asked
    exit_failed = 1,   // a file is not a container, does not load, or cannot be shown
    exit_usage = 2,    // the command line is wrong
    exit_unreadable = 3 // a file cannot be read
};

struct options {
    std::string command;             // info, grammar, dump, json or verify
    std::vector<std::string> files;  // "-" is standard input
    std::string grammar_file;        // --grammar: a stored container holding the grammar
    bool c_form = false;             // grammar --c
    bool pretty = false;             // json --pretty
};

// Parses argv.  True, with `out` filled, when a command is to run;
// otherwise false, after printing the help, the version or a usage error,
// with the status to exit with in `status`.
bool parse_options(int argc, char **argv, options &out, int &status);
void print_help();

// A file's bytes, read whole.  Containers are at most 4 GiB - 1 bytes.
struct file_data {
    std::string name;            // as given on the command line ("-": standard input)
    std::vector<uint8_t> bytes;
    uint32_t size() const { return static_cast<uint32_t>(bytes.size()); }
    const uint8_t *data() const { return bytes.data(); }
};

// Reads `path` ("-": standard input).  On failure prints why on standard
// error and returns false.
bool read_file(const std::string &path, file_data &out);

// What a container's header says, checked as the library's loaders check
// it: the magic, zero reserved words, and for a stored container that its
// data and grammar lie inside the file.
struct header_info {
    error_code error = INVALID_HEADER; // SUCCESS, or INVALID_HEADER
    bool is_container = false;         // the first four bytes are a known magic
    char kind = 0;                     // 'C' ("bwkC", encoded) or 'S' ("bwkS", stored)
    uint32_t data_version = 0;
    uint32_t grammar_version = 0;      // stored only
    uint32_t header_size = 0;
    uint32_t data_size = 0;
    uint32_t grammar_index = 0;        // stored only: the stored grammar's root
    uint32_t grammar_count = 0;        // stored only
};

header_info read_header(const file_data &file);

// Frees what the library allocated.
struct free_deleter {
    void operator()(void *p) const { std::free(p); }
};

// A grammar rebuilt from a stored container, laid out for this host, with
// each entry named "f<position in its record>" so that JSON members and
// dump paths agree.
struct stored_grammar {
    uint32_t root = 0;
    uint32_t count = 0;
    std::unique_ptr<grammar_entry[], free_deleter> entries;
    std::vector<std::string> names;  // the names the entries point at
    const uint8_t *serialized = nullptr; // the 48-byte entries in the file
};

// "f<position>" for each entry, its place in its record counted from 1
// (empty for program carriers).
std::vector<std::string> position_names(const grammar_entry *entries, uint32_t count);

// Rebuilds the grammar a stored container holds.  False (with a message)
// when it cannot be allocated or the container stores no entry.
bool load_stored_grammar(const file_data &file, const header_info &h, stored_grammar &out);

// The data of a container, ready to walk: the little-endian stream, its data
// version and the grammar that describes it.
struct opened_data {
    file_data *file = nullptr;
    header_info header;
    const uint8_t *stream = nullptr;
    uint32_t stream_size = 0;
    uint32_t data_version = 0;
    stored_grammar grammar;
};

// Checks the header of `file` (already read) and reads its grammar: its
// own, or that of the stored container at `grammar_path`, which an encoded
// container needs.  Prints a message on failure; returns an exit status.
int open_data(file_data &file, const std::string &grammar_path, file_data &grammar_file,
              opened_data &out);

// Decodes the data as a program would load it.  On success `block` holds
// the native records (size in `block_size`).
error_code load_block(const opened_data &d, std::unique_ptr<uint8_t[], free_deleter> &block,
                      uint32_t &block_size);

// "brstk: NAME: message" on standard error.
void complain(const std::string &name, const std::string &message);

// Text helpers.
std::string quoted(const uint8_t *bytes, size_t n); // "..." with C escapes
std::string flag_names(uint32_t flags, const char *separator);
std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

int run_info(const options &o);
int run_grammar(const options &o);
int run_dump(const options &o);
int run_json(const options &o);
int run_verify(const options &o);

}  // namespace brstk_tool
