// SPDX-License-Identifier: MIT
// Round trips through the stored container over generated records: a
// program whose grammar is at version 3 stores a record at data version v,
// and the program of every version u loads it with its own grammar, which
// lacks the fields added after u (and the newest program loads it asking
// for version u).  Whatever the path (direct for u >= v,
// migration for u < v), the result must be the record as the version
// min(u, v) would have it: every field of that version or older with its
// stored value, every newer one absent (its default, or null), exactly as
// loading what storing at min(u, v) gives.
//
// Records are laid out by the test like C structs (natural alignment) and
// hold scalars of 1 to 8 bytes, strings, a nested record and pointers to a
// child record, each with a random first version.  Every container stored
// also has the host layout property of host_layout_check.hpp.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "container/host_layout_check.hpp"
#include "support/grammar_builder.hpp"
#include "support/heap_probe.hpp"

namespace {

using namespace brstk_test;

constexpr uint32_t newest = 3;

enum class kind { scalar, string, pointer, nested };

struct field_spec {
    kind k = kind::scalar;
    uint32_t size = 0;  // scalars
    uint32_t version = 0;
    uint64_t default_value = 0;
};

bool present(const field_spec &f, uint32_t version) { return f.version <= version; }

uint32_t align_up(uint32_t n, uint32_t a) { return (n + a - 1) / a * a; }

// Where each field of a record lies in the native layout of one version;
// fields that version does not know have no place.
struct layout {
    std::vector<int64_t> offsets;  // -1: not in this version's struct
    uint32_t size = 0;
};

layout lay_out(const std::vector<field_spec> &fields, uint32_t version, uint32_t nested_size) {
    layout l;
    uint32_t at = 0;
    for (const field_spec &f : fields) {
        if (!present(f, version)) {
            l.offsets.push_back(-1);
            continue;
        }
        const uint32_t size = f.k == kind::scalar   ? f.size
                              : f.k == kind::nested ? nested_size
                                                    : static_cast<uint32_t>(sizeof(void *));
        at = align_up(at, f.k == kind::nested ? 8 : size);
        l.offsets.push_back(at);
        at += size;
    }
    l.size = align_up(at, 8);
    return l;
}

uint64_t mask(uint64_t v, uint32_t size) {
    return size >= 8 ? v : v & ((uint64_t{1} << (8 * size)) - 1);
}

struct schema {
    std::vector<field_spec> root;    // may hold strings, pointers and one nested record
    std::vector<field_spec> nested;  // scalars
    std::vector<field_spec> child;   // scalars; the pointers' target
};

std::vector<field_spec> scalars(std::mt19937 &rng, int n) {
    static const uint32_t sizes[] = {1, 2, 4, 8};
    std::vector<field_spec> out;
    for (int i = 0; i < n; ++i) {
        field_spec f;
        f.size = sizes[rng() % 4];
        f.version = i == 0 ? 0 : rng() % (newest + 1);  // one field in every version
        f.default_value = mask((uint64_t{rng()} << 32) | rng(), f.size);
        out.push_back(f);
    }
    return out;
}

schema generate(std::mt19937 &rng) {
    schema s;
    s.nested = scalars(rng, 1 + rng() % 3);
    s.child = scalars(rng, 1 + rng() % 3);
    s.root = scalars(rng, 1 + rng() % 3);
    const int extras = 1 + rng() % 4;
    for (int i = 0; i < extras; ++i) {
        field_spec f;
        const uint32_t pick = rng() % 3;
        f.k = pick == 0 ? kind::string : pick == 1 ? kind::pointer : kind::nested;
        f.version = rng() % (newest + 1);
        if (f.k == kind::nested) f.version = 0;  // a nested record is never gated itself
        const auto at = s.root.begin() + rng() % (s.root.size() + 1);
        s.root.insert(at, f);
    }
    return s;
}

// The grammar of the program at `version`: root, then nested, then child.
struct program {
    grammar g;
    layout root, nested, child;
};

void add_scalars(grammar &g, const std::vector<field_spec> &fields, const layout &l) {
    std::vector<entry> entries;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (l.offsets[i] < 0) continue;
        entries.push_back(field(static_cast<uint32_t>(l.offsets[i]), fields[i].size)
                              .version(fields[i].version, fields[i].default_value));
    }
    for (size_t i = 0; i < entries.size(); ++i) {
        if (i + 1 == entries.size()) entries[i].last();
        g.add(entries[i]);
    }
}

