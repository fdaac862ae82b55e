// SPDX-License-Identifier: MIT
// Many threads converting at once over one shared grammar and shared
// inputs, each into outputs of its own: every family of functions (the
// binary entry points and their dry runs, __internal_checking, convert, the
// encoded and stored containers, loading with and without migration, JSON
// both ways) must give on every thread exactly what it gave on one.
//
// The library keeps no state between calls and touches no shared mutable
// state, so this passes in any build; built with -DBRSTK_TSAN=ON the
// ThreadSanitizer runtime also checks that no two calls race on any byte,
// the shared grammar and inputs included (they are only read).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "brastelwick.h"
#include "convert/codecs.hpp"
#include "robustness/list_fixture.hpp"

namespace {

using namespace brstk_test;
using namespace brstk_test::robustness;

// Every output buffer in both tests has this size, 65536 bytes, and the same number is passed as
// the output capacity, so the two must change together. An input graph whose stream, container,
// text or decoded block outgrew it would make the jobs that write into a caller's buffer fail.
constexpr uint32_t capacity = 1 << 16;
constexpr unsigned thread_count = 8;
// Each thread goes through the whole job list this many times, with a new starting job each time.
constexpr unsigned rounds = 6;

// What one call gives: its code, its size and the bytes it produced that do
// not depend on where its output lies (streams, containers, text).  Decoded
// native blocks hold addresses of their own buffer, so they are checked by
// walking them instead (`native_ok`).
struct outcome {
    // Starts as a failure, so a job that forgets to set its code cannot pass for a success.
    error_code error = UNKNOWN_ERROR;
    uint32_t size = 0;
    // Set only from a buffer_result; it stays 0 for jobs that return a size_result or a bare code,
    // and so compares equal there.
    uint32_t data_version = 0;
    std::vector<uint8_t> bytes;
    // Stays true for jobs that decode nothing. Decoding jobs overwrite it with the result of
    // walking the block, before any buffer of theirs is freed.
    bool native_ok = true;

    // Compares all five members, so a thread that gets the right bytes with another size or data
    // version still counts as a mismatch.
    bool operator==(const outcome &) const = default;
};

// The shared, read-only world every thread converts.
struct world {
    // Must stay declared before input, which is initialised from its root: members are built in
    // declaration order.
    const list_graph graph;
    const rooted v2 = list_grammar_v2();
    const rooted v1 = list_grammar_v1();
    // Points into this object's own graph, so it is valid only while this world lives.
    const void *const input = &graph.root();
    std::vector<uint8_t> big, little, encoded, stored;
    std::string json;

    // Builds each input once, on the calling thread and before any other thread exists. A step
    // that fails leaves its member empty instead of throwing or asserting, and ready() turns that
    // into a test failure.
    world() {
        for (bool is_big : {true, false}) {
            std::vector<uint8_t> &s = is_big ? big : little;
            s.resize(capacity);
            const auto f = is_big ? brstk_encode_big_endian : brstk_encode_little_endian;
            const size_result r = f(v2.root, v2.g.count(), v2.g.data(), sizeof(list_v2),
                                    &graph.root(), capacity, s.data(), 2);
            // Trims the buffer to the bytes written. On failure it becomes empty, which is what
            // ready() looks for; left at full capacity it would pass as a valid stream of filler.
            s.resize(r.error == SUCCESS ? r.size : 0);
        }
        const buffer_result e =
            __internal_encode(v2.root, v2.g.count(), v2.g.data(), &graph.root(), 2);
        // The bytes are copied into a vector so that the malloc'ed result can be released at once
        // and the world needs no destructor of its own.
        if (e.error == SUCCESS) encoded.assign(e.data, e.data + e.size);
        // Runs on failure too; free does nothing when given a null pointer.
        std::free(e.data);
        const buffer_result s =
            __internal_store(v2.root, v2.g.count(), v2.g.data(), &graph.root(), 2, 2);
        if (s.error == SUCCESS) stored.assign(s.data, s.data + s.size);
        std::free(s.data);
        std::vector<char> text(capacity);
        const size_result j = brstk_encode_json(v2.root, v2.g.count(), v2.g.data(), sizeof(list_v2),
                                                &graph.root(), capacity, text.data(), 2, 0);
        // The last byte counted by the reported size is left out of the string: a size of 100
        // keeps 99 characters. The JSON decoding jobs pass this shorter length on as their input
        // size.
        if (j.error == SUCCESS) json.assign(text.data(), j.size - 1);
    }

