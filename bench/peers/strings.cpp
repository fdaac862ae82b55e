// SPDX-License-Identifier: MIT
// Workload (5): the record of bench/strings.cpp (in bench/workloads.hpp)
// with four strings (one of them nullable) and two scalars.  Every decoder
// ends with the texts as C strings: ours in its output block, protobuf-c in its arena, XDR in
// preallocated buffers, msgpack-c copied from its tree into an arena, and
// cereal in std::string members (cereal's native form for text).
#include <cereal/types/optional.hpp>
#include <cereal/types/string.hpp>
#include <optional>

#include "contact.pb-c.h"
#include "rows.hpp"
#include "workloads.hpp"

namespace peers::strings {

using namespace bench::workloads;

// ---- XDR: strings decoded into preallocated buffers ------------------------------------

constexpr u_int text_limit = 255;

struct xdr_contact_rec {
    contact c;
    char *buffers[4];  // decoding targets of the four texts
};

bool_t xdr_contact(XDR *x, xdr_contact_rec *r) {
    contact &c = r->c;
    const bool decoding = x->x_op == XDR_DECODE;
    if (decoding) {
        c.name = r->buffers[0];
        c.email = r->buffers[1];
        c.city = r->buffers[2];
    }
    auto text = [&](const char *&s) { return xdr_string(x, const_cast<char **>(&s), text_limit); };
    if (!xdr_u_int(x, &c.id) || !text(c.name) || !text(c.email) || !text(c.city)) return FALSE;
    bool_t has_note = c.note != nullptr;
    if (!xdr_bool(x, &has_note)) return FALSE;
    if (has_note) {
        if (decoding) c.note = r->buffers[3];
        if (!text(c.note)) return FALSE;
    } else {
        c.note = nullptr;
    }
    return xdr_u_short(x, &c.age);
}

// ---- msgpack-c ----------------------------------------------------------------------------

void mp_text(msgpack_packer *pk, const char *s) {
    if (s == nullptr) {
        msgpack_pack_nil(pk);
    } else {
        msgpack_pack_str_with_body(pk, s, std::strlen(s));
    }
}

// msgpack-c's decoded form of the record: the native record, its texts
// copied out of the unpacked tree into an arena with their zero bytes.
struct mp_contact {
    contact c{};
    arena *texts = nullptr;
};

void mp_contact_pack(msgpack_packer *pk, const mp_contact &m) {
    const contact &c = m.c;
    msgpack_pack_array(pk, 6);
    msgpack_pack_uint32(pk, c.id);
    mp_text(pk, c.name);
    mp_text(pk, c.email);
    mp_text(pk, c.city);
    mp_text(pk, c.note);
    msgpack_pack_uint16(pk, c.age);
}

bool mp_contact_fill(const msgpack_object &o, mp_contact &m) {
    mp_array a(o, 6);
    m.texts->reset();
    bool ok = true;
    auto text = [&](const msgpack_object &s, bool nullable) -> const char * {
        if (nullable && s.type == MSGPACK_OBJECT_NIL) return nullptr;
        if (s.type != MSGPACK_OBJECT_STR) {
            ok = false;
            return nullptr;
        }
        char *p = static_cast<char *>(m.texts->take(s.via.str.size + 1, 1));
        if (p == nullptr) {
            ok = false;
            return nullptr;
        }
        std::memcpy(p, s.via.str.ptr, s.via.str.size);
        p[s.via.str.size] = '\0';
        return p;
    };
    contact &c = m.c;
    c.id = static_cast<uint32_t>(a.u());
    c.name = text(a.obj(), false);
    c.email = text(a.obj(), false);
    c.city = text(a.obj(), false);
    c.note = text(a.obj(), true);
    c.age = static_cast<uint16_t>(a.u());
    return ok && a.ok;
}

// ---- cereal: the same record with std::string members ----------------------------------

struct s_contact {
    uint32_t id = 0;
    std::string name, email, city;
    std::optional<std::string> note;
    uint16_t age = 0;
    template <class A>
    void serialize(A &ar) {
        ar(id, name, email, city, note, age);
    }
};

}  // namespace peers::strings

namespace peers {

void run_strings(runner &r) {
    using namespace strings;
    if (!r.wanted_workload("strings")) return;
    const contact_data in;
    row_spec base;
    base.workload = "strings";
    ours_binary(r, base, use(contact_grammar()), sizeof(contact), &in.record,
                [&](const uint8_t *p, uint32_t n) {
                    return n >= sizeof(contact) &&
                           same_contact(*reinterpret_cast<const contact *>(p), in.record);
                });

    Peers__Contact pb;
    peers__contact__init(&pb);
    pb.id = in.record.id;
    pb.name = const_cast<char *>(in.record.name);
    pb.email = const_cast<char *>(in.record.email);
    pb.city = const_cast<char *>(in.record.city);
    pb.note = const_cast<char *>(in.record.note);
    pb.age = in.record.age;
    protobuf_rows(
        r, base, &pb.base,
        [&](const ProtobufCMessage *m) {
            const auto *c = reinterpret_cast<const Peers__Contact *>(m);
            const contact back{c->id, c->name, c->email, c->city, c->note,
                               static_cast<uint16_t>(c->age)};
            return same_contact(back, in.record);
        },
        4096);

    static char buffers[4][text_limit + 1];
    xdr_contact_rec xin{in.record, {}};
    xdr_contact_rec xout{};
    for (int i = 0; i < 4; ++i) xout.buffers[i] = buffers[i];
    xdr_rows<xdr_contact_rec>(r, base, xin, xout, xdr_contact,
                              [&](const xdr_contact_rec &x) { return same_contact(x.c, in.record); });

    arena texts(4096);
    mp_contact min, mout;
    min.c = in.record;
    mout.texts = &texts;
    msgpack_rows(r, base, min, mout, mp_contact_pack, mp_contact_fill,
                 [&](const mp_contact &m) { return same_contact(m.c, in.record); });

    s_contact cin, cout_;
    cin.id = in.record.id;
    cin.name = in.name;
    cin.email = in.email;
    cin.city = in.city;
    cin.note = in.note;
    cin.age = in.record.age;
    auto same = [&](const s_contact &c) {
        return c.id == cin.id && c.name == cin.name && c.email == cin.email &&
               c.city == cin.city && c.note == cin.note && c.age == cin.age;
    };
    cereal_rows<false, s_contact>(r, base, cin, cout_, same);
    cereal_rows<true, s_contact>(r, base, cin, cout_, same);
}

}  // namespace peers
