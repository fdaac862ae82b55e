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

namespace {

struct three_strings {
    char *a;
    char *b;
    char *c;
};

std::vector<grammar_entry> three_string_grammar() {
    std::vector<grammar_entry> g(3);
    const uint32_t offsets[3] = {offsetof(three_strings, a), offsetof(three_strings, b),
                                 offsetof(three_strings, c)};
    for (int i = 0; i < 3; ++i) {
        g[i].flags = STRING;
        g[i].size = sizeof(char *);
        g[i].offset = offsets[i];
    }
    g[2].flags |= LAST;
    return g;
}

TEST(FuzzRegression, StringSharedWholeAndAsATailDecodes) {
    static char text[] = "list of three";
    const std::vector<grammar_entry> g = three_string_grammar();
    const three_strings in{text, text, text + 5};

    // What the encoder writes: all three references into one copy.
    const uint8_t want[] = {0x0d, 0,   0,   0,   0x0d, 0,   0,   0,   0x12, 0,   0,   0,
                            'l',  'i', 's', 't', ' ',  'o', 'f', ' ', 't',  'h', 'r', 'e',
                            'e',  0,   'o', 'f', ' ',  't', 'h', 'r', 'e',  'e', 0};
    uint8_t stream[64];
    const size_result e =
        brstk_encode_little_endian(1, 3, g.data(), sizeof in, &in, sizeof stream, stream, 0);
    ASSERT_EQ(e.error, SUCCESS);
    ASSERT_EQ(e.size, sizeof want);
    EXPECT_EQ(std::memcmp(stream, want, sizeof want), 0);

    const size_result dry =
        brstk_decode_little_endian(1, 3, g.data(), sizeof want, want, 0, nullptr, 0);
    ASSERT_EQ(dry.error, SUCCESS) << brstk_get_error(dry.error);
    std::vector<uint64_t> block(dry.size / 8 + 1);
    const size_result d =
        brstk_decode_little_endian(1, 3, g.data(), sizeof want, want, dry.size, block.data(), 0);
    ASSERT_EQ(d.error, SUCCESS) << brstk_get_error(d.error);
    EXPECT_EQ(d.size, dry.size);
    const auto *back = reinterpret_cast<const three_strings *>(block.data());
    EXPECT_STREQ(back->a, "list of three");
    EXPECT_EQ(back->a, back->b);
    EXPECT_EQ(back->c, back->a + 5);
}

}  // namespace
