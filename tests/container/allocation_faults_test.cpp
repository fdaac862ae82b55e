// Every heap block of every container function, made to fail one at a time:
// each failure must give MEMORY_ERROR (a loaded grammar: no entries) and
// leave no block of the container code behind.  The engine's own pending
// records are not counted here; the sanitizer build's leak checker sees
// those.
//
// This file also defines the library's allocation hooks for the whole test
// program (see heap_probe.hpp and src/container/heap.hpp).
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <set>
#include <string>

#include "container/heap.hpp"
#include "container/heap_probe.hpp"
#include "container/records.hpp"

namespace {

struct probe_state {
    bool watching = false;
    uint64_t allocations = 0;
    uint64_t fail_at = 0;
    std::set<void *> live;
};

probe_state &probe() {
    static probe_state state;
    return state;
}

}  // namespace

void *brstk::test_hooks::allocate(std::size_t size) noexcept {
    probe_state &p = probe();
    if (p.watching && ++p.allocations == p.fail_at) return nullptr;
    if (size > brstk_test::heap_probe::heap_limit) return nullptr;
    void *block = std::malloc(size);
    if (block != nullptr && p.watching) p.live.insert(block);
    return block;
}

void brstk::test_hooks::release(void *block) noexcept {
    // Outside a watch the set is empty and must not be touched: calls on
    // many threads at once release blocks through here.
    probe_state &p = probe();
    if (p.watching) p.live.erase(block);
    std::free(block);
}

namespace brstk_test::heap_probe {

watch::watch(uint64_t fail_at) {
    probe_state &p = probe();
    p.watching = true;
    p.allocations = 0;
    p.fail_at = fail_at;
    p.live.clear();
}

watch::~watch() {
    probe_state &p = probe();
    p.watching = false;
    p.fail_at = 0;
    p.live.clear();
}

uint64_t watch::allocations() const { return probe().allocations; }

std::size_t watch::live() const { return probe().live.size(); }

void forget(void *block) { probe().live.erase(block); }

}  // namespace brstk_test::heap_probe

namespace {

using namespace brstk_test;
using records::item_grammar_v1;
using records::item_grammar_v2;

// One call of a container function; returns its code and releases whatever
// it handed over.
struct named_call {
    const char *name;
    uint64_t allocations;  // what a successful call allocates
    std::function<error_code()> run;
};

error_code code_of(const buffer_result &r) {
    if (r.error != SUCCESS) {
        EXPECT_EQ(r.size, 0u);
        EXPECT_EQ(r.data, nullptr);
    }
    heap_probe::release(r.data);
    return r.error;
}

class AllocationFaults : public ::testing::Test {
protected:
    void SetUp() override {
        const owned_result c{__internal_store(v2.root, v2.g.count(), v2.g.data(), &s.item, 2, 2)};
        ASSERT_EQ(c->error, SUCCESS);
        stored.assign(c->data, c->data + c->size);
        const owned_result e{__internal_encode(v2.root, v2.g.count(), v2.g.data(), &s.item, 2)};
        ASSERT_EQ(e->error, SUCCESS);
        encoded.assign(e->data, e->data + e->size);
    }

    uint32_t stored_size() const { return static_cast<uint32_t>(stored.size()); }

    const records::rooted v2 = item_grammar_v2();
    const records::rooted v1 = item_grammar_v1();
    const records::sample s;
    std::vector<uint8_t> stored;   // the sample stored at version 2
    std::vector<uint8_t> encoded;  // the sample in an encoded container
};

TEST_F(AllocationFaults, EveryBlockOfEveryFunction) {
    aligned_buffer out(4096);
    // A migration rebuilds the grammar, loads the records (one block) and
    // stores them again (one block); measuring a load migrates and loads the
    // result (one more block), so __internal_load migrates twice and adds
    // its own block.
    const named_call calls[] = {
        {"__internal_encode", 1,
         [&] {
             return code_of(__internal_encode(v2.root, v2.g.count(), v2.g.data(), &s.item, 2));
         }},
        {"__internal_decode", 1,
         [&] {
             return code_of(__internal_decode(v2.root, v2.g.count(), v2.g.data(),
                                              static_cast<uint32_t>(encoded.size()), encoded.data(),
                                              2));
         }},
        {"__internal_store", 1,
         [&] {
             return code_of(__internal_store(v2.root, v2.g.count(), v2.g.data(), &s.item, 2, 2));
         }},
        {"__internal_load, direct", 1,
         [&] {
             return code_of(__internal_load(v2.root, v2.g.count(), v2.g.data(), stored_size(),
                                            stored.data(), 2));
         }},
        {"__internal_load_grammar", 1,
         [&] {
             const owned_grammar d{__internal_load_grammar(
                 stored.data() + stored.size() - 48 * v2.g.count(), v2.g.count())};
             if (d->entries == nullptr) return d->grammar_count == 0 ? MEMORY_ERROR : UNKNOWN_ERROR;
             return SUCCESS;
         }},
        {"__internal_get_loaded_size, migrating", 4,
         [&] {
             return __internal_get_loaded_size(v1.root, v1.g.count(), v1.g.data(), stored_size(),
                                               stored.data(), 1)
                 .error;
         }},
        {"__internal_load_with_buffer, migrating", 3,
         [&] {
             const buffer_result r =
                 __internal_load_with_buffer(v1.root, v1.g.count(), v1.g.data(), stored_size(),
                                             stored.data(), 1, 4096, out.data());
             if (r.error != SUCCESS) {
                 EXPECT_EQ(r.data_version, 2u);
             }
             return r.error;
         }},
        {"__internal_load, migrating", 8,
         [&] {
             return code_of(__internal_load(v1.root, v1.g.count(), v1.g.data(), stored_size(),
                                            stored.data(), 1));
         }},
    };

    for (const named_call &c : calls) {
        SCOPED_TRACE(c.name);
        {
            heap_probe::watch w;
            ASSERT_EQ(c.run(), SUCCESS);
            EXPECT_EQ(w.allocations(), c.allocations);
            EXPECT_EQ(w.live(), 0u);
        }
        for (uint64_t k = 1; k <= c.allocations; ++k) {
            SCOPED_TRACE("allocation " + std::to_string(k) + " fails");
            heap_probe::watch w(k);
            EXPECT_EQ(c.run(), MEMORY_ERROR);
            EXPECT_EQ(w.live(), 0u);
        }
    }
}

}  // namespace
