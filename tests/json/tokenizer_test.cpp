// SPDX-License-Identifier: MIT
// The JSON tokenizer on its own: which texts it accepts, the token tree it
// builds (types, spans, links, counts), table growth, 32-bit counts and
// the nesting limit.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "json/tokenizer.hpp"
#include "limits.hpp"

namespace {

using namespace brstk::reader;

// A tokenized text; releases its table.
struct tokenized {
    // Value-initialized, so the destructor has a defined table to release even when the text is
    // refused.
    json_token_table table{};
    error_code status;
    // Tokenizes in the constructor. The default length stands for the whole view; a smaller one
    // must stop the tokenizer while more bytes follow in memory. The view is not kept and tokens
    // hold offsets, so a test that checks spans needs its own live string.
    explicit tokenized(std::string_view text, uint32_t length = 0xFFFFFFFFu) {
        json_cursor c{reinterpret_cast<const uint8_t *>(text.data()), 0,
                      length == 0xFFFFFFFFu ? static_cast<uint32_t>(text.size()) : length};
        status = tokenize(table, c);
    }
    ~tokenized() { release_tokens(table); }
    // No range check: the tests confirm ok() before they index.
    const json_token &operator[](uint32_t i) const { return table.tokens[i]; }
    bool ok() const { return status == SUCCESS; }
};

struct text_case {
    const char *name;
    // A std::string and not a C string, since some texts hold zero bytes that must count towards
    // the length.
    std::string text;
    bool accepted;
};

// GoogleTest finds this by argument-dependent lookup and prints the name, not the raw text with
// its control bytes.
void PrintTo(const text_case &c, std::ostream *os) { *os << c.name; }

class Texts : public ::testing::TestWithParam<text_case> {};

TEST_P(Texts, AreAcceptedOrRefusedBySubsetRules) {
    const tokenized t(GetParam().text);
    EXPECT_EQ(t.ok(), GetParam().accepted) << GetParam().text;
    // A refusal must be a verdict on the text: without this line a failed allocation would pass
    // for one in the cases that expect false.
    EXPECT_NE(t.status, MEMORY_ERROR);
}

using namespace std::string_literals;

// Going by these cases, the root must be an object, and what follows its closing brace is ignored,
// even a zero byte. Names take letters, digits and underscores or nothing at all; strings may hold
// raw tabs, line feeds and high bytes but no zero byte. The s suffix on a literal keeps the bytes
// after an embedded zero. Indentations of 20, 17 and 9 spaces leave 4, 1 and 1 after whole runs of
// eight, and the stray characters sit right after one whole run.
INSTANTIATE_TEST_SUITE_P(
    JsonTokenizer, Texts,
    ::testing::Values(
        text_case{"empty_object", "{}", true}, text_case{"spaced_object", " \t\r\n{ }", true},
        text_case{"empty_text", "", false}, text_case{"only_whitespace", "  \n ", false},
        text_case{"array_at_top", "[]", false}, text_case{"number_at_top", "1", false},
        text_case{"form_feed_before", "\f{}", false},
        text_case{"vertical_tab_inside", "{\"a\":\v1}", false},
        text_case{"trailing_junk_ignored", "{\"a\":1} junk", true},
        text_case{"trailing_comma_in_object", "{\"a\":1,}", false},
        text_case{"missing_comma", "{\"a\":1 \"b\":2}", false},
        text_case{"missing_colon", "{\"a\" 1}", false},
        text_case{"missing_value", "{\"a\":}", false}, text_case{"lone_comma", "{,}", false},
        text_case{"unclosed_object", "{\"a\":1", false},
        text_case{"unclosed_array", "{\"a\":[1", false},
        text_case{"trailing_comma_in_array", "{\"a\":[1,]}", false},
        text_case{"leading_comma_in_array", "{\"a\":[,1]}", false},
        text_case{"mismatched_brackets", "{\"a\":[1}", false},
        text_case{"name_with_underscore_digit", "{\"a_1\":1}", true},
        text_case{"empty_name", "{\"\":1}", true},
        text_case{"name_with_dash", "{\"a-b\":1}", false},
        text_case{"name_with_dot", "{\"a.b\":1}", false},
        text_case{"name_with_space", "{\"a b\":1}", false},
        text_case{"name_with_escape", "{\"a\\u0041\":1}", false},
        text_case{"name_without_quotes", "{a:1}", false},
        text_case{"numbers", "{\"a\":[0,-0,123,-45]}", true},
        text_case{"leading_zero", "{\"a\":01}", false},
        text_case{"negative_leading_zero", "{\"a\":-01}", false},
        text_case{"fraction", "{\"a\":1.5}", false}, text_case{"exponent", "{\"a\":1e3}", false},
        text_case{"plus_sign", "{\"a\":+1}", false}, text_case{"minus_alone", "{\"a\":-}", false},
        text_case{"minus_letter", "{\"a\":-x}", false},
        text_case{"minus_at_end", "{\"a\":-", false},
        text_case{"literals", "{\"a\":[true,false,null]}", true},
        text_case{"short_true", "{\"a\":tru}", false},
        text_case{"short_null", "{\"a\":nul}", false},
        text_case{"capital_true", "{\"a\":True}", false},
        text_case{"literal_with_tail", "{\"a\":nullx}", false},
        text_case{"escaped_quote", R"({"a":"a\"b"})", true},
        text_case{"unicode_escape", R"({"a":"\u00e9\u00E9"})", true},
        text_case{"every_short_escape", R"({"a":"\"\\\/\b\f\n\r\t"})", true},
        text_case{"short_unicode_escape", R"({"a":"\u12"})", false},
        text_case{"unicode_escape_bad_digit", R"({"a":"\u12g4"})", false},
        text_case{"hex_escape", R"({"a":"\x41"})", false},
        text_case{"apostrophe_escape", R"({"a":"\'"})", false},
        text_case{"raw_tab_and_line_feed", "{\"a\":\"x\ty\nz\"}", true},
        text_case{"raw_high_bytes", "{\"a\":\"\xC3\xA9\xFF\"}", true},
        text_case{"unterminated_string", "{\"a\":\"abc", false},
        text_case{"unterminated_escape", "{\"a\":\"abc\\", false},
        text_case{"unterminated_name", "{\"ab", false},
        text_case{"nul_inside_string", "{\"a\":\"b\0c\"}"s, false},
        text_case{"nul_inside_name", "{\"a\0b\":1}"s, false},
        text_case{"nul_after_root", "{\"a\":1}\0garbage"s, true},
        text_case{"nested_containers", R"({"a":{"b":[{"c":[[]]},{}]}})", true},
        text_case{"long_indentation",
                  "{\n" + std::string(20, ' ') + "\"a\":\n" + std::string(17, ' ') + "[1,\n" +
                      std::string(9, ' ') + "2]\n}",
                  true},
        text_case{"tab_inside_indentation", "{\n" + std::string(8, ' ') + "\t" +
                                                std::string(8, ' ') + "\"a\": 1}",
                  true},
        text_case{"form_feed_inside_indentation",
                  "{\n" + std::string(8, ' ') + "\f" + std::string(8, ' ') + "\"a\": 1}", false},
        text_case{"nul_inside_indentation",
                  "{\"a\":\n" + std::string(8, ' ') + "\0"s + std::string(8, ' ') + "1}", false},
        text_case{"indentation_to_the_end", "{\"a\":\n" + std::string(16, ' '), false}),
    [](const ::testing::TestParamInfo<text_case> &info) { return std::string(info.param.name); });

