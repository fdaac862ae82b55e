// SPDX-License-Identifier: MIT
// Reading a whole file, or standard input, into memory.  A container's
// sizes are 32-bit, so anything of 4 GiB or more is refused rather than
// read.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tool.hpp"

namespace brstk_tool {

void complain(const std::string &name, const std::string &message) {
    std::fprintf(stderr, "brstk: %s: %s\n", name.c_str(), message.c_str());
}

bool read_file(const std::string &path, file_data &out) {
    out.name = path;
    out.bytes.clear();
    const bool from_stdin = path == "-";
    std::FILE *f = from_stdin ? stdin : std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        complain(path, std::strerror(errno));
        return false;
    }
    constexpr uint64_t limit = 0xFFFFFFFFu;
    uint8_t chunk[65536];
    bool ok = true;
    for (;;) {
        const size_t n = std::fread(chunk, 1, sizeof chunk, f);
        if (n > 0) {
            if (out.bytes.size() + n > limit) {
                complain(path, "too large for a container (4 GiB or more)");
                ok = false;
                break;
            }
            out.bytes.insert(out.bytes.end(), chunk, chunk + n);
        }
        if (n < sizeof chunk) {
            if (std::ferror(f)) {
                complain(path, std::strerror(errno));
                ok = false;
            }
            break;
        }
    }
    if (!from_stdin) std::fclose(f);
    return ok;
}

}  // namespace brstk_tool
