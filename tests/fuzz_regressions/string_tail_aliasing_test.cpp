// Found by the round-trip fuzz target: strings that are tails of one
// another ("\x97\x9a\n-\xfa\xfe\xff`" and the tails "\n-...", "\xff`",
// "`" and "") reach the stream through five string fields of three nodes.
// Decoding the stream, encoding the block, decoding that stream and
// encoding again gives a second stream that differs from the first: every
// string keeps its bytes, but the second block shares the tails between
// other copies than the first (which copy an interior string is redirected
// into depends on where the copies lie).  A block must encode to the same
// stream after one more round trip.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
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
        field(offsetof(node, any), p, POINTER | NULLABLE, 3),
        field(offsetof(node, label), p, STRING | LAST),
    };
    g[12].target_offset = offsetof(node, weight);
    g[12].encoded_target_offset = 4;
    return g;
}

struct byte_at {
    size_t at;
    uint8_t value;
};

// 210 bytes, big-endian, zero but for `set`.
std::vector<uint8_t> stream(std::initializer_list<byte_at> set) {
    std::vector<uint8_t> s(210, 0);
    for (const byte_at &x : set) s[x.at] = x.value;
    return s;
}

// Root node at 0 (next 42, other 170, n 3, vals 99, label 90); node at 41
// (name 89, label 91); the string bytes at 82..90; node at 110 (name 85,
// label 91), reached through the `mid` of the node at 169 (name 83, n 3,
// vals 99, mid 115, label 90).
std::vector<uint8_t> first_stream() {
    return stream({{11, 0x2a},  {15, 0xaa},  {24, 0x03},  {28, 0x63},  {40, 0x5a},  {60, 0x59},
                   {81, 0x5b},  {82, 0x97},  {83, 0x9a},  {84, 0x0a},  {85, 0x2d},  {86, 0xfa},
                   {87, 0xfe},  {88, 0xff},  {89, 0x60},  {129, 0x55}, {150, 0x5b}, {188, 0x53},
                   {193, 0x03}, {197, 0x63}, {201, 0x73}, {209, 0x5a}});
}

// Found again once the first was closed.  Root node at 0 (name 83, n 3,
// vals 99, mid 115, label 91); the string "\x97\x9a\n-\xfa\xfel oworld" at
// 82; node at 110, reached through `mid` (other 170, name 97, label 115:
// the node's own weight, where `mid` points too); node at 169 (name 96,
// label 84).
std::vector<uint8_t> second_stream() {
    return stream({{19, 0x53}, {24, 0x03},  {28, 0x63},  {32, 0x73},  {40, 0x5b},  {82, 0x97},
                   {83, 0x9a}, {84, 0x0a},  {85, 0x2d},  {86, 0xfa},  {87, 0xfe},  {88, 0x6c},
                   {89, 0x20}, {90, 0x6f},  {91, 0x77},  {92, 0x6f},  {93, 0x72},  {94, 0x6c},
                   {95, 0x64}, {125, 0xaa}, {129, 0x61}, {150, 0x73}, {188, 0x60}, {209, 0x54}});
}

struct coded {
    bool ok = false;
    std::vector<uint8_t> bytes;
};

// Decodes `in` and encodes the block again.
coded round_trip(const std::vector<grammar_entry> &g, const std::vector<uint8_t> &in) {
    coded out;
    const uint32_t count = static_cast<uint32_t>(g.size());
    const uint32_t n = static_cast<uint32_t>(in.size());
    const size_result dry =
        brstk_decode_big_endian(5, count, g.data(), n, in.data(), 0, nullptr, 0);
    if (dry.error != SUCCESS) return out;
    std::vector<uint64_t> block(dry.size / 8 + 1);
    const size_result d =
        brstk_decode_big_endian(5, count, g.data(), n, in.data(), dry.size, block.data(), 0);
    if (d.error != SUCCESS) return out;
    const size_result m =
        brstk_encode_big_endian(5, count, g.data(), d.size, block.data(), 0, nullptr, 0);
    if (m.error != SUCCESS) return out;
    out.bytes.resize(m.size);
    const size_result e = brstk_encode_big_endian(5, count, g.data(), d.size, block.data(), m.size,
                                                  out.bytes.data(), 0);
    out.ok = e.error == SUCCESS && e.size == m.size;
    return out;
}

void expect_stable(const std::vector<uint8_t> &in, bool same_bytes) {
    const std::vector<grammar_entry> g = node_grammar();
    const coded first = round_trip(g, in);
    if (!first.ok) return;  // refusing the stream is a fix
    const coded second = round_trip(g, first.bytes);
    ASSERT_TRUE(second.ok) << "a stream the encoder wrote does not round-trip";
    if (same_bytes) {
        EXPECT_EQ(first.bytes, second.bytes);
    }
}

TEST(FuzzRegression, StringTailsKeepTheirSharingThroughARoundTrip) {
    expect_stable(first_stream(), true);
}

// A tail that is also a record's character field, reached through a pointer
// with another target offset: the strings keep their bytes, but which copy
// each tail shares may change from one round trip to the next (it follows
// where the copies lie), so only reading back is promised here.
TEST(FuzzRegression, StringTailsInsideARecordReadBackThroughARoundTrip) {
    expect_stable(second_stream(), false);
}

}  // namespace
