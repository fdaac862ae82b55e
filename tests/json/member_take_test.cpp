// SPDX-License-Identifier: MIT
// member_lookup::take() and peek() against a plain model: the k-th take of
// a name returns the k-th member of that name in document order and then
// nothing, peek() returns what the next take would without taking it, and
// a null name is the empty name.  Objects small and large (the indexed
// kind), with and without duplicate names, each probed in a random order.
// Relies on the reader's internal headers for the tokenizer and the lookup.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "json/reader_context.hpp"
#include "json/tokenized.hpp"
#include "json/tokenizer.hpp"
#include "limits.hpp"

namespace {

using brstk::reader::json_none;

using json_test::tokenized;

TEST(JsonMemberTake, HandsOutTheMembersOfANameInDocumentOrderOnce) {
    const std::vector<std::string> pool = {"a", "b", "ab", "ba", "x1", "x10", "__id__", ""};
    std::mt19937 rng(2027);
    bool indexed_seen = false;
    bool duplicates_seen = false;
    for (int round = 0; round < 300; ++round) {
        // Half the rounds draw distinct names only.
        const bool distinct = round % 2 == 0;
        const size_t members = distinct ? rng() % (pool.size() + 1) : rng() % 40;
        std::vector<std::string> names;
        std::string text = "{";
        std::vector<std::string> unused = pool;
        for (size_t i = 0; i < members; ++i) {
            std::string name;
            if (distinct) {
                const size_t at = rng() % unused.size();
                name = unused[at];
                unused.erase(unused.begin() + static_cast<std::ptrdiff_t>(at));
            } else {
                name = pool[rng() % pool.size()];
            }
            if (i) text += ',';
            text += '"' + name + "\":" + std::to_string(i);
            names.push_back(name);
        }
        text += "}";
        const tokenized t(text);
        auto model = t.members();
        for (const auto &[name, values] : model) duplicates_seen |= values.size() > 1;
        brstk::reader::member_lookup lookup(t.table, t.bytes(), 0);
        ASSERT_TRUE(lookup.ready());
        indexed_seen |= lookup.indexed();

        // Each pool name is taken one time more than it has members, in a
        // random order, with peeks in between.
        std::vector<std::string> probes;
        for (const std::string &name : pool) {
            const size_t n = model.count(name) ? model[name].size() : 0;
            for (size_t i = 0; i <= n; ++i) probes.push_back(name);
        }
        std::shuffle(probes.begin(), probes.end(), rng);
        std::map<std::string, size_t> given;
        for (const std::string &name : probes) {
            const std::vector<uint32_t> &values = model[name];
            const size_t k = given[name]++;
            const uint32_t expected = k < values.size() ? values[k] : json_none;
            const char *asked = name.empty() && rng() % 2 == 0 ? nullptr : name.c_str();
            ASSERT_EQ(lookup.peek(asked), expected) << text << " / peek " << name;
            ASSERT_EQ(lookup.take(asked), expected) << text << " / take " << name << " #" << k;
        }
        // find() still answers the first member, whatever was taken.
        for (const std::string &name : pool) {
            EXPECT_EQ(lookup.find(name.c_str()),
                      brstk::reader::find_member(t.table, t.bytes(), 0, name.c_str()));
        }
    }
    EXPECT_TRUE(indexed_seen);
    EXPECT_TRUE(duplicates_seen);
}

}  // namespace
