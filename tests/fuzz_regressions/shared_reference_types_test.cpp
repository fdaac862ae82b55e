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
#include "node_graph.hpp"
#include "support/grammar_builder.hpp"

namespace {

using namespace brstk_test;

// 210 bytes, little-endian, zero but for these.  Root node at 0 (n 3, vals
// 99, mid 115, label 158); node at 110 (next 111, other 170, label 115);
// node at 169 (at_weight 115, label 158); the empty string at 157.
std::vector<uint8_t> stream() {
    return node_graph::sparse_stream({{24, 3},
                                      {25, 99},
                                      {29, 115},
                                      {37, 158},
                                      {118, 111},
                                      {122, 170},
                                      {147, 115},
                                      {189, 115},
                                      {206, 158}});
}

TEST(FuzzRegression, DecodedSharedReferencesOfTwoTypesEncodeAgain) {
    const grammar g = node_graph::grammar(ANY_TARGET);
    const decoded_block d = decode_block(byte_order::little, g, node_graph::root, stream());
    if (!d.ok()) return;  // refusing the stream is a fix

    const size_result e =
        encode(byte_order::little, g, node_graph::root, d.size(), d.native.data(), 0, nullptr);
    EXPECT_EQ(e.error, SUCCESS) << "the decoded block does not encode: "
                                << brstk_get_error(e.error);
}

}  // namespace
