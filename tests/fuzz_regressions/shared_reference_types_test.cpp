// Found by the round-trip fuzz target: the decoder accepts a stream whose
// block the encoder then refuses with INVALID_TYPE.  In the stream below
// three references carry the same value 115: `mid` (encoded_target_offset
// 4, so it designates the weight of the node at stream position 110), a
// STRING (`label` of that node) and a `uint32_t *` (`at_weight` of another
// node).  The decoder compares each with the first of them only, `mid`,
// whose target offset differs, so the type check is skipped and the string
// and the word pointer both receive the address of the node's weight.
// Encoding the block meets a STRING and a POINTER with target offset 0 at
// one address, which it refuses: a block the decoder returns must encode.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "brastelwick.h"

namespace {

struct leaf {
    uint32_t a;
    uint16_t b;
};
struct node {
    uint32_t id;
    uint32_t weight;
    node *next;
    node *other;
    char *name;
    uint32_t *at_weight;
    uint8_t n;
    uint32_t *vals;
    node *mid;  // designates weight
    leaf *any;
    char *label;
};

grammar_entry field(uint32_t offset, uint32_t size, uint32_t flags = 0, uint32_t sub = 0) {
    grammar_entry e{};
    e.offset = offset;
    e.size = size;
    e.flags = flags;
    e.sub_index = sub;
    return e;
}

std::vector<grammar_entry> node_grammar() {
    const uint32_t p = sizeof(void *);
    std::vector<grammar_entry> g = {
        field(0, 4, LAST),            // 1: word
        field(0, 4, ARRAY | LAST),    // 2: array of u32
        field(offsetof(leaf, a), 4),  // 3: leaf
        field(offsetof(leaf, b), 2, LAST),
        field(offsetof(node, id), 4),  // 5: node
        field(offsetof(node, weight), 4),
        field(offsetof(node, next), p, POINTER | NULLABLE, 5),
        field(offsetof(node, other), p, POINTER | NULLABLE, 5),
        field(offsetof(node, name), p, STRING | NULLABLE),
        field(offsetof(node, at_weight), p, POINTER | NULLABLE, 1),
        field(offsetof(node, n), 1, ELEMENT_COUNT),
        field(offsetof(node, vals), p, POINTER | NULLABLE, 2),
        field(offsetof(node, mid), p, POINTER | NULLABLE, 5),
        field(offsetof(node, any), p, POINTER | NULLABLE | ANY_TARGET, 3),
        field(offsetof(node, label), p, STRING | LAST),
    };
    g[12].target_offset = offsetof(node, weight);
    g[12].encoded_target_offset = 4;
    return g;
}

// 210 bytes, little-endian, zero but for these.  Root node at 0 (n 3, vals
// 99, mid 115, label 158); node at 110 (next 111, other 170, label 115);
// node at 169 (at_weight 115, label 158); the empty string at 157.
std::vector<uint8_t> stream() {
    std::vector<uint8_t> s(210, 0);
    const struct {
        size_t at;
        uint8_t value;
    } set[] = {{24, 3},    {25, 99},   {29, 115},  {37, 158}, {118, 111},
               {122, 170}, {147, 115}, {189, 115}, {206, 158}};
    for (const auto &x : set) s[x.at] = x.value;
    return s;
}

TEST(FuzzRegression, DecodedSharedReferencesOfTwoTypesEncodeAgain) {
    const std::vector<grammar_entry> g = node_grammar();
    const uint32_t count = static_cast<uint32_t>(g.size());
    const std::vector<uint8_t> s = stream();
    const uint32_t n = static_cast<uint32_t>(s.size());

    const size_result dry =
        brstk_decode_little_endian(5, count, g.data(), n, s.data(), 0, nullptr, 0);
    if (dry.error != SUCCESS) return;  // refusing the stream is a fix
    std::vector<uint64_t> block(dry.size / 8 + 1);
    const size_result d =
        brstk_decode_little_endian(5, count, g.data(), n, s.data(), dry.size, block.data(), 0);
    if (d.error != SUCCESS) return;

    const size_result e =
        brstk_encode_little_endian(5, count, g.data(), d.size, block.data(), 0, nullptr, 0);
    EXPECT_EQ(e.error, SUCCESS) << "the decoded block does not encode: "
                                << brstk_get_error(e.error);
}

}  // namespace