TEST(JsonTokenizer, LengthEndsTheTextBeforeItsBytesDo) {
    // Ten bytes. Length 7 leaves {"a":"b and length 9 drops only the brace. The bytes beyond the
    // length would complete the object, so reading them would turn a refusal into acceptance.
    const std::string text = "{\"a\":\"bc\"}";
    EXPECT_TRUE(tokenized(text).ok());
    // Cut inside the string value.
    EXPECT_FALSE(tokenized(text, 7).ok());
    // Cut just before the closing brace.
    EXPECT_FALSE(tokenized(text, static_cast<uint32_t>(text.size()) - 1).ok());
}

TEST(JsonTokenizer, LengthEndsTheTextInsideIndentation) {
    // Indentation is skipped in runs of eight spaces, which must stop at
    // the length however many of the bytes after it are spaces.
    const std::string text = "{\"a\":\n" + std::string(24, ' ') + "1}";
    EXPECT_TRUE(tokenized(text).ok());
    // The first space is at offset 6, so the cuts leave 0 to 23 of the 24 spaces, including whole
    // runs at 14 and 22. A skip that overran the length could reach 1} and accept the text.
    for (uint32_t cut = 6; cut < 6 + 24; ++cut) EXPECT_FALSE(tokenized(text, cut).ok()) << cut;
}

