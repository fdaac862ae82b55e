// Every allocation of every public function that allocates, made to fail in
// turn: allocation 1 fails, then allocation 2, and so on until the call has
// no Nth allocation left and succeeds.  Each refused allocation must end the
// call with MEMORY_ERROR (a loaded grammar: no entries), and leave nothing
// allocated behind: neither the engine's pending records and index tables,
// nor the container blocks, nor the JSON tables.
//
// The heap is seen through hooks of the library's own (heap.hpp): the engine
// and the containers have one pair each, so a call that does both (every
// container call runs the engine) is swept twice, once over the engine's
// allocations and once over the container's.  Refusing exactly one
// allocation is the same case whichever counter numbers it, so the two
// sweeps together cover every allocation the call makes.  This file
// defines the engine's hooks for the whole test program; the container
// hooks live in tests/container/allocation_faults_test.cpp.
//
// The JSON reader has its allocation counter in the separate copy of the
// reader that tests/json/fault_injection_test.cpp compiles with
// BRSTK_FAULT_INJECTION; its declarations are taken here with the same
// definition, and the definitions come from that file.  The JSON writer
// takes its heap as a parameter of its side, so the document is written by
// the library's writer with a heap that counts and refuses.
#define BRSTK_FAULT_INJECTION 1
#include "json/reader_context.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "brastelwick.h"
#include "container/heap_probe.hpp"
#include "convert/codecs.hpp"
#include "heap.hpp"
#include "json/writer_walk.hpp"
#include "robustness/engine_probe.hpp"
#include "robustness/list_fixture.hpp"

// ---------------------------------------------------------------------------
// The engine's allocation hooks
// ---------------------------------------------------------------------------

namespace {

// One record shared by the two hooks and by every watch. The counters mean something only between
// the construction of a watch and the start of the next one, which zeroes them.
struct engine_state {
    // While this is false the hooks are plain malloc and free, so engine work outside a watch,
    // such as the fixture's setup, is neither counted nor refused.
    bool watching = false;
    uint64_t allocations = 0;
    // Counts from 1. Zero refuses nothing, because the counter is raised before it is compared and
    // so is at least 1 at the comparison.
    uint64_t fail_at = 0;
    // Releases made under a watch of a pointer that is not in the live set, for instance a block
    // taken before the watch began or one released a second time.
    uint64_t strays = 0;
    std::set<void *> live;
};

// A function-local static is built on first use, so the hooks find a constructed set even if
// another source file allocates during its own static initialisation.
engine_state &engine_heap() {
    static engine_state state;
    return state;
}

}  // namespace

// Numbers each request made under a watch and refuses the one equal to fail_at. With fail_at 3,
// requests 1 and 2 get real blocks, request 3 gets null, and a fourth would get a real block
// again, so a call that carries on after a refusal is not stopped by a second one.
void *brstk::test_hooks::engine_allocate(std::size_t size) noexcept {
    engine_state &p = engine_heap();
    if (!p.watching) return std::malloc(size);
    // The refused request is counted too. The sweep relies on this: a count that reaches k proves
    // that request k was made and turned down.
    if (++p.allocations == p.fail_at) return nullptr;
    void *block = std::malloc(size);
    if (block != nullptr) p.live.insert(block);
    return block;
}

// A stray block is still freed; the hook only records it. Null is never put into the live set, so
// releasing null under a watch also counts as a stray.
void brstk::test_hooks::engine_release(void *block) noexcept {
    engine_state &p = engine_heap();
    if (p.watching && p.live.erase(block) == 0) ++p.strays;
    std::free(block);
}

namespace brstk_test::engine_probe {

// Starts a fresh measurement on the shared state. Watches therefore must not overlap: a second one
// would wipe the counts and the live set of the first, and its destructor would switch the
// watching off for both.
watch::watch(uint64_t fail_at) {
    engine_state &p = engine_heap();
    p.watching = true;
    p.allocations = 0;
    p.fail_at = fail_at;
    p.strays = 0;
    // Forgets the pointers without freeing them. A block that an earlier pass left behind thus
    // cannot be charged to this one.
    p.live.clear();
}

// Returns the hooks to plain malloc and free. The allocation and stray counts stay as they are,
// but the live set is emptied, so live() has to be read while the watch still exists.
watch::~watch() {
    engine_state &p = engine_heap();
    p.watching = false;
    p.fail_at = 0;
    p.live.clear();
}

// These accessors read the shared state, not anything kept in the object, so their values belong
// to whichever watch was constructed last.
uint64_t watch::allocations() const { return engine_heap().allocations; }
std::size_t watch::live() const { return engine_heap().live.size(); }
uint64_t watch::strays() const { return engine_heap().strays; }

}  // namespace brstk_test::engine_probe