std::unique_ptr<program> program_at(const schema &s, uint32_t version) {
    auto p = std::make_unique<program>();
    p->nested = lay_out(s.nested, version, 0);
    p->child = lay_out(s.child, version, 0);
    p->root = lay_out(s.root, version, p->nested.size);
    uint32_t root_entries = 0, nested_entries = 0;
    for (int64_t o : p->root.offsets) root_entries += o >= 0;
    for (int64_t o : p->nested.offsets) nested_entries += o >= 0;
    const uint32_t nested_index = 1 + root_entries;
    const uint32_t child_index = nested_index + nested_entries;

    uint32_t added = 0;
    for (size_t i = 0; i < s.root.size(); ++i) {
        if (p->root.offsets[i] < 0) continue;
        const field_spec &f = s.root[i];
        const auto at = static_cast<uint32_t>(p->root.offsets[i]);
        entry e;
        switch (f.k) {
            case kind::scalar: e = field(at, f.size).version(f.version, f.default_value); break;
            case kind::string: e = string_field(at, NULLABLE).version(f.version); break;
            case kind::pointer: e = pointer(at, child_index, NULLABLE).version(f.version); break;
            case kind::nested: e = nested(at, p->nested.size, nested_index); break;
        }
        if (++added == root_entries) e.last();
        p->g.add(e);
    }
    add_scalars(p->g, s.nested, p->nested);
    add_scalars(p->g, s.child, p->child);
    return p;
}

// A native record of the newest program, with random values.
struct native_record {
    std::vector<uint64_t> root_words, child_words;  // 8-byte aligned storage
    std::vector<std::string> strings;
    uint8_t *root() { return reinterpret_cast<uint8_t *>(root_words.data()); }
    uint8_t *child() { return reinterpret_cast<uint8_t *>(child_words.data()); }
};

void fill_scalars(std::mt19937 &rng, const std::vector<field_spec> &fields, const layout &l,
                  uint8_t *base) {
    for (size_t i = 0; i < fields.size(); ++i) {
        const uint64_t v = (uint64_t{rng()} << 32) | rng();
        std::memcpy(base + l.offsets[i], &v, fields[i].size);
    }
}

void make_record(std::mt19937 &rng, const schema &s, const program &p, native_record &r) {
    r.root_words.assign(p.root.size / 8 + 1, 0);
    r.child_words.assign(p.child.size / 8 + 1, 0);
    r.strings.reserve(s.root.size());
    fill_scalars(rng, s.child, p.child, r.child());
    for (size_t i = 0; i < s.root.size(); ++i) {
        const field_spec &f = s.root[i];
        uint8_t *at = r.root() + p.root.offsets[i];
        if (f.k == kind::scalar) {
            const uint64_t v = (uint64_t{rng()} << 32) | rng();
            std::memcpy(at, &v, f.size);
        } else if (f.k == kind::nested) {
            fill_scalars(rng, s.nested, p.nested, at);
        } else {
            const void *target = nullptr;
            if (rng() % 4 != 0) {
                if (f.k == kind::string) {
                    r.strings.emplace_back(rng() % 7, 'a' + static_cast<char>(rng() % 26));
                    target = r.strings.back().c_str();
                } else {
                    target = r.child();  // every pointer shares the one child
                }
            }
            std::memcpy(at, &target, sizeof target);
        }
    }
}

