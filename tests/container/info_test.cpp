// SPDX-License-Identifier: MIT
// brstk_container_info_of against the loaders: for every header in the
// table (containers the library wrote, then cut, patched or mislabelled)
// the call must accept exactly what the decoding and loading functions get
// past the header of, report the fields the test reads from the bytes
// itself, allocate nothing and read nothing past input_size (each input is
// an exact-size heap copy, so a sanitizer build sees any read beyond it).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "container/container_bytes.hpp"
#include "container/records.hpp"
#include "support/heap_probe.hpp"

namespace {

using namespace brstk_test;
using records::rooted;

// What the loaders' with_buffer calls say of an input, for a caller at the
// highest version (so that a good header never leads to HIGHER_VERSION or a
// migration).
struct loader_verdicts {
    buffer_result decoded{};
    buffer_result loaded{};
};

constexpr uint32_t any_version = 0xFFFFFFFF;

class ContainerInfo : public ::testing::Test {
protected:
    void SetUp() override {
        {
            const owned_result c{
                __internal_encode(v2.root, v2.g.count(), v2.g.data(), &s.item, 2)};
            ASSERT_EQ(c->error, SUCCESS);
            encoded.assign(c->data, c->data + c->size);
        }
        {
            const owned_result c{
                __internal_store(v2.root, v2.g.count(), v2.g.data(), &s.item, 1, 2)};
            ASSERT_EQ(c->error, SUCCESS);
            stored.assign(c->data, c->data + c->size);
        }
        ASSERT_GT(encoded.size(), 16u);
        ASSERT_GT(stored.size(), 32u);
    }

    loader_verdicts run_loaders(const std::vector<uint8_t> &input) const {
        const std::vector<uint8_t> exact(input);
        const auto n = static_cast<uint32_t>(exact.size());
        const uint8_t *in = exact.empty() ? nullptr : exact.data();
        loader_verdicts v;
        aligned_buffer out(4096);
        v.decoded = __internal_decode_with_buffer(v2.root, v2.g.count(), v2.g.data(), n, in,
                                                  any_version, 4096, out.data());
        v.loaded = __internal_load_with_buffer(v2.root, v2.g.count(), v2.g.data(), n, in,
                                               any_version, 4096, out.data());
        return v;
    }

    std::vector<uint8_t> cut(const std::vector<uint8_t> &v, size_t size) const {
        return {v.begin(), v.begin() + static_cast<std::ptrdiff_t>(size)};
    }
    std::vector<uint8_t> patched(std::vector<uint8_t> v, size_t at, uint8_t value) const {
        v[at] = value;
        return v;
    }
    template <class Change>
    std::vector<uint8_t> stored_with(Change change) const {
        stored_fields f = read_fields(stored.data());
        change(f);
        return with_fields(stored, f);
    }

