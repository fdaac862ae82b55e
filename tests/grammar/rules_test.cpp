// SPDX-License-Identifier: MIT
// The grammar rules every walk shares (src/grammar/): what a nested record
// inherits, announcing each role, the variant a union reads, bitfield masks
// and units, the state a pointer target is walked with, and where the
// validator machine leaves its registers in either kind of context.  The
// bit rules are checked against a bit-by-bit model.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "brastelwick.h"
#include "grammar/bitfields.hpp"
#include "grammar/roles.hpp"
#include "grammar/target_state.hpp"
#include "grammar/validator.hpp"
#include "grammar/variants.hpp"
#include "grammar/vm_state.hpp"
#include "support/grammar_builder.hpp"

namespace {

using namespace brstk;

// A context of the library's own kind: the machine's registers embedded.
struct embedded_context {
    uint32_t grammar_count = 0;
    const grammar_entry *grammar = nullptr;
    vm_state vm{};
};

// A flat context over a grammar, as a caller of the binary engine sets one up.
conversion_context flat_context(const brstk_test::grammar &g) {
    conversion_context c{};
    c.grammar_count = g.count();
    c.grammar = g.data();
    return c;
}

embedded_context embedded(const brstk_test::grammar &g) {
    embedded_context c;
    c.grammar_count = g.count();
    c.grammar = g.data();
    return c;
}

// ---------------------------------------------------------------------------
// Inheritance
// ---------------------------------------------------------------------------

TEST(GrammarInheritance, MapsEachStateWord) {
    struct row {
        uint32_t parent, child;
    };
    // 4 and above are no walk's: they pass unchanged.
    const row rows[] = {{state_none, state_none},           {state_announced, state_inherited},
                        {state_in_use, state_none},         {state_inherited, state_inherited},
                        {4, 4},                             {0xFFFFFFFFu, 0xFFFFFFFFu}};
    for (const row &r : rows) {
        SCOPED_TRACE(r.parent);
        EXPECT_EQ(inherited(r.parent), r.child);
        // Every word of the walk state follows the same rule, and the
        // announced values themselves are kept.
        walk_state st{11, 12, 13, 14, 15, r.parent, r.parent, r.parent, r.parent, r.parent};
        inherit(st);
        EXPECT_EQ(st.selector_state, r.child);
        EXPECT_EQ(st.count_state, r.child);
        EXPECT_EQ(st.element_size_state, r.child);
        EXPECT_EQ(st.sub_length_state, r.child);
        EXPECT_EQ(st.total_length_state, r.child);
        EXPECT_EQ(st.selector, 11u);
        EXPECT_EQ(st.element_count, 12u);
        EXPECT_EQ(st.element_size, 13u);
        EXPECT_EQ(st.sub_length, 14u);
        EXPECT_EQ(st.total_length, 15u);
    }
}

TEST(GrammarInheritance, MapsEveryWordOnItsOwn) {
    // One word set at a time: a rule that looked at one word for all of
    // them, or skipped a word, shows here.
    for (uint32_t word = 0; word < 5; ++word) {
        for (uint32_t s : {state_announced, state_in_use, state_inherited}) {
            walk_state st{};
            uint32_t *words[] = {&st.selector_state, &st.count_state, &st.element_size_state,
                                 &st.sub_length_state, &st.total_length_state};
            *words[word] = s;
            inherit(st);
            for (uint32_t w = 0; w < 5; ++w) {
                SCOPED_TRACE(std::to_string(word) + "/" + std::to_string(s) + "/" +
                             std::to_string(w));
                EXPECT_EQ(*words[w], w == word ? inherited(s) : state_none);
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Announcing
// ---------------------------------------------------------------------------

// Where a role stands before it is announced, and what announcing it does.
struct standing {
    const char *name;
    uint32_t before;
    error_code expected;
};

void PrintTo(const standing &s, std::ostream *os) { *os << s.name; }

const standing standings[] = {
    {"nothing_pending", state_none, SUCCESS},
    {"announced_here", state_announced, REDEFINE},
    {"in_use_by_a_run", state_in_use, REDEFINE},
    {"inherited_from_the_parent", state_inherited, SUCCESS},
};

// One role: its flag, its state word and its value in the walk state, and
// its announce rule (a context-free wrapper for the selector's).
struct role {
    const char *name;
    uint32_t flag;
    uint32_t walk_state::*word;
    uint64_t walk_state::*value;
    error_code (*announce)(walk_state &, const grammar_entry &, uint64_t);
};

void PrintTo(const role &r, std::ostream *os) { *os << r.name; }

error_code selector_without_program(walk_state &st, const grammar_entry &e, uint64_t v) {
    embedded_context c;  // no program: the machine is never reached
    return announce_selector(c, st, e, v, 0);
}

const role roles[] = {
    {"element_size", ELEMENT_SIZE, &walk_state::element_size_state, &walk_state::element_size,
     [](walk_state &st, const grammar_entry &, uint64_t v) { return announce_element_size(st, v); }},
    {"element_count", ELEMENT_COUNT, &walk_state::count_state, &walk_state::element_count,
     [](walk_state &st, const grammar_entry &, uint64_t v) {
         return announce_element_count(st, v);
     }},
    {"selector", SELECTOR, &walk_state::selector_state, &walk_state::selector,
     selector_without_program},
    {"sub_length", SUB_LENGTH, &walk_state::sub_length_state, &walk_state::sub_length,
     announce_sub_length},
    {"total_length", TOTAL_LENGTH, &walk_state::total_length_state, &walk_state::total_length,
     announce_total_length},
};

class GrammarAnnounce : public ::testing::TestWithParam<std::tuple<role, standing>> {};

TEST_P(GrammarAnnounce, SucceedsOnlyWhereTheRoleIsFree) {
    const role &r = std::get<0>(GetParam());
    const standing &s = std::get<1>(GetParam());
    grammar_entry e{};
    e.flags = r.flag;
    e.size = 4;
    walk_state st{};
    st.*r.word = s.before;
    st.*r.value = 99;
    EXPECT_EQ(free_to_announce(s.before), s.expected == SUCCESS);
    EXPECT_EQ(r.announce(st, e, 7), s.expected);
    if (s.expected == SUCCESS) {
        EXPECT_EQ(st.*r.word, state_announced);
        EXPECT_EQ(st.*r.value, 7u);
    } else {
        // A refused announcement changes nothing.
        EXPECT_EQ(st.*r.word, s.before);
        EXPECT_EQ(st.*r.value, 99u);
    }
    // No other word moves.
    walk_state other = st;
    other.*r.word = 0;
    EXPECT_EQ(other.selector_state | other.count_state | other.element_size_state |
                  other.sub_length_state | other.total_length_state,
              0u);
}

INSTANTIATE_TEST_SUITE_P(, GrammarAnnounce,
                         ::testing::Combine(::testing::ValuesIn(roles),
                                            ::testing::ValuesIn(standings)),
                         [](const auto &info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::get<1>(info.param).name;
                         });

TEST(GrammarAnnounceLength, IsAtMostEightBytesWideUnlessABitfield) {
    struct row {
        const char *name;
        uint32_t size;
        uint8_t bit_width;
        uint32_t before;
        error_code expected;
    };
    const row rows[] = {
        {"eight_bytes", 8, 0, state_none, SUCCESS},
        {"nine_bytes", 9, 0, state_none, UNSUPPORTED},
        {"sixteen_bytes", 16, 0, state_inherited, UNSUPPORTED},
        {"wide_bitfield_entry", 16, 3, state_none, SUCCESS},
        // Announcing twice is found before the width.
        {"redefined_and_too_wide", 16, 0, state_announced, REDEFINE},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        grammar_entry e{};
        e.size = r.size;
        e.bit_width = r.bit_width;
        walk_state sub{};
        sub.sub_length_state = r.before;
        EXPECT_EQ(announce_sub_length(sub, e, 5), r.expected);
        EXPECT_EQ(sub.sub_length_state, r.expected == SUCCESS ? state_announced : r.before);
        walk_state total{};
        total.total_length_state = r.before;
        EXPECT_EQ(announce_total_length(total, e, 5), r.expected);
        EXPECT_EQ(total.total_length_state, r.expected == SUCCESS ? state_announced : r.before);
    }
}

// A selector's own program decides, at the data version, and a refused
// selector announces nothing.
TEST(GrammarAnnounceSelector, PassesItsProgramAtTheDataVersion) {
    brstk_test::grammar g;
    g.record({brstk_test::entry{}.size(4).with(SELECTOR)});
    // version < value && value < 10
    g.at(1).program = g.program({OP_PUSH_VALUE, OP_PUSH_VERSION, OP_GT, OP_PUSH_VALUE, OP_PUSH_U8,
                                 10, OP_LT, OP_AND, OP_END});
    const grammar_entry &e = g.at(1);
    struct row {
        uint64_t value;
        uint32_t version;
        error_code expected;
    };
    const row rows[] = {{5, 4, SUCCESS}, {5, 5, INVALID_ENUM}, {9, 0, SUCCESS}, {10, 0, INVALID_ENUM}};
    for (const row &r : rows) {
        SCOPED_TRACE(std::to_string(r.value) + " at " + std::to_string(r.version));
        embedded_context c = embedded(g);
        walk_state st{};
        st.selector = 77;
        EXPECT_EQ(announce_selector(c, st, e, r.value, r.version), r.expected);
        EXPECT_EQ(st.selector_state, r.expected == SUCCESS ? state_announced : state_none);
        EXPECT_EQ(st.selector, r.expected == SUCCESS ? r.value : 77u);
    }
}

// Element size, then count, then selector; the first refusal ends it and
// leaves the roles served before it announced.
TEST(GrammarAnnounceSeveral, ServesSizeCountSelectorInOrder) {
    brstk_test::grammar g;
    g.record({brstk_test::entry{}.size(4).with(ELEMENT_SIZE | ELEMENT_COUNT | SELECTOR)});
    g.at(1).program = g.program({OP_PUSH_VALUE, OP_PUSH_U8, 3, OP_EQ, OP_END});
    const grammar_entry &e = g.at(1);
    struct row {
        const char *name;
        uint32_t size_before, count_before, selector_before;
        uint64_t value;
        error_code expected;
        uint32_t size_after, count_after, selector_after;
    };
    const uint32_t n = state_none, a = state_announced, u = state_in_use, i = state_inherited;
    const row rows[] = {
        {"all_free", n, n, n, 3, SUCCESS, a, a, a},
        {"all_inherited", i, i, i, 3, SUCCESS, a, a, a},
        {"size_taken_stops_first", a, n, n, 3, REDEFINE, a, n, n},
        {"count_taken_after_size", n, u, n, 3, REDEFINE, a, u, n},
        {"selector_taken_last", n, n, a, 3, REDEFINE, a, a, a},
        {"selector_refused", n, n, n, 4, INVALID_ENUM, a, a, n},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        embedded_context c = embedded(g);
        walk_state st{};
        st.element_size_state = r.size_before;
        st.count_state = r.count_before;
        st.selector_state = r.selector_before;
        EXPECT_EQ(announce_sizes_and_selector(c, st, e, r.value, 0), r.expected);
        EXPECT_EQ(st.element_size_state, r.size_after);
        EXPECT_EQ(st.count_state, r.count_after);
        EXPECT_EQ(st.selector_state, r.selector_after);
    }
    // An entry without roles announces nothing.
    embedded_context c = embedded(g);
    walk_state st{};
    grammar_entry plain{};
    EXPECT_EQ(announce_sizes_and_selector(c, st, plain, 3, 0), SUCCESS);
    EXPECT_EQ(st.element_size_state | st.count_state | st.selector_state, 0u);
}

TEST(GrammarAnnounceSeveral, ARoleFlagMakesAScalarAnnounce) {
    const uint32_t role[] = {ELEMENT_SIZE, ELEMENT_COUNT, SELECTOR, SUB_LENGTH, TOTAL_LENGTH};
    const uint32_t other[] = {LAST, NO_GAP, TRANSIENT, REPEATED, UNION, ARRAY, POINTER, STRING,
                              NULLABLE, ZERO_TERMINATED, ANY_TARGET};
    for (uint32_t flag : role) {
        grammar_entry e{};
        e.flags = flag | LAST;
        EXPECT_TRUE(announces(e)) << flag;
    }
    for (uint32_t flag : other) {
        grammar_entry e{};
        e.flags = flag;
        EXPECT_FALSE(announces(e)) << flag;
    }
}

// ---------------------------------------------------------------------------
// Variants
// ---------------------------------------------------------------------------

TEST(GrammarVariant, PicksByTheSelectorAndUsesItUpOutsideARun) {
    brstk_test::grammar g;
    const uint32_t first = g.variants({brstk_test::entry{}.size(1), brstk_test::entry{}.size(2),
                                       brstk_test::entry{}.size(4)});
    const uint32_t u = g.add(brstk_test::entry{}.size(4).sub(first).with(UNION).last());
    g.at(u).program = g.program({OP_PUSH_VALUE, OP_PUSH_U8, 3, OP_LT, OP_END});
    struct row {
        const char *name;
        uint32_t selector_state;
        uint64_t selector;
        bool in_run;
        error_code expected;
        uint32_t state_after;
    };
    const row rows[] = {
        {"announced", state_announced, 2, false, SUCCESS, state_none},
        {"inherited", state_inherited, 1, false, SUCCESS, state_none},
        {"in_a_run_kept", state_announced, 0, true, SUCCESS, state_announced},
        {"none_announced", state_none, 0, false, UNKNOWN_ERROR, state_none},
        {"refused_by_the_program", state_announced, 3, false, INVALID_ENUM, state_announced},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        embedded_context c = embedded(g);
        walk_state st{};
        st.selector_state = r.selector_state;
        st.selector = r.selector;
        uint32_t variant = 0;
        EXPECT_EQ(choose_variant(c, st, g.at(u), 0, r.in_run, variant), r.expected);
        EXPECT_EQ(st.selector_state, r.state_after);
        if (r.expected == SUCCESS) {
            EXPECT_EQ(variant, first + r.selector);
            EXPECT_EQ(g.at(variant).size, uint32_t{1} << r.selector);
        } else {
            EXPECT_EQ(variant, 0u);
        }
    }
}

// ---------------------------------------------------------------------------
// Bitfields
// ---------------------------------------------------------------------------

// The rules bit by bit: bit k of the field is bit offset + k of the unit,
// for the bits that exist.
uint32_t model_extract(uint32_t unit, uint32_t offset, uint32_t width) {
    uint32_t v = 0;
    for (uint32_t k = 0; k < width && k < 32; ++k) {
        const uint32_t at = offset + k;
        if (at < 32 && ((unit >> at) & 1u) != 0) v |= uint32_t{1} << k;
    }
    return v;
}

uint32_t model_replace(uint32_t unit, uint32_t offset, uint32_t width, uint64_t value) {
    for (uint32_t k = 0; k < width && k < 32; ++k) {
        const uint32_t at = offset + k;
        if (at >= 32) break;
        const uint32_t bit = uint32_t{1} << at;
        unit = ((value >> k) & 1u) != 0 ? (unit | bit) : (unit & ~bit);
    }
    return unit;
}

TEST(GrammarBits, MaskHasWidthLowBits) {
    for (uint32_t width = 0; width <= 40; ++width) {
        SCOPED_TRACE(width);
        const uint32_t m = bit_mask(width);
        for (uint32_t k = 0; k < 32; ++k) EXPECT_EQ((m >> k) & 1u, k < width ? 1u : 0u);
    }
}

TEST(GrammarBits, ExtractAndReplaceAgreeWithTheBitModel) {
    std::mt19937_64 rng(2027);
    for (uint32_t offset = 0; offset <= 40; ++offset) {
        for (uint32_t width = 0; width <= 40; ++width) {
            for (int round = 0; round < 8; ++round) {
                const auto unit = static_cast<uint32_t>(rng());
                const uint64_t value = rng();
                SCOPED_TRACE(std::to_string(offset) + "/" + std::to_string(width));
                ASSERT_EQ(extract_bits(unit, offset, width), model_extract(unit, offset, width));
                ASSERT_EQ(replace_bits(unit, offset, width, value),
                          model_replace(unit, offset, width, value));
                // What was written reads back as the value's low bits that
                // have room in the unit.
                const uint32_t room = offset >= 32 ? 0 : 32 - offset;
                const uint32_t kept = width < room ? width : room;
                ASSERT_EQ(extract_bits(replace_bits(unit, offset, width, value), offset, width),
                          static_cast<uint32_t>(value) & bit_mask(kept));
            }
        }
    }
}

TEST(GrammarBits, AUnitClosesAtTheLastBitfieldSharingIt) {
    brstk_test::grammar g;
    // Two bitfields and a plain field; two bitfields, the second ending its
    // record though a bitfield follows it; that bitfield, the grammar's last
    // entry.
    g.raw({brstk_test::entry{}.size(4), brstk_test::entry{}.size(4), brstk_test::entry{}.size(2),
           brstk_test::entry{}.size(4), brstk_test::entry{}.size(4).last(),
           brstk_test::entry{}.size(4)});
    for (uint32_t i : {1u, 2u, 4u, 5u, 6u}) g.at(i).bit_width = 3;
    struct row {
        uint32_t index;
        bool closes;
    };
    const row rows[] = {{1, false}, {2, true}, {4, false}, {5, true}, {6, true}};
    for (const row &r : rows) {
        SCOPED_TRACE(r.index);
        EXPECT_EQ(closes_unit(g.data(), g.count(), g.at(r.index), r.index), r.closes);
    }
}

// ---------------------------------------------------------------------------
// The state a pointer target is walked with
// ---------------------------------------------------------------------------

TEST(GrammarTargetState, KeepsWhatSelectsAndSizesNoLength) {
    const walk_state st{101, 102, 103, 104, 105, 1, 2, 3, 1, 2};
    const walk_state t = target_walk_state(save_target_state(st));
    EXPECT_EQ(t.selector, 101u);
    EXPECT_EQ(t.element_count, 102u);
    EXPECT_EQ(t.element_size, 103u);
    EXPECT_EQ(t.selector_state, 1u);
    EXPECT_EQ(t.count_state, 2u);
    EXPECT_EQ(t.element_size_state, 3u);
    EXPECT_EQ(t.sub_length, 0u);
    EXPECT_EQ(t.total_length, 0u);
    EXPECT_EQ(t.sub_length_state, 0u);
    EXPECT_EQ(t.total_length_state, 0u);
}

// ---------------------------------------------------------------------------
// The machine's registers in either kind of context
// ---------------------------------------------------------------------------

TEST(GrammarMachine, LeavesTheSameRegistersInBothKindsOfContext) {
    struct row {
        const char *name;
        std::vector<uint8_t> code;
        uint64_t value;
        bool accepted;
    };
    const row rows[] = {
        {"accepts", {OP_PUSH_VALUE, OP_PUSH_U8, 9, OP_EQ, OP_END}, 9, true},
        {"rejects", {OP_PUSH_VALUE, OP_PUSH_U8, 9, OP_EQ, OP_END}, 8, false},
        // Stops on the full stack: depth, entry and offset as the run left them.
        {"fails_mid_run",
         {OP_PUSH_U8, 1, OP_PUSH_U8, 2, OP_PUSH_U8, 3, OP_PUSH_VERSION, OP_PUSH_VALUE, OP_END},
         5,
         false},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        brstk_test::grammar g;
        g.record({brstk_test::entry{}.size(8).with(SELECTOR)});
        // Place the program past a carrier boundary so that the entry moves.
        const uint32_t carriers = g.program(std::vector<uint8_t>(40, 0));
        (void)g.program(r.code);
        g.at(1).program = carriers;
        conversion_context flat = flat_context(g);
        embedded_context mine = embedded(g);
        EXPECT_EQ(check_value(flat, g.at(1), r.value, 6), r.accepted);
        EXPECT_EQ(check_value(mine, g.at(1), r.value, 6), r.accepted);
        EXPECT_EQ(flat.vm_value, r.value);
        EXPECT_EQ(flat.vm_version, 6u);
        EXPECT_EQ(flat.vm_value, mine.vm.value);
        EXPECT_EQ(flat.vm_version, mine.vm.version);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(flat.vm_stack[i], mine.vm.stack[i]) << i;
        EXPECT_EQ(flat.vm_depth, mine.vm.depth);
        EXPECT_EQ(flat.vm_entry, mine.vm.entry);
        EXPECT_EQ(flat.vm_offset, mine.vm.offset);
        EXPECT_GT(flat.vm_entry, carriers);  // the run went on into the next carrier
    }
    // The fifth push fails with four values on the stack.
    brstk_test::grammar g;
    g.record({brstk_test::entry{}.size(8).with(SELECTOR)});
    g.at(1).program = g.program({OP_PUSH_U8, 1, OP_PUSH_U8, 2, OP_PUSH_U8, 3, OP_PUSH_VERSION,
                                 OP_PUSH_VALUE, OP_END});
    conversion_context flat = flat_context(g);
    EXPECT_FALSE(check_value(flat, g.at(1), 5, 6));
    EXPECT_EQ(flat.vm_depth, 4u);
    EXPECT_EQ(flat.vm_stack[3], 6u);
}

}  // namespace
