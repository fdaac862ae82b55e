// SPDX-License-Identifier: MIT
// Counted ARRAYs of 1,000,000 u16, u32 and u64 values, encoded and decoded
// in both byte orders, each beside a memcpy of the same bytes.
#include "common.hpp"

#include <memory>
#include <vector>

namespace bench {
namespace {

// Registers, for each element width, a memcpy benchmark and then an encode and a decode benchmark
// in each byte order. Each conversion body builds its own input and proves the result before its
// timing loop, so only the conversion call is timed. The grammars are function-local statics, so
// the entry pointers captured by the registered lambdas stay valid when the bodies run later.
constexpr uint32_t array_length = 1000000;

template <class T>
struct block {
    uint32_t count;
    T values[array_length];
};

template <class T>
const std::vector<grammar_entry> &block_grammar() {
    static const std::vector<grammar_entry> g = [] {
        grammar_entry values = field(offsetof(block<T>, values), sizeof(T), ARRAY | LAST);
        values.count = array_length;
        return std::vector<grammar_entry>{
            field(BENCH_MEMBER(block<T>, count), ELEMENT_COUNT),
            values,
        };
    }();
    return g;
}

// The block lives in an aligned buffer: megabytes are too much for the stack.
template <class T>
void fill(aligned_buffer &buffer) {
    buffer.resize(sizeof(block<T>));
    auto *b = reinterpret_cast<block<T> *>(buffer.data());
    b->count = array_length;
    // The product wraps in 64 bits and the cast keeps its low bits, so i = 1 gives 0x7C15 for u16
    // and 0x7F4A7C15 for u32.
    for (uint32_t i = 0; i < array_length; ++i)
        b->values[i] = static_cast<T>(uint64_t{i} * 0x9E3779B97F4A7C15u);
}

template <class T>
grammar_ref grammar() {
    const auto &g = block_grammar<T>();
    return {1, static_cast<uint32_t>(g.size()), g.data()};
}

template <class T>
void register_array(const std::string &workload) {
    const grammar_ref g = grammar<T>();
    // The encoding carries no padding. For u64 that is 4 + 8,000,000 = 8,000,004 bytes, four fewer
    // than the struct, whose values start at offset 8.
    const uint32_t encoded_size = sizeof(uint32_t) + sizeof(T) * array_length;

    add(workload + "/memcpy", [=](benchmark::State &s) {
        memcpy_loop(s, encoded_size);
        per_item_counters(s, "", 1, "array");
    });
    for (order o : {order::big, order::little}) {
        add(workload + "/encode/" + order_name(o), [=](benchmark::State &s) {
            aligned_buffer in, out;
            fill<T>(in);
            if (!encode_into(s, g, o, in.size(), in.data(), out)) return;
            if (!check(s, out.size() == encoded_size, "unexpected encoded size")) return;
            run_loop(s, {encoder(o), g, in.size(), in.data(), out.size(), out.data()});
            s.SetBytesProcessed(static_cast<int64_t>(s.iterations()) * encoded_size);
            per_item_counters(s, workload, 1, "array");
        });
        add(workload + "/decode/" + order_name(o), [=](benchmark::State &s) {
            aligned_buffer in, encoded, out;
            fill<T>(in);
            if (!encode_into(s, g, o, in.size(), in.data(), encoded)) return;
            if (!decode_into(s, g, o, encoded, out)) return;
            // The memcmp also covers the padding after a u64 block's count; it is zero in the
            // input because resize() clears the buffer.
            if (!check(s, out.size() == in.size() && std::memcmp(out.data(), in.data(), in.size()) == 0,
                       "round trip differs"))
                return;
            run_loop(s, {decoder(o), g, encoded.size(), encoded.data(), out.size(), out.data()});
            s.SetBytesProcessed(static_cast<int64_t>(s.iterations()) * encoded_size);
            per_item_counters(s, workload, 1, "array");
        });
    }
}

}  // namespace

void register_arrays() {
    register_array<uint32_t>("u32_array");
    register_array<uint16_t>("u16_array");
    register_array<uint64_t>("u64_array");
}

}  // namespace bench