TEST(JsonTokenizer, BuildsTheTreeInDocumentOrder) {
    const std::string text = R"({ "a" : [1, -2, "x"], "b": {"c": null}, "d": true })";
    const tokenized t(text);
    ASSERT_TRUE(t.ok());
    // {  a  [  1  -2  "x"  b  {  c  null  d  true
    // 0  1  2  3  4   5    6  7  8  9     10 11
    ASSERT_EQ(t.table.token_count, 12u);
    const uint32_t none = json_none;

    EXPECT_EQ(t[0].type, json_object);
    EXPECT_EQ(t[0].start, 0u);
    // The end is exclusive: one past the closing brace, which is the text's last byte.
    EXPECT_EQ(t[0].end, text.size());
    EXPECT_EQ(t[0].first_child, 1u);
    EXPECT_EQ(t[0].next_sibling, none);
    // Stays zero although the root has three members; the count is for array elements.
    EXPECT_EQ(t[0].count, 0u);

    // Member names chain through next_sibling; each name's child is its value.
    EXPECT_EQ(t[1].type, json_string);
    EXPECT_EQ(text.substr(t[1].start, t[1].end - t[1].start), "a");
    EXPECT_EQ(t[1].first_child, 2u);
    // The sibling link skips the value's own tokens: the array and its three elements take 2 to 5,
    // so the next name is 6.
    EXPECT_EQ(t[1].next_sibling, 6u);
    EXPECT_EQ(t[6].next_sibling, 10u);
    EXPECT_EQ(t[10].next_sibling, none);

    EXPECT_EQ(t[2].type, json_array);
    EXPECT_EQ(t[2].count, 3u);
    // An array's span takes in both brackets, unlike a string's, which leaves out the quotes.
    EXPECT_EQ(text[t[2].start], '[');
    EXPECT_EQ(text[t[2].end - 1], ']');
    EXPECT_EQ(t[2].first_child, 3u);
    EXPECT_EQ(t[2].next_sibling, none);  // a value is never the sibling of a name
    EXPECT_EQ(t[3].next_sibling, 4u);
    EXPECT_EQ(t[4].next_sibling, 5u);
    EXPECT_EQ(t[5].next_sibling, none);

    EXPECT_EQ(t[3].type, json_number);
    EXPECT_EQ(text.substr(t[4].start, t[4].end - t[4].start), "-2");
    EXPECT_EQ(t[5].type, json_string);
    EXPECT_EQ(text.substr(t[5].start, t[5].end - t[5].start), "x");
    EXPECT_EQ(text[t[5].end], '"');  // a string ends at its closing quote

    EXPECT_EQ(t[7].type, json_object);
    // An object's child is a name, and the value hangs one level lower: 7 leads to c at 8, then to
    // null at 9.
    EXPECT_EQ(t[7].first_child, 8u);
    EXPECT_EQ(t[8].first_child, 9u);
    EXPECT_EQ(t[9].type, json_null);
    EXPECT_EQ(text.substr(t[9].start, t[9].end - t[9].start), "null");
    EXPECT_EQ(t[11].type, json_boolean);
    EXPECT_EQ(t[11].first_child, none);
}

TEST(JsonTokenizer, EmptyContainersHaveNoChildren) {
    const tokenized t(R"({"a":[],"b":{}})");
    ASSERT_TRUE(t.ok());
    EXPECT_EQ(t[2].type, json_array);
    EXPECT_EQ(t[2].count, 0u);
    EXPECT_EQ(t[2].first_child, json_none);
    EXPECT_EQ(t[4].type, json_object);
    EXPECT_EQ(t[4].first_child, json_none);
    EXPECT_EQ(t[4].end - t[4].start, 2u);
}

