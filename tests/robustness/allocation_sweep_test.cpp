// SPDX-License-Identifier: MIT
// Every allocation of every public function that allocates, made to fail in
// turn: allocation 1 fails, then allocation 2, and so on until the call has
// no Nth allocation left and succeeds.  Each refused allocation must end the
// call with MEMORY_ERROR (a loaded grammar: no entries), leave nothing
// allocated behind (neither the engine's pending records and index tables,
// nor the container blocks, nor the JSON reader's and writer's tables), and
// release nothing the call never had.
//
// One table over every entry point: the binary entry points and convert(),
// the container functions (migration included), the JSON writer and the
// JSON reader.  Every block of the library comes through heap.hpp, and the
// test heap (support/heap_probe.hpp) numbers the allocations of all its
// users in one count, so each row is swept once over everything the call
// allocates.  A row may also say how many blocks a call that succeeds takes
// from one user: the container functions' own blocks are counted exactly,
// and the JSON rows take no engine memory.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "brastelwick.h"
#include "container/records.hpp"
#include "convert/codecs.hpp"
#include "json/read_helpers.hpp"
#include "robustness/list_fixture.hpp"
#include "support/heap_probe.hpp"

namespace {

using namespace brstk_test;
using namespace brstk_test::robustness;
using heap_probe::heap_user;

constexpr uint32_t capacity = 1 << 16;

constexpr heap_user every_user[] = {heap_user::container, heap_user::engine, heap_user::json_reader,
                                    heap_user::json_writer};

const char *name_of(heap_user u) {
    switch (u) {
        case heap_user::container: return "container";
        case heap_user::engine: return "engine";
        case heap_user::json_reader: return "JSON reader";
        case heap_user::json_writer: return "JSON writer";
    }
    return "?";
}

// What a call that succeeds takes from one user, in [at_least, at_most].
struct blocks_of {
    heap_user user;
    uint64_t at_least;
    uint64_t at_most;
};

blocks_of exactly(heap_user u, uint64_t n) { return {u, n, n}; }
blocks_of at_least(heap_user u, uint64_t n) { return {u, n, UINT64_MAX}; }
blocks_of none_from(heap_user u) { return {u, 0, 0}; }

// One call of a public function: returns its code, checks what it returned
// beside the code and releases whatever it handed over.
struct sweep_row {
    std::string name;
    std::function<error_code()> run;
    std::vector<blocks_of> blocks;  // users not named here: any number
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

void expect_clean(const heap_probe::watch &w) {
    for (heap_user u : every_user) EXPECT_EQ(w.live(u), 0u) << name_of(u) << " blocks left behind";
    EXPECT_EQ(w.strays(), 0u) << "blocks released that the call never had";
}

void sweep(const sweep_row &row) {
    SCOPED_TRACE(row.name);
    uint64_t total = 0;
    {
        heap_probe::watch w;
        ASSERT_EQ(row.run(), SUCCESS) << "the call must succeed when nothing fails";
        total = w.allocations();
        expect_clean(w);
        for (const blocks_of &b : row.blocks) {
            EXPECT_GE(w.allocations(b.user), b.at_least) << name_of(b.user) << " allocations";
            EXPECT_LE(w.allocations(b.user), b.at_most) << name_of(b.user) << " allocations";
        }
    }
    EXPECT_GT(total, 0u) << "the call allocates nothing";

    for (uint64_t k = 1;; ++k) {
        SCOPED_TRACE("allocation " + std::to_string(k) + " fails");
        heap_probe::watch w(k);
        const error_code got = row.run();
        if (w.allocations() < k) {
            EXPECT_EQ(got, SUCCESS);
            EXPECT_EQ(k, total + 1) << "the call allocated another number of blocks";
            break;
        }
        EXPECT_EQ(got, MEMORY_ERROR) << brstk_get_error(got);
        expect_clean(w);
        if (k > total + 1) break;
    }
}

// ---------------------------------------------------------------------------
// The inputs
// ---------------------------------------------------------------------------

// Pointers into the inside of a wide record: looking their fields up
// builds the record's shape, block by block.
struct wide_root {
    const uint8_t *wide;
    const uint8_t *inner;
    const char *text;
};

// A record whose first pending entry is a string: the first block the
// engine takes is asked for by the string.
struct labelled {
    uint32_t id;
    const char *label;
};

// A JSON document that reaches every table of the reader: nested records
// (identities at the front of the list), a target placed after the root, a
// reference, a string with an escape, and a record object with many
// members, indexed by name; enough tokens to grow the table more than once.
struct doc_point {
    uint32_t x;
    uint32_t y;
};

// Above the members an object's own index holds without the heap, and
// enough tokens to outgrow the stack's block and then the heap's first.
constexpr int many = 80;

struct doc_root {
    uint32_t n;
    doc_point pts[many];
    doc_point *p;
    doc_point *q;
    char *s;
    uint8_t wide[many];
};

struct doc_wide {
    uint8_t f[many];
};

struct json_document {
    grammar g;
    uint32_t root = 0;
    std::string text;
    std::vector<std::string> names;

