// SPDX-License-Identifier: MIT
// The property every stored container must have: the host layout of its
// grammar reads its data as the stored layout does.  For a container whose
// grammar G has this host's pointer width:
//  - G laid out anew for this host (R) decodes the data with G's code, and
//    the block R decodes encodes back to the data byte for byte;
//  - the same grammar with another layout (every offset doubled, pointers
//    and strings of the other width, as another host could have written it)
//    comes back from brstk_load_host_grammar as R, entry for entry: the
//    layout depends only on the records, never on where the writer put
//    their fields.
// For a container of the other width, brstk_load_host_grammar's grammar
// decodes the data and encodes it back byte for byte.
//
// Relies on container_bytes.hpp for the 48-byte entry form and on
// container/host_layout.hpp for laying out a grammar of this host's width.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "container/container_bytes.hpp"
#include "container/host_layout.hpp"
#include "support/heap_probe.hpp"

namespace brstk_test {

inline bool has_pointers(const std::vector<grammar_entry> &g) {
    for (const grammar_entry &e : g)
        if ((e.flags & PROGRAM_BYTES) == 0 && (e.flags & (POINTER | STRING)) != 0) return true;
    return false;
}

// Every offset doubled, pointers of the other width: still a layout the walk
// accepts, since each field keeps at least its own size before the next.
inline std::vector<uint8_t> other_layout(const std::vector<grammar_entry> &g) {
    constexpr uint32_t other_width = sizeof(void *) == 8 ? 4 : 8;
    std::vector<uint8_t> out;
    for (grammar_entry e : g) {
        if ((e.flags & PROGRAM_BYTES) == 0) {
            e.offset *= 2;
            e.target_offset *= 2;
            const bool pointer_like =
                (e.flags & POINTER) != 0 || (e.sub_index == 0 && (e.flags & STRING) != 0);
            if (pointer_like)
                e.size = other_width;
            else if (e.sub_index != 0)
                e.size *= 2;
        }
        const std::vector<uint8_t> s = serialized(e);
        out.insert(out.end(), s.begin(), s.end());
    }
    return out;
}

struct decoded {
    error_code error = SUCCESS;
    std::vector<uint64_t> block;
};

inline decoded decode_with(uint32_t root, const std::vector<grammar_entry> &g,
                           const uint8_t *data, uint32_t size, uint32_t version) {
    decoded d;
    const auto count = static_cast<uint32_t>(g.size());
    const size_result need =
        brstk_decode_little_endian(root, count, g.data(), size, data, 0, nullptr, version);
    d.error = need.error;
    if (need.error != SUCCESS || need.size > (uint32_t{1} << 24)) return d;
    // The dry run places targets as if the block began at address 0, which
    // an 8-aligned block does.
    d.block.assign(need.size / 8 + 2, 0);
    d.error = brstk_decode_little_endian(root, count, g.data(), size, data,
                                         static_cast<uint32_t>(d.block.size() * 8),
                                         d.block.data(), version)
                  .error;
    return d;
}

inline ::testing::AssertionResult encodes_back(uint32_t root, const std::vector<grammar_entry> &g,
                                               const decoded &d, const uint8_t *data,
                                               uint32_t size, uint32_t version) {
    // Bits of a bitfield unit that no entry covers are not encoded; the
    // output starts as the data so that they read back as they were.
    std::vector<uint8_t> again(data, data + size);
    again.push_back(0);
    const size_result r = brstk_encode_little_endian(root, static_cast<uint32_t>(g.size()),
                                                     g.data(), BRSTK_UNBOUNDED, d.block.data(),
                                                     size + 1, again.data(), version);
    if (r.error != SUCCESS)
        return ::testing::AssertionFailure() << "encoding back: " << brstk_get_error(r.error);
    if (r.size != size || std::memcmp(again.data(), data, size) != 0)
        return ::testing::AssertionFailure()
               << "encoding back gives " << r.size << " other bytes for " << size;
    return ::testing::AssertionSuccess();
}

inline std::vector<grammar_entry> entries_of(const owned_grammar &g) {
    if (g->entries == nullptr) return {};
    return std::vector<grammar_entry>(g->entries, g->entries + g->grammar_count);
}

inline void expect_same_layout(const std::vector<grammar_entry> &a,
                               const std::vector<grammar_entry> &b) {
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        SCOPED_TRACE("entry " + std::to_string(i + 1));
        EXPECT_EQ(a[i].flags, b[i].flags);
        if ((a[i].flags & PROGRAM_BYTES) != 0) continue;
        EXPECT_EQ(a[i].offset, b[i].offset);
        EXPECT_EQ(a[i].size, b[i].size);
        EXPECT_EQ(a[i].target_offset, b[i].target_offset);
        EXPECT_EQ(a[i].count, b[i].count);
        EXPECT_EQ(a[i].sub_index, b[i].sub_index);
    }
}

