// SPDX-License-Identifier: MIT
// Counted arrays that several pointers share with different counts, as the
// JSON writer writes them.  A pointer to a counted array designates as many
// elements as its record announced, so the writer names an array written
// before only when it holds that many; a pointer that announces more gets
// the array written in place again with its own count, and later pointers
// name the lowest copy whose count suffices.  Each case is a list of nodes
// (the root first) whose `vals` share a few arrays: the library, its chain
// writer and the plain model write the same text in both layouts (and the
// same prefix in every smaller buffer), the
// reader reads it back with every pointer holding its elements, sharing as
// the rule above says, and the block read writes the same text again.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "brastelwick.h"
#include "json/counted_list.hpp"
#include "json/read_helpers.hpp"
#include "json/writer_model.hpp"
#include "support/grammar_builder.hpp"

namespace {

using namespace brstk_test;
using json_test::read_json;

using node = json_test::counted_node;
using list_grammar = json_test::counted_list_grammar;

constexpr uint32_t most_elements = 12;

// A node's count and the array its vals points at (-1: null).
struct link {
    uint8_t count;
    int array;
};

// The nodes of a case, linked root first, and the arrays they share:
// array k holds 100 k + 1, 100 k + 2, ...
struct shared_list {
    std::vector<std::vector<uint32_t>> arrays;
    std::vector<node> nodes;
    explicit shared_list(const std::vector<link> &links) {
        int most = -1;
        for (const link &l : links) most = l.array > most ? l.array : most;
        arrays.resize(static_cast<size_t>(most + 1));
        for (size_t k = 0; k < arrays.size(); ++k) {
            for (uint32_t i = 0; i < most_elements; ++i)
                arrays[k].push_back(static_cast<uint32_t>(100 * k + i + 1));
        }
        nodes.resize(links.size());
        for (size_t i = 0; i < links.size(); ++i) {
            nodes[i].next = i + 1 < links.size() ? &nodes[i + 1] : nullptr;
            nodes[i].n = links[i].count;
            nodes[i].vals = links[i].array < 0 ? nullptr : arrays[links[i].array].data();
        }
    }
};

// Which copy of its array each node's vals names, by the rule the writer
// keeps, restated plainly: the members are met deepest node first (a node's
// next comes before its vals), an array is written again when a pointer
// announces more than every copy so far holds, and a pointer names the
// first copy that holds its count.  Copies are numbered per array in the
// order they are written; -1 for a null vals.
std::vector<int> expected_copies(const std::vector<link> &links, std::vector<int> &copies_of) {
    std::vector<int> chosen(links.size(), -1);
    std::vector<std::vector<unsigned>> written;  // counts of each array's copies
    for (size_t i = links.size(); i-- > 0;) {
        if (links[i].array < 0) continue;
        const auto k = static_cast<size_t>(links[i].array);
        if (written.size() <= k) written.resize(k + 1);
        int pick = -1;
        for (size_t c = 0; c < written[k].size() && pick < 0; ++c) {
            if (written[k][c] >= links[i].count || links[i].count == 0) pick = static_cast<int>(c);
        }
        if (pick < 0) {
            pick = static_cast<int>(written[k].size());
            written[k].push_back(links[i].count);
        }
        chosen[i] = pick;
    }
    copies_of.assign(written.size(), 0);
    for (size_t k = 0; k < written.size(); ++k) copies_of[k] = static_cast<int>(written[k].size());
    return chosen;
}

using chains_side =
    brstk::json_side<brstk::json_text, brstk::indexed_identities<brstk::writer_heap>, 0>;

template <class Side>
std::string write(const list_grammar &lg, const node &root, uint32_t pretty, error_code &error) {
    const size_result measured = brstk::encode_json_document<Side>(
        lg.root, lg.g.count(), lg.g.data(), sizeof(node), &root, 0, nullptr, 0, pretty);
    error = measured.error;
    if (measured.error != SUCCESS) return {};
    std::vector<char> text(measured.size, '\x7e');
    const size_result r = brstk::encode_json_document<Side>(
        lg.root, lg.g.count(), lg.g.data(), sizeof(node), &root, measured.size, text.data(), 0,
        pretty);
    error = r.error;
    return r.error == SUCCESS ? std::string(text.data()) : std::string{};
}

size_t occurrences(const std::string &text, const std::string &piece) {
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

struct copies_case {
    const char *name;
    std::vector<link> links;  // root first
};

class SharedArrayCopies : public ::testing::TestWithParam<copies_case> {};

TEST_P(SharedArrayCopies, EveryPointerNamesAnArrayThatHoldsItsCount) {
    const copies_case &c = GetParam();
    const list_grammar lg;
    const shared_list list(c.links);
    std::vector<int> copies_of;
    const std::vector<int> chosen = expected_copies(c.links, copies_of);
    size_t objects = c.links.size();
    for (int n : copies_of) objects += static_cast<size_t>(n);

    for (uint32_t pretty : {0u, 1u}) {
        SCOPED_TRACE(pretty);
        error_code e = UNKNOWN_ERROR;
        const std::string text = write<brstk::json_text_side>(lg, list.nodes[0], pretty, e);
        ASSERT_EQ(e, SUCCESS);
        EXPECT_EQ(write<chains_side>(lg, list.nodes[0], pretty, e), text);
        EXPECT_EQ(e, SUCCESS);
        EXPECT_EQ(write<brstk_test::json_model::model_side>(lg, list.nodes[0], pretty, e), text);
        EXPECT_EQ(e, SUCCESS);
        EXPECT_EQ(occurrences(text, "__id__"), objects) << text;

        // And stop at the same piece in every smaller buffer.
        const auto whole = static_cast<uint32_t>(text.size() + 2);
        const uint32_t step = whole < 2000 ? 1 : whole / 97;
        for (uint32_t capacity = 1; capacity < whole; capacity += step) {
            const std::vector<char> fill(capacity, '\x7e');
            std::vector<char> library = fill, chains = fill, model = fill;
            auto into = [&]<class Side>(Side, std::vector<char> &out) {
                return brstk::encode_json_document<Side>(lg.root, lg.g.count(), lg.g.data(),
                                                         sizeof(node), &list.nodes[0], capacity,
                                                         out.data(), 0, pretty);
            };
            const size_result a = into(brstk::json_text_side{}, library);
            const size_result b = into(chains_side{}, chains);
            const size_result m = into(brstk_test::json_model::model_side{}, model);
            ASSERT_EQ(a.error, OUTPUT_BUFFER_OVERFLOW) << capacity;
            ASSERT_EQ(b.error, a.error) << capacity;
            ASSERT_EQ(m.error, a.error) << capacity;
            ASSERT_EQ(b.size, a.size) << capacity;
            ASSERT_EQ(m.size, a.size) << capacity;
            ASSERT_TRUE(library == model && chains == model) << capacity;
        }

        const auto r = read_json(lg.g, lg.root, text);
        ASSERT_TRUE(r.ok()) << text;
        std::vector<const node *> read;
        for (const node *p = &r.as<node>(); p != nullptr; p = p->next) read.push_back(p);
        ASSERT_EQ(read.size(), c.links.size());
        for (size_t i = 0; i < read.size(); ++i) {
            SCOPED_TRACE(i);
            const link &l = c.links[i];
            EXPECT_EQ(read[i]->n, l.count);
            if (l.array < 0) {
                EXPECT_EQ(read[i]->vals, nullptr);
                continue;
            }
            if (l.count != 0) {
                ASSERT_NE(read[i]->vals, nullptr);
            }
            for (unsigned k = 0; k < l.count; ++k)
                EXPECT_EQ(read[i]->vals[k], list.arrays[l.array][k]);
            // Two pointers share an array read back exactly when the
            // writer named the same copy for both.
            for (size_t j = 0; j < i; ++j) {
                if (c.links[j].array < 0 || l.count == 0 || c.links[j].count == 0) continue;
                const bool same = c.links[j].array == l.array && chosen[j] == chosen[i];
                EXPECT_EQ(read[j]->vals == read[i]->vals, same) << "nodes " << j << " and " << i;
            }
        }
        // The block read writes the same text again.
        EXPECT_EQ(write<brstk::json_text_side>(lg, r.as<node>(), pretty, e), text);
        EXPECT_EQ(e, SUCCESS);
        // And through the public entry point.
        const size_result measured = brstk_encode_json(lg.root, lg.g.count(), lg.g.data(),
                                                       sizeof(node), &list.nodes[0], 0, nullptr,
                                                       0, pretty);
        ASSERT_EQ(measured.error, SUCCESS);
        EXPECT_EQ(measured.size, text.size() + 2);
    }
}

std::vector<link> deep_list() {
    std::vector<link> links;
    for (uint32_t i = 0; i < BRSTK_JSON_MAX_DEPTH + 20; ++i)
        links.push_back({static_cast<uint8_t>((i * 7) % 11), static_cast<int>(i % 3)});
    return links;
}

INSTANTIATE_TEST_SUITE_P(
    JsonWriter, SharedArrayCopies,
    ::testing::Values(
        // The root announces 3, the node after it (written first) 2.
        copies_case{"more_after_fewer", {{3, 0}, {2, 0}}},
        copies_case{"fewer_after_more", {{2, 0}, {3, 0}}},
        copies_case{"as_many", {{3, 0}, {3, 0}}},
        copies_case{"some_after_none", {{1, 0}, {0, 0}}},
        copies_case{"none_after_some", {{0, 0}, {2, 0}}},
        // Written deepest first: 2, then 3 and 5 as copies; the root's 3
        // names the copy of 3, the lowest that holds it.
        copies_case{"lowest_copy_that_holds", {{3, 0}, {5, 0}, {3, 0}, {2, 0}}},
        copies_case{"growing", {{12, 0}, {9, 0}, {6, 0}, {3, 0}, {1, 0}}},
        copies_case{"shrinking", {{1, 0}, {3, 0}, {6, 0}, {9, 0}, {12, 0}}},
        copies_case{"two_arrays", {{4, 1}, {4, 0}, {2, 1}, {1, 0}, {3, 1}, {2, 0}}},
        copies_case{"with_nulls", {{5, 0}, {0, -1}, {2, 0}, {1, -1}, {4, 0}}},
        // Deeper than targets are written in place: the chain writer.
        copies_case{"deep", deep_list()}),
    [](const auto &info) { return std::string(info.param.name); });

// Counts the first array satisfies keep the text they had: the array in
// place once, every later pointer its number.
TEST(SharedArrayCopies, CountsTheFirstArrayHoldsKeepOneArray) {
    const list_grammar lg;
    const shared_list list({{1, 0}, {3, 0}});
    error_code e = UNKNOWN_ERROR;
    EXPECT_EQ(write<brstk::json_text_side>(lg, list.nodes[0], 0, e),
              R"({"__id__": 0, "next": {"__id__": 1, "next": null, "n": 3, "vals": )"
              R"({"__id__": 2, "v": [1, 2, 3]}}, "n": 1, "vals": 2})");
    EXPECT_EQ(e, SUCCESS);
}

// A pointer that announces more than the array before it holds: the array
// again, with every element the pointer announces.
TEST(SharedArrayCopies, MoreThanTheFirstArrayHoldsWritesItAgain) {
    const list_grammar lg;
    const shared_list list({{3, 0}, {2, 0}});
    error_code e = UNKNOWN_ERROR;
    EXPECT_EQ(write<brstk::json_text_side>(lg, list.nodes[0], 0, e),
              R"({"__id__": 0, "next": {"__id__": 1, "next": null, "n": 2, "vals": )"
              R"({"__id__": 2, "v": [1, 2]}}, "n": 3, "vals": {"__id__": 3, "v": [1, 2, 3]}})");
    EXPECT_EQ(e, SUCCESS);
}

}  // namespace
