// SPDX-License-Identifier: MIT
// Members a builder form does not fit must not compile: each case below
// (BRSTK_HPP_MISUSE 1 to 8) is compiled by a ctest that expects failure,
// and case 0, the same members with the forms that fit them, compiles
// without a warning (tests/cpp/CMakeLists.txt).
#include "brastelwick.hpp"

namespace {
struct vertex {
    int16_t x, y;
};
union payload {
    uint32_t word;
    vertex corner;
};
struct holder {
    uint8_t n;
    float samples[4];
    payload data;
    vertex **table;
    vertex *one;
    vertex pair[2];
    void *opaque;
};
struct not_plain {
    virtual ~not_plain() = default;
    uint32_t id;
};
} // namespace

int brstk_hpp_misuse();

int brstk_hpp_misuse() {
    brstk::grammar_builder b;
    auto r = b.record<holder>("holder");
    r.field(&holder::n, "n");
#if BRSTK_HPP_MISUSE == 0
    r.array(&holder::samples, &holder::n, "samples");
    r.union_(&holder::data, &holder::n, "data");
    r.field(&holder::one, "one");
    r.array(&holder::pair, &holder::n, "pair");
#elif BRSTK_HPP_MISUSE == 1
    r.field(&holder::samples, "samples"); // an array needs its count
#elif BRSTK_HPP_MISUSE == 2
    r.field(&holder::data, "data"); // a union needs its selector
#elif BRSTK_HPP_MISUSE == 3
    r.field(&holder::table, "table"); // a pointer to a pointer
#elif BRSTK_HPP_MISUSE == 4
    r.string(&holder::one, "one"); // a string is a char *
#elif BRSTK_HPP_MISUSE == 5
    b.record<not_plain>("not_plain").field(&not_plain::id, "id"); // not standard-layout
#elif BRSTK_HPP_MISUSE == 6
    r.array(&holder::samples, &holder::pair, "samples"); // a count is a scalar
#elif BRSTK_HPP_MISUSE == 7
    r.field(&vertex::x, "x"); // a member of another record
#elif BRSTK_HPP_MISUSE == 8
    r.field(&holder::opaque, "opaque"); // a pointer to void
#endif
    return b.build().ok() ? 0 : 1;
}
