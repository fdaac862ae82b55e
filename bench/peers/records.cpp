// SPDX-License-Identifier: MIT
// Workloads (1) and (2): one flat record of 16 scalars, and one telemetry
// record (nested records, a union, a counted array of 64 small records),
// encoded and decoded by every binary peer.
#include <memory>

#include "peers.pb-c.h"
#include "records.hpp"
#include "rows.hpp"

namespace peers::records {

// ---- XDR routines, as rpcgen writes them ------------------------------------------

bool_t xdr_flat16(XDR *x, flat16 *r) {
    // The field order here is the wire order, and the same routine encodes or decodes depending on
    // the operation held in the XDR stream. The && chain stops at the first field that fails. XDR
    // widens the small integers to four bytes, so the record takes 84 bytes: five 8-byte fields
    // and eleven 4-byte ones.
    return xdr_u_char(x, &r->a) && xdr_u_short(x, &r->b) && xdr_u_int(x, &r->c) &&
           xdr_uint64_t(x, &r->d) && xdr_float(x, &r->e) && xdr_double(x, &r->f) &&
           xdr_u_char(x, &r->g) && xdr_u_int(x, &r->h) && xdr_u_short(x, &r->i) &&
           xdr_uint64_t(x, &r->j) && xdr_float(x, &r->k) && xdr_u_char(x, &r->l) &&
           xdr_double(x, &r->m) && xdr_u_short(x, &r->n) && xdr_u_int(x, &r->o) &&
           xdr_uint64_t(x, &r->p);
}

bool_t xdr_vec3(XDR *x, vec3 *v) {
    return xdr_float(x, &v->x) && xdr_float(x, &v->y) && xdr_float(x, &v->z);
}

bool_t xdr_message(XDR *x, message *m) {
    // The kind has to move before the switch. When decoding, m->kind holds nothing useful until
    // this line has read it from the stream.
    if (!xdr_u_int(x, &m->id) || !xdr_u_char(x, &m->kind)) return FALSE;
    switch (m->kind) {
        case 0:
            if (!xdr_u_int(x, &m->body.cmd.code) || !xdr_u_short(x, &m->body.cmd.argument))
                return FALSE;
            break;
        case 1:
            if (!xdr_double(x, &m->body.range.low) || !xdr_double(x, &m->body.range.high))
                return FALSE;
            break;
        case 2:
            if (!xdr_vec3(x, &m->body.heading)) return FALSE;
            break;
        case 3:
            if (!xdr_uint64_t(x, &m->body.raw)) return FALSE;
            break;
        // An unknown kind fails in both directions, because no arm could say how many bytes the
        // body occupies.
        default:
            return FALSE;
    }
    return xdr_vec3(x, &m->where.position) && xdr_vec3(x, &m->where.velocity) &&
           xdr_u_int(x, &m->where.frame) && xdr_u_short(x, &m->where.quality) &&
           xdr_u_short(x, &m->stamp.year) && xdr_u_char(x, &m->stamp.month) &&
           xdr_u_char(x, &m->stamp.day) && xdr_uint64_t(x, &m->sequence);
}

bool_t xdr_sample(XDR *x, sample *s) {
    // Each of the four fields fills one 4-byte XDR unit, so a sample is 16 bytes on the wire
    // whatever its size in memory.
    return xdr_u_short(x, &s->channel) && xdr_u_char(x, &s->status) && xdr_u_int(x, &s->value) &&
           xdr_float(x, &s->level);
}

bool_t xdr_telemetry(XDR *x, telemetry *t) {
    if (!xdr_message(x, &t->head)) return FALSE;
    // A counted array of at most 64 into the record's own storage.
    char *items = reinterpret_cast<char *>(t->samples);
    // Because items is not null, xdr_array decodes in place instead of allocating. It moves the
    // count first and fails if that exceeds samples_per_record. sizeof(sample) is the stride in
    // memory, padding included; on the wire 64 samples take 4 + 64 * 16 = 1028 bytes.
    return xdr_array(x, &items, &t->count, samples_per_record, sizeof(sample),
                     reinterpret_cast<xdrproc_t>(xdr_sample));
}

}  // namespace peers::records

// ---- cereal serialization functions -----------------------------------------------------

