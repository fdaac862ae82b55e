// SPDX-License-Identifier: MIT
// A JSON text tokenized for the tests of the reader's internals: the token
// table lives as long as the object.  Relies on the tokenizer's internal
// header.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "json/tokenizer.hpp"

namespace json_test {

struct tokenized {
    brstk::reader::json_token_table table{};
    const std::string text;
    explicit tokenized(std::string t) : text(std::move(t)) {
        brstk::reader::json_cursor c{reinterpret_cast<const uint8_t *>(text.data()), 0,
                                     static_cast<uint32_t>(text.size())};
        EXPECT_EQ(brstk::reader::tokenize(table, c), SUCCESS);
    }
    tokenized(const tokenized &) = delete;
    tokenized &operator=(const tokenized &) = delete;
    ~tokenized() { brstk::reader::release_tokens(table); }
    const uint8_t *bytes() const { return reinterpret_cast<const uint8_t *>(text.data()); }
    // The value token of every member of the root object, by name, in
    // document order.
    std::map<std::string, std::vector<uint32_t>> members() const {
        std::map<std::string, std::vector<uint32_t>> m;
        const auto &root = table.tokens[0];
        for (uint32_t k = root.first_child; k != brstk::reader::json_none;
             k = table.tokens[k].next_sibling) {
            const auto &name = table.tokens[k];
            m[text.substr(name.start, name.end - name.start)].push_back(name.first_child);
        }
        return m;
    }
};

}  // namespace json_test
