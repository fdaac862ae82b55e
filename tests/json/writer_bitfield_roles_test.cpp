// SPDX-License-Identifier: MIT
// brstk_encode_json on bitfields that announce a role: a selector in a
// storage unit picks the variant written, a count in one sizes the array
// after it, and a role announced twice within one unit is REDEFINE after
// the second bitfield's own member.
//
// Records are real C structs described with offsetof/sizeof, so every
// expectation holds on 32-bit and 64-bit hosts.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

#include "brastelwick.h"
#include "convert/bitfield_records.hpp"
#include "json/writer_support.hpp"
#include "support/grammar_builder.hpp"

namespace {

using namespace brstk_test;
using bitfield_test::counted;
using bitfield_test::selected;

// The unit is 0 | 5 << 2 = 20: the low two bits, read as kind, hold 0 and the 30 bits above them
// hold 5. 300 does not fit one byte, so both bytes of small have to be read.
const selected small_selected = [] {
    selected s{};
    s.unit = 0u | (5u << 2);
    s.u.small = 300;
    return s;
}();
// Here the unit is 21, so kind is 1 while rest stays 5. 70000 needs more than 16 bits, so the
// expected text cannot come from the two-byte variant.
const selected wide_selected = [] {
    selected s{};
    s.unit = 1u | (5u << 2);
    s.u.wide = 70000;
    return s;
}();
// The unit is 2 | 5 << 4 = 82, giving n = 2 and rest = 5. The third element, 9, lies past the
// count and must not appear in the text.
const counted two_counted{2u | (5u << 4), {7, 8, 9}};
// The value is 17: bits 0-3 and bits 4-7 both hold 1, so the two announcements agree and REDEFINE
// cannot stem from differing values.
const uint32_t twice_unit = 1u | (1u << 4);

struct roles_case {
    const char *name;
    // Hands back only the address of the record, which must outlive the call; the cases therefore
    // point at namespace-scope constants.
    std::function<void(grammar &, uint32_t &root, const void *&input, uint32_t &size)> build;
    error_code error;
    // For a failing case this is the text written before the error, so it has no closing brace.
    const char *text;  // compact
};

void selector_grammar(grammar &g, uint32_t &root) {
    // The order matters: selector value 0 picks small and 1 picks wide. The variants are added
    // first because the record's union refers to them by index.
    const uint32_t variants = g.variants({field(0, 2).named("small"), field(0, 4).named("wide")});
    root = g.record({
        bitfield(BRSTK_OFFSET(selected, unit), 0, 2, SELECTOR).named("kind"),
        bitfield(BRSTK_OFFSET(selected, unit), 2, 30).named("rest"),
        union_of(BRSTK_OFFSET(selected, u), BRSTK_SIZEOF(selected, u), variants).named("u"),
    });
}

const roles_case cases[] = {
    {"SelectorBitsPickTheFirstVariant",
     [](grammar &g, uint32_t &root, const void *&input, uint32_t &size) {
         selector_grammar(g, root);
         input = &small_selected;
         size = sizeof small_selected;
     },
     SUCCESS, R"({"__id__": 0, "kind": 0, "rest": 5, "u": {"__id__": 1, "small": 300}})"},
    {"SelectorBitsPickTheSecondVariant",
     [](grammar &g, uint32_t &root, const void *&input, uint32_t &size) {
         selector_grammar(g, root);
         input = &wide_selected;
         size = sizeof wide_selected;
     },
     SUCCESS, R"({"__id__": 0, "kind": 1, "rest": 5, "u": {"__id__": 1, "wide": 70000}})"},
    {"CountBitsSizeTheArray",
     [](grammar &g, uint32_t &root, const void *&input, uint32_t &size) {
         // count(3) matches the array's declared length, while the four count bits decide that two
         // elements are written.
         root = g.record({
             bitfield(BRSTK_OFFSET(counted, unit), 0, 4, ELEMENT_COUNT).named("n"),
             bitfield(BRSTK_OFFSET(counted, unit), 4, 28).named("rest"),
             BRSTK_FIELD(counted, a).size(2).with(ARRAY).count(3).named("a"),
         });
         input = &two_counted;
         size = sizeof two_counted;
     },
     SUCCESS, R"({"__id__": 0, "n": 2, "rest": 5, "a": [7, 8]})"},
    {"CountTwiceInOneUnit",
     [](grammar &g, uint32_t &root, const void *&input, uint32_t &size) {
         // The third bitfield never reaches the text, since writing stops after m.
         root = g.record({
             bitfield(0, 0, 4, ELEMENT_COUNT).named("n"),
             bitfield(0, 4, 4, ELEMENT_COUNT).named("m"),
             bitfield(0, 8, 24).named("rest"),
         });
         input = &twice_unit;
         size = sizeof twice_unit;
     },
     REDEFINE, R"({"__id__": 0, "n": 1, "m": 1)"},
    {"SelectorTwiceInOneUnit",
     [](grammar &g, uint32_t &root, const void *&input, uint32_t &size) {
         root = g.record({
             bitfield(0, 0, 4, SELECTOR).named("k"),
             bitfield(0, 4, 4, SELECTOR).named("j"),
             bitfield(0, 8, 24).named("rest"),
         });
         input = &twice_unit;
         size = sizeof twice_unit;
     },
     REDEFINE, R"({"__id__": 0, "k": 1, "j": 1)"},
};

std::string case_name(const ::testing::TestParamInfo<roles_case> &info) { return info.param.name; }
// Lets a failure message show the case's name instead of a dump of its bytes.
void PrintTo(const roles_case &c, std::ostream *os) { *os << c.name; }

class JsonBitfieldRoles : public ::testing::TestWithParam<roles_case> {};

TEST_P(JsonBitfieldRoles, Compact) {
    const roles_case &c = GetParam();
    grammar g;
    uint32_t root = 0;
    const void *input = nullptr;
    uint32_t size = 0;
    c.build(g, root, input, size);
    const json_doc doc = write_json(g, root, input, size, 0);
    EXPECT_EQ(doc.result.error, c.error);
    // Checked for failing cases too, which pins down where the writer stopped.
    EXPECT_EQ(doc.text, c.text);
}

INSTANTIATE_TEST_SUITE_P(Cases, JsonBitfieldRoles, ::testing::ValuesIn(cases), case_name);

}  // namespace
