// SPDX-License-Identifier: MIT
// brstk_load_host_grammar: a stored grammar laid out for this host.  The
// property of host_layout_check.hpp over the container fuzz corpus (the
// migration property test checks it over its generated grammars too), and
// the grammars it refuses, each with its code.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "container/host_layout_check.hpp"
#include "support/grammar_builder.hpp"

namespace {

using namespace brstk_test;
namespace fs = std::filesystem;

constexpr uint32_t other_width = sizeof(void *) == 8 ? 4 : 8;

// tests/container/host_layout_test.cpp -> the project root, three levels up.
fs::path corpus_dir() {
    return fs::path(__FILE__).parent_path().parent_path().parent_path() / "fuzz" / "corpus" /
           "container";
}

TEST(HostLayout, ReadsEveryStoredContainerOfTheCorpus) {
    const fs::path dir = corpus_dir();
    ASSERT_TRUE(fs::is_directory(dir)) << dir;
    int checked = 0;
    for (const fs::directory_entry &f : fs::directory_iterator(dir)) {
        const std::string name = f.path().filename().string();
        if (name.rfind("stored-", 0) != 0) continue;
        SCOPED_TRACE(name);
        std::ifstream in(f.path(), std::ios::binary);
        const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                         std::istreambuf_iterator<char>()};
        ASSERT_GT(bytes.size(), 1u);
        // The fuzz target's first byte picks its caller; the container follows.
        expect_host_layout_round_trips(std::vector<uint8_t>(bytes.begin() + 1, bytes.end()));
        ++checked;
    }
    EXPECT_GE(checked, 20);
}

grammar_descriptor host_of(const std::vector<grammar_entry> &g) {
    std::vector<uint8_t> bytes;
    for (const grammar_entry &e : g) {
        const std::vector<uint8_t> s = serialized(e);
        bytes.insert(bytes.end(), s.begin(), s.end());
    }
    return brstk_load_host_grammar(bytes.data(), static_cast<uint32_t>(g.size()));
}

std::vector<grammar_entry> entries(std::initializer_list<entry> list) {
    std::vector<grammar_entry> out;
    for (const entry &e : list) out.push_back(e.e);
    return out;
}

// A pointer of the other width, so that each grammar is laid out anew.
entry other_pointer(uint32_t offset, uint32_t target) {
    return pointer(offset, target, NULLABLE).size(other_width);
}

struct refusal {
    const char *name;
    std::vector<grammar_entry> g;
    error_code expected;
};

TEST(HostLayout, RefusesWhatCannotBeLaidOut) {
    const refusal rows[] = {
        {"a pointer three bytes wide", entries({pointer(0, 1, NULLABLE).size(3).last()}),
         UNSUPPORTED},
        {"a target offset inside a scalar",
         entries({other_pointer(0, 2).target(2, 2).last(), field(0, 4).last()}),
         INVALID_POINTER},
        {"a target offset past its record",
         entries({other_pointer(0, 2).target(8, 4).last(), field(0, 4).last()}),
         INVALID_POINTER},
        {"fields that overlap", entries({other_pointer(0, 1), field(2, 4).last()}),
         PADDING_MISMATCH},
        {"a record nesting itself", entries({other_pointer(0, 1), nested(8, 8, 1).last()}),
         UNSUPPORTED},
        {"a nested record named in the middle of another",
         entries({other_pointer(0, 1), nested(8, 4, 4).last(), field(0, 4), field(4, 4).last()}),
         UNSUPPORTED},
        {"a nested record past the end", entries({other_pointer(0, 1), nested(8, 4, 9).last()}),
         UNKNOWN_ERROR},
        {"a record without LAST", entries({other_pointer(0, 1), field(8, 4)}), UNKNOWN_ERROR},
        {"a bitfield unit that moves inside its run",
         entries({other_pointer(0, 1), bitfield(8, 0, 3), bitfield(12, 3, 3).last()}),
         UNSUPPORTED},
    };
    for (const refusal &r : rows) {
        SCOPED_TRACE(r.name);
        const owned_grammar got{host_of(r.g)};
        EXPECT_EQ(got->entries, nullptr);
        EXPECT_EQ(got->grammar_count, 0u);
        EXPECT_EQ(got->grammar_index, static_cast<uint32_t>(r.expected))
            << brstk_get_error(got->grammar_index);
    }
}

// Pointers of either width all take this host's.
TEST(HostLayout, PointersOfBothWidthsTakeTheHostWidth) {
    const owned_grammar got{host_of(entries(
        {pointer(0, 1, NULLABLE).size(4), pointer(8, 1, NULLABLE).size(8).last()}))};
    ASSERT_NE(got->entries, nullptr) << brstk_get_error(got->grammar_index);
    EXPECT_EQ(got->entries[0].size, sizeof(void *));
    EXPECT_EQ(got->entries[1].size, sizeof(void *));
    EXPECT_EQ(got->entries[1].offset, sizeof(void *));
}

TEST(HostLayout, NoEntriesGiveNoGrammar) {
    const grammar_descriptor d = brstk_load_host_grammar(nullptr, 0);
    EXPECT_EQ(d.grammar_index, 0u);
    EXPECT_EQ(d.grammar_count, 0u);
    EXPECT_EQ(d.entries, nullptr);
}

// A failed allocation ends in MEMORY_ERROR with nothing kept, whichever
// block it was.
TEST(HostLayout, AnAllocationThatFailsReleasesEverything) {
    const std::vector<grammar_entry> g =
        entries({field(0, 1), other_pointer(8, 1), field(16, 8).last()});
    std::vector<uint8_t> bytes;
    for (const grammar_entry &e : g) {
        const std::vector<uint8_t> s = serialized(e);
        bytes.insert(bytes.end(), s.begin(), s.end());
    }
    uint64_t total = 0;
    {
        heap_probe::watch w;
        const owned_grammar ok{brstk_load_host_grammar(bytes.data(), 3)};
        ASSERT_NE(ok->entries, nullptr);
        total = w.allocations();
    }
    ASSERT_GE(total, 2u);
    for (uint64_t n = 1; n <= total; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n) + " refused");
        heap_probe::watch w(n);
        const grammar_descriptor d = brstk_load_host_grammar(bytes.data(), 3);
        EXPECT_EQ(d.entries, nullptr);
        EXPECT_EQ(d.grammar_index, static_cast<uint32_t>(MEMORY_ERROR));
        EXPECT_EQ(w.live(), 0u);
    }
}

// What the layout gives a small record: {u8; pointer; u64} places the
// pointer and the u64 at their alignment, and a pointer at the u64 of a
// record of that kind moves with it.
TEST(HostLayout, PlacesFieldsAtTheirAlignment) {
    struct probe {
        uint8_t a;
        void *p;
        uint64_t b;
    };
    const owned_grammar got{host_of(entries(
        {field(0, 1), other_pointer(4, 1).target(12, 5), field(12, 8).last()}))};
    ASSERT_NE(got->entries, nullptr) << brstk_get_error(got->grammar_index);
    EXPECT_EQ(got->entries[1].offset, offsetof(probe, p));
    EXPECT_EQ(got->entries[1].size, sizeof(void *));
    EXPECT_EQ(got->entries[2].offset, offsetof(probe, b));
    EXPECT_EQ(got->entries[1].target_offset, offsetof(probe, b));
    EXPECT_EQ(got->entries[1].encoded_target_offset, 5u);
}

}  // namespace
