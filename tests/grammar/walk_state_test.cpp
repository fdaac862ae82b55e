// SPDX-License-Identifier: MIT
// The state words of grammar/walk_state.hpp against the numbering the
// public header documents for walk_state (0 nothing pending, 1 announced in
// this record, 2 in use by a run, 3 inherited): callers of the exported
// workers pass and receive these numbers.  This file includes the header on
// its own, so it also shows that the header stands alone.
#include "grammar/walk_state.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(GrammarWalkState, WordsHaveTheDocumentedNumbers) {
    struct row {
        const char *name;
        uint32_t word;
        uint32_t documented;
    };
    const row rows[] = {
        {"nothing_pending", brstk::state_none, 0},
        {"announced_in_this_record", brstk::state_announced, 1},
        {"in_use_by_a_run", brstk::state_in_use, 2},
        {"inherited_from_an_enclosing_record", brstk::state_inherited, 3},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.word, r.documented);
    }
}

}  // namespace
