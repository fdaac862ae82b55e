// SPDX-License-Identifier: MIT
// Running one conversion of the engine's walk directly, with a chosen codec,
// a chosen way of searching the pending list and a chosen setting of the
// layout queries, for tests that compare the library's searches and lookups
// with plain models of them.
#pragma once

#include <cstdint>
#include <cstring>

#include "brastelwick.h"
#include "convert/codecs.hpp"
#include "convert/pending.hpp"
#include "convert/walker.hpp"
#include "support/grammar_builder.hpp"

namespace brstk_test {

// ---------------------------------------------------------------------------
// A small deterministic generator
// ---------------------------------------------------------------------------

class prng {
public:
    explicit prng(uint64_t seed) : s_(seed * 0x9E3779B97F4A7C15ULL + 0x2545F4914F6CDD1DULL) {}
    uint64_t next() {
        uint64_t z = (s_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    uint32_t below(uint32_t n) { return n == 0 ? 0 : static_cast<uint32_t>(next() % n); }
    bool percent(uint32_t p) { return below(100) < p; }

private:
    uint64_t s_;
};

// ---------------------------------------------------------------------------
// Running one conversion with a chosen search
// ---------------------------------------------------------------------------

enum class codec { little, big, dry_little, dry_big };

inline bool is_dry(codec c) { return c == codec::dry_little || c == codec::dry_big; }

inline const char *codec_name(codec c) {
    switch (c) {
        case codec::little: return "little";
        case codec::big: return "big";
        case codec::dry_little: return "dry little";
        case codec::dry_big: return "dry big";
    }
    return "?";
}

struct request {
    const brstk_test::grammar *g = nullptr;
    uint32_t root = 0;
    const void *input = nullptr;
    uint32_t input_size = 0;
    void *output = nullptr;  // null for a dry run
    uint32_t capacity = 0;
    const uint8_t *bound = nullptr;  // encoding within a block
    uint32_t bound_size = 0;
};

// How a test runs the walk: the pending list's searches and the layout
// queries' scan limit (layout_queries.hpp).
template <class Lists, uint32_t ScanLimit = brstk::layout_queries::library_scan_limit>
struct walk_policy {
    using lists = Lists;
    static constexpr uint32_t scan_limit = ScanLimit;
};

// The plain model: scans of the pending list, and a scan limit of 0, so
// that every layout question is answered by scanning the record.
template <class Lists>
using plain_model_of = walk_policy<Lists, brstk::layout_queries::plain_model>;
using plain_model = plain_model_of<brstk::plain_lists>;

// The library as it runs.
using library = walk_policy<brstk::indexed_lists>;

// The library's searches, with every record's lookups going through its
// shape, however narrow the record, so that the shapes meet every situation
// a test's grammars make.
using every_record_shaped =
    walk_policy<brstk::indexed_lists, brstk::layout_queries::every_record_tabled>;

template <class Codec, uint32_t Mode, class Policy>
size_result run_one(const request &q, const codec_table &table) {
    conversion_context ctx;
    std::memset(&ctx, 0, sizeof ctx);
    ctx.grammar_count = q.g->count();
    ctx.grammar = q.g->data();
    ctx.input = static_cast<const uint8_t *>(q.input);
    ctx.input_size = q.input_size;
    ctx.output = static_cast<uint8_t *>(q.output);
    ctx.output_capacity = q.output == nullptr ? BRSTK_UNBOUNDED : q.capacity;
    ctx.codec_table = table;
    brstk::walker<Codec, Mode, typename Policy::lists> w(ctx, 0);
    w.scan_limit(Policy::scan_limit);
    if (q.bound != nullptr) w.bound_native(q.bound, q.bound_size);
    const walk_result r = brstk::run_root(w, ctx, q.root, walk_state{});
    return {r.error, ctx.output_pos};
}

template <class Policy, uint32_t Mode>
size_result run(codec c, request q) {
    if (is_dry(c)) q.output = nullptr;
    switch (c) {
        case codec::little:
            return run_one<brstk::little_endian_codec, Mode, Policy>(q, brstk::table_little_endian);
        case codec::big:
            return run_one<brstk::big_endian_codec, Mode, Policy>(q, brstk::table_big_endian);
        case codec::dry_little:
            return run_one<brstk::dry_little_endian_codec, Mode, Policy>(
                q, brstk::table_dry_little_endian);
        case codec::dry_big:
            return run_one<brstk::dry_big_endian_codec, Mode, Policy>(q,
                                                                     brstk::table_dry_big_endian);
    }
    return {UNKNOWN_ERROR, 0};
}

// Two conversions gave the same code and size: the plain model's first.
#define EXPECT_SAME_RESULT(p, i, what)                                                      \
    do {                                                                                    \
        EXPECT_EQ((p).error, (i).error) << (what) << ": plain " << brstk_get_error((p).error) \
                                        << ", other " << brstk_get_error((i).error);        \
        EXPECT_EQ((p).size, (i).size) << (what);                                            \
    } while (0)

}  // namespace brstk_test