// cereal finds them by argument-dependent lookup: in the records' own
// namespaces.
namespace bench::workloads {

template <class A>
void serialize(A &ar, flat16 &r) {
    // Fields go to the archive one by one, so struct padding never reaches it; the values alone
    // add up to 69 bytes. One template serves saving and loading, which keeps both orders
    // identical.
    ar(r.a, r.b, r.c, r.d, r.e, r.f, r.g, r.h, r.i, r.j, r.k, r.l, r.m, r.n, r.o, r.p);
}
template <class A>
void serialize(A &ar, vec3 &v) {
    ar(v.x, v.y, v.z);
}
template <class A>
void serialize(A &ar, pose &p) {
    // The two vectors are handed back to the archive, which finds the vec3 overload above for
    // them.
    ar(p.position, p.velocity, p.frame, p.quality);
}
template <class A>
void serialize(A &ar, date &d) {
    ar(d.year, d.month, d.day);
}
template <class A>
void serialize(A &ar, message &m) {
    // On loading, the switch below depends on the kind read here, so it cannot be archived
    // together with the later fields.
    ar(m.id, m.kind);
    switch (m.kind) {
        case 0: ar(m.body.cmd.code, m.body.cmd.argument); break;
        case 1: ar(m.body.range.low, m.body.range.high); break;
        case 2: ar(m.body.heading); break;
        case 3: ar(m.body.raw); break;
        // These functions return nothing, so an exception is how a bad kind stops the archive.
        default: throw cereal::Exception("bad kind");
    }
    ar(m.where, m.stamp, m.sequence);
}

}  // namespace bench::workloads