// Checks the property for the stored container `c`.
inline void expect_host_layout_round_trips(const std::vector<uint8_t> &c) {
    ASSERT_GE(c.size(), 32u);
    const stored_fields h = read_fields(c.data());
    ASSERT_LE(uint64_t{32} + h.data_size + uint64_t{48} * h.grammar_count, c.size());
    const uint8_t *data = c.data() + 32;
    const uint8_t *stored = data + h.data_size;

    const owned_grammar as_stored{__internal_load_grammar(stored, h.grammar_count)};
    const std::vector<grammar_entry> g = entries_of(as_stored);
    ASSERT_EQ(g.size(), h.grammar_count);
    const owned_grammar host{brstk_load_host_grammar(stored, h.grammar_count)};
    ASSERT_NE(host->entries, nullptr) << brstk_get_error(host->grammar_index);
    const std::vector<grammar_entry> laid = entries_of(host);

    bool host_width = true;
    for (const grammar_entry &e : g)
        if ((e.flags & PROGRAM_BYTES) == 0 && (e.flags & (POINTER | STRING)) != 0 &&
            e.size != sizeof(void *))
            host_width = false;
    if (!host_width) {
        // Written on the other width: only the host layout can read it.
        const decoded d = decode_with(h.grammar_index, laid, data, h.data_size, h.data_version);
        ASSERT_EQ(d.error, SUCCESS) << brstk_get_error(d.error);
        EXPECT_TRUE(encodes_back(h.grammar_index, laid, d, data, h.data_size, h.data_version));
        return;
    }
    // The writer's own width: its grammar comes back as it is.
    ASSERT_EQ(std::memcmp(laid.data(), g.data(), sizeof(grammar_entry) * g.size()), 0);

    std::vector<grammar_entry> relaid = g;
    ASSERT_EQ(brstk::lay_out_for_host(relaid.data(), static_cast<uint32_t>(relaid.size())),
              SUCCESS);
    const decoded by_stored = decode_with(h.grammar_index, g, data, h.data_size, h.data_version);
    const decoded by_host = decode_with(h.grammar_index, relaid, data, h.data_size,
                                        h.data_version);
    EXPECT_EQ(by_host.error, by_stored.error) << brstk_get_error(by_host.error);
    if (by_host.error == SUCCESS && by_stored.error == SUCCESS) {
        EXPECT_TRUE(encodes_back(h.grammar_index, g, by_stored, data, h.data_size,
                                 h.data_version));
        EXPECT_TRUE(encodes_back(h.grammar_index, relaid, by_host, data, h.data_size,
                                 h.data_version));
    }

    if (!has_pointers(g)) return;  // another layout of no pointers is used as it is
    const std::vector<uint8_t> other = other_layout(g);
    const owned_grammar from_other{
        brstk_load_host_grammar(other.data(), static_cast<uint32_t>(g.size()))};
    ASSERT_NE(from_other->entries, nullptr) << brstk_get_error(from_other->grammar_index);
    expect_same_layout(entries_of(from_other), relaid);
}

}  // namespace brstk_test
