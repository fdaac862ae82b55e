// A counted ARRAY of 1,000,000 u32 values, encoded and decoded in both byte
// orders, beside a memcpy of the same bytes.
#include <memory>
#include <vector>

#include "common.hpp"
#include "workloads.hpp"

namespace bench {
namespace {

using namespace workloads;

constexpr uint32_t array_length = u32_block_capacity;

// The block lives in an aligned buffer: 4 MB is too much for the stack.
void fill(aligned_buffer &buffer) {
    // The buffer is resized before the cast, which also zeroes it, so bytes that are not assigned
    // below hold zero when the decode benchmark compares whole blocks with memcmp.
    buffer.resize(sizeof(u32_block));
    auto *b = reinterpret_cast<u32_block *>(buffer.data());
    b->count = array_length;
    // The product wraps modulo 2^32: i = 1 gives 2654435761 and i = 2 gives 1013904226. As the
    // multiplier is odd, no two values in the block are equal.
    for (uint32_t i = 0; i < array_length; ++i) b->values[i] = i * 2654435761u;
}

grammar_ref grammar() {
    const auto &g = block_grammar();
    return {1, static_cast<uint32_t>(g.size()), g.data()};
}

}  // namespace

void register_arrays() {
    const grammar_ref g = grammar();
    const uint32_t encoded_size = sizeof(uint32_t) * (1 + array_length);

    // The text before "/memcpy" is the key the time is stored under, so it has to match the
    // "u32_array" that the conversions pass to per_item_counters.
    add("u32_array/memcpy", [=](benchmark::State &s) {
        memcpy_loop(s, encoded_size);
        per_item_counters(s, "", 1, "array");
    });
    for (order o : {order::big, order::little}) {
        add(std::string("u32_array/encode/") + order_name(o), [=](benchmark::State &s) {
            aligned_buffer in, out;
            fill(in);
            if (!encode_into(s, g, o, in.size(), in.data(), out)) return;
            if (!check(s, out.size() == encoded_size, "unexpected encoded size")) return;
            run_loop(s, {encoder(o), g, in.size(), in.data(), out.size(), out.data()});
            // Both directions count the encoded bytes, as the memcpy does, so the three
            // throughputs are directly comparable.
            s.SetBytesProcessed(static_cast<int64_t>(s.iterations()) * encoded_size);
            per_item_counters(s, "u32_array", 1, "array");
        });
        add(std::string("u32_array/decode/") + order_name(o), [=](benchmark::State &s) {
            aligned_buffer in, encoded, out;
            fill(in);
            if (!encode_into(s, g, o, in.size(), in.data(), encoded)) return;
            if (!decode_into(s, g, o, encoded, out)) return;
            if (!check(s, out.size() == in.size() && std::memcmp(out.data(), in.data(), in.size()) == 0,
                       "round trip differs"))
                return;
            run_loop(s, {decoder(o), g, encoded.size(), encoded.data(), out.size(), out.data()});
            s.SetBytesProcessed(static_cast<int64_t>(s.iterations()) * encoded_size);
            // One item is the whole array, so the counter ns_per_array is the time of a full
            // conversion, not of one value.
            per_item_counters(s, "u32_array", 1, "array");
        });
    }
}

}  // namespace bench