// Compares the scalars of one record: the original (newest layout) against
// the loaded one (layout of the reader), as the data version `seen` has it.
::testing::AssertionResult same_scalars(const std::vector<field_spec> &fields, const layout &from,
                                        const uint8_t *original, const layout &to,
                                        const uint8_t *loaded, uint32_t seen) {
    for (size_t i = 0; i < fields.size(); ++i) {
        if (to.offsets[i] < 0) continue;
        const field_spec &f = fields[i];
        uint64_t want = f.default_value, got = 0;
        if (present(f, seen)) {
            want = 0;
            std::memcpy(&want, original + from.offsets[i], f.size);
        }
        std::memcpy(&got, loaded + to.offsets[i], f.size);
        if (got != want)
            return ::testing::AssertionFailure()
                   << "field " << i << " (version " << f.version << ", " << f.size
                   << " bytes): got " << got << ", want " << want;
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult same_record(const schema &s, const program &newest_program,
                                       native_record &original, const program &reader,
                                       const uint8_t *loaded, uint32_t seen) {
    ::testing::AssertionResult r =
        same_scalars(s.root, newest_program.root, original.root(), reader.root, loaded, seen);
    if (!r) return r;
    for (size_t i = 0; i < s.root.size(); ++i) {
        if (reader.root.offsets[i] < 0) continue;
        const field_spec &f = s.root[i];
        const uint8_t *at = loaded + reader.root.offsets[i];
        const uint8_t *was = original.root() + newest_program.root.offsets[i];
        if (f.k == kind::nested) {
            r = same_scalars(s.nested, newest_program.nested, was, reader.nested, at, seen);
            if (!r) return r << " in the nested record";
            continue;
        }
        if (f.k == kind::scalar) continue;
        const uint8_t *want = nullptr, *got = nullptr;
        if (present(f, seen)) std::memcpy(&want, was, sizeof want);
        std::memcpy(&got, at, sizeof got);
        if ((want == nullptr) != (got == nullptr))
            return ::testing::AssertionFailure() << "pointer field " << i << " null mismatch";
        if (got == nullptr) continue;
        if (f.k == kind::string) {
            if (std::strcmp(reinterpret_cast<const char *>(got),
                            reinterpret_cast<const char *>(want)) != 0)
                return ::testing::AssertionFailure() << "string field " << i << " differs";
        } else {
            r = same_scalars(s.child, newest_program.child, want, reader.child, got, seen);
            if (!r) return r << " in the child record";
        }
    }
    return ::testing::AssertionSuccess();
}

TEST(MigrationProperty, EveryReaderSeesTheRecordOfTheOlderVersion) {
    std::mt19937 rng(0x5EEDu);
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE("schema " + std::to_string(round));
        const schema s = generate(rng);
        std::unique_ptr<program> programs[newest + 1];
        for (uint32_t u = 0; u <= newest; ++u) programs[u] = program_at(s, u);
        const program &writer = *programs[newest];
        native_record rec;
        make_record(rng, s, writer, rec);

        std::vector<uint8_t> stored[newest + 1];
        for (uint32_t v = 0; v <= newest; ++v) {
            const owned_result c{
                __internal_store(1, writer.g.count(), writer.g.data(), rec.root(), v, newest)};
            ASSERT_EQ(c->error, SUCCESS) << brstk_get_error(c->error);
            stored[v].assign(c->data, c->data + c->size);
            expect_host_layout_round_trips(stored[v]);
        }
        for (uint32_t v = 0; v <= newest; ++v) {
            for (uint32_t u = 0; u <= newest; ++u) {
                SCOPED_TRACE("stored at " + std::to_string(v) + ", loaded at " + std::to_string(u));
                const uint32_t seen = u < v ? u : v;
                // The version-u program, and the newest one asking for version u.
                for (const program *reader :
                     {static_cast<const program *>(programs[u].get()), &writer}) {
                    for (uint32_t written : {v, seen}) {
                        const owned_result l{
                            __internal_load(1, reader->g.count(), reader->g.data(),
                                            static_cast<uint32_t>(stored[written].size()),
                                            stored[written].data(), u)};
                        ASSERT_EQ(l->error, SUCCESS) << brstk_get_error(l->error);
                        EXPECT_EQ(l->data_version, written);
                        EXPECT_TRUE(same_record(s, writer, rec, *reader, l->data, seen));
                    }
                }
            }
        }
    }
}

}  // namespace
