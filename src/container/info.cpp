// SPDX-License-Identifier: MIT
// What a container's header says, without decoding anything after it: the
// kind, the versions and the sizes.  The checks are the loaders' own
// (read_encoded_header and read_stored_header in header_grammars.cpp), so
// that a header this accepts is one every loader gets past; the versions a
// caller asks for are theirs to compare.  Allocates nothing: the header
// grammars hold plain u32 fields only.
#include "container/containers.hpp"
#include "container/headers.hpp"

namespace brstk {

brstk_container_info container_info_of(uint32_t input_size, const void *input) noexcept {
    brstk_container_info info{};
    // Each reader checks its own magic number, so at most one accepts.
    if (encoded_header e; read_encoded_header(input_size, input, e) == SUCCESS) {
        info.kind = 'C';
        info.data_version = e.version;
        info.header_size = encoded_header_size;
        info.data_size = input_size - encoded_header_size;  // the rest of the input
    } else if (stored_header s; read_stored_header(input_size, input, s) == SUCCESS) {
        info.kind = 'S';
        info.data_version = s.data_version;
        info.grammar_version = s.grammar_version;
        info.header_size = stored_header_size;
        info.data_size = s.data_size;
        info.grammar_count = s.grammar_count;
    } else {
        info.error = INVALID_HEADER;
        return info;
    }
    info.error = SUCCESS;
    return info;
}

}  // namespace brstk

extern "C" {

brstk_container_info brstk_container_info_of(uint32_t input_size, const void *input) {
    return brstk::container_info_of(input_size, input);
}

}  // extern "C"