    // Has to hold before jobs() is used, since the decoding and loading jobs read these buffers
    // without looking at whether they were filled.
    bool ready() const {
        return !big.empty() && !little.empty() && !encoded.empty() && !stored.empty() &&
               !json.empty();
    }
};

// Narrows to the 32-bit sizes the entry points take. The two binary streams cannot lose anything
// here, being at most capacity bytes long.
uint32_t size_of(const std::vector<uint8_t> &v) { return static_cast<uint32_t>(v.size()); }

// The calls, each with its own output buffer (per thread).
struct job {
    std::string name;
    std::function<outcome(aligned_buffer &out)> run;
};

// Dry runs leave bytes null, so only their code and size are compared. On failure nothing is
// copied, because the buffer may still hold the output of the job that ran before.
outcome from(size_result r, const uint8_t *bytes = nullptr) {
    outcome o;
    o.error = r.error;
    o.size = r.size;
    if (bytes != nullptr && r.error == SUCCESS) o.bytes.assign(bytes, bytes + r.size);
    return o;
}

// Copies what it needs but never frees r.data; a job that received an allocated buffer frees it
// after this call. Pass keep_bytes as false for decoded blocks, whose addresses differ from one
// buffer to the next and would show up as false mismatches.
outcome from(buffer_result r, bool keep_bytes) {
    outcome o;
    o.error = r.error;
    o.size = r.size;
    o.data_version = r.data_version;
    if (keep_bytes && r.data != nullptr) o.bytes.assign(r.data, r.data + r.size);
    return o;
}

// Decoded blocks, checked against the graph.
bool v2_list(const list_graph &graph, const void *block, list_check check = {}) {
    return same_list<node_v2>(graph, *static_cast<const list_v2 *>(block), check);
}

// The version 1 counterpart, for blocks loaded through the older grammar; the same precondition
// holds.
bool v1_list(const list_graph &graph, const void *block) {
    return same_list<node_v1>(graph, *static_cast<const list_v1 *>(block));
}

// The jobs refer to the world's grammar and inputs (every lambda captures
// references into `w`, which outlives them): one grammar shared by all.
std::vector<job> jobs(const world &w) {
    // These three are references on purpose. A lambda that captures a reference by reference is
    // bound to the object behind it, here a part of w, and stays valid after this function
    // returns. Plain local copies would leave every lambda dangling.
    const grammar &g = w.v2.g;
    const uint32_t &root = w.v2.root;
    const void *const &in = w.input;
    std::vector<job> all;
    using binary_fn = size_result (*)(uint32_t, uint32_t, const grammar_entry *, uint32_t,
                                      const void *, uint32_t, void *, uint32_t);
    // One row per byte order, pairing the two functions with the stream that the decoder must be
    // given.
    struct binary {
        const char *name;
        binary_fn encode_fn;
        binary_fn decode_fn;
        const std::vector<uint8_t> *stream;
    };
    for (const binary &b :
         {binary{"big", brstk_encode_big_endian, brstk_decode_big_endian, &w.big},
          binary{"little", brstk_encode_little_endian, brstk_decode_little_endian, &w.little}}) {
        // A std::string, because the names below are made with + and two character pointers cannot
        // be added.
        const std::string n = b.name;
        // b is captured by value since the list it comes from is gone once the loop ends; the
        // pointer to the stream inside it still leads into w.
        all.push_back({"encode " + n, [&, b](aligned_buffer &out) {
                           return from(b.encode_fn(root, g.count(), g.data(), sizeof(list_v2), in,
                                                   capacity, out.data(), 2),
                                       out.data());
                       }});
        // A capacity of 0 with a null output asks only for the size. The thread's buffer is left
        // alone, hence the unnamed parameter.
        all.push_back({"encode dry run " + n, [&, b](aligned_buffer &) {
                           return from(b.encode_fn(root, g.count(), g.data(), sizeof(list_v2), in,
                                                   0, nullptr, 2));
                       }});
        all.push_back({"decode " + n, [&, b](aligned_buffer &out) {
                           outcome o =
                               from(b.decode_fn(root, g.count(), g.data(), size_of(*b.stream),
                                                b.stream->data(), capacity, out.data(), 2));
                           // Takes the place of a byte comparison: the block is walked and
                           // compared with the source graph, and only if decoding succeeded.
                           o.native_ok = o.error == SUCCESS && v2_list(w.graph, out.data());
                           return o;
                       }});
        all.push_back({"decode dry run " + n, [&, b](aligned_buffer &) {
                           return from(b.decode_fn(root, g.count(), g.data(), size_of(*b.stream),
                                                   b.stream->data(), 0, nullptr, 2));
                       }});
    }
    all.push_back({"__internal_checking", [&](aligned_buffer &) {
                       // Only a code comes back from this call, so size and bytes keep their
                       // defaults and equality rests on the code alone.
                       outcome o;
                       o.error =
                           __internal_checking(root, g.count(), g.data(), sizeof(list_v2), in, 2);
                       return o;
                   }});
    all.push_back({"convert", [&](aligned_buffer &out) {
                       // The context is built anew inside the lambda because the call moves
                       // output_pos forward in it. One context kept outside would be written by
                       // all threads at once.
                       conversion_context ctx{};
                       ctx.grammar_count = g.count();
                       ctx.grammar = g.data();
                       ctx.input = static_cast<const uint8_t *>(in);
                       ctx.input_size = sizeof(list_v2);
                       ctx.output = out.data();
                       ctx.output_capacity = capacity;
                       ctx.codec_table = brstk::table_big_endian;
                       const walk_result r = convert(&ctx, root, 1, walk_state{}, 2, 0);
                       // The number of bytes produced is read from the context after the walk, as
                       // walk_result supplies only the code here.
                       return from(size_result{r.error, ctx.output_pos}, out.data());
                   }});
    all.push_back({"__internal_get_encoded_size", [&](aligned_buffer &) {
                       return from(__internal_get_encoded_size(root, g.count(), g.data(), in, 2));
                   }});
    all.push_back({"__internal_encode_with_buffer", [&](aligned_buffer &out) {
                       return from(__internal_encode_with_buffer(root, g.count(), g.data(), in, 2,
                                                                 capacity, out.data()),
                                   true);
                   }});
    // This job gets a buffer allocated by the library and ignores the thread's own one. The bytes
    // are copied into the outcome first and the buffer is freed after that.
    all.push_back({"__internal_encode", [&](aligned_buffer &) {
                       const buffer_result r = __internal_encode(root, g.count(), g.data(), in, 2);
                       outcome o = from(r, true);
                       std::free(r.data);
                       return o;
                   }});
    all.push_back({"__internal_get_decoded_size", [&](aligned_buffer &) {
                       return from(__internal_get_decoded_size(
                           root, g.count(), g.data(), size_of(w.encoded), w.encoded.data(), 2));
                   }});
    all.push_back({"__internal_decode_with_buffer", [&](aligned_buffer &out) {
                       outcome o = from(__internal_decode_with_buffer(
                                            root, g.count(), g.data(), size_of(w.encoded),
                                            w.encoded.data(), 2, capacity, out.data()),
                                        false);
                       // The call above was told to keep no bytes, so this walk is the only check
                       // on the content.
                       o.native_ok = o.error == SUCCESS && v2_list(w.graph, out.data());
                       return o;
                   }});
    all.push_back({"__internal_decode", [&](aligned_buffer &) {
                       const buffer_result r = __internal_decode(
                           root, g.count(), g.data(), size_of(w.encoded), w.encoded.data(), 2);
                       outcome o = from(r, false);
                       // The walk must come before the free below, because it follows addresses
                       // that lie inside r.data.
                       o.native_ok = r.error == SUCCESS && v2_list(w.graph, r.data);
                       std::free(r.data);
                       return o;
                   }});
    all.push_back({"__internal_get_stored_size", [&](aligned_buffer &) {
                       return from(__internal_get_stored_size(root, g.count(), g.data(), in, 2));
                   }});
    all.push_back({"__internal_store_with_buffer", [&](aligned_buffer &out) {
                       return from(__internal_store_with_buffer(root, g.count(), g.data(), in, 2, 2,
                                                                capacity, out.data()),
                                   true);
                   }});
    all.push_back({"__internal_store", [&](aligned_buffer &) {
                       const buffer_result r =
                           __internal_store(root, g.count(), g.data(), in, 2, 2);
                       outcome o = from(r, true);
                       std::free(r.data);
                       return o;
                   }});
    all.push_back({"__internal_load_grammar", [&](aligned_buffer &) {
                       // The entries are read from the end of the container, 48 bytes for each
                       // one: with 10 entries, reading starts 480 bytes before the end. The count
                       // passed is that of the grammar the container was stored with.
                       const grammar_descriptor d = __internal_load_grammar(
                           w.stored.data() + w.stored.size() - 48 * g.count(), g.count());
                       outcome o;
                       // The descriptor has no error code that is used here, so a null entries
                       // pointer is turned into one.
                       o.error = d.entries != nullptr ? SUCCESS : MEMORY_ERROR;
                       o.size = d.grammar_count;
                       // Names are read back as one static text; the bytes
                       // that shape data are the entries' first 48 bytes.
                       for (uint32_t i = 0; d.entries != nullptr && i < d.grammar_count; ++i) {
                           // Eight fields of four bytes add 32 bytes per entry to the outcome.
                           // They are written lowest byte first by shifting, so 0x01020304 becomes
                           // 04 03 02 01 whatever the byte order of the host.
                           const grammar_entry &e = d.entries[i];
                           for (uint32_t v :
                                {e.flags, e.version, e.offset, e.size, e.count, e.target_offset,
                                 e.encoded_target_offset, e.sub_index})
                               for (int k = 0; k < 4; ++k) o.bytes.push_back(uint8_t(v >> (8 * k)));
                       }
                       std::free(d.entries);
                       return o;
                   }});
    // Both passes load the same container, which was stored at version 2. The first asks for
    // version 2 with the grammar it was written with, the second for version 1 with the older
    // grammar, which makes the library migrate.
    for (bool migrating : {false, true}) {
        // A pointer into w, so that copying it into the lambdas below neither copies a grammar nor
        // refers to a local of this loop.
        const rooted *const r = migrating ? &w.v1 : &w.v2;
        const uint32_t version = migrating ? 1 : 2;
        const std::string how = migrating ? ", migrating" : ", direct";
        // Picks the walk that fits the layout being loaded; a version 1 block read as a list_v2
        // would be misread. It holds migrating by value and is itself copied into the jobs.
        auto check = [&w, migrating](const void *block) {
            return migrating ? v1_list(w.graph, block) : v2_list(w.graph, block);
        };
        // The captures are spelled out from here on: r, version and check end with each pass of
        // the loop, so a default capture by reference would leave them dangling.
        all.push_back({"__internal_get_loaded_size" + how, [&w, r, version](aligned_buffer &) {
                           return from(__internal_get_loaded_size(r->root, r->g.count(),
                                                                  r->g.data(), size_of(w.stored),
                                                                  w.stored.data(), version));
                       }});
        all.push_back(
            {"__internal_load_with_buffer" + how, [&w, r, version, check](aligned_buffer &out) {
                 outcome o = from(__internal_load_with_buffer(r->root, r->g.count(), r->g.data(),
                                                              size_of(w.stored), w.stored.data(),
                                                              version, capacity, out.data()),
                                  false);
                 o.native_ok = o.error == SUCCESS && check(out.data());
                 return o;
             }});
        all.push_back({"__internal_load" + how, [&w, r, version, check](aligned_buffer &) {
                           const buffer_result b =
                               __internal_load(r->root, r->g.count(), r->g.data(),
                                               size_of(w.stored), w.stored.data(), version);
                           outcome o = from(b, false);
                           // As in the direct decode, the block is walked while its buffer is
                           // still allocated.
                           o.native_ok = b.error == SUCCESS && check(b.data);
                           std::free(b.data);
                           return o;
                       }});
    }
    for (uint32_t pretty : {0u, 1u}) {
        all.push_back({pretty ? "brstk_encode_json, indented" : "brstk_encode_json, compact",
                       [&, pretty](aligned_buffer &out) {
                           // The copied bytes run to the full reported size, so the final byte
                           // that world leaves out of its string is compared as well.
                           return from(brstk_encode_json(root, g.count(), g.data(), sizeof(list_v2),
                                                         in, capacity, out.data(), 2, pretty),
                                       out.data());
                       }});
    }
    all.push_back({"brstk_decode_json", [&](aligned_buffer &out) {
                       outcome o = from(brstk_decode_json(root, g.count(), g.data(),
                                                          static_cast<uint32_t>(w.json.size()),
                                                          w.json.data(), capacity, out.data(), 2));
                       list_check json_form;
                       // A block decoded from JSON is walked with this flag off, whereas the
                       // blocks decoded from binary streams use the defaults of list_check.
                       json_form.heavy_inside = false;
                       o.native_ok = o.error == SUCCESS && v2_list(w.graph, out.data(), json_form);
                       return o;
                   }});
    all.push_back({"brstk_decode_json dry run", [&](aligned_buffer &) {
                       return from(brstk_decode_json(root, g.count(), g.data(),
                                                     static_cast<uint32_t>(w.json.size()),
                                                     w.json.data(), 0, nullptr, 2));
                   }});
    return all;
}

TEST(Threads, EveryFamilyGivesOnEveryThreadWhatItGivesOnOne) {
    // Declared before the job list, which holds references into it, and therefore destroyed after
    // it.
    const world w;
    // Stops the test here if an input could not be made; otherwise the jobs would run on empty
    // buffers and report failures far from the cause.
    ASSERT_TRUE(w.ready());
    const std::vector<job> all = jobs(w);

    // The single-threaded reference.
    std::vector<outcome> reference;
    {
        // One buffer serves all jobs in turn, just as in the threads, which is why each job must
        // copy or check its output before it returns.
        aligned_buffer out(capacity);
        for (const job &j : all) {
            // Pushed in the order of the job list, so reference[i] belongs to all[i]; the threads
            // rely on that.
            reference.push_back(j.run(out));
            EXPECT_EQ(reference.back().error, SUCCESS) << j.name;
            EXPECT_TRUE(reference.back().native_ok) << j.name;
        }
    }

    // Every thread runs every job several times, each thread starting at
    // another job so that different families overlap.
    std::vector<std::vector<std::string>> mismatches(thread_count);
    // Holds every thread until the last one is ready, so that the calls really overlap. The count
    // must equal the number of threads started: with one fewer, the rest would wait forever.
    std::latch start(thread_count);
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < thread_count; ++t) {
        // t is captured by value because the loop goes on changing it while the thread runs.
        threads.emplace_back([&, t] {
            // Allocated before the latch, so that the time it takes does not spread out the start.
            aligned_buffer out(capacity);
            start.arrive_and_wait();
            for (unsigned round = 0; round < rounds; ++round) {
                for (size_t k = 0; k < all.size(); ++k) {
                    // Still visits each job once per round, only from another start. Thread 2 in
                    // round 1 begins at job 7; thread 7 in round 5 begins at job 26 and, with 30
                    // jobs, wraps round to job 0 after four calls.
                    const size_t i = (k + t * 3 + round) % all.size();
                    const outcome got = all[i].run(out);
                    // Each thread appends only to its own inner vector and the outer one is never
                    // resized, so no lock is needed. The text shows the code received, which may
                    // well be a success when only the bytes, the size or the walk differ.
                    if (!(got == reference[i]))
                        mismatches[t].push_back(all[i].name + " (round " + std::to_string(round) +
                                                "): " + brstk_get_error(got.error));
                }
            }
        });
    }
    // Joining comes before any look at mismatches; it also makes the threads' writes visible here.
    for (std::thread &th : threads) th.join();
    for (unsigned t = 0; t < thread_count; ++t) {
        // The message is evaluated only when the expectation fails, so front() is never called on
        // an empty vector.
        EXPECT_TRUE(mismatches[t].empty()) << "thread " << t << ": " << mismatches[t].size()
                                           << " mismatches, first: " << mismatches[t].front();
    }
}