    json_document() {
        for (int i = 0; i < many; ++i) names.push_back(json_test::numbered("f", i));
        const uint32_t pt =
            g.record({BRSTK_FIELD(doc_point, x).named("x"), BRSTK_FIELD(doc_point, y).named("y")});
        const uint32_t wide = g.next_index();
        for (int i = 0; i < many; ++i) g.add(field(i, 1).named(names[i].c_str()));
        g.at(g.count()).flags |= LAST;
        root =
            g.record({BRSTK_FIELD(doc_root, n).with(ELEMENT_COUNT).named("n"),
                      nested(BRSTK_OFFSET(doc_root, pts), sizeof(doc_point), pt, ARRAY)
                          .count(many)
                          .named("pts"),
                      pointer(BRSTK_OFFSET(doc_root, p), pt).named("p"),
                      pointer(BRSTK_OFFSET(doc_root, q), pt).named("q"),
                      string_field(BRSTK_OFFSET(doc_root, s)).named("s"),
                      nested(BRSTK_OFFSET(doc_root, wide), sizeof(doc_wide), wide).named("wide")});

        text = R"({"__id__": 0, "n": )" + std::to_string(many) + R"(, "pts": [)";
        for (int i = 0; i < many; ++i) {
            if (i) text += ", ";
            text += R"({"__id__": )" + std::to_string(i + 1) + R"(, "x": )" + std::to_string(i) +
                    R"(, "y": 0})";
        }
        text += R"(], "p": {"__id__": )" + std::to_string(many + 1) +
                R"(, "x": 5, "y": 6}, "q": 3, "s": "a\u00e9b", "wide": {"__id__": )" +
                std::to_string(many + 2);
        for (int i = 0; i < many; ++i) text += ", \"" + names[i] + "\": " + std::to_string(i);
        text += "}}";
    }
};

class AllocationSweep : public ::testing::Test {
protected:
    void SetUp() override {
        for (byte_order o : both_orders) {
            std::vector<uint8_t> &s = o == byte_order::big ? big : little;
            s.resize(capacity);
            const size_result r =
                encode(o, v2.g, v2.root, sizeof(list_v2), &graph.root(), capacity, s.data(), 2);
            ASSERT_EQ(r.error, SUCCESS);
            s.resize(r.size);
        }
        const owned_result e{
            __internal_encode(v2.root, v2.g.count(), v2.g.data(), &graph.root(), 2)};
        ASSERT_EQ(e->error, SUCCESS);
        encoded.assign(e->data, e->data + e->size);
        const owned_result s{
            __internal_store(v2.root, v2.g.count(), v2.g.data(), &graph.root(), 2, 2)};
        ASSERT_EQ(s->error, SUCCESS);
        stored.assign(s->data, s->data + s->size);

        std::vector<char> text(capacity);
        const size_result j = brstk_encode_json(v2.root, v2.g.count(), v2.g.data(), sizeof(list_v2),
                                                &graph.root(), capacity, text.data(), 2, 0);
        ASSERT_EQ(j.error, SUCCESS);
        json.assign(text.data(), j.size - 1);

        const owned_result item_stored{
            __internal_store(item_v2.root, item_v2.g.count(), item_v2.g.data(), &item.item, 2, 2)};
        ASSERT_EQ(item_stored->error, SUCCESS);
        stored_item.assign(item_stored->data, item_stored->data + item_stored->size);
        const owned_result item_encoded{
            __internal_encode(item_v2.root, item_v2.g.count(), item_v2.g.data(), &item.item, 2)};
        ASSERT_EQ(item_encoded->error, SUCCESS);
        encoded_item.assign(item_encoded->data, item_encoded->data + item_encoded->size);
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

    void binary_rows(std::vector<sweep_row> &rows);
    void wide_record_rows(std::vector<sweep_row> &rows);
    void string_first_rows(std::vector<sweep_row> &rows);
    void container_rows(std::vector<sweep_row> &rows);
    void container_block_rows(std::vector<sweep_row> &rows);
    void json_writer_rows(std::vector<sweep_row> &rows);
    void json_reader_rows(std::vector<sweep_row> &rows);

    const list_graph graph;
    const rooted v2 = list_grammar_v2();
    const rooted v1 = list_grammar_v1();
    std::vector<uint8_t> big, little;  // the graph encoded at version 2
    std::vector<uint8_t> encoded;      // in an encoded container
    std::vector<uint8_t> stored;       // in a stored container (grammar version 2)
    std::string json;                  // as compact JSON
    aligned_buffer out{capacity};
    std::vector<char> text = std::vector<char>(capacity);

    // A small item and its part, for the container functions' own blocks.
    const records::rooted item_v2 = records::item_grammar_v2();
    const records::rooted item_v1 = records::item_grammar_v1();
    const records::sample item;
    std::vector<uint8_t> stored_item;   // stored at version 2
    std::vector<uint8_t> encoded_item;  // in an encoded container

    uint8_t wide_block[40] = {};
    wide_root wide_in{};
    grammar wide_g;
    uint32_t wide_root_index = 0;
    std::vector<uint8_t> wide_stream;

    grammar labelled_g;
    uint32_t labelled_root = 0;
    labelled labelled_in{9, "nine"};
    std::vector<uint8_t> labelled_stream;

    const json_document doc;
};

// ---------------------------------------------------------------------------
// Binary entry points, their dry runs, __internal_checking and convert()
// ---------------------------------------------------------------------------

void AllocationSweep::binary_rows(std::vector<sweep_row> &rows) {
    const grammar &g = v2.g;
    const uint32_t root = v2.root;
    const void *in = &graph.root();
    for (byte_order o : both_orders) {
        const std::string n = to_string(o);
        const std::vector<uint8_t> &stream = o == byte_order::big ? big : little;
        rows.push_back(
            {"encode " + n,
             [this, &g, root, in, o] {
                 return encode(o, g, root, sizeof(list_v2), in, capacity, out.data(), 2).error;
             },
             {}});
        rows.push_back({"encode dry run " + n,
                        [&g, root, in, o] {
                            return encode(o, g, root, sizeof(list_v2), in, 0, nullptr, 2).error;
                        },
                        {}});
        rows.push_back({"decode " + n,
                        [this, &g, root, &stream, o] {
                            return checked_v2(decode(o, g, root, size_of(stream), stream.data(),
                                                     capacity, out.data(), 2)
                                                  .error);
                        },
                        {}});
        rows.push_back(
            {"decode dry run " + n,
             [&g, root, &stream, o] {
                 return decode(o, g, root, size_of(stream), stream.data(), 0, nullptr, 2).error;
             },
             {}});
    }
    rows.push_back({"__internal_checking",
                    [&g, root, in] {
                        return __internal_checking(root, g.count(), g.data(), sizeof(list_v2), in,
                                                   2);
                    },
                    {}});
    for (uint32_t mode : {1u, 2u}) {
        rows.push_back({"convert mode " + std::to_string(mode),
                        [this, &g, root, in, mode] {
                            conversion_context ctx{};
                            ctx.grammar_count = g.count();
                            ctx.grammar = g.data();
                            ctx.codec_table = brstk::table_little_endian;
                            ctx.output = out.data();
                            ctx.output_capacity = capacity;
                            if (mode == 1) {
                                ctx.input = static_cast<const uint8_t *>(in);
                                ctx.input_size = sizeof(list_v2);
                            } else {
                                ctx.input = little.data();
                                ctx.input_size = size_of(little);
                            }
                            const walk_result r = convert(&ctx, root, mode, walk_state{}, 2, 0);
                            EXPECT_EQ(ctx.pending_head, nullptr);
                            EXPECT_EQ(ctx.pending_cursor, nullptr);
                            return mode == 2 ? checked_v2(r.error) : r.error;
                        },
                        {}});
    }
}

// Pointers into the inside of a wide record: looking their fields up
// builds the record's shape, block by block.
void AllocationSweep::wide_record_rows(std::vector<sweep_row> &rows) {
    const uint32_t byte = wide_g.record({field(0, 1)});
    std::vector<entry> fields;
    for (uint32_t i = 0; i < 30; ++i) fields.push_back(field(i, 1));
    fields.push_back(field(30, 10));  // a character field
    const uint32_t wide = wide_g.record(fields);
    wide_root_index = wide_g.record({pointer(BRSTK_OFFSET(wide_root, wide), wide),
                                     pointer(BRSTK_OFFSET(wide_root, inner), byte),
                                     string_field(BRSTK_OFFSET(wide_root, text))});
    for (uint32_t i = 0; i < 30; ++i) wide_block[i] = static_cast<uint8_t>(i * 7);
    std::memcpy(wide_block + 30, "text", 5);
    wide_in = {wide_block, wide_block + 17, reinterpret_cast<const char *>(wide_block + 30)};
    wide_stream.resize(256);
    const size_result e = encode(byte_order::little, wide_g, wide_root_index, sizeof wide_in,
                                 &wide_in, 256, wide_stream.data());
    ASSERT_EQ(e.error, SUCCESS);
    wide_stream.resize(e.size);
    rows.push_back({"wide record: encode",
                    [this] {
                        return encode(byte_order::little, wide_g, wide_root_index, sizeof wide_in,
                                      &wide_in, 256, out.data())
                            .error;
                    },
                    {}});
    rows.push_back({"wide record: decode",
                    [this] {
                        const size_result d =
                            decode(byte_order::little, wide_g, wide_root_index,
                                   size_of(wide_stream), wide_stream.data(), capacity, out.data());
                        if (d.error == SUCCESS) {
                            const auto &back = *reinterpret_cast<const wide_root *>(out.data());
                            EXPECT_EQ(back.inner, back.wide + 17);
                            EXPECT_EQ(back.text, reinterpret_cast<const char *>(back.wide) + 30);
                        }
                        return d.error;
                    },
                    {}});
}

// A record whose first pending entry is a string: the first block the
// engine takes is asked for by the string.
void AllocationSweep::string_first_rows(std::vector<sweep_row> &rows) {
    labelled_root =
        labelled_g.record({BRSTK_FIELD(labelled, id), string_field(BRSTK_OFFSET(labelled, label))});
    labelled_stream.resize(64);
    const size_result e = encode(byte_order::little, labelled_g, labelled_root, sizeof labelled_in,
                                 &labelled_in, 64, labelled_stream.data());
    ASSERT_EQ(e.error, SUCCESS);
    labelled_stream.resize(e.size);
    rows.push_back({"a string first: encode",
                    [this] {
                        return encode(byte_order::little, labelled_g, labelled_root,
                                      sizeof labelled_in, &labelled_in, 64, out.data())
                            .error;
                    },
                    {}});
    rows.push_back({"a string first: decode",
                    [this] {
                        const error_code code = decode(byte_order::little, labelled_g,
                                                       labelled_root, size_of(labelled_stream),
                                                       labelled_stream.data(), capacity, out.data())
                                                    .error;
                        if (code == SUCCESS) {
                            EXPECT_STREQ(reinterpret_cast<const labelled *>(out.data())->label,
                                         "nine");
                        }
                        return code;
                    },
                    {}});
}

// ---------------------------------------------------------------------------
// Containers: every function on the list graph, loading with and without a
// migration (every container call runs the engine too)
// ---------------------------------------------------------------------------

void AllocationSweep::container_rows(std::vector<sweep_row> &rows) {
    const grammar &g = v2.g;
    const uint32_t root = v2.root;
    const void *in = &graph.root();
    const std::vector<sweep_row> calls = {
        {"__internal_get_encoded_size",
         [&g, root, in] {
             return __internal_get_encoded_size(root, g.count(), g.data(), in, 2).error;
         },
         {}},
        {"__internal_encode_with_buffer",
         [this, &g, root, in] {
             return __internal_encode_with_buffer(root, g.count(), g.data(), in, 2, capacity,
                                                  out.data())
                 .error;
         },
         {}},
        {"__internal_encode",
         [&g, root, in] { return code_of(__internal_encode(root, g.count(), g.data(), in, 2)); },
         {}},
        {"__internal_get_decoded_size",
         [this, &g, root] {
             return __internal_get_decoded_size(root, g.count(), g.data(), size_of(encoded),
                                                encoded.data(), 2)
                 .error;
         },
         {}},
        {"__internal_decode_with_buffer",
         [this, &g, root] {
             return checked_v2(__internal_decode_with_buffer(root, g.count(), g.data(),
                                                             size_of(encoded), encoded.data(), 2,
                                                             capacity, out.data())
                                   .error);
         },
         {}},
        {"__internal_decode",
         [this, &g, root] {
             const buffer_result r =
                 __internal_decode(root, g.count(), g.data(), size_of(encoded), encoded.data(), 2);
             if (r.error == SUCCESS) {
                 EXPECT_TRUE(same_list<node_v2>(graph, *reinterpret_cast<const list_v2 *>(r.data),
                                                list_check{}));
             }
             return code_of(r);
         },
         {}},
        {"__internal_get_stored_size",
         [&g, root, in] {
             return __internal_get_stored_size(root, g.count(), g.data(), in, 2).error;
         },
         {}},
        {"__internal_store_with_buffer",
         [this, &g, root, in] {
             return __internal_store_with_buffer(root, g.count(), g.data(), in, 2, 2, capacity,
                                                 out.data())
                 .error;
         },
         {}},
        {"__internal_store",
         [&g, root, in] { return code_of(__internal_store(root, g.count(), g.data(), in, 2, 2)); },
         {}},
        {"__internal_load_grammar",
         [this, &g] {
             const owned_grammar d{__internal_load_grammar(
                 stored.data() + stored.size() - 48 * g.count(), g.count())};
             if (d->entries == nullptr) {
                 EXPECT_EQ(d->grammar_count, 0u);
                 return MEMORY_ERROR;
             }
             EXPECT_EQ(d->grammar_count, g.count());
             return SUCCESS;
         },
         {}},
        {"__internal_get_loaded_size, direct",
         [this, &g, root] {
             return __internal_get_loaded_size(root, g.count(), g.data(), size_of(stored),
                                               stored.data(), 2)
                 .error;
         },
         {}},
        {"__internal_load_with_buffer, direct",
         [this, &g, root] {
             return checked_v2(__internal_load_with_buffer(root, g.count(), g.data(),
                                                           size_of(stored), stored.data(), 2,
                                                           capacity, out.data())
                                   .error);
         },
         {}},
        {"__internal_load, direct",
         [this, &g, root] {
             return code_of(
                 __internal_load(root, g.count(), g.data(), size_of(stored), stored.data(), 2));
         },
         {}},
        {"__internal_get_loaded_size, migrating",
         [this] {
             return __internal_get_loaded_size(v1.root, v1.g.count(), v1.g.data(), size_of(stored),
                                               stored.data(), 1)
                 .error;
         },
         {}},
        {"__internal_load_with_buffer, migrating",
         [this] {
             const buffer_result r =
                 __internal_load_with_buffer(v1.root, v1.g.count(), v1.g.data(), size_of(stored),
                                             stored.data(), 1, capacity, out.data());
             EXPECT_EQ(r.data_version, 2u);
             if (r.error == SUCCESS) {
                 EXPECT_TRUE(
                     same_list<node_v1>(graph, *reinterpret_cast<const list_v1 *>(out.data())));
             }
             return r.error;
         },
         {}},
        {"__internal_load, migrating",
         [this] {
             const buffer_result r = __internal_load(v1.root, v1.g.count(), v1.g.data(),
                                                     size_of(stored), stored.data(), 1);
             if (r.error == SUCCESS) {
                 EXPECT_TRUE(same_list<node_v1>(graph, *reinterpret_cast<const list_v1 *>(r.data)));
             }
             return code_of(r);
         },
         {}},
    };
    rows.insert(rows.end(), calls.begin(), calls.end());
}

// The container functions' own blocks, counted on a small item: the block
// handed over, and for a migration the rebuilt grammar, the records loaded
// (one block) and stored again (one block); measuring a load migrates and
// loads the result (one more block), so __internal_load migrates twice and
// adds its own block.
void AllocationSweep::container_block_rows(std::vector<sweep_row> &rows) {
    const records::rooted &r2 = item_v2;
    const records::rooted &r1 = item_v1;
    const auto blocks = [](uint64_t n) {
        return std::vector<blocks_of>{exactly(heap_user::container, n)};
    };
    const std::vector<sweep_row> calls = {
        {"item: __internal_encode",
         [this, &r2] {
             return code_of(__internal_encode(r2.root, r2.g.count(), r2.g.data(), &item.item, 2));
         },
         blocks(1)},
        {"item: __internal_decode",
         [this, &r2] {
             return code_of(__internal_decode(r2.root, r2.g.count(), r2.g.data(),
                                              size_of(encoded_item), encoded_item.data(), 2));
         },
         blocks(1)},
        {"item: __internal_store",
         [this, &r2] {
             return code_of(__internal_store(r2.root, r2.g.count(), r2.g.data(), &item.item, 2, 2));
         },
         blocks(1)},
        {"item: __internal_load, direct",
         [this, &r2] {
             return code_of(__internal_load(r2.root, r2.g.count(), r2.g.data(),
                                            size_of(stored_item), stored_item.data(), 2));
         },
         blocks(1)},
        {"item: __internal_load_grammar",
         [this, &r2] {
             const owned_grammar d{__internal_load_grammar(
                 stored_item.data() + stored_item.size() - 48 * r2.g.count(), r2.g.count())};
             if (d->entries == nullptr) return d->grammar_count == 0 ? MEMORY_ERROR : UNKNOWN_ERROR;
             return SUCCESS;
         },
         blocks(1)},
        {"item: __internal_get_loaded_size, migrating",
         [this, &r1] {
             return __internal_get_loaded_size(r1.root, r1.g.count(), r1.g.data(),
                                               size_of(stored_item), stored_item.data(), 1)
                 .error;
         },
         blocks(4)},
        {"item: __internal_load_with_buffer, migrating",
         [this, &r1] {
             const buffer_result r = __internal_load_with_buffer(
                 r1.root, r1.g.count(), r1.g.data(), size_of(stored_item), stored_item.data(), 1,
                 4096, out.data());
             if (r.error != SUCCESS) {
                 EXPECT_EQ(r.data_version, 2u);
             }
             return r.error;
         },
         blocks(3)},
        {"item: __internal_load, migrating",
         [this, &r1] {
             return code_of(__internal_load(r1.root, r1.g.count(), r1.g.data(),
                                            size_of(stored_item), stored_item.data(), 1));
         },
         blocks(8)},
    };
    rows.insert(rows.end(), calls.begin(), calls.end());
}

// ---------------------------------------------------------------------------
// The JSON writer: it allocates only its identity tables and takes no
// engine memory.
// ---------------------------------------------------------------------------

void AllocationSweep::json_writer_rows(std::vector<sweep_row> &rows) {
    for (uint32_t pretty : {0u, 1u}) {
        for (bool measuring : {false, true}) {
            rows.push_back({std::string("brstk_encode_json, ") + (pretty ? "indented" : "compact") +
                                (measuring ? ", measuring" : ""),
                            [this, pretty, measuring] {
                                char *output = measuring ? nullptr : text.data();
                                const size_result r = brstk_encode_json(
                                    v2.root, v2.g.count(), v2.g.data(), sizeof(list_v2),
                                    &graph.root(), output ? capacity : 0, output, 2, pretty);
                                if (r.error == SUCCESS && output != nullptr && pretty == 0) {
                                    EXPECT_EQ(std::string(text.data(), r.size - 1), json);
                                }
                                return r.error;
                            },
                            // Identities and their index, each grown past its first size.
                            {none_from(heap_user::engine), at_least(heap_user::json_writer, 4)}});
        }
    }
}

// ---------------------------------------------------------------------------
// The JSON reader: it takes no engine memory.
// ---------------------------------------------------------------------------

void AllocationSweep::json_reader_rows(std::vector<sweep_row> &rows) {
    for (bool measuring : {false, true}) {
        // The token table (grown), the root's identity, a target for each
        // of the 61 records and 61 strings placed: well over a hundred.
        rows.push_back(
            {std::string("brstk_decode_json, the list") + (measuring ? ", measuring" : ""),
             [this, measuring] {
                 uint8_t *output = measuring ? nullptr : out.data();
                 const size_result r = brstk_decode_json(
                     v2.root, v2.g.count(), v2.g.data(), static_cast<uint32_t>(json.size()),
                     json.data(), output ? capacity : 0, output, 2);
                 if (r.error == SUCCESS && output != nullptr) {
                     list_check json_form;
                     json_form.heavy_inside = false;  // written in place: a record of its own
                     EXPECT_TRUE(same_list<node_v2>(
                         graph, *reinterpret_cast<const list_v2 *>(out.data()), json_form));
                 }
                 return r.error;
             },
             {none_from(heap_user::engine), at_least(heap_user::json_reader, 101)}});
        // Token table (past the stack's block, then one growth), name index,
        // eighty nested identities, the root's, a placed target, a string, a
        // reference and the identity index at least.
        rows.push_back(
            {std::string("brstk_decode_json, every table") + (measuring ? ", measuring" : ""),
             [this, measuring] {
                 uint8_t *output = measuring ? nullptr : out.data();
                 const size_result r = brstk_decode_json(
                     doc.root, doc.g.count(), doc.g.data(), static_cast<uint32_t>(doc.text.size()),
                     doc.text.data(), output ? 4096 : 0, output, 0);
                 if (r.error == SUCCESS && output != nullptr) {
                     EXPECT_EQ(reinterpret_cast<const doc_root *>(out.data())->q->x, 2u);
                 }
                 return r.error;
             },
             {none_from(heap_user::engine), at_least(heap_user::json_reader, 20)}});
    }
}

TEST_F(AllocationSweep, EveryAllocationOfEveryEntryPoint) {
    std::vector<sweep_row> rows;
    binary_rows(rows);
    wide_record_rows(rows);
    string_first_rows(rows);
    container_rows(rows);
    container_block_rows(rows);
    json_writer_rows(rows);
    json_reader_rows(rows);
    for (const sweep_row &row : rows) sweep(row);
}

}  // namespace
