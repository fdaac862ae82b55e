// SPDX-License-Identifier: MIT
// Workload (3): a counted array of u32 values (1,000 to 1,000,000 of them),
// the block of bench/arrays.cpp (in bench/workloads.hpp), encoded and
// decoded by every binary peer.
#include <memory>

#include "peers.pb-c.h"
#include "rows.hpp"
#include "workloads.hpp"

namespace peers::arrays {

using namespace bench::workloads;

// Builds one block of values per wanted size and hands it to each serialization library in turn,
// giving every one the same source to be checked against. The small adapters above run_arrays map
// the block to a library's own calls, and the row helpers receive them as callbacks. The XDR,
// MessagePack and cereal rows share one output block, which is cleared before each of them.
constexpr uint32_t capacity = u32_block_capacity;

// A block in an aligned buffer (4 MB is too much for the stack).
struct block {
    aligned_buffer storage{sizeof(u32_block)};
    u32_block &get() { return *reinterpret_cast<u32_block *>(storage.data()); }
};

// Comparing the counts first keeps the memcmp to values that both blocks hold; whatever lies
// beyond count is ignored.
bool same_values(const u32_block &a, const u32_block &b) {
    return a.count == b.count && std::memcmp(a.values, b.values, sizeof(uint32_t) * a.count) == 0;
}

bool_t xdr_block(XDR *x, u32_block *b) {
    // xdr_array wants the address of a pointer. As that pointer is not null, decoding fills the
    // block's own storage instead of allocating, and a count above capacity makes the call fail.
    char *values = reinterpret_cast<char *>(b->values);
    return xdr_array(x, &values, &b->count, capacity, sizeof(uint32_t),
                     reinterpret_cast<xdrproc_t>(xdr_u_int));
}

void mp_block(msgpack_packer *pk, const u32_block &b) {
    msgpack_pack_array(pk, b.count);
    for (uint32_t i = 0; i < b.count; ++i) msgpack_pack_uint32(pk, b.values[i]);
}

bool mp_fill_block(const msgpack_object &o, u32_block &b) {
    if (o.type != MSGPACK_OBJECT_ARRAY || o.via.array.size > capacity) return false;
    const uint32_t n = o.via.array.size;
    const msgpack_object *p = o.via.array.ptr;
    for (uint32_t i = 0; i < n; ++i) {
        // Larger integers are refused because the cast would truncate them: 4294967296 would turn
        // into 0.
        if (p[i].type != MSGPACK_OBJECT_POSITIVE_INTEGER || p[i].via.u64 > 0xFFFFFFFFu) return false;
        b.values[i] = static_cast<uint32_t>(p[i].via.u64);
    }
    // Set only after every value has passed; on failure the count is unchanged, though some values
    // may already be overwritten.
    b.count = n;
    return true;
}

}  // namespace peers::arrays

// cereal finds it by argument-dependent lookup, in the record's namespace.
namespace bench::workloads {

// Serves both saving and loading. When loading, count has just been read from the archive, so it
// must be tested before it sets how many bytes go into values. The uint32_t pointer type matters
// too, since a portable archive swaps bytes by element size.
template <class A>
void serialize(A &ar, u32_block &b) {
    ar(b.count);
    if (b.count > u32_block_capacity) throw cereal::Exception("too many values");
    ar(cereal::binary_data(static_cast<uint32_t *>(b.values), sizeof(uint32_t) * b.count));
}

}  // namespace bench::workloads

namespace peers {

void run_arrays(runner &r) {
    using namespace arrays;
    for (uint32_t n : scaling_sizes()) {
        if (!r.wanted_workload("u32_array", n)) continue;
        block in, out;
        in.get().count = n;
        for (uint32_t i = 0; i < n; ++i) in.get().values[i] = i * 2654435761u;
        u32_block &src = in.get();
        u32_block &dst = out.get();
        auto same = [&](const u32_block &got) { return same_values(got, src); };
        // The output before each peer's check: nothing left from the last.
        auto cleared = [&]() -> u32_block & {
            // Clears the count and the first n values, not the whole block, so small sizes stay
            // cheap.
            std::memset(&dst, 0, offsetof(u32_block, values) + sizeof(uint32_t) * n);
            return dst;
        };
        row_spec base;
        base.workload = "u32_array";
        base.size = n;
        base.items = n;

        ours_binary(r, base, use(block_grammar()), sizeof(u32_block), &src,
                    [&](const uint8_t *p, uint32_t size) {
                        // The size is tested first so that the comparison does not read past a
                        // short decoded block.
                        return size >= offsetof(u32_block, values) + 4 * n &&
                               same_values(*reinterpret_cast<const u32_block *>(p), src);
                    });

        Peers__U32s pb;
        peers__u32s__init(&pb);
        pb.n_values = n;
        // The message borrows the source array without copying it, so src must stay alive and
        // unchanged while pb is in use.
        pb.values = src.values;
        protobuf_rows(
            r, base, &pb.base,
            [&](const ProtobufCMessage *m) {
                const auto *u = reinterpret_cast<const Peers__U32s *>(m);
                return u->n_values == n &&
                       std::memcmp(u->values, src.values, sizeof(uint32_t) * n) == 0;
            },
            sizeof(uint32_t) * n + 4096);

        xdr_rows<u32_block>(r, base, src, cleared(), xdr_block, same);
        msgpack_rows(r, base, src, cleared(), mp_block, mp_fill_block, same);
        cereal_rows<false, u32_block>(r, base, src, cleared(), same);
        cereal_rows<true, u32_block>(r, base, src, cleared(), same);
    }
}

}  // namespace peers