    const rooted v2 = records::item_grammar_v2();
    const records::sample s;
    std::vector<uint8_t> encoded;  // data version 2
    std::vector<uint8_t> stored;   // data version 1, grammar version 2
};

// The fields the header should yield, read by the test from the bytes.
brstk_container_info expected_fields(const std::vector<uint8_t> &in) {
    brstk_container_info want{};
    const auto magic = static_cast<uint32_t>(get_le(in.data(), 4));
    if (magic == encoded_magic) {
        want.kind = 'C';
        want.data_version = static_cast<uint32_t>(get_le(in.data() + 4, 4));
        want.header_size = 16;
        want.data_size = static_cast<uint32_t>(in.size() - 16);
    } else {
        const stored_fields f = read_fields(in.data());
        want.kind = 'S';
        want.data_version = f.data_version;
        want.grammar_version = f.grammar_version;
        want.header_size = 32;
        want.data_size = f.data_size;
        want.grammar_count = f.grammar_count;
    }
    return want;
}

TEST_F(ContainerInfo, AcceptsExactlyWhatTheLoadersGetPastTheHeaderOf) {
    const size_t stored_data_end = 32 + read_fields(stored.data()).data_size;
    struct row {
        std::string name;
        std::vector<uint8_t> input;
        error_code want;
    };
    const std::vector<row> rows = {
        {"encoded as written", encoded, SUCCESS},
        {"stored as written", stored, SUCCESS},
        {"no input", {}, INVALID_HEADER},
        {"one byte", cut(encoded, 1), INVALID_HEADER},
        {"encoded header less a byte", cut(encoded, 15), INVALID_HEADER},
        // The header is whole; the decoder fails on the data, not on it.
        {"encoded header alone", cut(encoded, 16), SUCCESS},
        {"encoded data cut by one byte", cut(encoded, encoded.size() - 1), SUCCESS},
        {"encoded bad magic", patched(encoded, 3, 'D'), INVALID_HEADER},
        {"encoded magic in the wrong case", patched(encoded, 0, 'B'), INVALID_HEADER},
        {"encoded first reserved word", patched(encoded, 8, 1), INVALID_HEADER},
        {"encoded second reserved word", patched(encoded, 15, 0x80), INVALID_HEADER},
        {"stored header less a byte", cut(stored, 31), INVALID_HEADER},
        {"stored header alone", cut(stored, 32), INVALID_HEADER},
        {"stored bad magic", patched(stored, 3, 'T'), INVALID_HEADER},
        {"stored first reserved word", patched(stored, 24, 1), INVALID_HEADER},
        {"stored second reserved word", patched(stored, 31, 0x80), INVALID_HEADER},
        {"stored data cut by one byte", cut(stored, stored_data_end - 1), INVALID_HEADER},
        {"stored grammar cut off whole", cut(stored, stored_data_end), INVALID_HEADER},
        {"stored grammar cut by one byte", cut(stored, stored.size() - 1), INVALID_HEADER},
        {"data_size one too many", stored_with([](stored_fields &f) { f.data_size += 1; }),
         INVALID_HEADER},
        {"data_size wrapping 32 bits",
         stored_with([](stored_fields &f) { f.data_size = 0xFFFFFFF0; }), INVALID_HEADER},
        {"grammar_count one too many",
         stored_with([](stored_fields &f) { f.grammar_count += 1; }), INVALID_HEADER},
        // 48 x 0x05555556 is 2^32 + 32: in 32 bits the grammar would seem
        // to end right after the data.
        {"grammar_count wrapping 32 bits",
         stored_with([](stored_fields &f) { f.grammar_count = 0x05555556; }), INVALID_HEADER},
        {"bytes after the stored grammar",
         [&] {
             std::vector<uint8_t> v = stored;
             v.push_back(0x5A);
             return v;
         }(),
         SUCCESS},
        // Never written by the library, and refused when it would have to
        // be migrated, but a reader at its version loads it directly.
        {"data newer than its grammar",
         stored_with([](stored_fields &f) {
             f.data_version = 3;
             f.grammar_version = 2;
         }),
         SUCCESS},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        const std::vector<uint8_t> exact(r.input);
        const auto n = static_cast<uint32_t>(exact.size());
        const uint8_t *in = exact.empty() ? nullptr : exact.data();
        heap_probe::watch w;
        const brstk_container_info info = brstk_container_info_of(n, in);
        EXPECT_EQ(w.allocations(), 0u);
        ASSERT_EQ(info.error, r.want) << brstk_get_error(info.error);

        const brstk_container_info want =
            r.want == SUCCESS ? expected_fields(exact) : brstk_container_info{};
        EXPECT_EQ(info.kind, want.kind);
        EXPECT_EQ(info.data_version, want.data_version);
        EXPECT_EQ(info.grammar_version, want.grammar_version);
        EXPECT_EQ(info.header_size, want.header_size);
        EXPECT_EQ(info.data_size, want.data_size);
        EXPECT_EQ(info.grammar_count, want.grammar_count);

        // The loader of the input's kind gets past its header exactly when
        // the call accepts it, and reports the same data version; the other
        // loader refuses it.
        const loader_verdicts v = run_loaders(r.input);
        const bool encoded_ok = info.error == SUCCESS && info.kind == 'C';
        const bool stored_ok = info.error == SUCCESS && info.kind == 'S';
        EXPECT_EQ(v.decoded.error != INVALID_HEADER, encoded_ok)
            << brstk_get_error(v.decoded.error);
        EXPECT_EQ(v.loaded.error != INVALID_HEADER, stored_ok) << brstk_get_error(v.loaded.error);
        if (encoded_ok) {
            EXPECT_EQ(v.decoded.data_version, info.data_version);
        }
        if (stored_ok) {
            EXPECT_EQ(v.loaded.data_version, info.data_version);
        }
    }
}

TEST_F(ContainerInfo, NullInputIsNoContainerWhateverItsSize) {
    const brstk_container_info info = brstk_container_info_of(4096, nullptr);
    EXPECT_EQ(info.error, INVALID_HEADER);
    EXPECT_EQ(info.kind, 0u);
    EXPECT_EQ(info.header_size, 0u);
}

TEST_F(ContainerInfo, SizesAddUpToWhatTheWritersProduced) {
    const brstk_container_info e =
        brstk_container_info_of(static_cast<uint32_t>(encoded.size()), encoded.data());
    ASSERT_EQ(e.error, SUCCESS);
    const size_result e_size = __internal_get_encoded_size(v2.root, v2.g.count(), v2.g.data(),
                                                           &s.item, 2);
    ASSERT_EQ(e_size.error, SUCCESS);
    EXPECT_EQ(e.header_size + e.data_size, e_size.size);
    EXPECT_EQ(e.data_version, 2u);

    const brstk_container_info st =
        brstk_container_info_of(static_cast<uint32_t>(stored.size()), stored.data());
    ASSERT_EQ(st.error, SUCCESS);
    EXPECT_EQ(st.header_size + st.data_size + 48u * st.grammar_count, stored.size());
    EXPECT_EQ(st.grammar_count, v2.g.count());
    EXPECT_EQ(st.data_version, 1u);
    EXPECT_EQ(st.grammar_version, 2u);
    // The stored data is what an encoded container of the same version
    // holds after its header.
    const size_result at_v1 = __internal_get_encoded_size(v2.root, v2.g.count(), v2.g.data(),
                                                          &s.item, 1);
    ASSERT_EQ(at_v1.error, SUCCESS);
    EXPECT_EQ(st.data_size, at_v1.size - 16);
}

}  // namespace