namespace {

using namespace brstk_test;
using namespace brstk_test::robustness;
namespace reader = brstk::reader;

// ---------------------------------------------------------------------------
// The JSON writer's heap: counts resizes, refuses the one numbered fail_at.
// ---------------------------------------------------------------------------

struct counting_heap {
    // The writer takes its heap as a type and has no object to ask, so the state is static. It
    // outlives each run and must be reset before the next one.
    static inline uint64_t fail_at = 0;
    static inline uint64_t calls = 0;
    // Signed, so that one release too many shows as -1 instead of wrapping to a huge number.
    static inline int64_t live = 0;

    // Call this before each run. The call numbers start again from 1, and blocks left over from an
    // earlier run no longer count.
    static void reset(uint64_t fail) {
        fail_at = fail;
        calls = 0;
        live = 0;
    }
    // Growing a block counts as a call but not as a new live block: a first request followed by
    // one growth gives calls 2 and live 1. On a refusal the old block is untouched, as with
    // realloc, so the caller still owns it and has to release it.
    [[nodiscard]] static void *resize(void *block, size_t bytes) noexcept {
        if (++calls == fail_at) return nullptr;
        void *p = std::realloc(block, bytes);
        if (p != nullptr && block == nullptr) ++live;
        return p;
    }
    static void release(void *block) noexcept {
        // Null has to be skipped before the decrement, since live was raised only for blocks that
        // were really handed out.
        if (block == nullptr) return;
        --live;
        std::free(block);
    }
};

// Swaps only the heap under the identity tables; the text side is the library's own json_text.
struct counting_json_side
    : brstk::json_side<brstk::json_text, brstk::indexed_identities<counting_heap>> {};

// ---------------------------------------------------------------------------
// Calls
// ---------------------------------------------------------------------------

constexpr uint32_t capacity = 1 << 16;

// One call of a public function; returns its code, checks what it returned
// beside the code and releases whatever it handed over.
struct named_call {
    std::string name;
    // Must be repeatable, since a sweep runs it many times. A call with 3 engine and 2 container
    // allocations runs 8 times: once clean, 4 times in the engine loop and 3 times in the
    // container loop. It must also release what it receives before returning, because the live
    // counts are read straight afterwards.
    std::function<error_code()> run;
};

// For results whose buffer the library allocated. A failed call must report neither a size nor a
// pointer, so a caller cannot mistake a half-built buffer for a result.
error_code code_of(const buffer_result &r) {
    if (r.error != SUCCESS) {
        EXPECT_EQ(r.size, 0u);
        EXPECT_EQ(r.data, nullptr);
    }
    // Goes through the probe while the container watch is still in force, so that the buffer
    // leaves its live count. Without this, each successful pass would look like a leak.
    heap_probe::release(r.data);
    return r.error;
}

// Sweeps the engine's allocations, then the container's, of one call.
void sweep(const named_call &c) {
    SCOPED_TRACE(c.name);
    uint64_t engine_total = 0;
    uint64_t container_total = 0;
    {
        // The baseline pass refuses nothing. Its two totals tell the loops below where the call
        // should run out of allocations.
        engine_probe::watch e;
        heap_probe::watch h;
        // A failure here leaves only this function, so the remaining calls of the test are still
        // swept. Going on would be pointless, as the totals would describe a broken run.
        ASSERT_EQ(c.run(), SUCCESS) << "the call must succeed when nothing fails";
        engine_total = e.allocations();
        container_total = h.allocations();
        EXPECT_EQ(e.live(), 0u);
        EXPECT_EQ(e.strays(), 0u);
        EXPECT_EQ(h.live(), 0u);
    }
    // With both totals at zero, each loop would end on its first pass without a single refusal,
    // and the sweep would prove nothing.
    EXPECT_GT(engine_total + container_total, 0u) << "the call allocates nothing";

    // With a baseline of 3, passes 1 to 3 must each end in MEMORY_ERROR, and pass 4, whose refusal
    // is never reached, must succeed and end the loop.
    for (uint64_t k = 1;; ++k) {
        SCOPED_TRACE("engine allocation " + std::to_string(k) + " fails");
        // A new watch for each pass, so the numbering starts again from 1. The container's watch
        // refuses nothing here, which makes the engine's refusal the only one.
        engine_probe::watch e(k);
        heap_probe::watch h;
        const error_code got = c.run();
        // Fewer than k requests were made, so none was refused and the call must have succeeded.
        if (e.allocations() < k) {
            EXPECT_EQ(got, SUCCESS);
            // The call has to be deterministic. If it asked for a different number of blocks than
            // in the baseline, the passes above would not have covered the run that was measured.
            EXPECT_EQ(k, engine_total + 1) << "the call allocated another number of blocks";
            break;
        }
        EXPECT_EQ(got, MEMORY_ERROR) << brstk_get_error(got);
        EXPECT_EQ(e.live(), 0u) << "engine blocks left behind";
        EXPECT_EQ(e.strays(), 0u);
        EXPECT_EQ(h.live(), 0u) << "container blocks left behind";
        // A bound for a call that keeps asking for more than the baseline did. With a baseline of
        // 3 the loop ends after pass 5 at the latest, instead of running on without end.
        if (k > engine_total + 1) break;
    }
    // The same walk with the roles exchanged: the engine's watch only counts, and the container's
    // refuses request k.
    for (uint64_t k = 1;; ++k) {
        SCOPED_TRACE("container allocation " + std::to_string(k) + " fails");
        engine_probe::watch e;
        heap_probe::watch h(k);
        const error_code got = c.run();
        if (h.allocations() < k) {
            EXPECT_EQ(got, SUCCESS);
            EXPECT_EQ(k, container_total + 1) << "the call allocated another number of blocks";
            break;
        }
        EXPECT_EQ(got, MEMORY_ERROR) << brstk_get_error(got);
        EXPECT_EQ(e.live(), 0u) << "engine blocks left behind";
        EXPECT_EQ(h.live(), 0u) << "container blocks left behind";
        if (k > container_total + 1) break;
    }
}

// Prepares the inputs of the sweeps once per test, before any watch exists, so that none of this
// work is numbered or refused.
class AllocationSweep : public ::testing::Test {
protected:
    void SetUp() override {
        for (byte_order o : both_orders) {
            std::vector<uint8_t> &s = o == byte_order::big ? big : little;
            // Room for the largest stream first, then cut down to the bytes written, so that
            // size_of later gives the decoder the exact length.
            s.resize(capacity);
            const size_result r =
                encode(o, v2.g, v2.root, sizeof(list_v2), &graph.root(), capacity, s.data(), 2);
            ASSERT_EQ(r.error, SUCCESS);
            s.resize(r.size);
        }
        const owned_result e{
            __internal_encode(v2.root, v2.g.count(), v2.g.data(), &graph.root(), 2)};
        ASSERT_EQ(e->error, SUCCESS);
        // Copied into the fixture, because the sweeps read these bytes long after the result
        // object has gone out of scope.
        encoded.assign(e->data, e->data + e->size);
        const owned_result s{
            __internal_store(v2.root, v2.g.count(), v2.g.data(), &graph.root(), 2, 2)};
        ASSERT_EQ(s->error, SUCCESS);
        stored.assign(s->data, s->data + s->size);

        std::vector<char> text(capacity);
        const size_result j = brstk_encode_json(v2.root, v2.g.count(), v2.g.data(), sizeof(list_v2),
                                                &graph.root(), capacity, text.data(), 2, 0);
        ASSERT_EQ(j.error, SUCCESS);
        // The reported size counts one byte more than the text that is kept, hence the minus one.
        // JsonEncode cuts its own output the same way before comparing.
        json.assign(text.data(), j.size - 1);
    }