TEST(JsonTokenizer, GrowsPastTheFirstCapacityKeepingEveryIndex) {
    // Name, array, then one number per element: far more tokens than the
    // first table holds.
    const uint32_t n = 5 * brstk::json_first_token_capacity;
    std::string text = "{\"a\":[";
    for (uint32_t i = 0; i < n; ++i) {
        if (i) text += ',';
        text += std::to_string(i);
    }
    text += "]}";
    const tokenized t(text);
    ASSERT_TRUE(t.ok());
    // Three tokens come before the numbers: the root, the name and the array.
    ASSERT_EQ(t.table.token_count, n + 3);
    EXPECT_GE(t.table.token_capacity, t.table.token_count);
    uint32_t k = t[2].first_child;
    // Walks by the links. They are token indexes, so they must still hold after the table has
    // grown; checking k before t[k] is read keeps a bad link from being followed.
    for (uint32_t i = 0; i < n; ++i, k = t[k].next_sibling) {
        ASSERT_EQ(k, 3 + i);
        ASSERT_EQ(text.substr(t[k].start, t[k].end - t[k].start), std::to_string(i));
    }
    EXPECT_EQ(k, json_none);
}

TEST(JsonTokenizer, CountsArraysBeyondSixteenBits) {
    // Above 65535: a count kept in 16 bits would wrap to 70000 - 65536 = 4464.
    const uint32_t n = 70000;
    std::string text = "{\"a\":[";
    text.reserve(2 * n + 16);
    for (uint32_t i = 0; i < n; ++i) text += i ? ",0" : "0";
    text += "]}";
    const tokenized t(text);
    ASSERT_TRUE(t.ok());
    EXPECT_EQ(t[2].count, n);
    EXPECT_EQ(t.table.token_count, n + 3);
}

// The root object and `arrays` arrays inside it: nesting arrays + 1.
std::string nested_arrays(uint32_t arrays) {
    // For 2 this gives {"a":[[]]}, three levels with the root.
    return "{\"a\":" + std::string(arrays, '[') + std::string(arrays, ']') + "}";
}

TEST(JsonTokenizer, AcceptsNestingUpToTheLimitAndRefusesDeeper) {
    // With the root on top, json_max_nesting - 1 arrays reach the limit exactly; the next text
    // goes one over.
    EXPECT_TRUE(tokenized(nested_arrays(brstk::json_max_nesting - 1)).ok());
    const tokenized deeper(nested_arrays(brstk::json_max_nesting));
    // The exact code is checked, so running out of memory cannot pass for the limit.
    EXPECT_EQ(deeper.status, JSON_SYNTAX_ERROR);
}

TEST(JsonTokenizer, OpenBracketsAloneEndInARefusalNotACrash) {
    // A million open brackets: no stack is consumed per level.
    const tokenized t("{\"a\":" + std::string(1000000, '['));
    EXPECT_EQ(t.status, JSON_SYNTAX_ERROR);
}

TEST(JsonTokenizer, ClosedContainersRestoreTheirLinks) {
    // While open, a container keeps its parent and last child in `end` and
    // `next_sibling`; once closed both must hold their final meaning.
    const std::string text = R"({"a":[[1],[2,3]],"b":[]})";
    const tokenized t(text);
    ASSERT_TRUE(t.ok());
    // {  a  [  [  1  [  2  3  b  [
    // 0  1  2  3  4  5  6  7  8  9
    EXPECT_EQ(t[3].next_sibling, 5u);
    EXPECT_EQ(t[5].next_sibling, json_none);
    // find gives 8, the bracket closing [1], so the exclusive end is 9.
    EXPECT_EQ(t[3].end, text.find("],[") + 1);
    EXPECT_EQ(t[5].count, 2u);
    // Direct elements only: two arrays, not the three numbers inside them.
    EXPECT_EQ(t[2].count, 2u);
    EXPECT_EQ(t[1].next_sibling, 8u);
    // The empty array closes at offset 22 of 24 bytes, just before the root's brace.
    EXPECT_EQ(t[9].end, text.size() - 1);
}

}  // namespace
