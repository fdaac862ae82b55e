// Found by the JSON fuzz target: the reader lets a pointer member name, by
// its "__id__" number, a record object of another and smaller type.  The
// block it returns then holds a `node *` that designates a 4-byte `leaf`,
// and whatever walks the block as the grammar describes it (the library's
// own encoders included) reads past the leaf: brstk_encode_json and
// brstk_encode_little_endian ran off the end of the block under
// AddressSanitizer.  The binary decoder refuses the same shape with
// INVALID_POINTER ("decoded blocks are self-contained"); the reader must not
// hand out such a block either.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "brastelwick.h"
#include "support/grammar_builder.hpp"

namespace {

using namespace brstk_test;

struct leaf {
    uint32_t a;
};
struct node {
    uint32_t id;
    node *other;
    leaf *any;
};

TEST(FuzzRegression, JsonReferenceToARecordOfAnotherTypeStaysInsideTheBlock) {
    grammar g;
    g.record({BRSTK_FIELD(leaf, a).named("a")});  // 1
    g.record({
        BRSTK_FIELD(node, id).named("id"),  // 2: the root
        pointer(BRSTK_OFFSET(node, other), 2, NULLABLE).named("other"),
        pointer(BRSTK_OFFSET(node, any), 1, NULLABLE).named("any"),
    });

    // "other" names object 1, which is the leaf written in place for "any".
    const char doc[] =
        "{\"__id__\": 0, \"id\": 1, \"other\": 1, \"any\": {\"__id__\": 1, \"a\": 5}}";
    const uint32_t n = static_cast<uint32_t>(std::strlen(doc));
    const size_result dry = brstk_decode_json(2, g.count(), g.data(), n, doc, 0, nullptr, 0);
    if (dry.error != SUCCESS) return;  // refusing the document is a fix
    std::vector<uint64_t> block(dry.size / 8 + 1);
    const size_result r = brstk_decode_json(2, g.count(), g.data(), n, doc, dry.size, block.data(), 0);
    if (r.error != SUCCESS) return;

    // Accepted: then every node pointer must designate room for a node
    // inside the block.
    const auto *base = reinterpret_cast<const uint8_t *>(block.data());
    const auto *root = reinterpret_cast<const node *>(base);
    ASSERT_NE(root->other, nullptr);
    const auto *target = reinterpret_cast<const uint8_t *>(root->other);
    ASSERT_GE(target, base);
    EXPECT_LE(target + sizeof(node), base + r.size)
        << "the node pointer designates a " << sizeof(leaf) << "-byte leaf " << (target - base)
        << " bytes into a " << r.size << "-byte block";
}

}  // namespace
