// SPDX-License-Identifier: MIT
// The JSON writer against its plain model (writer_model.hpp) on generated
// record graphs: the same result and the same buffer, byte for byte, for the
// measuring call and for buffers of many sizes, so that the hand-made
// number and escape formatting, the fit test of every piece and the
// identity index all agree with vsnprintf and a linear scan.  Then the
// identity tables' allocations are made to fail one after the other.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "json/graph_fixture.hpp"
#include "json/writer_model.hpp"

namespace {

using namespace brstk_test;
using namespace brstk_test::json_graph;
using json_model::fault_heap;
using json_model::faulty_side;
using json_model::model_side;

template <class Side>
size_result run(const node_grammar &ng, const node_graph &graph, uint32_t capacity,
                std::vector<char> *buffer, uint32_t pretty) {
    return brstk::encode_json_document<Side>(
        ng.node_index, ng.g.count(), ng.g.data(), sizeof(node), &graph.root(), capacity,
        buffer == nullptr ? nullptr : buffer->data(), 0, pretty);
}

// The library's writer with no target written in place: every document
// with a pointer target is written by the chain writer.
using chains_side = brstk::json_side<brstk::json_text, brstk::indexed_identities<brstk::writer_heap>, 0>;

template <class Library = brstk::json_text_side>
::testing::AssertionResult same_at(const node_grammar &ng, const node_graph &graph,
                                   uint32_t capacity, uint32_t pretty) {
    std::vector<char> library(capacity + 1, '\x7e');
    std::vector<char> model(capacity + 1, '\x7e');
    const size_result a = run<Library>(ng, graph, capacity, &library, pretty);
    const size_result b = run<model_side>(ng, graph, capacity, &model, pretty);
    if (a.error != b.error || a.size != b.size)
        return ::testing::AssertionFailure()
               << "capacity " << capacity << ": library " << brstk_get_error(a.error) << "/"
               << a.size << ", model " << brstk_get_error(b.error) << "/" << b.size;
    if (library != model)
        return ::testing::AssertionFailure()
               << "capacity " << capacity << ": buffers differ\nlibrary: " << library.data()
               << "\nmodel:   " << model.data();
    return ::testing::AssertionSuccess();
}

// The measuring call and buffers of every size up to a few hundred bytes,
// then a spread to the end, about `samples` sizes; returns whether the
// measuring call failed.
template <class Library>
bool matches_at_every_kind_of_size(const node_grammar &ng, const node_graph &graph,
                                   uint64_t seed, uint32_t pretty, uint32_t samples = 0) {
    SCOPED_TRACE(testing::Message() << "seed " << seed << " pretty " << pretty);
    const size_result a = run<Library>(ng, graph, 0, nullptr, pretty);
    const size_result b = run<model_side>(ng, graph, 0, nullptr, pretty);
    EXPECT_EQ(a.error, b.error);
    EXPECT_EQ(a.size, b.size);
    generator r(seed);
    const uint32_t end = a.size + 2;
    const uint32_t spread = samples == 0 ? 97 : 2 * (end / samples) + 1;
    for (uint32_t capacity = 0; capacity <= end;
         capacity += capacity < 300 ? 1 : 1 + r.below(spread)) {
        EXPECT_TRUE(same_at<Library>(ng, graph, capacity, pretty));
        if (::testing::Test::HasFailure()) return true;
    }
    EXPECT_TRUE(same_at<Library>(ng, graph, end, pretty));
    return a.error != SUCCESS;
}

// Every graph both ways: its targets written in place, and every target
// walked on its own by the chain writer.
template <class Library>
void generated_graphs_match() {
    const node_grammar ng;
    uint32_t failures = 0;
    for (uint64_t seed = 1; seed <= 24; ++seed) {
        const node_graph graph(seed, 2 + seed % 6, false, true);
        for (uint32_t pretty : {0u, 1u}) {
            if (matches_at_every_kind_of_size<Library>(ng, graph, seed, pretty)) ++failures;
            ASSERT_FALSE(::testing::Test::HasFailure());
        }
    }
    // The generator lets some fixed texts lack their zero byte.
    EXPECT_GT(failures, 0u);
    EXPECT_LT(failures, 48u);
}

TEST(JsonWriterModel, GeneratedGraphsMatchAtEveryKindOfBufferSize) {
    generated_graphs_match<brstk::json_text_side>();
}

TEST(JsonWriterModel, ChainWriterMatchesOnGeneratedGraphsAtEveryKindOfBufferSize) {
    generated_graphs_match<chains_side>();
}

// Graphs whose `next` links form one chain deeper than targets are written
// in place, with the other links shared, crossing and pointing into nodes:
// the library (which hands such documents to the chain writer) and the
// chain writer alone against the model, which writes every target in place.
TEST(JsonWriterModel, DeepGraphsMatchAtEveryKindOfBufferSize) {
    const node_grammar ng;
    for (uint64_t seed = 40; seed < 42; ++seed) {
        node_graph graph(seed, BRSTK_JSON_MAX_DEPTH + 8 + 24 * static_cast<uint32_t>(seed % 2),
                         false, seed == 41);
        for (size_t i = 0; i + 1 < graph.nodes.size(); ++i) graph.nodes[i].next = &graph.nodes[i + 1];
        for (uint32_t pretty : {0u, 1u}) {
            // The indented text of such a chain is megabytes long.
            const uint32_t samples = pretty != 0 ? 3 : 30;
            matches_at_every_kind_of_size<brstk::json_text_side>(ng, graph, seed, pretty, samples);
            matches_at_every_kind_of_size<chains_side>(ng, graph, seed, pretty, samples);
            ASSERT_FALSE(::testing::Test::HasFailure());
        }
    }
}

// Counted arrays of 1-, 2-, 4- and 8-byte integers, with values from 0 to
// the widest of their size: the same result and buffer for the measuring
// call and at every buffer size, with the whole input and with an input that
// ends inside the array.
TEST(JsonWriterModel, CountedIntegerArraysMatchAtEveryBufferSize) {
    constexpr uint32_t count = 9;
    for (uint32_t size : {1u, 2u, 4u, 8u}) {
        SCOPED_TRACE(size);
        grammar g;
        const uint32_t root = g.record({field(0, 1).with(ELEMENT_COUNT).named("n"),
                                        field(8, size).with(ARRAY).count(count).named("v")});
        std::vector<uint8_t> block(8 + size_t{count} * size, 0);
        block[0] = count;
        const uint32_t bits = size * 8;
        for (uint32_t j = 0; j + 1 < count; ++j) {
            const uint64_t v = ~uint64_t{0} >> (64 - bits) >> (j * bits / (count - 1));
            std::memcpy(&block[8 + size_t{j} * size], &v, size);  // little-endian host
        }
        const auto whole = static_cast<uint32_t>(block.size());
        for (uint32_t input_size : {whole, whole - size - 1, 9u}) {
            SCOPED_TRACE(input_size);
            auto write = [&]<class Side>(Side, uint32_t capacity, char *out) {
                return brstk::encode_json_document<Side>(root, g.count(), g.data(), input_size,
                                                         block.data(), capacity, out, 0, 0);
            };
            const size_result measured = write(brstk::json_text_side{}, BRSTK_UNBOUNDED, nullptr);
            const size_result modelled = write(model_side{}, BRSTK_UNBOUNDED, nullptr);
            ASSERT_EQ(measured.error, modelled.error);
            ASSERT_EQ(measured.size, modelled.size);
            ASSERT_GT(measured.size, 2u);
            // Past the document's size too: room for the widest text of
            // every element is room for the values in one go.
            for (uint32_t capacity = 0; capacity <= measured.size + count * 22; ++capacity) {
                SCOPED_TRACE(capacity);
                std::vector<char> library(capacity + 1, '\x7e');
                std::vector<char> model(capacity + 1, '\x7e');
                const size_result a = write(brstk::json_text_side{}, capacity, library.data());
                const size_result b = write(model_side{}, capacity, model.data());
                ASSERT_EQ(a.error, b.error);
                ASSERT_EQ(a.size, b.size);
                ASSERT_EQ(library, model);
            }
        }
    }
}

// Enough records to grow the identity table and its index several times.
TEST(JsonWriterModel, LargeGraphsMatch) {
    const node_grammar ng;
    for (uint64_t seed = 100; seed < 104; ++seed) {
        const node_graph graph(seed, 150);
        for (uint32_t pretty : {0u, 1u}) {
            const size_result measured = run<brstk::json_text_side>(ng, graph, 0, nullptr, pretty);
            ASSERT_EQ(measured.error, SUCCESS);
            EXPECT_TRUE(same_at(ng, graph, measured.size, pretty));
            EXPECT_TRUE(same_at(ng, graph, measured.size / 2, pretty));
        }
    }
}

// A chain whose nodes each hold empty records after their pointer, each
// an idle step: in text order the steps of the deeper nodes come first, so
// the count runs out inside a node above them, after the hole its target
// left in the chain writer's fragment.  The chain writer stops where the
// model stops.  The sides count all but 600 steps as taken before.
struct idler {
    idler *next;
    uint8_t empty[3];  // three records of no byte at its start
    uint8_t tail;
};
constexpr uint64_t idle_left = 600;
struct idle_model_side : model_side {
    static constexpr uint64_t idle_steps_taken = BRSTK_MAX_IDLE_STEPS - idle_left;
};
struct idle_library_side : brstk::json_text_side {
    static constexpr uint64_t idle_steps_taken = BRSTK_MAX_IDLE_STEPS - idle_left;
};
struct idle_chains_side : chains_side {
    static constexpr uint64_t idle_steps_taken = BRSTK_MAX_IDLE_STEPS - idle_left;
};

TEST(JsonWriterModel, IdleStepsRunOutWhereTheModelStops) {
    grammar g;
    const uint32_t empty = g.record({field(0, 0).named("z")});
    const uint32_t root = g.next_index();
    g.record({pointer(BRSTK_OFFSET(idler, next), root, NULLABLE).named("next"),
              nested(BRSTK_OFFSET(idler, empty), 0, empty).named("a"),
              nested(BRSTK_OFFSET(idler, empty), 0, empty).named("b"),
              nested(BRSTK_OFFSET(idler, empty), 0, empty).named("c"),
              BRSTK_FIELD(idler, tail).named("tail")});
    constexpr uint32_t nodes = BRSTK_JSON_MAX_DEPTH + 44;
    std::vector<idler> chain(nodes);
    for (uint32_t i = 0; i < nodes; ++i)
        chain[i] = {i + 1 < nodes ? &chain[i + 1] : nullptr, {}, static_cast<uint8_t>(i)};
    for (uint32_t pretty : {0u, 1u}) {
        SCOPED_TRACE(pretty);
        auto write = [&]<class Side>(Side, uint32_t capacity, char *out) {
            return brstk::encode_json_document<Side>(root, g.count(), g.data(), sizeof(idler),
                                                     chain.data(), capacity, out, 0, pretty);
        };
        const size_result modelled = write(idle_model_side{}, BRSTK_UNBOUNDED, nullptr);
        ASSERT_EQ(modelled.error, UNSUPPORTED);
        const std::vector<char> fill(modelled.size + 8, '\x7e');
        std::vector<char> model = fill;
        ASSERT_EQ(write(idle_model_side{}, static_cast<uint32_t>(model.size()), model.data()).error,
                  UNSUPPORTED);
        // Three steps a node: the steps left run out in the node a third of
        // that many nodes above the last, before its tail.
        const std::string text(model.data());
        const size_t last_tail = text.rfind("\"tail\"");
        ASSERT_NE(last_tail, std::string::npos);
        EXPECT_NE(text.find("__id__", last_tail), std::string::npos);
        auto same = [&]<class Side>(Side side) {
            const size_result measured = write(side, BRSTK_UNBOUNDED, nullptr);
            EXPECT_EQ(measured.error, modelled.error);
            EXPECT_EQ(measured.size, modelled.size);
            std::vector<char> library = fill;
            const size_result r = write(side, static_cast<uint32_t>(library.size()), library.data());
            EXPECT_EQ(r.error, UNSUPPORTED);
            EXPECT_EQ(r.size, modelled.size);
            EXPECT_TRUE(library == model) << library.data();
        };
        same(idle_library_side{});
        same(idle_chains_side{});
    }
}

// Each allocation of the identity tables fails in turn: the call reports
// MEMORY_ERROR, keeps the text written before the record whose identity
// could not be kept (up to its opening brace), and releases every block.
TEST(JsonIdentityTables, EveryAllocationFailureIsAMemoryErrorWithoutLeak) {
    const node_grammar ng;
    node_graph graph(7, 80);
    for (size_t i = 0; i + 1 < graph.nodes.size(); ++i) graph.nodes[i].next = &graph.nodes[i + 1];
    for (uint32_t pretty : {0u, 1u}) {
        const size_result measured = run<brstk::json_text_side>(ng, graph, 0, nullptr, pretty);
        ASSERT_EQ(measured.error, SUCCESS);
        std::vector<char> full(measured.size);
        ASSERT_EQ(run<brstk::json_text_side>(ng, graph, measured.size, &full, pretty).error,
                  SUCCESS);
        const std::string document = full.data();
        const std::string opening = pretty != 0 ? "{\n" : "{";
        uint64_t records = 0;
        for (size_t at = document.find("__id__"); at != std::string::npos;
             at = document.find("__id__", at + 1))
            ++records;

        uint64_t fail_at = 1;
        for (;; ++fail_at) {
            SCOPED_TRACE(testing::Message() << "allocation " << fail_at << " pretty " << pretty);
            fault_heap::reset(fail_at);
            std::vector<char> buffer(measured.size);
            const size_result r = run<faulty_side>(ng, graph, measured.size, &buffer, pretty);
            EXPECT_EQ(fault_heap::live, 0) << "blocks left behind";
            if (fault_heap::calls < fail_at) {
                EXPECT_EQ(r.error, SUCCESS);
                EXPECT_EQ(std::string(buffer.data()), document);
                break;
            }
            ASSERT_EQ(r.error, MEMORY_ERROR);
            const std::string text = buffer.data();
            EXPECT_EQ(r.size, text.size() + 1);
            EXPECT_EQ(document.compare(0, text.size(), text), 0) << "not a prefix of the document";
            ASSERT_GE(text.size(), opening.size());
            EXPECT_EQ(text.substr(text.size() - opening.size()), opening);
        }
        // Both tables start in the context, the addresses with room for 16
        // and the index (kept at least twice as large) with 32 slots, and
        // each doubling past that is one allocation.
        auto doublings = [](uint64_t needed, uint64_t first) {
            uint64_t n = 0;
            for (uint64_t capacity = first; capacity < needed; capacity *= 2) ++n;
            return n;
        };
        ASSERT_GT(records, 256u);
        EXPECT_EQ(fail_at - 1, doublings(records, 16) + doublings(2 * records, 32));
    }
    fault_heap::reset(0);
}

// The first 16 identities and their index need no allocation: a document
// of at most that many records takes no memory at all, and one more record
// moves the addresses to the heap.
TEST(JsonIdentityTables, SmallDocumentsTakeNoMemory) {
    const node_grammar ng;
    bool saw_small = false;
    bool saw_large = false;
    for (uint32_t nodes = 1; nodes <= 24; ++nodes) {
        node_graph graph(9, nodes);
        for (size_t i = 0; i + 1 < graph.nodes.size(); ++i)
            graph.nodes[i].next = &graph.nodes[i + 1];
        const size_result measured = run<brstk::json_text_side>(ng, graph, 0, nullptr, 0);
        ASSERT_EQ(measured.error, SUCCESS);
        std::vector<char> full(measured.size);
        ASSERT_EQ(run<brstk::json_text_side>(ng, graph, measured.size, &full, 0).error, SUCCESS);
        const std::string document = full.data();
        uint64_t records = 0;
        for (size_t at = document.find("__id__"); at != std::string::npos;
             at = document.find("__id__", at + 1))
            ++records;
        SCOPED_TRACE(testing::Message() << records << " records");
        fault_heap::reset(0);
        std::vector<char> buffer(measured.size);
        ASSERT_EQ(run<faulty_side>(ng, graph, measured.size, &buffer, 0).error, SUCCESS);
        EXPECT_EQ(std::string(buffer.data()), document);
        EXPECT_EQ(fault_heap::live, 0);
        if (records <= 16) {
            EXPECT_EQ(fault_heap::calls, 0u);
            saw_small = true;
        } else {
            EXPECT_GE(fault_heap::calls, 1u);
            saw_large = true;
        }
    }
    EXPECT_TRUE(saw_small);
    EXPECT_TRUE(saw_large);
    fault_heap::reset(0);
}

}  // namespace
