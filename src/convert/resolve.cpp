// SPDX-License-Identifier: MIT
// The passes after the root record (resolve.inl), compiled once for every
// walk there is: the four byte-order codecs and the engine's dynamic one,
// in both directions, with the library's pending-list searches and with the
// plain ones the model tests compare them against.  The walk itself
// (walker.hpp and its fragments) is compiled here too, for the targets'
// records.  The JSON writer keeps no pending list and has no walk here.
#include "convert/walker.hpp"
#include "convert/resolve.inl"

namespace brstk {

#define BRSTK_RESOLVE_FOR(Codec, Lists)                                   \
    template error_code walker<Codec, mode_encode, Lists>::resolve_list(); \
    template error_code walker<Codec, mode_decode, Lists>::resolve_list();

#define BRSTK_RESOLVE_CODECS(Lists)                    \
    BRSTK_RESOLVE_FOR(little_endian_codec, Lists)     \
    BRSTK_RESOLVE_FOR(big_endian_codec, Lists)        \
    BRSTK_RESOLVE_FOR(dry_little_endian_codec, Lists) \
    BRSTK_RESOLVE_FOR(dry_big_endian_codec, Lists)    \
    BRSTK_RESOLVE_FOR(dynamic_codec, Lists)

BRSTK_RESOLVE_CODECS(indexed_lists)
BRSTK_RESOLVE_CODECS(plain_lists)

#undef BRSTK_RESOLVE_CODECS
#undef BRSTK_RESOLVE_FOR

}  // namespace brstk
