// SPDX-License-Identifier: MIT
// Compiled, never run: brastelwick.hpp builds alone, as C++17 and C++20,
// without exceptions or RTTI and with the strictest warnings the tests use
// (the header_check targets in tests/cpp/CMakeLists.txt); every template
// the header defines is instantiated once here.  Nothing calls
// brstk_locate, so the object links against any library.
#include "brastelwick.hpp"
#include "brastelwick.hpp"

namespace {
struct item {
    uint32_t id;
    const char *name;
    item *next;
    uint8_t n;
    uint16_t values[4];
    int16_t *extra;
    char code[8];
    uint32_t unit;
};
} // namespace

int brstk_hpp_check();

int brstk_hpp_check() {
    const brstk::program check = brstk::program::between(1, 3);
    brstk::grammar g = brstk::grammar_builder{}
                           .record<item>("item")
                           .field(&item::id, "id", brstk::since(2, 7) | brstk::checked_by(check))
                           .string(&item::name, "name", brstk::nullable)
                           .pointer(&item::next, "next", brstk::nullable)
                           .field(&item::n, "n")
                           .array(&item::values, &item::n, "values")
                           .pointer(&item::extra, &item::n, "extra")
                           .chars(&item::code, "code")
                           .bits(&item::unit, "low", 0, 3)
                           .build();
    item it{};
    auto a = brstk::encode_big_endian(g, it);
    auto b = brstk::decode_little_endian<item>(g, a.value());
    auto c = brstk::encode_json(g, it, true, 2);
    auto d = brstk::decode_json<item>(g, c.value().view());
    auto e = brstk::store(g, it, 2);
    auto f = brstk::load<item>(g, e.value(), 2);
    auto h = brstk::decode_container<item>(g, brstk::encode_container(g, it, 1).value(), 1);
    std::error_code ec = brstk::errc::unsupported;
    return static_cast<int>(a.ok() + b.ok() + d.ok() + f.ok() + h.ok()) + ec.value() +
           (g.report().problem ? 1 : 0);
}
