// SPDX-License-Identifier: MIT
// Row builders shared by the binary workloads: libbrastelwick's encode and
// decode rows in both byte orders, cereal's binary (little-endian) and
// portable binary (big-endian) archives, and a reader of msgpack-c arrays.
#pragma once

#include <msgpack.h>
#include <protobuf-c/protobuf-c.h>
#include <rpc/xdr.h>

#include <cereal/archives/binary.hpp>
#include <cereal/archives/portable_binary.hpp>
#include <functional>
#include <istream>
#include <ostream>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>

#include "peers_common.hpp"

namespace peers {

// ---- libbrastelwick -------------------------------------------------------------

struct grammar_use {
    uint32_t root;
    uint32_t count;
    const grammar_entry *entries;
};

inline grammar_use use(const std::vector<grammar_entry> &g, uint32_t root = 1) {
    return {root, static_cast<uint32_t>(g.size()), g.data()};
}

// The encode and decode rows of `base` for one library and byte layout.
inline std::pair<row_spec, row_spec> encode_decode_rows(row_spec base, const char *library,
                                                        const char *layout) {
    base.library = library;
    base.layout = layout;
    row_spec e = base, d = base;
    e.operation = "encode";
    d.operation = "decode";
    return {e, d};
}

using convert_fn = size_result (*)(uint32_t, uint32_t, const grammar_entry *, uint32_t,
                                   const void *, uint32_t, void *, uint32_t);

// Encodes and decodes `input` in both byte orders, checks that the decoded
// block satisfies `same`, and times the four rows.  `base` names the
// workload, size and items.
inline void ours_binary(runner &r, row_spec base, grammar_use g, uint32_t input_size,
                        const void *input,
                        const std::function<bool(const uint8_t *, uint32_t)> &same) {
    for (int big = 1; big >= 0; --big) {
        const convert_fn enc = big ? brstk_encode_big_endian : brstk_encode_little_endian;
        const convert_fn dec = big ? brstk_decode_big_endian : brstk_decode_little_endian;
        auto [e, d] = encode_decode_rows(base, "brastelwick", big ? "BE" : "LE");
        if (!r.wanted(e) && !r.wanted(d)) continue;
        size_result m = enc(g.root, g.count, g.entries, input_size, input, 0, nullptr, 0);
        if (m.error != SUCCESS) {
            r.fail(e, std::string("measuring: ") + brstk_get_error(m.error));
            r.fail(d, "nothing to decode");
            continue;
        }
        aligned_buffer encoded(m.size);
        size_result x =
            enc(g.root, g.count, g.entries, input_size, input, encoded.size(), encoded.data(), 0);
        if (x.error != SUCCESS || x.size != m.size) {
            r.fail(e, std::string("encoding: ") + brstk_get_error(x.error));
            r.fail(d, "nothing to decode");
            continue;
        }
        e.bytes = d.bytes = x.size;
        size_result dm =
            dec(g.root, g.count, g.entries, encoded.size(), encoded.data(), 0, nullptr, 0);
        aligned_buffer decoded(dm.error == SUCCESS ? dm.size : 0);
        size_result dx = dm.error == SUCCESS
                             ? dec(g.root, g.count, g.entries, encoded.size(), encoded.data(),
                                   decoded.size(), decoded.data(), 0)
                             : dm;
        const bool round_trip =
            dx.error == SUCCESS && dx.size == dm.size && same(decoded.data(), decoded.size());
        // Encoding is checked through the decoder: the round trip must give
        // the input back.
        if (!round_trip) {
            const std::string why = dx.error != SUCCESS
                                        ? std::string("decoding: ") + brstk_get_error(dx.error)
                                        : std::string("round trip differs");
            r.fail(e, why);
            r.fail(d, why);
            continue;
        }
        uint8_t *out = encoded.data();
        const uint32_t cap = encoded.size();
        r.time(e, [&] {
            const size_result s = enc(g.root, g.count, g.entries, input_size, input, cap, out, 0);
            keep(s);
            return s.error == SUCCESS;
        });
        uint8_t *back = decoded.data();
        const uint32_t back_cap = decoded.size();
        r.time(d, [&] {
            const size_result s =
                dec(g.root, g.count, g.entries, cap, out, back_cap, back, 0);
            keep(s);
            return s.error == SUCCESS;
        });
    }
}

// ---- Rows of one peer -----------------------------------------------------------------

// Checks one round trip (`save`, `load`, then `same`, each false on a
// failure) and times the encode row `e` on `save` and the decode row `d` on
// `load`; both rows fail when the round trip does.  `release`, when given,
// frees what a load built: after the check, untimed before each timed load
// and after the last.
template <class Save, class Load>
void time_round_trip(runner &r, const row_spec &e, const row_spec &d, Save &save, Load &load,
                     const std::function<bool()> &same, const std::function<void()> &release = {}) {
    const bool ok = save() && load() && same();
    if (release) release();
    if (!ok) {
        r.fail(e, "round trip differs");
        r.fail(d, "round trip differs");
        return;
    }
    r.time(e, save);
    if (release) {
        r.time_each(d, load, release);
        release();
    } else {
        r.time(d, load);
    }
}

// ---- cereal -----------------------------------------------------------------------

template <bool Portable>
struct cereal_archives {
    using out = std::conditional_t<Portable, cereal::PortableBinaryOutputArchive,
                                   cereal::BinaryOutputArchive>;
    using in = std::conditional_t<Portable, cereal::PortableBinaryInputArchive,
                                  cereal::BinaryInputArchive>;
    static out make_out(std::ostream &os) {
        if constexpr (Portable) {
            return out(os, cereal::PortableBinaryOutputArchive::Options::BigEndian());
        } else {
            return out(os);
        }
    }
    static const char *library() { return Portable ? "cereal-portable" : "cereal"; }
    static const char *layout() { return Portable ? "BE" : "LE"; }
};

// cereal's rows for a value type T: `in` is saved with an archive made for
// each call (as cereal is used: one archive per message) over a stream on a
// preallocated buffer; `out` is loaded the same way.  `same(out)` checks the
// round trip.  `release(out)`, when given, frees what a load built (a graph
// of shared pointers), untimed before each timed load.
template <bool Portable, class T>
void cereal_rows(runner &r, row_spec base, const T &in, T &out,
                 const std::function<bool(const T &)> &same,
                 const std::function<void(T &)> &release = {}) {
    using A = cereal_archives<Portable>;
    auto [e, d] = encode_decode_rows(base, A::library(), A::layout());
    if (!r.wanted(e) && !r.wanted(d)) return;
    size_t size = 0;
    try {
        std::ostringstream probe;
        {
            auto ar = A::make_out(probe);
            ar(in);
        }
        size = probe.str().size();
    } catch (const std::exception &x) {
        r.fail(e, x.what());
        r.fail(d, x.what());
        return;
    }
    e.bytes = d.bytes = size;
    aligned_buffer buffer(size);
    span_buf sb;
    std::ostream os(&sb);
    std::istream is(&sb);
    auto save = [&] {
        sb.reset_out(buffer.data(), buffer.size());
        try {
            auto ar = A::make_out(os);
            ar(in);
        } catch (...) {
            return false;
        }
        return sb.written() == size;
    };
    auto load = [&] {
        sb.reset_in(buffer.data(), size);
        is.clear();
        try {
            typename A::in ar(is);
            ar(out);
        } catch (...) {
            return false;
        }
        return true;
    };
    std::function<void()> release_out;
    if (release) release_out = [&] { release(out); };
    time_round_trip(r, e, d, save, load, [&] { return same(out); }, release_out);
}

// ---- msgpack-c ------------------------------------------------------------------------

// Reads the elements of a msgpack array in order, checking each one's type;
// `ok` turns false at the first mismatch.
class mp_array {
public:
    mp_array(const msgpack_object &o, uint32_t expected) {
        if (o.type == MSGPACK_OBJECT_ARRAY && o.via.array.size == expected) {
            a_ = o.via.array.ptr;
            n_ = o.via.array.size;
        } else {
            ok = false;
        }
    }
    uint64_t u() {
        if (i_ >= n_ || a_[i_].type != MSGPACK_OBJECT_POSITIVE_INTEGER) return bad();
        return a_[i_++].via.u64;
    }
    double f() {
        if (i_ >= n_ ||
            (a_[i_].type != MSGPACK_OBJECT_FLOAT32 && a_[i_].type != MSGPACK_OBJECT_FLOAT64))
            return bad();
        return a_[i_++].via.f64;
    }
    const msgpack_object &obj() {
        static const msgpack_object nil{};
        if (i_ >= n_) return bad(), nil;
        return a_[i_++];
    }
    bool ok = true;

private:
    uint64_t bad() {
        ok = false;
        return 0;
    }
    const msgpack_object *a_ = nullptr;
    uint32_t n_ = 0;
    uint32_t i_ = 0;
};

// A reused sbuffer and packer, and a reused unpacked object (whose zone
// msgpack_unpack_next clears instead of reallocating): msgpack-c's fastest
// documented use.
struct mp_state {
    msgpack_sbuffer sb;
    msgpack_packer pk;
    msgpack_unpacked up;
    mp_state() {
        msgpack_sbuffer_init(&sb);
        msgpack_packer_init(&pk, &sb, msgpack_sbuffer_write);
        msgpack_unpacked_init(&up);
    }
    ~mp_state() {
        msgpack_unpacked_destroy(&up);
        msgpack_sbuffer_destroy(&sb);
    }
    mp_state(const mp_state &) = delete;
    mp_state &operator=(const mp_state &) = delete;
};

// msgpack-c's rows: `pack(pk, in)` writes the value, `fill(object, out)`
// reads it back from the unpacked tree into the native record (false on a
// mismatch), `same(out)` checks the round trip.  msgpack is big-endian.
template <class T, class Pack, class Fill>
void msgpack_rows(runner &r, row_spec base, const T &in, T &out, Pack pack, Fill fill,
                  const std::type_identity_t<std::function<bool(const T &)>> &same) {
    auto [e, d] = encode_decode_rows(base, "msgpack-c", "BE");
    if (!r.wanted(e) && !r.wanted(d)) return;
    mp_state m;
    pack(&m.pk, in);
    std::vector<char> encoded(m.sb.data, m.sb.data + m.sb.size);
    e.bytes = d.bytes = encoded.size();
    auto save = [&] {
        msgpack_sbuffer_clear(&m.sb);
        pack(&m.pk, in);
        keep(m.sb.data);
        return m.sb.size == encoded.size();
    };
    auto load = [&] {
        size_t off = 0;
        if (msgpack_unpack_next(&m.up, encoded.data(), encoded.size(), &off) !=
            MSGPACK_UNPACK_SUCCESS)
            return false;
        return fill(m.up.data, out);
    };
    time_round_trip(r, e, d, save, load, [&] { return same(out); });
}

// ---- protobuf-c ------------------------------------------------------------------------

// protobuf-c's rows: `msg` (filled from the native data beforehand) is
// packed into a preallocated buffer of its packed size; unpacking uses a
// bump allocator rewound before each call.  `same` checks the unpacked
// message against the native data.  protobuf is little-endian.
inline void protobuf_rows(runner &r, row_spec base, const ProtobufCMessage *msg,
                          const std::function<bool(const ProtobufCMessage *)> &same,
                          size_t arena_size) {
    auto [e, d] = encode_decode_rows(base, "protobuf-c", "LE");
    if (!r.wanted(e) && !r.wanted(d)) return;
    const size_t size = protobuf_c_message_get_packed_size(msg);
    e.bytes = d.bytes = size;
    aligned_buffer buffer(size);
    arena a(arena_size);
    const ProtobufCMessageDescriptor *desc = msg->descriptor;
    uint8_t *out = buffer.data();
    auto save = [&] {
        const size_t n = protobuf_c_message_pack(msg, out);
        keep(out);
        return n == size;
    };
    auto load = [&] {
        a.reset();
        ProtobufCMessage *m = protobuf_c_message_unpack(desc, a.allocator(), size, out);
        keep(m);
        return m != nullptr;
    };
    bool ok = save();
    if (ok) {
        a.reset();
        const ProtobufCMessage *m = protobuf_c_message_unpack(desc, a.allocator(), size, out);
        ok = m != nullptr && same(m);
    }
    if (!ok) {
        r.fail(e, "round trip differs");
        r.fail(d, "round trip differs");
        return;
    }
    r.time(e, save);
    r.time(d, load);
}

// ---- XDR (libtirpc) ---------------------------------------------------------------------

// XDR's rows: `proc` is the record's XDR routine (as rpcgen would write
// it), run by one xdrmem stream per direction on a preallocated buffer,
// rewound with xdr_setpos before each call.  XDR is big-endian only.
template <class T>
void xdr_rows(runner &r, row_spec base, T &in, T &out, bool_t (*proc)(XDR *, T *),
              const std::function<bool(const T &)> &same) {
    auto [e, d] = encode_decode_rows(base, "xdr", "BE");
    if (!r.wanted(e) && !r.wanted(d)) return;
    const unsigned long size = xdr_sizeof(reinterpret_cast<xdrproc_t>(proc), &in);
    e.bytes = d.bytes = size;
    aligned_buffer buffer(size);
    XDR enc, dec;
    xdrmem_create(&enc, reinterpret_cast<char *>(buffer.data()), buffer.size(), XDR_ENCODE);
    xdrmem_create(&dec, reinterpret_cast<char *>(buffer.data()), buffer.size(), XDR_DECODE);
    auto save = [&] {
        xdr_setpos(&enc, 0);
        const bool ok = proc(&enc, &in);
        return ok && xdr_getpos(&enc) == size;
    };
    auto load = [&] {
        xdr_setpos(&dec, 0);
        return static_cast<bool>(proc(&dec, &out));
    };
    time_round_trip(r, e, d, save, load, [&] { return same(out); });
    xdr_destroy(&enc);
    xdr_destroy(&dec);
}

}  // namespace peers