    static uint32_t size_of(const std::vector<uint8_t> &v) {
        return static_cast<uint32_t>(v.size());
    }

    // A decoded version-2 list in `out` must be the graph.
    error_code checked_v2(error_code e, list_check check = {}) {
        // The buffer is compared only after a success. On a refused pass it may hold part of a
        // list, or the complete one from an earlier pass, and neither says anything about this
        // call. The code is handed back unchanged, so a call can be wrapped in place.
        if (e == SUCCESS) {
            EXPECT_TRUE(
                same_list<node_v2>(graph, *reinterpret_cast<const list_v2 *>(out.data()), check));
        }
        return e;
    }

    const list_graph graph;
    const rooted v2 = list_grammar_v2();
    // Used for the migrating loads: data stored at version 2 is read back through this grammar at
    // version 1.
    const rooted v1 = list_grammar_v1();
    std::vector<uint8_t> big, little;  // the graph encoded at version 2
    std::vector<uint8_t> encoded;      // in an encoded container
    std::vector<uint8_t> stored;       // in a stored container (grammar version 2)
    std::string json;                  // as compact JSON
    // Overwritten by one call after another, so a result must be checked before the next run. It
    // is read through casts to the list and record types, so it has to be aligned for them.
    aligned_buffer out{capacity};
};

TEST_F(AllocationSweep, BinaryEntryPoints) {
    const grammar &g = v2.g;
    const uint32_t root = v2.root;
    const void *in = &graph.root();
    std::vector<named_call> calls;
    for (byte_order o : both_orders) {
        const std::string n = to_string(o);
        // Refers to a vector of the fixture. The closures capture that vector rather than this
        // local name, so they stay valid after the loop turn ends. The loop variable o would not,
        // which is why it is captured by value.
        const std::vector<uint8_t> &stream = o == byte_order::big ? big : little;
        calls.push_back(
            {"encode " + n, [&, o] {
                 return encode(o, g, root, sizeof(list_v2), in, capacity, out.data(), 2).error;
             }});
        // A null output with capacity 0 only measures. It is swept as a case of its own because it
        // has to allocate and clean up as the real encode does.
        calls.push_back({"encode dry run " + n, [&, o] {
                             return encode(o, g, root, sizeof(list_v2), in, 0, nullptr, 2).error;
                         }});
        calls.push_back({"decode " + n, [&, o] {
                             return checked_v2(decode(o, g, root, size_of(stream), stream.data(),
                                                      capacity, out.data(), 2)
                                                   .error);
                         }});
        calls.push_back(
            {"decode dry run " + n, [&, o] {
                 return decode(o, g, root, size_of(stream), stream.data(), 0, nullptr, 2).error;
             }});
    }
    calls.push_back(
        {"__internal_checking",
         [&] { return __internal_checking(root, g.count(), g.data(), sizeof(list_v2), in, 2); }});
    for (uint32_t mode : {1u, 2u}) {
        calls.push_back({"convert mode " + std::to_string(mode), [&, mode] {
                             // Built afresh on each run, so nothing that a refused pass left in
                             // the context can reach the next one.
                             conversion_context ctx{};
                             ctx.grammar_count = g.count();
                             ctx.grammar = g.data();
                             ctx.codec_table = brstk::table_little_endian;
                             ctx.output = out.data();
                             ctx.output_capacity = capacity;
                             // Mode 1 reads the list in memory and mode 2 reads the little-endian
                             // stream, which matches the codec table chosen above.
                             if (mode == 1) {
                                 ctx.input = static_cast<const uint8_t *>(in);
                                 ctx.input_size = sizeof(list_v2);
                             } else {
                                 ctx.input = little.data();
                                 ctx.input_size = size_of(little);
                             }
                             const walk_result r = convert(&ctx, root, mode, walk_state{}, 2, 0);
                             // The context belongs to the caller here, so it can be inspected
                             // after the call. Both pending pointers must be null after refused
                             // passes as well as after successful ones, or the context would still
                             // point at released records.
                             EXPECT_EQ(ctx.pending_head, nullptr);
                             EXPECT_EQ(ctx.pending_cursor, nullptr);
                             // Only mode 2 leaves a list in memory; the output of mode 1 is a
                             // stream and cannot be compared as one.
                             return mode == 2 ? checked_v2(r.error) : r.error;
                         }});
    }
    for (const named_call &c : calls) sweep(c);
}

// Pointers into the inside of a wide record: looking their fields up
// builds the record's shape, block by block.
TEST_F(AllocationSweep, PointersIntoAWideRecord) {
    struct wide_root {
        const uint8_t *wide;
        const uint8_t *inner;
        const char *text;
    };
    grammar g;
    const uint32_t byte = g.record({field(0, 1)});
    std::vector<entry> fields;
    // Thirty fields at offsets 0 to 29, followed by the character field at 30, make 31 fields for
    // a lookup to go through.
    for (uint32_t i = 0; i < 30; ++i) fields.push_back(field(i, 1));
    fields.push_back(field(30, 10));  // a character field
    const uint32_t wide = g.record(fields);
    const uint32_t root = g.record({pointer(BRSTK_OFFSET(wide_root, wide), wide),
                                    pointer(BRSTK_OFFSET(wide_root, inner), byte),
                                    string_field(BRSTK_OFFSET(wide_root, text))});
    uint8_t block[40] = {};
    // Distinct values for the 30 fields, the last being 29 * 7 = 203, which still fits in a byte.
    for (uint32_t i = 0; i < 30; ++i) block[i] = static_cast<uint8_t>(i * 7);
    // Five bytes: the four letters and the terminator, at offsets 30 to 34 of the 40-byte block.
    std::memcpy(block + 30, "text", 5);
    // All three pointers lead into the same block: its start, the field at offset 17 and the
    // characters at offset 30.
    const wide_root in{block, block + 17, reinterpret_cast<const char *>(block + 30)};
    std::vector<uint8_t> stream(256);
    const size_result e =
        encode(byte_order::little, g, root, sizeof in, &in, 256, stream.data());
    ASSERT_EQ(e.error, SUCCESS);
    stream.resize(e.size);
    const std::vector<named_call> calls = {
        {"encode",
         [&] { return encode(byte_order::little, g, root, sizeof in, &in, 256, out.data()).error; }},
        {"decode", [&] {
             const size_result d = decode(byte_order::little, g, root, size_of(stream),
                                          stream.data(), capacity, out.data());
             if (d.error == SUCCESS) {
                 const auto &back = *reinterpret_cast<const wide_root *>(out.data());
                 // The distances must survive the round trip. Had the decoder made separate copies
                 // of the inner byte or of the text, the values could be right and these pointers
                 // would still be wrong.
                 EXPECT_EQ(back.inner, back.wide + 17);
                 EXPECT_EQ(back.text, reinterpret_cast<const char *>(back.wide) + 30);
             }
             return d.error;
         }}};
    for (const named_call &c : calls) sweep(c);
}

// A record whose first pending entry is a string: the first block the
// engine takes is asked for by the string.
TEST_F(AllocationSweep, AStringFirst) {
    struct labelled {
        uint32_t id;
        const char *label;
    };
    grammar g;
    const uint32_t root =
        g.record({BRSTK_FIELD(labelled, id), string_field(BRSTK_OFFSET(labelled, label))});
    const labelled in{9, "nine"};
    std::vector<uint8_t> stream(64);
    const size_result e = encode(byte_order::little, g, root, sizeof in, &in, 64, stream.data());
    ASSERT_EQ(e.error, SUCCESS);
    const std::vector<named_call> calls = {
        {"encode",
         [&] { return encode(byte_order::little, g, root, sizeof in, &in, 64, out.data()).error; }},
        {"decode",
         [&] {
             // The stream vector keeps its full 64 bytes here, so the encoded length is taken from
             // e.size and not from the vector.
             const error_code code =
                 decode(byte_order::little, g, root, e.size, stream.data(), capacity, out.data())
                     .error;
             if (code == SUCCESS) {
                 EXPECT_STREQ(reinterpret_cast<const labelled *>(out.data())->label, "nine");
             }
             return code;
         }},
    };
    for (const named_call &c : calls) sweep(c);
}

TEST_F(AllocationSweep, Containers) {
    const grammar &g = v2.g;
    const uint32_t root = v2.root;
    const void *in = &graph.root();
    const list_check from_v2{};
    // Calls that return a buffer of the library's go through code_of, which releases it. The forms
    // that write into the fixture's buffer must not, because that memory is not the library's to
    // release.
    const std::vector<named_call> calls = {
        {"__internal_get_encoded_size",
         [&] { return __internal_get_encoded_size(root, g.count(), g.data(), in, 2).error; }},
        {"__internal_encode_with_buffer",
         [&] {
             return __internal_encode_with_buffer(root, g.count(), g.data(), in, 2, capacity,
                                                  out.data())
                 .error;
         }},
        {"__internal_encode",
         [&] { return code_of(__internal_encode(root, g.count(), g.data(), in, 2)); }},
        {"__internal_get_decoded_size",
         [&] {
             return __internal_get_decoded_size(root, g.count(), g.data(), size_of(encoded),
                                                encoded.data(), 2)
                 .error;
         }},
        {"__internal_decode_with_buffer",
         [&] {
             return checked_v2(__internal_decode_with_buffer(root, g.count(), g.data(),
                                                             size_of(encoded), encoded.data(), 2,
                                                             capacity, out.data())
                                   .error);
         }},
        {"__internal_decode",
         [&] {
             const buffer_result r =
                 __internal_decode(root, g.count(), g.data(), size_of(encoded), encoded.data(), 2);
             // The list has to be compared before code_of runs, since that releases the memory it
             // lies in.
             if (r.error == SUCCESS) {
                 EXPECT_TRUE(same_list<node_v2>(graph, *reinterpret_cast<const list_v2 *>(r.data),
                                                from_v2));
             }
             return code_of(r);
         }},
        {"__internal_get_stored_size",
         [&] { return __internal_get_stored_size(root, g.count(), g.data(), in, 2).error; }},
        {"__internal_store_with_buffer",
         [&] {
             return __internal_store_with_buffer(root, g.count(), g.data(), in, 2, 2, capacity,
                                                 out.data())
                 .error;
         }},
        {"__internal_store",
         [&] { return code_of(__internal_store(root, g.count(), g.data(), in, 2, 2)); }},
        {"__internal_load_grammar",
         [&] {
             // The grammar is read from the end of the stored container, at 48 bytes an entry: 3
             // entries would be its last 144 bytes.
             const owned_grammar d{__internal_load_grammar(
                 stored.data() + stored.size() - 48 * g.count(), g.count())};
             // The loaded grammar is judged by its entries pointer, so a null is turned into
             // MEMORY_ERROR here for the sweep to treat it like the other calls. The count must be
             // zero too, or a caller could walk entries that do not exist.
             if (d->entries == nullptr) {
                 EXPECT_EQ(d->grammar_count, 0u);
                 return MEMORY_ERROR;
             }
             EXPECT_EQ(d->grammar_count, g.count());
             return SUCCESS;
         }},
        {"__internal_get_loaded_size, direct",
         [&] {
             return __internal_get_loaded_size(root, g.count(), g.data(), size_of(stored),
                                               stored.data(), 2)
                 .error;
         }},
        {"__internal_load_with_buffer, direct",
         [&] {
             return checked_v2(__internal_load_with_buffer(root, g.count(), g.data(),
                                                           size_of(stored), stored.data(), 2,
                                                           capacity, out.data())
                                   .error);
         }},
        {"__internal_load, direct",
         [&] {
             return code_of(
                 __internal_load(root, g.count(), g.data(), size_of(stored), stored.data(), 2));
         }},
        {"__internal_get_loaded_size, migrating",
         [&] {
             return __internal_get_loaded_size(v1.root, v1.g.count(), v1.g.data(), size_of(stored),
                                               stored.data(), 1)
                 .error;
         }},
        {"__internal_load_with_buffer, migrating",
         [&] {
             const buffer_result r =
                 __internal_load_with_buffer(v1.root, v1.g.count(), v1.g.data(), size_of(stored),
                                             stored.data(), 1, capacity, out.data());
             // Expected on each pass, refused ones included: the version of the stored data must
             // be reported even when the load runs out of memory.
             EXPECT_EQ(r.data_version, 2u);
             if (r.error == SUCCESS) {
                 EXPECT_TRUE(
                     same_list<node_v1>(graph, *reinterpret_cast<const list_v1 *>(out.data())));
             }
             return r.error;
         }},
        {"__internal_load, migrating",
         [&] {
             const buffer_result r = __internal_load(v1.root, v1.g.count(), v1.g.data(),
                                                     size_of(stored), stored.data(), 1);
             if (r.error == SUCCESS) {
                 EXPECT_TRUE(same_list<node_v1>(graph, *reinterpret_cast<const list_v1 *>(r.data)));
             }
             return code_of(r);
         }},
    };
    for (const named_call &c : calls) sweep(c);
}

// The writer allocates only its identity tables, and the engine's hooks see
// nothing of it: the library's writer must not take any engine memory.
TEST_F(AllocationSweep, JsonEncode) {
    const grammar &g = v2.g;
    const uint32_t root = v2.root;
    std::vector<char> text(capacity);
    {
        // Run through the library's own entry point rather than the counting writer, so that the
        // claim about engine memory holds for what callers really use.
        engine_probe::watch e;
        const size_result r = brstk_encode_json(root, g.count(), g.data(), sizeof(list_v2),
                                                &graph.root(), capacity, text.data(), 2, 1);
        ASSERT_EQ(r.error, SUCCESS);
        EXPECT_EQ(e.allocations(), 0u);
    }
    for (uint32_t pretty : {0u, 1u}) {
        // The null output only measures, with capacity 0. Together with the two layouts this gives
        // four sweeps, each with its own total.
        for (char *output : {text.data(), static_cast<char *>(nullptr)}) {
            SCOPED_TRACE(std::string(pretty ? "indented" : "compact") +
                         (output ? "" : ", measuring"));
            auto run = [&] {
                return brstk::encode_json_document<counting_json_side>(
                    root, g.count(), g.data(), sizeof(list_v2), &graph.root(),
                    output ? capacity : 0, output, 2, pretty);
            };
            counting_heap::reset(0);
            const size_result clean = run();
            ASSERT_EQ(clean.error, SUCCESS);
            // Copied out at once, because the next reset zeroes the counter.
            const uint64_t total = counting_heap::calls;
            EXPECT_EQ(counting_heap::live, 0);
            // Identities and their index, each grown past its first size.
            EXPECT_GE(total, 4u);
            // The fixture's text is compact, so the indented form cannot be compared with it, and
            // a measuring run writes no text at all.
            if (output != nullptr && pretty == 0) {
                EXPECT_EQ(std::string(text.data(), clean.size - 1), json);
            }
            for (uint64_t k = 1; k <= total; ++k) {
                SCOPED_TRACE("allocation " + std::to_string(k) + " fails");
                counting_heap::reset(k);
                const size_result r = run();
                EXPECT_EQ(r.error, MEMORY_ERROR) << brstk_get_error(r.error);
                EXPECT_EQ(counting_heap::live, 0) << "blocks left behind";
            }
            // One past the last allocation is never reached, so the call must succeed. This shows
            // that the failures above came from the refusals and that repeated runs ask for the
            // same number of blocks.
            counting_heap::reset(total + 1);
            EXPECT_EQ(run().error, SUCCESS);
        }
    }
    // The state is static and would otherwise carry a leftover refusal number beyond this test.
    counting_heap::reset(0);
}

TEST_F(AllocationSweep, JsonDecode) {
    const grammar &g = v2.g;
    const uint32_t root = v2.root;
    for (uint8_t *output : {out.data(), static_cast<uint8_t *>(nullptr)}) {
        SCOPED_TRACE(output ? "decoding" : "measuring");
        auto run = [&] {
            return reader::decode_document(root, g.count(), g.data(),
                                           static_cast<uint32_t>(json.size()), json.data(),
                                           output ? capacity : 0, output, 2);
        };
        // The reader's counters are global to its copy, so a fresh plan clears both the counts and
        // any refusal set earlier.
        reader::faults = reader::fault_plan{};
        engine_probe::watch e;
        const size_result clean = run();
        ASSERT_EQ(clean.error, SUCCESS);
        EXPECT_EQ(e.allocations(), 0u) << "the reader takes no engine memory";
        if (output != nullptr) {
            list_check json_form;
            json_form.heavy_inside = false;  // written in place: a record of its own
            EXPECT_TRUE(same_list<node_v2>(graph, *reinterpret_cast<const list_v2 *>(out.data()),
                                           json_form));
        }
        // Has to be saved before the loop, which replaces the whole plan on each pass.
        const uint64_t total = reader::faults.allocations;
        EXPECT_EQ(reader::faults.live_blocks, 0);
        // The token table (grown), the root's identity, a target for each
        // of the 61 records and 61 strings placed: well over a hundred.
        EXPECT_GT(total, 100u);
        // Includes total + 1, the pass in which no request is refused. With a total of 120, passes
        // 1 to 120 must fail and pass 121 must succeed.
        for (uint64_t k = 1; k <= total + 1; ++k) {
            SCOPED_TRACE("allocation " + std::to_string(k) + " fails");
            // Replacing the plan restarts the numbering, so fail_at counts from the first
            // allocation of this run.
            reader::faults = reader::fault_plan{};
            reader::faults.fail_at = k;
            const size_result r = run();
            if (k > total) {
                EXPECT_EQ(r.error, SUCCESS);
                break;
            }
            EXPECT_EQ(r.error, MEMORY_ERROR) << brstk_get_error(r.error);
            EXPECT_EQ(reader::faults.live_blocks, 0) << "blocks left behind";
        }
    }
    // Leaves no refusal armed for later users of the same copy of the reader.
    reader::faults = reader::fault_plan{};
}

}  // namespace
