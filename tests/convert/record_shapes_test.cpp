// SPDX-License-Identifier: MIT
// Lookups into records after the walk (the field at an offset, the slots
// and nested records a window covers, a record's least span) go through
// shapes of wide records; the plain model answers them by scanning entries, as
// the rules read.  Both must give the same answers.  These tests build
// seeded pseudo-random grammars whose records have empty fields, nest records
// with and without slots (inline, in runs, transient, in chains deeper than
// a walk may go), and point a second root pointer of another record type
// into the first one's record, natively or by a stream reference rewritten
// to every place of it; every conversion runs with plain scans, with the
// library's searches, and with shapes for every record, however narrow.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "convert/layout_queries.hpp"
#include "convert/record_shapes.hpp"
#include "convert/walker.hpp"
#include "support/grammar_builder.hpp"
#include "support/heap_probe.hpp"
#include "support/walk_driver.hpp"

namespace {

using brstk::mode_decode;
using brstk::mode_encode;
using brstk_test::aligned_buffer;
using brstk_test::codec;
using brstk_test::every_record_shaped;
using brstk_test::library;
using brstk_test::plain_model;
using brstk_test::prng;
using brstk_test::request;
using brstk_test::run;

constexpr uint32_t pointer_size = sizeof(void *);

struct root_rec {
    const void *host;
    const void *inner;
};

struct shaped_grammar {
    brstk_test::grammar g;
    std::vector<uint32_t> types;  // first entries
    std::vector<uint32_t> sizes;  // native sizes
    std::vector<std::vector<uint32_t>> places;  // native offsets worth pointing at
    uint32_t chain = 0;  // 1 + the type of a chain of records, or 0
    uint32_t host = 0;
    uint32_t inner = 0;
    uint32_t root = 0;
};

// A record of `fields` random fields over earlier types.  Every pointer and
// string is NULLABLE, so a zeroed block is always a valid input.
uint32_t add_record(shaped_grammar &sg, prng &r, uint32_t fields) {
    std::vector<brstk_test::entry> es;
    std::vector<uint32_t> places{0};
    uint32_t size = 0;
    auto place = [&](uint32_t span) {
        // Fields follow each other, sometimes after a gap; empty ones share
        // their offset with the next.
        const uint32_t at = size + (r.percent(25) ? 1 + r.below(4) : 0);
        size = std::max(size, at + span);
        places.push_back(at);
        return at;
    };
    // Any earlier type small enough to nest, but never the chain inline.
    auto some_type = [&]() {
        for (;;) {
            const uint32_t t = r.below(static_cast<uint32_t>(sg.types.size()));
            if (t + 1 != sg.chain && sg.sizes[t] <= 64) return t;
        }
    };
    for (uint32_t k = 0; k < fields; ++k) {
        const bool nestable = sg.types.size() > (sg.chain != 0 ? 1u : 0u);
        const uint32_t kind = nestable ? r.below(8) : r.below(3);
        if (kind == 0) {
            static constexpr uint32_t sizes[] = {0, 1, 2, 4, 8};
            const uint32_t n = sizes[r.below(5)];
            es.push_back(brstk_test::field(place(n), n));
        } else if (kind == 1) {
            const uint32_t target = nestable ? sg.types[some_type()] : 0;
            if (target == 0) {
                es.push_back(brstk_test::string_field(place(pointer_size), NULLABLE));
            } else {
                es.push_back(brstk_test::pointer(place(pointer_size), target, NULLABLE));
            }
        } else if (kind == 2) {
            es.push_back(brstk_test::string_field(place(pointer_size), NULLABLE));
        } else if (kind <= 5) {
            const uint32_t t = some_type();
            const uint32_t at = place(sg.sizes[t]);
            for (uint32_t p : sg.places[t]) places.push_back(at + p);
            brstk_test::entry e = brstk_test::nested(at, sg.sizes[t], sg.types[t]);
            if (kind == 5 && r.percent(40)) e.with(TRANSIENT);
            es.push_back(e);
        } else {
            // A counted run of records, empty in a zeroed block.
            const uint32_t t = sg.chain != 0 && r.percent(30) ? sg.chain - 1 : some_type();
            const uint32_t n = sg.sizes[t] == 0 ? 1 : sg.sizes[t];
            es.push_back(brstk_test::field(place(4), 4, ELEMENT_COUNT));
            const uint32_t cap = r.below(3);
            brstk_test::entry e = brstk_test::nested(place(n * (cap == 0 ? 1 : cap)), n,
                                                     sg.types[t], ARRAY);
            e.count(cap);
            es.push_back(e);
        }
    }
    if (es.empty()) es.push_back(brstk_test::field(place(4), 4));
    const uint32_t first = sg.g.record(es);
    sg.types.push_back(first);
    sg.sizes.push_back(size);
    sg.places.push_back(places);
    return first;
}

// A chain of `levels` records, each nesting the one before: deeper than a
// walk may go when levels passes the nesting limit.
void add_chain(shaped_grammar &sg, uint32_t levels) {
    uint32_t inner = sg.g.record({brstk_test::field(0, 4)});
    for (uint32_t k = 0; k < levels; ++k)
        inner = sg.g.record({brstk_test::field(0, 4), brstk_test::nested(4, 4, inner)});
    sg.types.push_back(inner);
    sg.sizes.push_back(8);
    sg.places.push_back({0, 4});
    sg.chain = static_cast<uint32_t>(sg.types.size());
}

void make_grammar(shaped_grammar &sg, prng &r) {
    if (r.percent(30)) add_chain(sg, r.percent(50) ? BRSTK_MAX_NESTING_DEPTH + 2 : 40);
    const uint32_t leaves = 2 + r.below(4);
    for (uint32_t k = 0; k < leaves; ++k) add_record(sg, r, 1 + r.below(6));
    const uint32_t mids = r.below(4);
    for (uint32_t k = 0; k < mids; ++k) add_record(sg, r, 2 + r.below(12));
    sg.host = add_record(sg, r, 10 + r.below(40));
    // The inner pointer: to the host's type, another type (the chain too,
    // which cannot be placed),
    // or a string; sometimes with target offsets of its own.
    sg.inner = r.percent(30) ? sg.host : sg.types[r.below(static_cast<uint32_t>(sg.types.size()))];
    brstk_test::entry inner = brstk_test::pointer(offsetof(root_rec, inner), sg.inner, NULLABLE);
    if (r.percent(20)) {
        sg.inner = 0;
        inner = brstk_test::string_field(offsetof(root_rec, inner), NULLABLE);
    } else if (r.percent(30)) {
        inner.target(r.below(9), r.below(9));
    }
    sg.root = sg.g.record({brstk_test::pointer(offsetof(root_rec, host), sg.host), inner});
}

struct totals {
    uint64_t encoded = 0;
    uint64_t decoded = 0;
    uint64_t invalid_pointer = 0;
    uint64_t unknown_error = 0;
};

// Runs a request with the three searches, one after the other into the
// same zeroed buffer (a decoded block holds its own addresses); returns the
// plain result and fills `plain` with its bytes.
template <uint32_t Mode>
size_result three_ways(codec c, request q, uint32_t capacity, std::vector<uint8_t> &plain,
                       const std::string &what) {
    aligned_buffer out(capacity + 8, 0);
    q.capacity = capacity;
    q.output = out.data();
    const size_result p = run<plain_model, Mode>(c, q);
    plain = out.bytes();
    std::memset(out.data(), 0, out.size());
    const size_result i = run<library, Mode>(c, q);
    EXPECT_SAME_RESULT(p, i, what + ", library searches");
    if (p.error == SUCCESS) {
        EXPECT_EQ(plain, out.bytes()) << what << ", library searches";
    }
    std::memset(out.data(), 0, out.size());
    const size_result s = run<every_record_shaped, Mode>(c, q);
    EXPECT_SAME_RESULT(p, s, what + ", every record shaped");
    if (p.error == SUCCESS) {
        EXPECT_EQ(plain, out.bytes()) << what << ", every record shaped";
    }
    return p;
}

void check_grammar(const shaped_grammar &sg, prng &r, totals &t) {
    const uint32_t host_size = sg.sizes[sg.types.size() - 1];
    // Room for any record read at any place of the host.
    const uint32_t widest = *std::max_element(sg.sizes.begin(), sg.sizes.end());
    // (The host lies 16 bytes in: an inner pointer's target offset may
    // place its record before the host.)
    aligned_buffer block(16 + host_size + widest + 64, 0);
    uint8_t *const host = block.data() + 16;
    const std::vector<uint32_t> &places = sg.places[sg.types.size() - 1];
    for (uint32_t trial = 0; trial < 2; ++trial) {
        const uint32_t at =
            r.percent(80) ? places[r.below(static_cast<uint32_t>(places.size()))]
                          : r.below(host_size + 1);
        const root_rec root{host, host + at};
        request q;
        q.g = &sg.g;
        q.root = sg.root;
        q.input = &root;
        q.input_size = sizeof root;
        std::vector<uint8_t> stream;
        const std::string what = "inner pointer at " + std::to_string(at);
        const size_result dry = three_ways<mode_encode>(codec::dry_little, q, 0, stream, what);
        const uint32_t cap = dry.error == SUCCESS ? dry.size : 1 << 16;
        for (const codec order : {codec::little, codec::big}) {
            const size_result e = three_ways<mode_encode>(order, q, cap, stream, what);
            if (e.error == SUCCESS) {
                ++t.encoded;
                stream.resize(e.size);
            } else {
                // Still a stream to decode: the host alone.
                const root_rec alone{host, nullptr};
                q.input = &alone;
                const size_result a =
                    three_ways<mode_encode>(order, q, 1 << 16, stream, what + ", host alone");
                q.input = &root;
                ASSERT_EQ(a.error, SUCCESS) << brstk_get_error(a.error);
                stream.resize(a.size);
            }
            // Decode, then again with the inner reference rewritten to
            // every place of the host's encoding.
            const uint32_t host_ref = order == codec::little
                                          ? stream[0] | stream[1] << 8 | stream[2] << 16 |
                                                uint32_t{stream[3]} << 24
                                          : uint32_t{stream[0]} << 24 | stream[1] << 16 |
                                                stream[2] << 8 | stream[3];
            const uint32_t places_in_stream = static_cast<uint32_t>(stream.size()) - 8;
            // Step 0 decodes the stream as it was written, step k + 1 with
            // the inner reference at host + k.
            for (uint32_t step = 0; step <= places_in_stream + 1; step += (step < 48 ? 1 : 9)) {
                std::vector<uint8_t> damaged = stream;
                const uint32_t k = step - 1;
                if (step != 0) {
                    const uint32_t ref = host_ref + k;
                    for (int b = 0; b < 4; ++b)
                        damaged[4 + b] = static_cast<uint8_t>(
                            order == codec::little ? ref >> (8 * b) : ref >> (24 - 8 * b));
                }
                request d;
                d.g = &sg.g;
                d.root = sg.root;
                d.input = damaged.data();
                d.input_size = static_cast<uint32_t>(damaged.size());
                std::vector<uint8_t> ignored;
                const std::string dwhat =
                    what + (step == 0 ? std::string(", as written")
                                      : ", reference +" + std::to_string(k));
                const codec dry_order = order == codec::little ? codec::dry_little : codec::dry_big;
                const size_result dd = three_ways<mode_decode>(dry_order, d, 0, ignored, dwhat);
                const uint32_t dcap = dd.error == SUCCESS ? dd.size : 16 * d.input_size + 256;
                const size_result dr = three_ways<mode_decode>(order, d, dcap, ignored, dwhat);
                if (dr.error == SUCCESS) ++t.decoded;
                if (dr.error == INVALID_POINTER) ++t.invalid_pointer;
                if (dr.error == UNKNOWN_ERROR) ++t.unknown_error;
                if (::testing::Test::HasFailure()) return;
            }
        }
    }
}

TEST(RecordShapes, LookupsGiveThePlainAnswers) {
    totals t;
    for (uint64_t seed = 1; seed <= 100; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        prng r(seed);
        shaped_grammar sg;
        make_grammar(sg, r);
        check_grammar(sg, r, t);
        if (::testing::Test::HasFailure()) break;
    }
    // The generator reaches every outcome of the checks.
    EXPECT_GT(t.encoded, 50u);
    EXPECT_GT(t.decoded, 300u);
    EXPECT_GT(t.invalid_pointer, 500u);
    EXPECT_GT(t.unknown_error, 100u);
}


// The query object asked directly, every question about every record type
// of the random grammars at every place: a scan limit of 1 (every record
// from its table) and the library's give the answers of a scan limit of 0,
// which scans every record and allocates nothing.
TEST(RecordShapes, EveryScanLimitGivesThePlainModelsAnswers) {
    using brstk::layout_queries;
    struct setting {
        const char *name;
        uint32_t scan_limit;
    };
    const setting settings[] = {
        {"every record from its table", layout_queries::every_record_tabled},
        {"the library's scan limit", layout_queries::library_scan_limit},
    };
    uint64_t tables_made = 0, spans_placed = 0, slots_agreed = 0, nests_found = 0;
    for (uint64_t seed = 1; seed <= 40; ++seed) {
        prng r(seed);
        shaped_grammar sg;
        make_grammar(sg, r);
        const grammar_entry *g = sg.g.data();
        const uint32_t n = sg.g.count();
        for (const setting &st : settings) {
            SCOPED_TRACE("seed " + std::to_string(seed) + ", " + st.name);
            brstk_test::heap_probe::watch heap;
            layout_queries plain(g, n, layout_queries::plain_model);
            layout_queries other(g, n, st.scan_limit);
            for (size_t a = 0; a < sg.types.size(); ++a) {
                const uint32_t type = sg.types[a];
                ASSERT_EQ(plain.prepare(type), SUCCESS);
                ASSERT_EQ(other.prepare(type), SUCCESS);
                for (uint32_t at = 0; at <= sg.sizes[a] + 1; ++at) {
                    for (const bool by_encoded : {false, true}) {
                        uint64_t pe = 0, oe = 0;
                        const grammar_entry *pf = plain.first_field_at(type, at, by_encoded, pe);
                        const grammar_entry *of = other.first_field_at(type, at, by_encoded, oe);
                        EXPECT_EQ(pf, of) << "first field at " << at;
                        if (pf != nullptr && of != nullptr) {
                            EXPECT_EQ(pe, oe);
                        }
                    }
                    EXPECT_EQ(plain.field_at(type, at), other.field_at(type, at)) << at;
                    for (size_t b = 0; b < sg.types.size(); ++b) {
                        const uint32_t target = sg.types[b];
                        const bool nested = plain.nested_at(type, at, target);
                        EXPECT_EQ(nested, other.nested_at(type, at, target)) << at;
                        nests_found += nested;
                        uint64_t ps = 0, os = 0;
                        const error_code pe = plain.least_span(target, type, ps);
                        EXPECT_EQ(pe, other.least_span(target, type, os));
                        if (pe != SUCCESS) continue;
                        EXPECT_EQ(ps, os);
                        ++spans_placed;
                        for (const uint32_t host : {type, 0u}) {
                            const bool agree = plain.slots_agree(host, at, target, ps);
                            EXPECT_EQ(agree, other.slots_agree(host, at, target, ps)) << at;
                            slots_agreed += agree;
                        }
                    }
                }
            }
            tables_made += heap.live(brstk::heap_user::engine) != 0;
            other.release();
            EXPECT_EQ(heap.live(brstk::heap_user::engine), 0u) << "a table outlived release()";
            if (::testing::Test::HasFailure()) return;
        }
        // The plain model makes no table, however wide the records.
        brstk_test::heap_probe::watch heap;
        layout_queries plain(g, n, layout_queries::plain_model);
        for (const uint32_t type : sg.types) {
            uint64_t span = 0, encoded = 0;
            ASSERT_EQ(plain.prepare(type), SUCCESS);
            (void)plain.least_span(type, sg.host, span);
            (void)plain.first_field_at(type, 0, true, encoded);
            (void)plain.slots_agree(sg.host, 0, type, span);
        }
        EXPECT_EQ(heap.allocations(brstk::heap_user::engine), 0u) << "seed " << seed;
    }
    EXPECT_GT(tables_made, 40u);
    // The questions met both answers often.
    EXPECT_GT(spans_placed, 1000u);
    EXPECT_GT(slots_agreed, 100u);
    EXPECT_GT(nests_found, 50u);
}

// The extent tree reports exactly the extents overlapping a window, for
// windows at, inside and around every edge, with empty and unbounded
// extents among them.
TEST(RecordShapes, ExtentTreeFindsEveryOverlap) {
    using extent = brstk::extent_set::extent;
    prng r(11);
    for (uint32_t n : {1u, 2u, 3u, 7u, 64u, 300u}) {
        std::vector<extent> all(n);
        for (uint32_t i = 0; i < n; ++i) {
            const uint64_t from = r.below(200);
            const uint64_t to = r.percent(5)    ? ~uint64_t{0}
                                : r.percent(10) ? from
                                                : from + 1 + r.below(r.percent(10) ? 150 : 6);
            all[i] = {from, to, i + 1};
        }
        auto *owned = static_cast<extent *>(std::malloc(n * sizeof(extent)));
        ASSERT_NE(owned, nullptr);
        std::memcpy(owned, all.data(), n * sizeof(extent));
        brstk::extent_set set;
        ASSERT_TRUE(set.assign(owned, n));
        for (uint64_t lo = 0; lo < 210; ++lo) {
            for (uint64_t hi : {lo, lo + 1, lo + 2, lo + 9, uint64_t{400}}) {
                for (const bool no_lo : {false, true}) {
                    std::vector<uint32_t> want, got;
                    for (const extent &x : all)
                        if (x.from < hi && (no_lo || lo < x.to)) want.push_back(x.index);
                    set.each_overlapping(lo, no_lo, hi, [&](const extent &x) {
                        got.push_back(x.index);
                        return true;
                    });
                    std::sort(got.begin(), got.end());
                    ASSERT_EQ(got, want) << "n " << n << " window [" << lo << ", " << hi << ")"
                                         << (no_lo ? " without a low end" : "");
                }
            }
        }
    }
}

// A wide record's shape gives the first field at each native and encoded
// offset, as a scan in grammar order does, empty fields sharing offsets
// with the next, pointers and strings counting as references.
TEST(RecordShapes, FirstFieldAtEachOffset) {
    prng r(5);
    brstk_test::grammar g;
    const uint32_t leaf = g.record({brstk_test::field(0, 4)});
    std::vector<brstk_test::entry> es;
    uint32_t at = 0;
    for (uint32_t k = 0; k < 80; ++k) {
        const uint32_t kind = r.below(4);
        if (kind == 0) {
            const uint32_t n = r.percent(30) ? 0 : 1 + r.below(8);
            es.push_back(brstk_test::field(at, n));
            at += n;
        } else if (kind == 1) {
            es.push_back(brstk_test::pointer(at, leaf, NULLABLE));
            at += pointer_size;
        } else if (kind == 2) {
            es.push_back(brstk_test::string_field(at, NULLABLE));
            at += pointer_size;
        } else {
            es.push_back(brstk_test::nested(at, 4, leaf));
            at += 4;
        }
        if (r.percent(20)) at += 1 + r.below(3);
    }
    const uint32_t wide = g.record(es);
    brstk::shape_table shapes(g.data(), g.count(), 16);
    ASSERT_EQ(shapes.prepare(wide), SUCCESS);
    const brstk::record_shape *shape = shapes.shape(wide);
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shapes.shape(leaf), nullptr) << "a narrow record is scanned";
    for (const bool encoded : {false, true}) {
        for (uint64_t key = 0; key <= at + 2; ++key) {
            // The scan.
            uint32_t want = 0;
            uint64_t want_encoded = 0, pos = 0;
            for (uint32_t i = wide;; ++i) {
                const grammar_entry &e = g.data()[i - 1];
                if ((encoded ? pos : e.offset) == key) {
                    want = i;
                    want_encoded = pos;
                    break;
                }
                if ((e.flags & LAST) != 0) break;
                pos += (e.flags & (POINTER | STRING)) != 0 ? 4 : e.size;
            }
            const brstk::field_at_offset *f = shape->first_at(key, encoded);
            ASSERT_EQ(f == nullptr ? 0 : f->index, want)
                << (encoded ? "encoded" : "native") << " offset " << key;
            if (f != nullptr) {
                EXPECT_EQ(f->encoded, want_encoded);
            }
        }
    }
}


}  // namespace
