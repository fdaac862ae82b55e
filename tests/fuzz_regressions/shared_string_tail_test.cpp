// Found by the round-trip fuzz target: a string met twice whole and once as
// a tail ("list of three" and "of three", as a compiler merges literals)
// encodes, but the decoder refuses the stream it produced with
// INVALID_POINTER.  With the string met once whole and once as a tail it
// works, so the duplicate pointer to the whole string is what breaks the
// decoder's view of the tail.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "brastelwick.h"
#include "support/grammar_builder.hpp"

namespace {

struct three_strings {
    char *a;
    char *b;
    char *c;
};

using namespace brstk_test;

grammar three_string_grammar() {
    grammar g;
    g.record({
        string_field(BRSTK_OFFSET(three_strings, a)),
        string_field(BRSTK_OFFSET(three_strings, b)),
        string_field(BRSTK_OFFSET(three_strings, c)),
    });
    return g;
}

TEST(FuzzRegression, StringSharedWholeAndAsATailDecodes) {
    static char text[] = "list of three";
    const grammar g = three_string_grammar();
    const three_strings in{text, text, text + 5};

    // What the encoder writes: all three references into one copy.
    const uint8_t want[] = {0x0d, 0,   0,   0,   0x0d, 0,   0,   0,   0x12, 0,   0,   0,
                            'l',  'i', 's', 't', ' ',  'o', 'f', ' ', 't',  'h', 'r', 'e',
                            'e',  0,   'o', 'f', ' ',  't', 'h', 'r', 'e',  'e', 0};
    uint8_t stream[64];
    const size_result e = encode(byte_order::little, g, 1, sizeof in, &in, sizeof stream, stream);
    ASSERT_EQ(e.error, SUCCESS);
    ASSERT_EQ(e.size, sizeof want);
    EXPECT_EQ(std::memcmp(stream, want, sizeof want), 0);

    const decoded_block d = decode_block(byte_order::little, g, 1, want, sizeof want);
    ASSERT_EQ(d.measured.error, SUCCESS) << brstk_get_error(d.measured.error);
    ASSERT_EQ(d.decoded.error, SUCCESS) << brstk_get_error(d.decoded.error);
    EXPECT_EQ(d.decoded.size, d.measured.size);
    const auto *back = reinterpret_cast<const three_strings *>(d.native.data());
    EXPECT_STREQ(back->a, "list of three");
    EXPECT_EQ(back->a, back->b);
    EXPECT_EQ(back->c, back->a + 5);
}

}  // namespace
