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
#include <string>
#include <vector>

#include "brastelwick.h"
#include "node_graph.hpp"
#include "support/grammar_builder.hpp"

namespace {

using namespace brstk_test;
using node_graph::sparse_stream;

// Root node at 0 (next 42, other 170, n 3, vals 99, label 90); node at 41
// (name 89, label 91); the string bytes at 82..90; node at 110 (name 85,
// label 91), reached through the `mid` of the node at 169 (name 83, n 3,
// vals 99, mid 115, label 90).
std::vector<uint8_t> first_stream() {
    return sparse_stream({{11, 0x2a},  {15, 0xaa},  {24, 0x03},  {28, 0x63},  {40, 0x5a},
                          {60, 0x59},  {81, 0x5b},  {82, 0x97},  {83, 0x9a},  {84, 0x0a},
                          {85, 0x2d},  {86, 0xfa},  {87, 0xfe},  {88, 0xff},  {89, 0x60},
                          {129, 0x55}, {150, 0x5b}, {188, 0x53}, {193, 0x03}, {197, 0x63},
                          {201, 0x73}, {209, 0x5a}});
}

// Found again once the first was closed.  Root node at 0 (name 83, n 3,
// vals 99, mid 115, label 91); the string "\x97\x9a\n-\xfa\xfel oworld" at
// 82; node at 110, reached through `mid` (other 170, name 97, label 115:
// the node's own weight, where `mid` points too); node at 169 (name 96,
// label 84).
std::vector<uint8_t> second_stream() {
    return sparse_stream({{19, 0x53},  {24, 0x03},  {28, 0x63},  {32, 0x73}, {40, 0x5b},
                          {82, 0x97},  {83, 0x9a},  {84, 0x0a},  {85, 0x2d}, {86, 0xfa},
                          {87, 0xfe},  {88, 0x6c},  {89, 0x20},  {90, 0x6f}, {91, 0x77},
                          {92, 0x6f},  {93, 0x72},  {94, 0x6c},  {95, 0x64}, {125, 0xaa},
                          {129, 0x61}, {150, 0x73}, {188, 0x60}, {209, 0x54}});
}

struct coded {
    bool ok = false;
    std::vector<uint8_t> bytes;  // the block encoded again
    std::string json;            // the block as JSON text (strings by value); empty on failure
};

std::string json_text(const grammar &g, const decoded_block &d) {
    const uint32_t root = node_graph::root;
    const size_result m =
        brstk_encode_json(root, g.count(), g.data(), d.size(), d.native.data(), 0, nullptr, 0, 0);
    if (m.error != SUCCESS) return {};
    std::vector<char> text(m.size);
    const size_result j = brstk_encode_json(root, g.count(), g.data(), d.size(), d.native.data(),
                                            m.size, text.data(), 0, 0);
    return j.error == SUCCESS ? std::string(text.data()) : std::string();
}

// Decodes `in` (big-endian) and encodes the block again.
coded round_trip(const grammar &g, const std::vector<uint8_t> &in) {
    coded out;
    const uint32_t root = node_graph::root;
    const decoded_block d = decode_block(byte_order::big, g, root, in);
    if (!d.ok()) return out;
    const size_result m = encode(byte_order::big, g, root, d.size(), d.native.data(), 0, nullptr);
    if (m.error != SUCCESS) return out;
    out.bytes.resize(m.size);
    const size_result e =
        encode(byte_order::big, g, root, d.size(), d.native.data(), m.size, out.bytes.data());
    out.ok = e.error == SUCCESS && e.size == m.size;
    out.json = json_text(g, d);
    return out;
}

// A stream the encoder wrote must decode to the same data again; with
// `same_bytes` it must also encode to the same bytes.
void expect_stable(const std::vector<uint8_t> &in, bool same_bytes) {
    const grammar g = node_graph::grammar();
    const coded first = round_trip(g, in);
    if (!first.ok) return;  // refusing the stream is a fix
    const coded second = round_trip(g, first.bytes);
    ASSERT_TRUE(second.ok) << "a stream the encoder wrote does not round-trip";
    ASSERT_FALSE(first.json.empty()) << "a decoded block does not write as JSON";
    EXPECT_EQ(first.json, second.json) << "the data changed in a round trip";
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
// where the copies lie), so the same data is promised here, not the same
// bytes.
TEST(FuzzRegression, StringTailsInsideARecordReadBackThroughARoundTrip) {
    expect_stable(second_stream(), false);
}

}  // namespace
