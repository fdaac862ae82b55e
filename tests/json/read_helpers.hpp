// SPDX-License-Identifier: MIT
// Running brstk_decode_json in tests: a dry run, then a real run into an
// 8-byte aligned buffer of exactly the measured size, pre-filled with a
// marker byte so that untouched bytes can be told from written ones.
//
//     const auto r = read_json(g, root, R"({"__id__": 0, "x": 5})");
//     ASSERT_TRUE(r.ok());
//     EXPECT_EQ(r.as<rec>().x, 5u);
//
// A failing document is run into a generous buffer as well, so that
// fails_with() can check that both runs report the same code.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "brastelwick.h"
#include "support/grammar_builder.hpp"

namespace json_test {

inline constexpr uint8_t fill = 0xA5;
inline constexpr uint32_t ptr_size = sizeof(void *);
// Room for every failing document of the tests.
inline constexpr uint32_t spare_capacity = 1 << 16;

struct read_result {
    size_result measured{};  // dry run
    size_result result{};    // real run
    brstk_test::aligned_buffer out;

    ::testing::AssertionResult ok() const {
        if (measured.error != SUCCESS || result.error != SUCCESS)
            return ::testing::AssertionFailure()
                   << "dry run " << brstk_get_error(measured.error) << ", real run "
                   << brstk_get_error(result.error) << " at " << result.size;
        if (measured.size != result.size)
            return ::testing::AssertionFailure()
                   << "dry run measured " << measured.size << ", real run wrote " << result.size;
        return ::testing::AssertionSuccess();
    }

    ::testing::AssertionResult fails_with(error_code expected) const {
        if (measured.error == expected && result.error == expected)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "expected " << brstk_get_error(expected) << ", dry run gave "
               << brstk_get_error(measured.error) << ", real run " << brstk_get_error(result.error);
    }

    template <class T>
    const T &as(size_t offset = 0) const {
        return *reinterpret_cast<const T *>(out.data() + offset);
    }
    // Offset of an address inside the output block.
    size_t offset_of(const void *p) const {
        return static_cast<size_t>(static_cast<const uint8_t *>(p) - out.data());
    }
};

// A JSON string literal around already escaped text.  (Built by appending:
// "literal" + std::string trips a false -Wrestrict in some GCC releases.)
inline std::string quoted(std::string_view escaped) {
    std::string s = "\"";
    s += escaped;
    s += '"';
    return s;
}

// A name followed by a number: "f" and 3 give "f3".
inline std::string numbered(const char *prefix, int n) {
    std::string s = prefix;
    s += std::to_string(n);
    return s;
}

inline size_result decode_text(const brstk_test::grammar &g, uint32_t root, std::string_view text,
                               uint32_t capacity, void *output, uint32_t data_version = 0) {
    return brstk_decode_json(root, g.count(), g.data(), static_cast<uint32_t>(text.size()),
                             text.data(), capacity, output, data_version);
}

inline read_result read_json(const brstk_test::grammar &g, uint32_t root, std::string_view text,
                             uint32_t data_version = 0) {
    read_result r;
    r.measured = decode_text(g, root, text, 0, nullptr, data_version);
    const uint32_t capacity = r.measured.error == SUCCESS ? r.measured.size : spare_capacity;
    r.out = brstk_test::aligned_buffer(capacity, fill);
    r.result = decode_text(g, root, text, capacity, r.out.data(), data_version);
    return r;
}

}  // namespace json_test
