// SPDX-License-Identifier: MIT
// The JSON writer's side policy: what the record walk is instantiated with
// to write a document.
//
// The writer has no walk of its own: it is the binary engine's record walk
// (convert/walker.hpp) instantiated with a side policy whose hooks
// (json_walk, writer_walk.hpp) write text, so every check, budget and
// error code is the engine's.  The pieces it adds each have a header:
//   - writer_context.hpp: json_writer_context, the state of one call;
//   - text_appender.hpp: the text pieces and the library's appender;
//   - identities.hpp: the identity table of the records written;
//   - chains.hpp: the chain writer, which writes a document whose pointer
//     targets stand too deep to be written in place by recursion.
// The text appender and the identity table are template parameters of the
// side, so that tests can run the same walk against plain reference
// versions and against a heap that fails.  Memory comes only from the
// side's heap and, for the chain writer's fragments, writer_heap (malloc
// family); nothing is printed.
#pragma once

#include <cstddef>
#include <cstdlib>

#include "convert/codecs.hpp"
#include "heap.hpp"
#include "json/identities.hpp"
#include "json/text_appender.hpp"
#include "json/writer_context.hpp"

namespace brstk {

// ---------------------------------------------------------------------------
// The side policy the record walk is instantiated with
// ---------------------------------------------------------------------------

// The writer's hooks on the record walk (writer_walk.hpp).
template <class Text, class Identities, uint32_t InPlace>
struct json_walk;

// The walk reads native values without storing anything (the dry codec's
// value functions) and hands every field to the writer's hooks.  Pointer
// targets are written in place, by recursion, while their objects stand at
// most InPlace levels deep; a deeper one hands the document to the chain
// writer (chains.hpp).  The tests set InPlace to 0, so that the chain
// writer writes every document that has a pointer target.
template <class Text, class Identities, uint32_t InPlace = json_max_depth>
struct json_side : dry_codec<false> {
    using context = json_writer_context;
    using side_hooks = json_walk<Text, Identities, InPlace>;
    using text = Text;
    using identities = Identities;
    static constexpr uint32_t in_place_depth = InPlace;
};

// The library's writer.
struct json_text_side : json_side<json_text, indexed_identities<writer_heap>> {};

}  // namespace brstk
