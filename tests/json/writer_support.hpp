// SPDX-License-Identifier: MIT
// Running brstk_encode_json in tests.  write_json() measures first (null
// output) and then writes, and checks on every use that the two agree: a
// successful measure names the smallest capacity that works (one byte less
// fails with OUTPUT_BUFFER_OVERFLOW), and a failing one reports the code
// and size of a real call with room to spare.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "brastelwick.h"
#include "support/grammar_builder.hpp"

namespace brstk_test {

struct json_doc {
    size_result result{};
    std::string text;  // the zero-terminated text the buffer holds
};

inline json_doc write_json(const grammar &g, uint32_t root, const void *input, uint32_t input_size,
                           uint32_t pretty, uint32_t version = 0) {
    const size_result measured = brstk_encode_json(root, g.count(), g.data(), input_size, input, 0,
                                                   nullptr, version, pretty);
    const uint32_t capacity = measured.error == SUCCESS ? measured.size : measured.size + 4096;
    std::vector<char> buffer(capacity + 1, '\x7e');
    json_doc doc;
    doc.result = brstk_encode_json(root, g.count(), g.data(), input_size, input, capacity,
                                   buffer.data(), version, pretty);
    doc.text = buffer.data();
    EXPECT_EQ(doc.result.error, measured.error) << doc.text;
    EXPECT_EQ(doc.result.size, doc.text.size() + 1);
    EXPECT_EQ(buffer[capacity], '\x7e') << "wrote past the capacity";
    if (measured.error == SUCCESS) {
        EXPECT_EQ(doc.result.size + 1, measured.size);
        std::vector<char> short_buffer(capacity - 1);
        const size_result tight =
            brstk_encode_json(root, g.count(), g.data(), input_size, input, capacity - 1,
                              short_buffer.data(), version, pretty);
        EXPECT_EQ(tight.error, OUTPUT_BUFFER_OVERFLOW) << "the measured size is not the smallest";
    } else {
        EXPECT_EQ(doc.result.size, measured.size);
    }
    return doc;
}

// The same for a record object (its size bounds the reads).
template <class T>
json_doc write_record_json(const grammar &g, uint32_t root, const T &input, uint32_t pretty,
                           uint32_t version = 0) {
    return write_json(g, root, &input, static_cast<uint32_t>(sizeof input), pretty, version);
}

}  // namespace brstk_test