// Threads sharing one grammar while each converts a graph of its own: the
// streams must be exactly those of a single thread for the same graphs.
TEST(Threads, DistinctGraphsOverOneGrammar) {
    const rooted v2 = list_grammar_v2();
    std::vector<std::unique_ptr<list_graph>> graphs;
    std::vector<std::vector<uint8_t>> expected;
    for (unsigned t = 0; t < thread_count; ++t) {
        // Sizes differ for each thread, from (20, 3) for the first to (69, 10) for the last, so a
        // result that strayed into another thread's output would not match. Held by pointer, a
        // graph keeps its address while the vector grows.
        graphs.push_back(std::make_unique<list_graph>(20 + 7 * t, 3 + t));
        std::vector<uint8_t> s(capacity);
        const size_result r =
            brstk_encode_big_endian(v2.root, v2.g.count(), v2.g.data(), sizeof(list_v2),
                                    &graphs.back()->root(), capacity, s.data(), 2);
        // Ends the test before any thread has been started, so there is nothing to join on this
        // path.
        ASSERT_EQ(r.error, SUCCESS);
        s.resize(r.size);
        expected.push_back(std::move(s));
    }
    // One counter per thread, each written by its owner alone and read only after the joins.
    std::vector<unsigned> wrong(thread_count, 0);
    std::latch start(thread_count);
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < thread_count; ++t) {
        threads.emplace_back([&, t] {
            std::vector<uint8_t> s(capacity);
            aligned_buffer back(capacity);
            start.arrive_and_wait();
            for (unsigned round = 0; round < 20; ++round) {
                const size_result e =
                    brstk_encode_big_endian(v2.root, v2.g.count(), v2.g.data(), sizeof(list_v2),
                                            &graphs[t]->root(), capacity, s.data(), 2);
                // The sizes are compared first, which keeps memcmp within the expected stream.
                if (e.error != SUCCESS || e.size != expected[t].size() ||
                    std::memcmp(s.data(), expected[t].data(), e.size) != 0) {
                    ++wrong[t];
                    // A wrong stream is not decoded, so a round adds at most one to the counter.
                    continue;
                }
                // Decodes the stream this thread has just written, not the expected one, so both
                // directions run concurrently over the shared grammar.
                const size_result d = brstk_decode_big_endian(
                    v2.root, v2.g.count(), v2.g.data(), e.size, s.data(), capacity, back.data(), 2);
                if (d.error != SUCCESS ||
                    !same_list<node_v2>(*graphs[t],
                                        *reinterpret_cast<const list_v2 *>(back.data())))
                    ++wrong[t];
            }
        });
    }
    for (std::thread &th : threads) th.join();
    for (unsigned t = 0; t < thread_count; ++t) EXPECT_EQ(wrong[t], 0u) << "thread " << t;
}

}  // namespace