namespace peers::records {

template <class A>
void serialize(A &ar, sample &s) {
    ar(s.channel, s.status, s.value, s.level);
}
template <class A>
void serialize(A &ar, telemetry &t) {
    ar(t.head, t.count);
    // The count may just have come from the stream, so it is checked before the loop uses it to
    // index the fixed array.
    if (t.count > samples_per_record) throw cereal::Exception("too many samples");
    // Only the first count samples are archived. On loading, the later slots keep what they held
    // before, which is why the callers clear the output record first.
    for (uint32_t i = 0; i < t.count; ++i) ar(t.samples[i]);
}

namespace {

// ---- msgpack-c: positional arrays -------------------------------------------------------

void mp_flat16(msgpack_packer *pk, const flat16 &r) {
    // The header must equal the number of values packed after it and the size mp_fill_flat16 asks
    // for. Sixteen is one more than the short array header can hold, so this header takes three
    // bytes.
    msgpack_pack_array(pk, 16);
    msgpack_pack_uint8(pk, r.a);
    msgpack_pack_uint16(pk, r.b);
    msgpack_pack_uint32(pk, r.c);
    msgpack_pack_uint64(pk, r.d);
    msgpack_pack_float(pk, r.e);
    msgpack_pack_double(pk, r.f);
    msgpack_pack_uint8(pk, r.g);
    msgpack_pack_uint32(pk, r.h);
    msgpack_pack_uint16(pk, r.i);
    msgpack_pack_uint64(pk, r.j);
    msgpack_pack_float(pk, r.k);
    msgpack_pack_uint8(pk, r.l);
    msgpack_pack_double(pk, r.m);
    msgpack_pack_uint16(pk, r.n);
    msgpack_pack_uint32(pk, r.o);
    msgpack_pack_uint64(pk, r.p);
}

bool mp_fill_flat16(const msgpack_object &o, flat16 &r) {
    // Values are matched by position alone, so the reads below must follow the packing order of
    // mp_flat16 exactly.
    mp_array a(o, 16);
    r.a = static_cast<uint8_t>(a.u());
    r.b = static_cast<uint16_t>(a.u());
    r.c = static_cast<uint32_t>(a.u());
    r.d = a.u();
    r.e = static_cast<float>(a.f());
    r.f = a.f();
    r.g = static_cast<uint8_t>(a.u());
    r.h = static_cast<uint32_t>(a.u());
    r.i = static_cast<uint16_t>(a.u());
    r.j = a.u();
    r.k = static_cast<float>(a.f());
    r.l = static_cast<uint8_t>(a.u());
    r.m = a.f();
    r.n = static_cast<uint16_t>(a.u());
    r.o = static_cast<uint32_t>(a.u());
    r.p = a.u();
    // The verdict is taken once, after the last read. On false, r may already have been partly or
    // wholly overwritten.
    return a.ok;
}

void mp_vec3(msgpack_packer *pk, const vec3 &v) {
    msgpack_pack_array(pk, 3);
    msgpack_pack_float(pk, v.x);
    msgpack_pack_float(pk, v.y);
    msgpack_pack_float(pk, v.z);
}

bool mp_fill_vec3(const msgpack_object &o, vec3 &v) {
    mp_array a(o, 3);
    v.x = static_cast<float>(a.f());
    v.y = static_cast<float>(a.f());
    v.z = static_cast<float>(a.f());
    return a.ok;
}

void mp_telemetry(msgpack_packer *pk, const telemetry &t) {
    const message &m = t.head;
    // The outer pair is the head and the sample list. The head's six elements are id, kind, body,
    // where, stamp and sequence.
    msgpack_pack_array(pk, 2);
    msgpack_pack_array(pk, 6);
    msgpack_pack_uint32(pk, m.id);
    msgpack_pack_uint8(pk, m.kind);
    // Each arm packs exactly one element, an array or a plain integer, so the head stays at six
    // elements for every kind.
    switch (m.kind) {
        case 0:
            msgpack_pack_array(pk, 2);
            msgpack_pack_uint32(pk, m.body.cmd.code);
            msgpack_pack_uint16(pk, m.body.cmd.argument);
            break;
        case 1:
            msgpack_pack_array(pk, 2);
            msgpack_pack_double(pk, m.body.range.low);
            msgpack_pack_double(pk, m.body.range.high);
            break;
        case 2: mp_vec3(pk, m.body.heading); break;
        // Kind 3 lands here and is packed as a bare integer, with no array around it.
        default: msgpack_pack_uint64(pk, m.body.raw); break;
    }
    msgpack_pack_array(pk, 4);
    mp_vec3(pk, m.where.position);
    mp_vec3(pk, m.where.velocity);
    msgpack_pack_uint32(pk, m.where.frame);
    msgpack_pack_uint16(pk, m.where.quality);
    msgpack_pack_array(pk, 3);
    msgpack_pack_uint16(pk, m.stamp.year);
    msgpack_pack_uint8(pk, m.stamp.month);
    msgpack_pack_uint8(pk, m.stamp.day);
    msgpack_pack_uint64(pk, m.sequence);
    // The list carries its own length, so the reader takes the count from this header; it is not
    // packed as a separate value.
    msgpack_pack_array(pk, t.count);
    for (uint32_t i = 0; i < t.count; ++i) {
        const sample &s = t.samples[i];
        msgpack_pack_array(pk, 4);
        msgpack_pack_uint16(pk, s.channel);
        msgpack_pack_uint8(pk, s.status);
        msgpack_pack_uint32(pk, s.value);
        msgpack_pack_float(pk, s.level);
    }
}

bool mp_fill_telemetry(const msgpack_object &o, telemetry &t) {
    mp_array top(o, 2);
    mp_array h(top.obj(), 6);
    message &m = t.head;
    m.id = static_cast<uint32_t>(h.u());
    m.kind = static_cast<uint8_t>(h.u());
    // The body is picked up as an undecoded object, since how to read it depends on the kind taken
    // just before.
    const msgpack_object &body = h.obj();
    // This covers the reads made so far. h is used again for the pose, the date and the sequence,
    // so h.ok is tested once more before the samples.
    bool ok = top.ok && h.ok;
    switch (m.kind) {
        case 0: {
            mp_array b(body, 2);
            m.body.cmd.code = static_cast<uint32_t>(b.u());
            m.body.cmd.argument = static_cast<uint16_t>(b.u());
            ok = ok && b.ok;
            break;
        }
        case 1: {
            mp_array b(body, 2);
            m.body.range.low = b.f();
            m.body.range.high = b.f();
            ok = ok && b.ok;
            break;
        }
        case 2: ok = ok && mp_fill_vec3(body, m.body.heading); break;
        case 3:
            // The raw body is no array, so its type is tested directly. A wrong type makes ok
            // false, and the record is then refused whatever the next line stores.
            ok = ok && body.type == MSGPACK_OBJECT_POSITIVE_INTEGER;
            m.body.raw = body.via.u64;
            break;
        default: return false;
    }
    mp_array p(h.obj(), 4);
    // The && keeps position ahead of velocity. If ok is already false, neither vector is taken
    // from p and the next two reads see the wrong elements, but the record is refused below
    // anyway.
    ok = ok && mp_fill_vec3(p.obj(), m.where.position) && mp_fill_vec3(p.obj(), m.where.velocity);
    m.where.frame = static_cast<uint32_t>(p.u());
    m.where.quality = static_cast<uint16_t>(p.u());
    mp_array d(h.obj(), 3);
    m.stamp.year = static_cast<uint16_t>(d.u());
    m.stamp.month = static_cast<uint8_t>(d.u());
    m.stamp.day = static_cast<uint8_t>(d.u());
    m.sequence = h.u();
    const msgpack_object &list = top.obj();
    // All the checks gathered so far are settled here, before the loop. The size limit has to come
    // first because the loop writes into the fixed samples array: with room for 64, a list of 65
    // is refused and no sample is written.
    if (!ok || !p.ok || !d.ok || !h.ok || list.type != MSGPACK_OBJECT_ARRAY ||
        list.via.array.size > samples_per_record)
        return false;
    t.count = list.via.array.size;
    for (uint32_t i = 0; i < t.count; ++i) {
        mp_array s(list.via.array.ptr[i], 4);
        sample &x = t.samples[i];
        x.channel = static_cast<uint16_t>(s.u());
        x.status = static_cast<uint8_t>(s.u());
        x.value = static_cast<uint32_t>(s.u());
        x.level = static_cast<float>(s.f());
        // Each sample is checked as it is read, so a failure leaves the head, the count and the
        // earlier samples already filled in.
        if (!s.ok) return false;
    }
    return true;
}

// ---- protobuf-c: the messages, filled from the native data ------------------------------

void pb_fill_flat16(Peers__Flat16 &m, const flat16 &r) {
    // The init call sets the descriptor that protobuf-c needs for packing, along with the default
    // values, so it must come before the assignments.
    peers__flat16__init(&m);
    m.a = r.a;
    m.b = r.b;
    m.c = r.c;
    m.d = r.d;
    m.e = r.e;
    m.f = r.f;
    m.g = r.g;
    m.h = r.h;
    m.i = r.i;
    m.j = r.j;
    m.k = r.k;
    m.l = r.l;
    m.m = r.m;
    m.n = r.n;
    m.o = r.o;
    m.p = r.p;
}

bool pb_same_flat16(const Peers__Flat16 &m, const flat16 &r) {
    // The generated struct has its own header and layout, so it is compared field by field and not
    // as bytes. A NaN in a floating-point field would never compare equal.
    return m.a == r.a && m.b == r.b && m.c == r.c && m.d == r.d && m.e == r.e && m.f == r.f &&
           m.g == r.g && m.h == r.h && m.i == r.i && m.j == r.j && m.k == r.k && m.l == r.l &&
           m.m == r.m && m.n == r.n && m.o == r.o && m.p == r.p;
}

// A Telemetry message and every sub-message it points to.
struct pb_telemetry {
    Peers__Telemetry t;
    Peers__Message m;
    Peers__Command cmd;
    Peers__Span range;
    Peers__Vec3 heading, position, velocity;
    Peers__Pose where;
    Peers__Date stamp;
    Peers__Sample samples[samples_per_record];
    // protobuf-c represents a repeated message field as an array of pointers, so the samples need
    // this second array beside their storage.
    Peers__Sample *pointers[samples_per_record];

    // The message is wired together from pointers into this same object, so the object must
    // outlive every use of t. The arrays are fixed, so x.count must not exceed samples_per_record.
    explicit pb_telemetry(const telemetry &x) {
        peers__telemetry__init(&t);
        peers__message__init(&m);
        peers__command__init(&cmd);
        peers__span__init(&range);
        peers__vec3__init(&heading);
        peers__vec3__init(&position);
        peers__vec3__init(&velocity);
        peers__pose__init(&where);
        peers__date__init(&stamp);
        const message &h = x.head;
        m.id = h.id;
        // The kind is not stored as a field of its own; body_case carries it. Kind 1, for example,
        // sets BODY_RANGE and points m.range at the range member.
        switch (h.kind) {
            case 0:
                cmd.code = h.body.cmd.code;
                cmd.argument = h.body.cmd.argument;
                m.body_case = PEERS__MESSAGE__BODY_CMD;
                m.cmd = &cmd;
                break;
            case 1:
                range.low = h.body.range.low;
                range.high = h.body.range.high;
                m.body_case = PEERS__MESSAGE__BODY_RANGE;
                m.range = &range;
                break;
            case 2:
                heading.x = h.body.heading.x;
                heading.y = h.body.heading.y;
                heading.z = h.body.heading.z;
                m.body_case = PEERS__MESSAGE__BODY_HEADING;
                m.heading = &heading;
                break;
            default:
                m.body_case = PEERS__MESSAGE__BODY_RAW;
                m.raw = h.body.raw;
                break;
        }
        position.x = h.where.position.x;
        position.y = h.where.position.y;
        position.z = h.where.position.z;
        velocity.x = h.where.velocity.x;
        velocity.y = h.where.velocity.y;
        velocity.z = h.where.velocity.z;
        where.position = &position;
        where.velocity = &velocity;
        where.frame = h.where.frame;
        where.quality = h.where.quality;
        m.where = &where;
        stamp.year = h.stamp.year;
        stamp.month = h.stamp.month;
        stamp.day = h.stamp.day;
        m.stamp = &stamp;
        m.sequence = h.sequence;
        t.head = &m;
        // Slots from x.count onwards stay uninitialised. n_samples is set to the same count, so
        // protobuf-c does not look at them.
        for (uint32_t i = 0; i < x.count; ++i) {
            peers__sample__init(&samples[i]);
            samples[i].channel = x.samples[i].channel;
            samples[i].status = x.samples[i].status;
            samples[i].value = x.samples[i].value;
            samples[i].level = x.samples[i].level;
            pointers[i] = &samples[i];
        }
        t.n_samples = x.count;
        t.samples = pointers;
    }
    // A copy would keep pointers to the sub-messages of the original object, so copying is ruled
    // out; this also suppresses the implicit move.
    pb_telemetry(const pb_telemetry &) = delete;
};

bool pb_same_vec3(const Peers__Vec3 *p, const vec3 &v) {
    // A sub-message absent from the encoded data is left as a null pointer by protobuf-c, and that
    // counts as a mismatch.
    return p != nullptr && p->x == v.x && p->y == v.y && p->z == v.z;
}

bool pb_same_telemetry(const Peers__Telemetry &t, const telemetry &x) {
    const Peers__Message *m = t.head;
    const message &h = x.head;
    if (m == nullptr || m->id != h.id || m->sequence != h.sequence) return false;
    // Only a record with kind 1, the range body, can compare equal; any other kind gives false.
    // body_case is tested before m->range because the body members share a union.
    if (h.kind != 1 || m->body_case != PEERS__MESSAGE__BODY_RANGE || m->range == nullptr ||
        m->range->low != h.body.range.low || m->range->high != h.body.range.high)
        return false;
    if (m->where == nullptr || !pb_same_vec3(m->where->position, h.where.position) ||
        !pb_same_vec3(m->where->velocity, h.where.velocity) || m->where->frame != h.where.frame ||
        m->where->quality != h.where.quality)
        return false;
    if (m->stamp == nullptr || m->stamp->year != h.stamp.year ||
        m->stamp->month != h.stamp.month || m->stamp->day != h.stamp.day)
        return false;
    // The counts must agree before the loop, which indexes t.samples up to x.count.
    if (t.n_samples != x.count) return false;
    for (uint32_t i = 0; i < x.count; ++i) {
        const Peers__Sample *s = t.samples[i];
        if (s->channel != x.samples[i].channel || s->status != x.samples[i].status ||
            s->value != x.samples[i].value || s->level != x.samples[i].level)
            return false;
    }
    return true;
}

template <class T>
std::function<bool(const T &)> same_bytes(const T &want) {
    // The returned function holds a reference, so want must outlive it. memcmp also compares
    // padding, so the output's gaps must match the input's, which is why outputs go through
    // cleared first.
    return [&want](const T &got) { return std::memcmp(&got, &want, sizeof want) == 0; };
}

template <class T>
std::function<bool(const uint8_t *, uint32_t)> same_block(const T &want) {
    // The decoded block may stop before the record's trailing padding.
    return [&want](const uint8_t *p, uint32_t n) {
        // At most eight bytes may be missing. For an 88-byte record, a block of 80 bytes goes on
        // to the comparison and one of 79 is refused.
        if (n + 8 < sizeof want) return false;
        auto back = std::make_unique<T>();
        // Bytes missing from the block therefore read as zero, so a short block passes only if the
        // end of want is zero too.
        std::memset(back.get(), 0, sizeof want);
        // A block longer than the record is cut to the record's size, so extra bytes do not affect
        // the result.
        std::memcpy(back.get(), p, n < sizeof want ? n : sizeof want);
        return std::memcmp(back.get(), &want, sizeof want) == 0;
    };
}

// Fresh output records: every byte zero, like the input's gaps.
template <class T>
T &cleared(T &x) {
    // Clearing before each peer also removes the previous peer's result. Otherwise a decoder that
    // wrote nothing could still match the input.
    std::memset(&x, 0, sizeof x);
    return x;
}

}  // namespace

void run_flat16(runner &r) {
    if (!r.wanted_workload("flat16")) return;
    const flat16 in = make_flat16();
    flat16 out;
    row_spec base;
    base.workload = "flat16";
    ours_binary(r, base, use(flat16_grammar()), sizeof in, &in, same_block(in));

    Peers__Flat16 pb;
    pb_fill_flat16(pb, in);
    protobuf_rows(
        r, base, &pb.base,
        [&](const ProtobufCMessage *m) {
            // The cast back is valid because base is the first member of the generated struct, so
            // both pointers have the same address.
            return pb_same_flat16(*reinterpret_cast<const Peers__Flat16 *>(m), in);
        },
        4096);

    // The XDR routine takes a non-const record, since it serves both directions, so it gets a copy
    // and the reference input stays const.
    flat16 xdr_in = in;
    xdr_rows<flat16>(r, base, xdr_in, cleared(out), xdr_flat16, same_bytes(in));
    msgpack_rows(r, base, in, cleared(out), mp_flat16, mp_fill_flat16, same_bytes(in));
    cereal_rows<false, flat16>(r, base, in, cleared(out), same_bytes(in));
    cereal_rows<true, flat16>(r, base, in, cleared(out), same_bytes(in));
}

void run_nested(runner &r) {
    if (!r.wanted_workload("nested")) return;
    // make_unique value-initialises the record, so for a plain struct the padding starts as zero,
    // which the byte comparisons below rely on.
    auto in = std::make_unique<telemetry>();
    auto out = std::make_unique<telemetry>();
    make_telemetry(*in);
    row_spec base;
    base.workload = "nested";
    ours_binary(r, base, use(telemetry_grammar(), TELEMETRY), sizeof *in, in.get(),
                same_block(*in));

    // This must stay alive until protobuf_rows returns, because the message passed there points
    // into it.
    auto pb = std::make_unique<pb_telemetry>(*in);
    protobuf_rows(
        r, base, &pb->t.base,
        [&](const ProtobufCMessage *m) {
            return pb_same_telemetry(*reinterpret_cast<const Peers__Telemetry *>(m), *in);
        },
        1 << 16);

    auto xdr_in = std::make_unique<telemetry>(*in);
    xdr_rows<telemetry>(r, base, *xdr_in, cleared(*out), xdr_telemetry, same_bytes(*in));
    msgpack_rows(r, base, *in, cleared(*out), mp_telemetry, mp_fill_telemetry, same_bytes(*in));
    cereal_rows<false, telemetry>(r, base, *in, cleared(*out), same_bytes(*in));
    cereal_rows<true, telemetry>(r, base, *in, cleared(*out), same_bytes(*in));
}

}  // namespace peers::records

namespace peers {

void run_records(runner &r) {
    // Each run tests for itself whether its workload is wanted, and builds its own input and
    // output, so neither depends on the other having run.
    records::run_flat16(r);
    records::run_nested(r);
}

}  // namespace peers
