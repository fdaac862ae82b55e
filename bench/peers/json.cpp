// SPDX-License-Identifier: MIT
// JSON: the flat record, the telemetry record and documents of about 1 KB,
// 1 MB and 100 MB (items with arrays, strings and shared owner records),
// written and read by brstk_encode_json/brstk_decode_json, RapidJSON
// (Writer / PrettyWriter on a StringBuffer; Document::Parse, then the native
// records filled by hand) and nlohmann-json (a json value built from the
// records and dumped; json::parse, then filled by hand).
//
// Every library writes the same document: the members, the "__id__"
// numbers and the shared owners written once in place and as their number
// afterwards, as brstk_encode_json writes them.  brstk_encode_json writes
// every scalar as the unsigned integer of its bits (a float as its 32 bits),
// so the peers write floating-point fields the same way.  Every reader reads
// the text brstk_encode_json wrote, in the layout of the row.
#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <unordered_map>

#include "records.hpp"
#include "rows.hpp"

namespace peers::json {

using namespace peers::records;
using bench::field;
using bench::nested;
using bench::pointer;
using nlohmann::json;
using rapidjson::Value;

// ---- Bits of floating-point fields ----------------------------------------------------

inline uint32_t bits(float f) {
    // The bytes are copied with memcpy because reading a float through an integer pointer breaks
    // the aliasing rules. 1.0f gives 0x3F800000, which is written as 1065353216.
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}
inline uint64_t bits(double d) {
    // The double form fills all 64 bits, so its value has to go to a 64-bit write such as Uint64.
    uint64_t u;
    std::memcpy(&u, &d, 8);
    return u;
}
inline float as_float(uint64_t u) {
    // The readers hand over 64-bit numbers. The narrowing drops nothing as long as the caller
    // limited the value to u32_max first.
    const uint32_t v = static_cast<uint32_t>(u);
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}
inline double as_double(uint64_t u) {
    double d;
    std::memcpy(&d, &u, 8);
    return d;
}

// ---- The document workload: items with arrays, strings and shared owners ---------------

struct owner {
    // doc_data sets this to the owner's index. It is data, unrelated to the "__id__" number that
    // the writers give each object.
    uint32_t id;
    uint64_t key;
    // Points to a zero-terminated text that the owner does not own: in doc_data::texts for the
    // input, in the arena for a decoded doc.
    const char *name;
};

// Both the length of item::values and the largest "n" the readers ask for. It has to fit the
// uint8_t that item::n is.
constexpr uint32_t values_per_item = 8;
// Sets how often a shared owner is written in place: once for 16 items, and as a number for the
// other 15. same_doc relies on the same grouping.
constexpr uint32_t items_per_owner = 16;

struct item {
    // A member added here also needs its line in doc_grammar, in both doc writers, in both doc
    // readers and in same_doc.
    uint32_t id;
    uint16_t kind;
    uint8_t n;  // element count of values
    uint32_t values[values_per_item];
    const char *label;
    owner *who;  // shared by items_per_owner items
};

struct doc {
    uint32_t count;
    // Not owned: points into doc_data::items, or to the array a reader took from the arena.
    item *items;
};

// Each number is the position, counted from 1, of a type's first entry in doc_grammar. The owner
// has entries 1 to 3, the item 4 to 9, the array of items is 10 and the doc starts at 11. An entry
// added or removed above shifts the numbers after it, so both must change together.
enum : uint32_t { OWNER = 1, ITEM = 4, ITEMS = 10, DOC = 11 };

const std::vector<grammar_entry> &doc_grammar() {
    // Built on the first call and kept until the program ends, so every later call returns the
    // same entries.
    static const std::vector<grammar_entry> g = [] {
        grammar_entry values =
            named(field(offsetof(item, values), sizeof(uint32_t), ARRAY), "values");
        // The field call passes offset, size and flag only, so the array's length is set on the
        // entry afterwards. It must equal the length of item::values.
        values.count = values_per_item;
        return std::vector<grammar_entry>{
            // owner
            named(field(BENCH_MEMBER(owner, id)), "id"),
            named(field(BENCH_MEMBER(owner, key)), "key"),
            named(bench::string(offsetof(owner, name), LAST), "name"),
            // item
            named(field(BENCH_MEMBER(item, id)), "id"),
            named(field(BENCH_MEMBER(item, kind)), "kind"),
            named(field(BENCH_MEMBER(item, n), ELEMENT_COUNT), "n"),
            values,
            named(bench::string(offsetof(item, label)), "label"),
            named(pointer(offsetof(item, who), OWNER, LAST), "owner"),
            // the counted array of items a doc points to
            named(nested(0, sizeof(item), ITEM, ARRAY | LAST), "items"),
            // doc
            named(field(BENCH_MEMBER(doc, count), ELEMENT_COUNT), "count"),
            named(pointer(offsetof(doc, items), ITEMS, LAST), "items"),
        };
    }();
    // The order of the entries matters as much as their content, since pointer and nested entries
    // name their target by position (OWNER, ITEM, ITEMS).
    return g;
}

struct doc_data {
    // The three vectors own everything and root only points into them. None may grow once the
    // constructor is done, or the labels, names, who pointers and root.items would dangle.
    std::vector<owner> owners;
    std::vector<item> items;
    std::vector<char> texts;
    doc root{};
    // Sum of the text lengths with one zero byte each; placed_bytes uses it for the texts a reader
    // copies.
    size_t text_bytes = 0;

    // The number of owners is rounded up, so a last partial group has its own: 16 items need (16 +
    // 15) / 16 = 1 owner, 17 items need 2.
    explicit doc_data(uint32_t n) : owners((n + items_per_owner - 1) / items_per_owner), items(n) {
        // Offsets are kept, not pointers, because texts may move its storage each time it grows.
        std::vector<size_t> at;
        auto add_text = [&](const std::string &s) {
            at.push_back(texts.size());
            texts.insert(texts.end(), s.begin(), s.end());
            texts.push_back('\0');
            text_bytes += s.size() + 1;
        };
        // Owner names go in before the labels, so at[k] is the name of owner k and
        // at[owners.size() + i] the label of item i. The loops below depend on this order.
        for (uint32_t k = 0; k < owners.size(); ++k) add_text("owner-" + std::to_string(k * 7919u));
        for (uint32_t i = 0; i < n; ++i) add_text("item-" + std::to_string(i) + "-sensor");
        // Pointers into texts are taken only from here on, when the last text has been added and
        // the storage stays where it is.
        for (uint32_t k = 0; k < owners.size(); ++k) {
            // The product is taken modulo 2^64. As the multiplier is odd, different k give
            // different keys.
            owners[k] = {k, (k + 1) * 0x9E3779B97F4A7C15ull, &texts[at[k]]};
        }
        for (uint32_t i = 0; i < n; ++i) {
            item &x = items[i];
            // Clears the padding between the members as well, so the input holds no indeterminate
            // bytes.
            std::memset(&x, 0, sizeof x);
            x.id = i;
            x.kind = static_cast<uint16_t>(i % 5);
            x.n = values_per_item;
            // The shift makes the numbers shorter along the array: element 0 keeps all 32 bits,
            // element 7 is shifted by 21 and stays below 2048. The text thus mixes numbers of up
            // to ten digits with ones of at most four. The product wraps modulo 2^32.
            for (uint32_t j = 0; j < values_per_item; ++j)
                x.values[j] = ((i * values_per_item + j + 1) * 2654435761u) >> (j * 3);
            x.label = &texts[at[owners.size() + i]];
            // Items 0 to 15 point to owner 0, item 16 is the first to point to owner 1.
            x.who = &owners[i / items_per_owner];
        }
        // Set last, when items has its final storage and every item is filled.
        root = {n, items.data()};
    }
    // A copy would have its own vectors, but its root, labels and who pointers would still point
    // into the source.
    doc_data(const doc_data &) = delete;

    // Bytes a reader needs for the records and texts it places.
    size_t placed_bytes() const {
        // An owner is taken from the arena right after a text of any length, so 8 bytes per owner
        // are added for alignment; the 4096 are slack for the whole block.
        return sizeof(doc) + items.size() * sizeof(item) + owners.size() * (sizeof(owner) + 8) +
               text_bytes + 4096;
    }
};

bool same_text(const char *a, const char *b) {
    // Two nulls are equal and a null differs from any text, even an empty one. strcmp is reached
    // only when both pointers are set.
    return (a == nullptr) == (b == nullptr) && (a == nullptr || std::strcmp(a, b) == 0);
}

// Checks a decoded doc against the input: values, texts, one owner per
// group of items.
bool same_doc(const doc_data &in, const doc &d) {
    // The count is compared first, because the loop indexes both arrays by it. An empty doc may
    // have a null items pointer.
    if (d.count != in.root.count || (d.count && d.items == nullptr)) return false;
    const owner *group = nullptr;
    for (uint32_t i = 0; i < d.count; ++i) {
        // Members are compared one by one, since a memcmp of whole items would compare the label
        // and who addresses, which differ between input and decoded doc.
        const item &a = d.items[i];
        const item &b = in.items[i];
        if (a.id != b.id || a.kind != b.kind || a.n != b.n ||
            std::memcmp(a.values, b.values, sizeof a.values) != 0 || !same_text(a.label, b.label))
            return false;
        // A decoded item without an owner is a mismatch. The input's who needs no such test, as
        // doc_data sets it for each item.
        if (a.who == nullptr || a.who->id != b.who->id || a.who->key != b.who->key ||
            !same_text(a.who->name, b.who->name))
            return false;
        // The first item of each 16 sets the expected pointer, and the rest must hold that very
        // pointer. A reader that gave each item its own equal copy would pass the value tests
        // above and fail here. Two groups sharing one owner fail earlier, as their ids differ.
        if (i % items_per_owner == 0) {
            group = a.who;
        } else if (a.who != group) {
            return false;
        }
    }
    return true;
}

// ---- RapidJSON: writers -------------------------------------------------------------------

#define RJ_KEY(w, name) (w).Key(name, sizeof(name) - 1)

// Floats: the float and double members as JSON numbers (the library's
// BRSTK_FLOAT), else as their bits.
template <bool Floats = false, class W>
void rj_flat16(W &w, const flat16 &r) {
    // RJ_KEY passes the length of the literal without its zero byte, and the comma joins each key
    // to its value in one statement. Key and value have to alternate inside an object.
    w.StartObject();
    // The record is the one object of its document, so its number is the constant 0 and no counter
    // is needed.
    RJ_KEY(w, "__id__"), w.Uint(0);
    RJ_KEY(w, "a"), w.Uint(r.a);
    RJ_KEY(w, "b"), w.Uint(r.b);
    RJ_KEY(w, "c"), w.Uint(r.c);
    RJ_KEY(w, "d"), w.Uint64(r.d);
    if constexpr (Floats) {
        // The float is widened to double exactly, so a reader that casts the parsed double back
        // gets the same float.
        RJ_KEY(w, "e"), w.Double(r.e);
        RJ_KEY(w, "f"), w.Double(r.f);
    } else {
        // The overload of bits follows the member's type: e is a float and gives 32 bits for Uint,
        // f is a double and gives 64 bits for Uint64.
        RJ_KEY(w, "e"), w.Uint(bits(r.e));
        RJ_KEY(w, "f"), w.Uint64(bits(r.f));
    }
    RJ_KEY(w, "g"), w.Uint(r.g);
    RJ_KEY(w, "h"), w.Uint(r.h);
    RJ_KEY(w, "i"), w.Uint(r.i);
    RJ_KEY(w, "j"), w.Uint64(r.j);
    if constexpr (Floats) {
        RJ_KEY(w, "k"), w.Double(r.k);
    } else {
        RJ_KEY(w, "k"), w.Uint(bits(r.k));
    }
    RJ_KEY(w, "l"), w.Uint(r.l);
    if constexpr (Floats) {
        RJ_KEY(w, "m"), w.Double(r.m);
    } else {
        RJ_KEY(w, "m"), w.Uint64(bits(r.m));
    }
    RJ_KEY(w, "n"), w.Uint(r.n);
    RJ_KEY(w, "o"), w.Uint(r.o);
    RJ_KEY(w, "p"), w.Uint64(r.p);
    w.EndObject();
}

template <class W>
void rj_vec3(W &w, const vec3 &v, uint32_t &id) {
    w.StartObject();
    // Takes the next number and moves the caller's counter on, so the object written after this
    // one continues the sequence.
    RJ_KEY(w, "__id__"), w.Uint(id++);
    RJ_KEY(w, "x"), w.Uint(bits(v.x));
    RJ_KEY(w, "y"), w.Uint(bits(v.y));
    RJ_KEY(w, "z"), w.Uint(bits(v.z));
    w.EndObject();
}

template <class W>
void rj_telemetry(W &w, const telemetry &t) {
    // Objects are numbered as they open. With kind 0 the record is 0, head 1, body 2, cmd 3, where
    // 4, position 5, velocity 6, stamp 7 and the samples start at 8. With the raw body, which is a
    // plain number, where is already 3 and the samples start at 7.
    uint32_t id = 0;
    const message &m = t.head;
    w.StartObject();
    RJ_KEY(w, "__id__"), w.Uint(id++);
    RJ_KEY(w, "head"), w.StartObject();
    RJ_KEY(w, "__id__"), w.Uint(id++);
    RJ_KEY(w, "id"), w.Uint(m.id);
    RJ_KEY(w, "kind"), w.Uint(m.kind);
    RJ_KEY(w, "body"), w.StartObject();
    RJ_KEY(w, "__id__"), w.Uint(id++);
    // body holds one alternative and kind says which. Only that one is written, under its own
    // name, so the reader has to read kind before it can pick the member.
    switch (m.kind) {
        case 0:
            RJ_KEY(w, "cmd"), w.StartObject();
            RJ_KEY(w, "__id__"), w.Uint(id++);
            RJ_KEY(w, "code"), w.Uint(m.body.cmd.code);
            RJ_KEY(w, "argument"), w.Uint(m.body.cmd.argument);
            w.EndObject();
            break;
        case 1:
            RJ_KEY(w, "range"), w.StartObject();
            RJ_KEY(w, "__id__"), w.Uint(id++);
            RJ_KEY(w, "low"), w.Uint64(bits(m.body.range.low));
            RJ_KEY(w, "high"), w.Uint64(bits(m.body.range.high));
            w.EndObject();
            break;
        case 2: RJ_KEY(w, "heading"), rj_vec3(w, m.body.heading, id); break;
        // Each kind other than 0, 1 and 2 is written as raw, whereas the readers accept just 3 for
        // it.
        default: RJ_KEY(w, "raw"), w.Uint64(m.body.raw); break;
    }
    w.EndObject();
    RJ_KEY(w, "where"), w.StartObject();
    RJ_KEY(w, "__id__"), w.Uint(id++);
    RJ_KEY(w, "position"), rj_vec3(w, m.where.position, id);
    RJ_KEY(w, "velocity"), rj_vec3(w, m.where.velocity, id);
    RJ_KEY(w, "frame"), w.Uint(m.where.frame);
    RJ_KEY(w, "quality"), w.Uint(m.where.quality);
    w.EndObject();
    RJ_KEY(w, "stamp"), w.StartObject();
    RJ_KEY(w, "__id__"), w.Uint(id++);
    RJ_KEY(w, "year"), w.Uint(m.stamp.year);
    RJ_KEY(w, "month"), w.Uint(m.stamp.month);
    RJ_KEY(w, "day"), w.Uint(m.stamp.day);
    w.EndObject();
    RJ_KEY(w, "sequence"), w.Uint64(m.sequence);
    w.EndObject();
    RJ_KEY(w, "count"), w.Uint(t.count);
    RJ_KEY(w, "samples"), w.StartArray();
    // Only the first t.count samples are written; the rest of the array does not appear in the
    // text.
    for (uint32_t i = 0; i < t.count; ++i) {
        const sample &s = t.samples[i];
        w.StartObject();
        RJ_KEY(w, "__id__"), w.Uint(id++);
        RJ_KEY(w, "channel"), w.Uint(s.channel);
        RJ_KEY(w, "status"), w.Uint(s.status);
        RJ_KEY(w, "value"), w.Uint(s.value);
        RJ_KEY(w, "level"), w.Uint(bits(s.level));
        w.EndObject();
    }
    w.EndArray();
    w.EndObject();
}

// The identities of shared owners already written: a hash table kept
// between calls (cleared, its buckets kept) as a careful caller would.
using identity_table = std::unordered_map<const void *, uint32_t>;

template <class W>
void rj_doc(W &w, const doc &d, identity_table &ids) {
    // Entries left from the previous call would make each owner look already written, and the text
    // would refer to numbers that no owner object carries.
    ids.clear();
    uint32_t id = 0;
    w.StartObject();
    RJ_KEY(w, "__id__"), w.Uint(id++);
    RJ_KEY(w, "count"), w.Uint(d.count);
    RJ_KEY(w, "items"), w.StartObject();
    RJ_KEY(w, "__id__"), w.Uint(id++);
    RJ_KEY(w, "items"), w.StartArray();
    for (uint32_t i = 0; i < d.count; ++i) {
        const item &x = d.items[i];
        w.StartObject();
        RJ_KEY(w, "__id__"), w.Uint(id++);
        RJ_KEY(w, "id"), w.Uint(x.id);
        RJ_KEY(w, "kind"), w.Uint(x.kind);
        RJ_KEY(w, "n"), w.Uint(x.n);
        RJ_KEY(w, "values"), w.StartArray();
        // Writes n elements, not the array's full length, as the readers require the list to be
        // exactly as long as "n".
        for (uint32_t j = 0; j < x.n; ++j) w.Uint(x.values[j]);
        w.EndArray();
        RJ_KEY(w, "label"), w.String(x.label, static_cast<rapidjson::SizeType>(std::strlen(x.label)));
        RJ_KEY(w, "owner");
        // The current id is the number the owner will get if it is new, so it is stored before the
        // object is written. The record is 0, the holder 1, item 0 is 2 and its owner 3. Items 1
        // to 15 are 4 to 18 and write 3 as their owner; item 16 is 19 and its owner 20.
        auto [at, fresh] = ids.try_emplace(x.who, id);
        if (fresh) {
            const owner &o = *x.who;
            w.StartObject();
            RJ_KEY(w, "__id__"), w.Uint(id++);
            RJ_KEY(w, "id"), w.Uint(o.id);
            RJ_KEY(w, "key"), w.Uint64(o.key);
            RJ_KEY(w, "name"), w.String(o.name, static_cast<rapidjson::SizeType>(std::strlen(o.name)));
            w.EndObject();
        } else {
            // A reference is a bare number, not an object, so it takes no number of its own and id
            // stays as it is.
            w.Uint(at->second);
        }
        w.EndObject();
    }
    w.EndArray();
    w.EndObject();
    w.EndObject();
}

// ---- RapidJSON: reading members by name ---------------------------------------------------

class rj_fill {
public:
    // Once false it stays false. A reader can therefore fetch many members in a row and test once,
    // before it relies on a count or returns.
    bool ok = true;

    const Value &member(const Value &o, const char *name, size_t len) {
        // Anything that is not an object, including the null value from an earlier failed lookup,
        // fails here. Nested lookups can thus be chained without a test after each.
        if (!o.IsObject()) return bad();
        // StringRef makes the key refer to the caller's characters with a known length, so a
        // lookup copies no text.
        const Value key(rapidjson::StringRef(name, len));
        auto it = o.FindMember(key);
        if (it == o.MemberEnd()) return bad();
        return it->value;
    }
    uint64_t u(const Value &o, const char *name, size_t len, uint64_t max) {
        const Value &v = member(o, name, len);
        // Negative numbers, fractions, strings and the null of a missing member all fail IsUint64.
        // The limit keeps the caller's cast to a narrower type from cutting bits: 300 for a u8_max
        // member is an error, not 44.
        if (!v.IsUint64() || v.GetUint64() > max) {
            ok = false;
            return 0;
        }
        return v.GetUint64();
    }
    uint64_t u(const Value &v, uint64_t max) {
        // The same test for a value that has no name: an element of "values" or an owner given as
        // a number.
        if (!v.IsUint64() || v.GetUint64() > max) {
            ok = false;
            return 0;
        }
        return v.GetUint64();
    }
    double d(const Value &o, const char *name, size_t len) {
        const Value &v = member(o, name, len);
        // Integers are accepted too, since a whole number may be written without a fraction;
        // GetDouble converts them.
        if (!v.IsNumber()) {
            ok = false;
            return 0;
        }
        return v.GetDouble();
    }
    const Value &bad() {
        // Static, because callers keep the returned reference after this call ends.
        static const Value null_value;
        ok = false;
        return null_value;
    }
};

#define RJ_U(f, o, name, max) (f).u(o, name, sizeof(name) - 1, max)
#define RJ_M(f, o, name) (f).member(o, name, sizeof(name) - 1)
// With u64_max the limit test can never fail, so only the type of the number is checked.
constexpr uint64_t u8_max = 0xFF, u16_max = 0xFFFF, u32_max = 0xFFFFFFFFu, u64_max = ~uint64_t{0};

#define RJ_D(f, o, name) (f).d(o, name, sizeof(name) - 1)

template <bool Floats = false>
bool rj_read_flat16(const Value &o, flat16 &r) {
    // Each member is looked up by name, so the order in the text does not matter. A failed member
    // is set to 0 and the others are still read; the result comes from f.ok at the end.
    rj_fill f;
    r.a = static_cast<uint8_t>(RJ_U(f, o, "a", u8_max));
    r.b = static_cast<uint16_t>(RJ_U(f, o, "b", u16_max));
    r.c = static_cast<uint32_t>(RJ_U(f, o, "c", u32_max));
    r.d = RJ_U(f, o, "d", u64_max);
    // Only the chosen side of the conditional runs. With Floats the text must hold the number
    // itself, without it the number made of the float's bits, so the flag has to match the one the
    // writer used.
    r.e = Floats ? static_cast<float>(RJ_D(f, o, "e")) : as_float(RJ_U(f, o, "e", u32_max));
    r.f = Floats ? RJ_D(f, o, "f") : as_double(RJ_U(f, o, "f", u64_max));
    r.g = static_cast<uint8_t>(RJ_U(f, o, "g", u8_max));
    r.h = static_cast<uint32_t>(RJ_U(f, o, "h", u32_max));
    r.i = static_cast<uint16_t>(RJ_U(f, o, "i", u16_max));
    r.j = RJ_U(f, o, "j", u64_max);
    r.k = Floats ? static_cast<float>(RJ_D(f, o, "k")) : as_float(RJ_U(f, o, "k", u32_max));
    r.l = static_cast<uint8_t>(RJ_U(f, o, "l", u8_max));
    r.m = Floats ? RJ_D(f, o, "m") : as_double(RJ_U(f, o, "m", u64_max));
    r.n = static_cast<uint16_t>(RJ_U(f, o, "n", u16_max));
    r.o = static_cast<uint32_t>(RJ_U(f, o, "o", u32_max));
    r.p = RJ_U(f, o, "p", u64_max);
    return f.ok;
}

void rj_read_vec3(rj_fill &f, const Value &o, vec3 &v) {
    // Works on the caller's rj_fill, so a failure in here shows up in the caller's own ok.
    v.x = as_float(RJ_U(f, o, "x", u32_max));
    v.y = as_float(RJ_U(f, o, "y", u32_max));
    v.z = as_float(RJ_U(f, o, "z", u32_max));
}

bool rj_read_telemetry(const Value &o, telemetry &t) {
    rj_fill f;
    const Value &h = RJ_M(f, o, "head");
    message &m = t.head;
    m.id = static_cast<uint32_t>(RJ_U(f, h, "id", u32_max));
    m.kind = static_cast<uint8_t>(RJ_U(f, h, "kind", u8_max));
    const Value &body = RJ_M(f, h, "body");
    // A kind that could not be read is 0 and leads into case 0; ok is already false by then, so
    // the test before the samples still rejects the text.
    switch (m.kind) {
        case 0: {
            const Value &c = RJ_M(f, body, "cmd");
            m.body.cmd.code = static_cast<uint32_t>(RJ_U(f, c, "code", u32_max));
            m.body.cmd.argument = static_cast<uint16_t>(RJ_U(f, c, "argument", u16_max));
            break;
        }
        case 1: {
            const Value &s = RJ_M(f, body, "range");
            m.body.range.low = as_double(RJ_U(f, s, "low", u64_max));
            m.body.range.high = as_double(RJ_U(f, s, "high", u64_max));
            break;
        }
        case 2: rj_read_vec3(f, RJ_M(f, body, "heading"), m.body.heading); break;
        case 3: m.body.raw = RJ_U(f, body, "raw", u64_max); break;
        // An unknown kind has no member to read, so the text is rejected at once.
        default: return false;
    }
    const Value &w = RJ_M(f, h, "where");
    rj_read_vec3(f, RJ_M(f, w, "position"), m.where.position);
    rj_read_vec3(f, RJ_M(f, w, "velocity"), m.where.velocity);
    m.where.frame = static_cast<uint32_t>(RJ_U(f, w, "frame", u32_max));
    m.where.quality = static_cast<uint16_t>(RJ_U(f, w, "quality", u16_max));
    const Value &d = RJ_M(f, h, "stamp");
    m.stamp.year = static_cast<uint16_t>(RJ_U(f, d, "year", u16_max));
    m.stamp.month = static_cast<uint8_t>(RJ_U(f, d, "month", u8_max));
    m.stamp.day = static_cast<uint8_t>(RJ_U(f, d, "day", u8_max));
    m.sequence = RJ_U(f, h, "sequence", u64_max);
    // The limit is the capacity of t.samples, which keeps the loop below inside the array.
    t.count = static_cast<uint32_t>(RJ_U(f, o, "count", samples_per_record));
    const Value &list = RJ_M(f, o, "samples");
    // ok is tested before the loop, so count is known to be valid, and the equal size keeps
    // list[i] in range.
    if (!f.ok || !list.IsArray() || list.Size() != t.count) return false;
    for (uint32_t i = 0; i < t.count; ++i) {
        const Value &s = list[i];
        sample &x = t.samples[i];
        x.channel = static_cast<uint16_t>(RJ_U(f, s, "channel", u16_max));
        x.status = static_cast<uint8_t>(RJ_U(f, s, "status", u8_max));
        x.value = static_cast<uint32_t>(RJ_U(f, s, "value", u32_max));
        x.level = as_float(RJ_U(f, s, "level", u32_max));
    }
    return f.ok;
}

// Places a copy of a JSON string with its zero byte in the arena.
const char *place_text(arena &a, const char *s, size_t n) {
    // A text needs no alignment, so it is packed right behind whatever was placed before it. The
    // extra byte is for the zero.
    char *p = static_cast<char *>(a.take(n + 1, 1));
    // A null passes on to the label or name pointer; same_text then reports it as a difference
    // from the input's text.
    if (p == nullptr) return nullptr;
    std::memcpy(p, s, n);
    p[n] = '\0';
    return p;
}

// Owners by identity number, and the slots whose number was not seen yet.
struct owner_index {
    // Indexed by "__id__" number. Null marks a number for which no owner has been seen, such as
    // those of the doc and the items.
    std::vector<owner *> by_id;
    // Holds addresses of item::who members. They stay valid because the item array is taken from
    // the arena once and does not move while it is filled.
    std::vector<std::pair<owner **, uint64_t>> later;
    void reset() {
        // clear keeps the capacity of both vectors, so repeated reads need no new allocation once
        // they have grown. It also drops the old pointers, which would lead into a reset arena.
        by_id.clear();
        later.clear();
    }
    void add(uint64_t id, owner *o) {
        // Grows to half as much again as needed, so rising numbers do not resize on each call:
        // number 10 makes 10 + 1 + 5 = 16 slots. The new slots start as null.
        if (id >= by_id.size()) by_id.resize(id + 1 + id / 2, nullptr);
        // If a number appears twice, the first owner keeps it.
        if (by_id[id] == nullptr) by_id[id] = o;
    }
    void refer(owner **slot, uint64_t id) {
        // A number met after its owner is filled in at once, the usual case for texts that write
        // the owner at its first use. Others wait for resolve.
        if (id < by_id.size() && by_id[id] != nullptr) {
            *slot = by_id[id];
        } else {
            later.push_back({slot, id});
        }
    }
    bool resolve() {
        // May run only after the last add, since a waiting number can be defined anywhere in the
        // document. A number that no owner carries makes the whole read fail.
        for (auto &[slot, id] : later) {
            if (id >= by_id.size() || by_id[id] == nullptr) return false;
            *slot = by_id[id];
        }
        return true;
    }
};

// The root doc placed first in the arena, then the items, then owners and
// texts as they are met.
bool rj_read_doc(const Value &o, arena &a, owner_index &index, doc *&out) {
    rj_fill f;
    // Gives the whole arena back, so the doc returned by the previous read is no longer valid from
    // here on.
    a.reset();
    index.reset();
    doc *d = static_cast<doc *>(a.take(sizeof(doc)));
    d->count = static_cast<uint32_t>(RJ_U(f, o, "count", u32_max));
    const Value &holder = RJ_M(f, o, "items");
    const Value &list = RJ_M(f, holder, "items");
    // The stated count must be the real length of the list before it decides how much is taken
    // from the arena and how far the loop runs.
    if (!f.ok || !list.IsArray() || list.Size() != d->count) return false;
    d->items = static_cast<item *>(a.take(sizeof(item) * d->count));
    if (d->items == nullptr) return false;
    for (uint32_t i = 0; i < d->count; ++i) {
        const Value &v = list[i];
        item &x = d->items[i];
        x.id = static_cast<uint32_t>(RJ_U(f, v, "id", u32_max));
        x.kind = static_cast<uint16_t>(RJ_U(f, v, "kind", u16_max));
        // The limit of 8 keeps the loop over "values" inside x.values. A larger "n" is read as 0
        // and clears ok.
        x.n = static_cast<uint8_t>(RJ_U(f, v, "n", values_per_item));
        const Value &values = RJ_M(f, v, "values");
        if (!values.IsArray() || values.Size() != x.n) return false;
        // Elements past n are not set here. doc_data gives every item the full 8, so same_doc's
        // compare of the whole array sees only elements that were read.
        for (uint32_t j = 0; j < x.n; ++j) x.values[j] = static_cast<uint32_t>(f.u(values[j], u32_max));
        const Value &label = RJ_M(f, v, "label");
        if (!label.IsString()) return false;
        x.label = place_text(a, label.GetString(), label.GetStringLength());
        const Value &who = RJ_M(f, v, "owner");
        // An object is an owner written in place, anything else must be its number. A missing
        // "owner" arrives as null, takes the second way and fails in f.u.
        if (who.IsObject()) {
            owner *p = static_cast<owner *>(a.take(sizeof(owner)));
            if (p == nullptr) return false;
            p->id = static_cast<uint32_t>(RJ_U(f, who, "id", u32_max));
            p->key = RJ_U(f, who, "key", u64_max);
            const Value &name = RJ_M(f, who, "name");
            if (!name.IsString()) return false;
            p->name = place_text(a, name.GetString(), name.GetStringLength());
            // Registers the owner under the text's "__id__", not its "id" member, because that is
            // the number later items refer to.
            index.add(RJ_U(f, who, "__id__", u32_max), p);
            x.who = p;
        } else {
            // Passes the address of the slot, so that resolve can still fill it after the loop has
            // moved on.
            index.refer(&x.who, f.u(who, u32_max));
        }
        // Tested per item, so a bad document stops at the first wrong item.
        if (!f.ok) return false;
    }
    // out is set before the references are resolved, so callers may use it only when the function
    // returns true.
    out = d;
    return f.ok && index.resolve();
}

// ---- nlohmann-json: building and reading ----------------------------------------------------

template <bool Floats = false>
json nl_flat16(const flat16 &r) {
    // The default nlohmann json keeps object members sorted by key, so its text can have another
    // order than the record. Readers that look members up by name are not affected.
    json j;
    j["__id__"] = 0;
    j["a"] = r.a;
    j["b"] = r.b;
    j["c"] = r.c;
    j["d"] = r.d;
    if constexpr (Floats) {
        // A JSON number is held as a double here, so the float is widened exactly, as in
        // rj_flat16.
        j["e"] = r.e;
        j["f"] = r.f;
    } else {
        j["e"] = bits(r.e);
        j["f"] = bits(r.f);
    }
    j["g"] = r.g;
    j["h"] = r.h;
    j["i"] = r.i;
    j["j"] = r.j;
    if constexpr (Floats) {
        j["k"] = r.k;
    } else {
        j["k"] = bits(r.k);
    }
    j["l"] = r.l;
    if constexpr (Floats) {
        j["m"] = r.m;
    } else {
        j["m"] = bits(r.m);
    }
    j["n"] = r.n;
    j["o"] = r.o;
    j["p"] = r.p;
    return j;
}

json nl_vec3(const vec3 &v, uint32_t &id) {
    json j;
    // Shares the caller's counter in the same way as rj_vec3, which keeps the numbers of both
    // peers equal.
    j["__id__"] = id++;
    j["x"] = bits(v.x);
    j["y"] = bits(v.y);
    j["z"] = bits(v.z);
    return j;
}

json nl_telemetry(const telemetry &t) {
    // Numbers are taken in the order rj_telemetry takes them. Each one is drawn when the object is
    // built, so moving a block of this function changes the numbering even if the members stay the
    // same.
    uint32_t id = 0;
    const message &m = t.head;
    json root;
    root["__id__"] = id++;
    json head;
    head["__id__"] = id++;
    head["id"] = m.id;
    head["kind"] = m.kind;
    json body;
    body["__id__"] = id++;
    switch (m.kind) {
        case 0: {
            json c;
            c["__id__"] = id++;
            c["code"] = m.body.cmd.code;
            c["argument"] = m.body.cmd.argument;
            // The finished object is moved into its parent; a plain assignment would copy the
            // whole subtree.
            body["cmd"] = std::move(c);
            break;
        }
        case 1: {
            json s;
            s["__id__"] = id++;
            s["low"] = bits(m.body.range.low);
            s["high"] = bits(m.body.range.high);
            body["range"] = std::move(s);
            break;
        }
        case 2: body["heading"] = nl_vec3(m.body.heading, id); break;
        default: body["raw"] = m.body.raw; break;
    }
    head["body"] = std::move(body);
    json where;
    where["__id__"] = id++;
    where["position"] = nl_vec3(m.where.position, id);
    where["velocity"] = nl_vec3(m.where.velocity, id);
    where["frame"] = m.where.frame;
    where["quality"] = m.where.quality;
    head["where"] = std::move(where);
    json stamp;
    stamp["__id__"] = id++;
    stamp["year"] = m.stamp.year;
    stamp["month"] = m.stamp.month;
    stamp["day"] = m.stamp.day;
    head["stamp"] = std::move(stamp);
    head["sequence"] = m.sequence;
    root["head"] = std::move(head);
    root["count"] = t.count;
    // Made an array from the start, because a default json is null: get_ref to an array would
    // throw, and a record without samples would be written as null.
    json list = json::array();
    // json itself has no reserve, so it is called on the array inside, which spares the list from
    // growing step by step.
    list.get_ref<json::array_t &>().reserve(t.count);
    for (uint32_t i = 0; i < t.count; ++i) {
        const sample &s = t.samples[i];
        json e;
        e["__id__"] = id++;
        e["channel"] = s.channel;
        e["status"] = s.status;
        e["value"] = s.value;
        e["level"] = bits(s.level);
        list.push_back(std::move(e));
    }
    root["samples"] = std::move(list);
    return root;
}

json nl_doc(const doc &d, identity_table &ids) {
    // The table is shared with rj_doc, and its entries hold for one document only.
    ids.clear();
    uint32_t id = 0;
    json root;
    root["__id__"] = id++;
    root["count"] = d.count;
    json holder;
    holder["__id__"] = id++;
    json list = json::array();
    list.get_ref<json::array_t &>().reserve(d.count);
    for (uint32_t i = 0; i < d.count; ++i) {
        const item &x = d.items[i];
        json e;
        e["__id__"] = id++;
        e["id"] = x.id;
        e["kind"] = x.kind;
        e["n"] = x.n;
        json values = json::array();
        values.get_ref<json::array_t &>().reserve(x.n);
        for (uint32_t j = 0; j < x.n; ++j) values.push_back(x.values[j]);
        e["values"] = std::move(values);
        // The json value makes its own std::string of the label, so it does not depend on the
        // input's texts.
        e["label"] = x.label;
        // As in rj_doc: the number stored is the one the owner object takes right after, if this
        // is its first use. The item took its own number first.
        auto [at, fresh] = ids.try_emplace(x.who, id);
        if (fresh) {
            json o;
            o["__id__"] = id++;
            o["id"] = x.who->id;
            o["key"] = x.who->key;
            o["name"] = x.who->name;
            e["owner"] = std::move(o);
        } else {
            e["owner"] = at->second;
        }
        list.push_back(std::move(e));
    }
    // list goes into holder and holder into root only when complete, because a moved-from value
    // can no longer be added to.
    holder["items"] = std::move(list);
    root["items"] = std::move(holder);
    return root;
}

class nl_fill {
public:
    // Sticky like rj_fill::ok: no call sets it back to true.
    bool ok = true;
    const json &member(const json &o, std::string_view name) {
        // find is meant for objects, so other types are sorted out first; the null from bad() ends
        // here as well.
        if (!o.is_object()) return bad();
        auto it = o.find(name);
        if (it == o.end()) return bad();
        return *it;
    }
    uint64_t u(const json &v, uint64_t max) {
        // The parser stores whole numbers without a sign as unsigned. Negative numbers and those
        // with a fraction or exponent have another type and fail.
        if (!v.is_number_unsigned()) {
            ok = false;
            return 0;
        }
        const uint64_t x = v.get<uint64_t>();
        if (x > max) ok = false;
        return x;
    }
    // The lookup needs no test of its own: a missing member gives null, which fails the type check
    // in the other overload.
    uint64_t u(const json &o, std::string_view name, uint64_t max) { return u(member(o, name), max); }
    double d(const json &o, std::string_view name) {
        const json &v = member(o, name);
        // Takes integers as well as fractions, like rj_fill::d.
        if (!v.is_number()) {
            ok = false;
            return 0;
        }
        return v.get<double>();
    }
    const json &bad() {
        static const json null_value;
        ok = false;
        return null_value;
    }
};

template <bool Floats = false>
bool nl_read_flat16(const json &o, flat16 &r) {
    // Same plan as rj_read_flat16: all members are read, and one failure anywhere makes the result
    // false.
    nl_fill f;
    r.a = static_cast<uint8_t>(f.u(o, "a", u8_max));
    r.b = static_cast<uint16_t>(f.u(o, "b", u16_max));
    r.c = static_cast<uint32_t>(f.u(o, "c", u32_max));
    r.d = f.u(o, "d", u64_max);
    r.e = Floats ? static_cast<float>(f.d(o, "e")) : as_float(f.u(o, "e", u32_max));
    r.f = Floats ? f.d(o, "f") : as_double(f.u(o, "f", u64_max));
    r.g = static_cast<uint8_t>(f.u(o, "g", u8_max));
    r.h = static_cast<uint32_t>(f.u(o, "h", u32_max));
    r.i = static_cast<uint16_t>(f.u(o, "i", u16_max));
    r.j = f.u(o, "j", u64_max);
    r.k = Floats ? static_cast<float>(f.d(o, "k")) : as_float(f.u(o, "k", u32_max));
    r.l = static_cast<uint8_t>(f.u(o, "l", u8_max));
    r.m = Floats ? f.d(o, "m") : as_double(f.u(o, "m", u64_max));
    r.n = static_cast<uint16_t>(f.u(o, "n", u16_max));
    r.o = static_cast<uint32_t>(f.u(o, "o", u32_max));
    r.p = f.u(o, "p", u64_max);
    return f.ok;
}

void nl_read_vec3(nl_fill &f, const json &o, vec3 &v) {
    v.x = as_float(f.u(o, "x", u32_max));
    v.y = as_float(f.u(o, "y", u32_max));
    v.z = as_float(f.u(o, "z", u32_max));
}

bool nl_read_telemetry(const json &o, telemetry &t) {
    // One nl_fill serves the whole record, nested objects included, so a single flag covers it
    // all.
    nl_fill f;
    const json &h = f.member(o, "head");
    message &m = t.head;
    m.id = static_cast<uint32_t>(f.u(h, "id", u32_max));
    m.kind = static_cast<uint8_t>(f.u(h, "kind", u8_max));
    const json &body = f.member(h, "body");
    switch (m.kind) {
        case 0: {
            const json &c = f.member(body, "cmd");
            m.body.cmd.code = static_cast<uint32_t>(f.u(c, "code", u32_max));
            m.body.cmd.argument = static_cast<uint16_t>(f.u(c, "argument", u16_max));
            break;
        }
        case 1: {
            const json &s = f.member(body, "range");
            m.body.range.low = as_double(f.u(s, "low", u64_max));
            m.body.range.high = as_double(f.u(s, "high", u64_max));
            break;
        }
        case 2: nl_read_vec3(f, f.member(body, "heading"), m.body.heading); break;
        case 3: m.body.raw = f.u(body, "raw", u64_max); break;
        // Matches rj_read_telemetry: kinds above 3 are refused before the rest of the record is
        // read.
        default: return false;
    }
    const json &w = f.member(h, "where");
    nl_read_vec3(f, f.member(w, "position"), m.where.position);
    nl_read_vec3(f, f.member(w, "velocity"), m.where.velocity);
    m.where.frame = static_cast<uint32_t>(f.u(w, "frame", u32_max));
    m.where.quality = static_cast<uint16_t>(f.u(w, "quality", u16_max));
    const json &d = f.member(h, "stamp");
    m.stamp.year = static_cast<uint16_t>(f.u(d, "year", u16_max));
    m.stamp.month = static_cast<uint8_t>(f.u(d, "month", u8_max));
    m.stamp.day = static_cast<uint8_t>(f.u(d, "day", u8_max));
    m.sequence = f.u(h, "sequence", u64_max);
    t.count = static_cast<uint32_t>(f.u(o, "count", samples_per_record));
    const json &list = f.member(o, "samples");
    // Leaves before the loop when any earlier member failed, which includes a count above
    // samples_per_record.
    if (!f.ok || !list.is_array() || list.size() != t.count) return false;
    for (uint32_t i = 0; i < t.count; ++i) {
        const json &s = list[i];
        sample &x = t.samples[i];
        x.channel = static_cast<uint16_t>(f.u(s, "channel", u16_max));
        x.status = static_cast<uint8_t>(f.u(s, "status", u8_max));
        x.value = static_cast<uint32_t>(f.u(s, "value", u32_max));
        x.level = as_float(f.u(s, "level", u32_max));
    }
    return f.ok;
}

bool nl_read_doc(const json &o, arena &a, owner_index &index, doc *&out) {
    nl_fill f;
    // Arena and index are reset together, because the index holds pointers into the arena.
    a.reset();
    index.reset();
    doc *d = static_cast<doc *>(a.take(sizeof(doc)));
    d->count = static_cast<uint32_t>(f.u(o, "count", u32_max));
    // If the outer "items" is missing, the inner lookup runs on null and fails too, so one test of
    // ok below covers both.
    const json &list = f.member(f.member(o, "items"), "items");
    if (!f.ok || !list.is_array() || list.size() != d->count) return false;
    d->items = static_cast<item *>(a.take(sizeof(item) * d->count));
    if (d->items == nullptr) return false;
    for (uint32_t i = 0; i < d->count; ++i) {
        const json &v = list[i];
        item &x = d->items[i];
        x.id = static_cast<uint32_t>(f.u(v, "id", u32_max));
        x.kind = static_cast<uint16_t>(f.u(v, "kind", u16_max));
        x.n = static_cast<uint8_t>(f.u(v, "n", values_per_item));
        const json &values = f.member(v, "values");
        if (!values.is_array() || values.size() != x.n) return false;
        for (uint32_t j = 0; j < x.n; ++j) x.values[j] = static_cast<uint32_t>(f.u(values[j], u32_max));
        const json &label = f.member(v, "label");
        if (!label.is_string()) return false;
        // Takes a reference to the string inside the json value, so the text is copied once, into
        // the arena, and not into a temporary first.
        const auto &ls = label.get_ref<const std::string &>();
        x.label = place_text(a, ls.data(), ls.size());
        const json &who = f.member(v, "owner");
        if (who.is_object()) {
            owner *p = static_cast<owner *>(a.take(sizeof(owner)));
            if (p == nullptr) return false;
            p->id = static_cast<uint32_t>(f.u(who, "id", u32_max));
            p->key = f.u(who, "key", u64_max);
            const json &name = f.member(who, "name");
            if (!name.is_string()) return false;
            const auto &ns = name.get_ref<const std::string &>();
            p->name = place_text(a, ns.data(), ns.size());
            // Owners enter the index as they are met, so items later in the list usually find
            // theirs without waiting for resolve.
            index.add(f.u(who, "__id__", u32_max), p);
            x.who = p;
        } else {
            index.refer(&x.who, f.u(who, u32_max));
        }
        // Covers the numbers read for this item, its owner and its reference before the next item
        // is started.
        if (!f.ok) return false;
    }
    out = d;
    // resolve runs only when every member was read properly, and its result is part of the answer.
    return f.ok && index.resolve();
}

// ---- The rows of one JSON workload --------------------------------------------------------

const char *layout_name(bool pretty) { return pretty ? "indented" : "compact"; }

// Our text of `input` in one layout; empty when the writer fails (the
// error is in `error`).
std::string ours_text(grammar_use g, uint32_t input_size, const void *input, bool pretty,
                      size_t estimate, std::string &error) {
    // The estimate need not be right: one that is too small only costs further rounds of the loop.
    std::vector<char> buffer(estimate < 4096 ? 4096 : estimate);
    for (;;) {
        const size_result s = brstk_encode_json(g.root, g.count, g.entries, input_size, input,
                                                static_cast<uint32_t>(buffer.size()),
                                                buffer.data(), 0, pretty ? 1 : 0);
        // s.size counts one byte more than the text has, so that byte is left out and the string's
        // size is the text's length.
        if (s.error == SUCCESS) return std::string(buffer.data(), s.size - 1);
        // Only a full buffer is worth another try; any other error would come back with a larger
        // one too.
        if (s.error != OUTPUT_BUFFER_OVERFLOW || buffer.size() > (size_t{1} << 31)) {
            error = std::string("writing: ") + brstk_get_error(s.error);
            // The empty string is the failure mark json_rows tests for. It cannot be mistaken for
            // a result, since a document has at least its braces.
            return {};
        }
        // Doubling keeps the number of attempts small: 4096, 8192, 16384 and so on. Each attempt
        // writes the text again from its start.
        buffer.resize(buffer.size() * 2);
    }
}

// What a JSON workload gives the row builder: how to write each layout
// with each peer, and how to read a text into the native form and check it.
struct json_workload {
    std::string name;
    // Stays 0 for the single records. The json_doc rows set it to the target size, by which the
    // filter tells them apart.
    uint64_t size = 0;
    grammar_use g;
    // This member, input and text_estimate have no initial value, so each workload must set them
    // before it calls json_rows.
    uint32_t input_size;
    // Not owned. The object behind it must live until json_rows returns, and the same holds for
    // what the functions below capture.
    const void *input;
    // First buffer size in bytes for ours_text, used for both layouts.
    size_t text_estimate;
    // Checks our decoded block.
    std::function<bool(const uint8_t *, uint32_t)> same_block;
    // Writers: the text in the layout (pretty or not) into the peer's own
    // buffer; they return a pointer to the text and its length.
    std::function<std::pair<const char *, size_t>(bool)> rj_write;
    // The returned pointer refers to a buffer that is reused, so it is valid only until the same
    // peer writes again.
    std::function<std::pair<const char *, size_t>(bool)> nl_write;
    // Readers: parse text and fill the native form, true when it matches
    // the input (`check`) or merely succeeded.
    std::function<bool(const char *, size_t, bool check)> rj_read;
    // check is true for the one call before timing and false in the timed calls, so the comparison
    // with the input does not count towards the reader's time.
    std::function<bool(const char *, size_t, bool check)> nl_read;
};

// brstk_decode_json of a text must give the input back: the peers' texts
// are checked with it too, so that every library writes the same document.
bool ours_reads_back(const json_workload &w, const char *text, size_t n) {
    // This first call has no output buffer and only reports how many bytes the decoded block
    // needs.
    const size_result m = brstk_decode_json(w.g.root, w.g.count, w.g.entries,
                                            static_cast<uint32_t>(n), text, 0, nullptr, 0);
    if (m.error != SUCCESS) return false;
    // Has exactly the reported size, so a second pass that needed more than the first announced
    // would show up as an error.
    aligned_buffer out(m.size);
    const size_result x = brstk_decode_json(w.g.root, w.g.count, w.g.entries,
                                            static_cast<uint32_t>(n), text, out.size(),
                                            out.data(), 0);
    // same_block runs last, because it reads the block as a native record and that makes sense
    // only after a full decode.
    return x.error == SUCCESS && x.size == m.size && w.same_block(out.data(), out.size());
}

void json_rows(runner &r, const json_workload &w) {
    // Each layout is a separate set of rows with its own text, checks and times; a failure in one
    // does not stop the other.
    for (bool pretty : {false, true}) {
        row_spec base;
        base.workload = w.name;
        base.size = w.size;
        base.layout = layout_name(pretty);
        base.binary = false;
        // Copies of base, so workload, size and layout are already set and only library and
        // operation differ.
        row_spec ow = base, ord = base, orr = base;
        ow.library = ord.library = orr.library = "brastelwick";
        ow.operation = "write";
        ord.operation = "read-dry";
        orr.operation = "read";
        row_spec rw = base, rr = base, nw = base, nr = base;
        rw.library = rr.library = "rapidjson";
        nw.library = nr.library = "nlohmann-json";
        rw.operation = nw.operation = "write";
        rr.operation = nr.operation = "read";
        // Skips the costly preparation when the filter takes none of the seven rows. It continues
        // instead of returning, as the other layout may still be wanted.
        if (!r.wanted(ow) && !r.wanted(ord) && !r.wanted(orr) && !r.wanted(rw) &&
            !r.wanted(rr) && !r.wanted(nw) && !r.wanted(nr))
            continue;

        // Our text, which every reader reads.
        std::string error;
        const std::string text =
            ours_text(w.g, w.input_size, w.input, pretty, w.text_estimate, error);
        if (text.empty()) {
            // The peers' read rows fail as well, since they have no text to read. Their write rows
            // do not depend on it and go on below.
            for (row_spec *s : {&ow, &ord, &orr, &rr, &nr}) r.fail(*s, error);
        } else {
            // Set before any row is timed or failed, because the runner gets the spec by reference
            // and the byte count is part of it.
            ow.bytes = ord.bytes = orr.bytes = rr.bytes = nr.bytes = text.size();
            const bool ok = ours_reads_back(w, text.data(), text.size());
            if (!ok) {
                // The peers' rows are left out here: they are checked against the input
                // separately.
                for (row_spec *s : {&ow, &ord, &orr}) r.fail(*s, "round trip differs");
            } else {
                // The writer needs room for each piece's zero byte within
                // capacity - 1: a buffer two bytes longer than the text.
                std::vector<char> out(text.size() + 2);
                char *o = out.data();
                const uint32_t cap = static_cast<uint32_t>(out.size());
                r.time(ow, [&] {
                    const size_result s = brstk_encode_json(w.g.root, w.g.count, w.g.entries,
                                                            w.input_size, w.input, cap, o, 0,
                                                            pretty ? 1 : 0);
                    // The result is handed to keep, so the compiler cannot drop the call as
                    // unused.
                    keep(s);
                    return s.error == SUCCESS;
                });
                const char *t = text.data();
                const uint32_t n = static_cast<uint32_t>(text.size());
                // Times the pass without an output buffer, which only works out the size.
                r.time(ord, [&] {
                    const size_result s =
                        brstk_decode_json(w.g.root, w.g.count, w.g.entries, n, t, 0, nullptr, 0);
                    keep(s);
                    return s.error == SUCCESS;
                });
                // Asks for the size outside the timed code. The block made from it is reused by
                // each timed read, so no allocation of ours is in that figure.
                const size_result m =
                    brstk_decode_json(w.g.root, w.g.count, w.g.entries, n, t, 0, nullptr, 0);
                aligned_buffer back(m.size);
                uint8_t *b = back.data();
                const uint32_t bcap = back.size();
                r.time(orr, [&] {
                    const size_result s =
                        brstk_decode_json(w.g.root, w.g.count, w.g.entries, n, t, bcap, b, 0);
                    keep(s);
                    return s.error == SUCCESS;
                });
            }
        }

        // The peers' writers: each text read back by the peer and by us.
        struct peer {
            // The rows are held by pointer because the byte count found in the loop has to reach
            // the spec that is timed.
            row_spec *write;
            row_spec *read;
            const std::function<std::pair<const char *, size_t>(bool)> *writer;
            const std::function<bool(const char *, size_t, bool)> *reader;
        };
        for (const peer &p : {peer{&rw, &rr, &w.rj_write, &w.rj_read},
                              peer{&nw, &nr, &w.nl_write, &w.nl_read}}) {
            if (r.wanted(*p.write)) {
                // ptext stays usable for both checks, as neither of them makes the peer write
                // again.
                const auto [ptext, plen] = (*p.writer)(pretty);
                p.write->bytes = plen;
                // The peer's own reader comes first, so a peer that loses data itself is told
                // apart from one that writes a different document.
                if (!(*p.reader)(ptext, plen, true)) {
                    r.fail(*p.write, "round trip differs");
                } else if (!ours_reads_back(w, ptext, plen)) {
                    r.fail(*p.write, "not the same document as brastelwick's");
                } else {
                    r.time(*p.write, [&] {
                        const auto written = (*p.writer)(pretty);
                        keep(written.first);
                        // Each timed call must give a text of the checked length. This costs one
                        // comparison and turns a broken write into a failed row.
                        return written.second == plen;
                    });
                }
            }
            // An empty text was already reported as a failure above, so it is only skipped here.
            if (r.wanted(*p.read) && !text.empty()) {
                // Full check once before timing, then the timed calls below pass false and report
                // only whether parsing and filling worked.
                if (!(*p.reader)(text.data(), text.size(), true)) {
                    r.fail(*p.read, "reading brastelwick's text gives other values");
                } else {
                    const char *t = text.data();
                    const size_t n = text.size();
                    r.time(*p.read, [&] { return (*p.reader)(t, n, false); });
                }
            }
        }
    }
}

// RapidJSON's writer state kept between calls: one StringBuffer, cleared.
struct rj_out {
    // Declared before the two writers, which are constructed on it: members are initialised in the
    // order of their declaration.
    rapidjson::StringBuffer sb;
    rapidjson::Writer<rapidjson::StringBuffer> compact;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> indented;
    // Four spaces, the same indent nl_out uses, so the indented texts of the two peers are laid
    // out alike.
    rj_out() : compact(sb), indented(sb) { indented.SetIndent(' ', 4); }
    template <class F>
    std::pair<const char *, size_t> write(bool pretty, F &&f) {
        // Clear empties the buffer but keeps its memory, so later calls write without allocating
        // it anew.
        sb.Clear();
        if (pretty) {
            // A writer that has finished one document accepts no second root until it is reset.
            indented.Reset(sb);
            f(indented);
        } else {
            compact.Reset(sb);
            f(compact);
        }
        // The size leaves out the zero byte that GetString puts at the end. The pointer is valid
        // until the next write.
        return {sb.GetString(), sb.GetSize()};
    }
};

// nlohmann-json's dump keeps its std::string between calls.
struct nl_out {
    // Holds the last text, because the pointer dump returns leads into it. The next dump makes
    // that pointer invalid.
    std::string text;
    std::pair<const char *, size_t> dump(const json &j, bool pretty) {
        // An indent of -1 gives the text on one line without spaces, 4 gives the indented layout.
        text = j.dump(pretty ? 4 : -1);
        return {text.data(), text.size()};
    }
};

template <class T>
std::function<bool(const uint8_t *, uint32_t)> same_record(const T &want) {
    // Captures a reference, so want has to outlive the returned function.
    return [&want](const uint8_t *p, uint32_t n) {
        // A block may be up to 8 bytes shorter than the record. For a record of 96 bytes, 88 is
        // accepted and 87 is not.
        if (n + 8 < sizeof want) return false;
        auto back = std::make_unique<T>();
        // Bytes the block does not have count as zero, so a short block matches only if the end of
        // want is zero as well.
        std::memset(back.get(), 0, sizeof want);
        std::memcpy(back.get(), p, n < sizeof want ? n : sizeof want);
        // Compares every byte, padding included, so the padding has to agree too.
        return std::memcmp(back.get(), &want, sizeof want) == 0;
    };
}

}  // namespace peers::json

namespace peers {

void run_json(runner &r) {
    using namespace json;
    using nlohmann::json;
    // (1) the flat record.
    if (r.wanted_workload("json_flat16")) {
        // The locals of this block are captured by reference in the functions below, so json_rows
        // has to be called before the block ends.
        const flat16 in = make_flat16();
        flat16 out;
        rj_out rjo;
        nl_out nlo;
        json_workload w;
        w.name = "json_flat16";
        w.g = use(flat16_grammar());
        w.input_size = sizeof in;
        w.input = &in;
        w.text_estimate = 4096;
        w.same_block = same_record(in);
        w.rj_write = [&](bool pretty) {
            // The lambda takes its writer as auto because rj_out passes either the compact or the
            // indented type.
            return rjo.write(pretty, [&](auto &wr) { rj_flat16(wr, in); });
        };
        w.nl_write = [&](bool pretty) { return nlo.dump(nl_flat16(in), pretty); };
        w.rj_read = [&](const char *t, size_t n, bool check) {
            // A new Document per call, so building and freeing the parsed tree belongs to the
            // measured time.
            rapidjson::Document d;
            d.Parse(t, n);
            // Cleared on each call, so neither values from an earlier read nor stray padding bytes
            // can affect the memcmp.
            std::memset(&out, 0, sizeof out);
            return !d.HasParseError() && rj_read_flat16(d, out) &&
                   (!check || std::memcmp(&out, &in, sizeof in) == 0);
        };
        w.nl_read = [&](const char *t, size_t n, bool check) {
            // The last argument turns exceptions off: a text that does not parse gives a discarded
            // value, which is tested below.
            const json j = json::parse(t, t + n, nullptr, false);
            std::memset(&out, 0, sizeof out);
            return !j.is_discarded() && nl_read_flat16(j, out) &&
                   (!check || std::memcmp(&out, &in, sizeof in) == 0);
        };
        json_rows(r, w);
    }
    // (1b) the flat record with its floats and doubles as JSON numbers
    // (BRSTK_FLOAT), against the peers writing and reading doubles.
    if (r.wanted_workload("json_flat16_floats")) {
        flat16 in = make_flat16();
        // The new values cover a fraction, a negative number, a very small one and a very large
        // one, so the number formatting has real digits and exponents to handle.
        in.e = 21.37f;
        in.f = -2.718281828459045;
        in.k = 1e-7f;
        in.m = 6.02214076e23;
        flat16 out;
        rj_out rjo;
        nl_out nlo;
        // A separate copy, so the flag added below does not reach the entries the plain
        // json_flat16 rows use. Setting the flag again on a second run changes nothing.
        static std::vector<grammar_entry> floats = flat16_grammar();
        for (grammar_entry &e : floats)
            if (e.name[0] == 'e' || e.name[0] == 'f' || e.name[0] == 'k' || e.name[0] == 'm')
                e.flags |= BRSTK_FLOAT;
        json_workload w;
        w.name = "json_flat16_floats";
        w.g = use(floats);
        w.input_size = sizeof in;
        w.input = &in;
        w.text_estimate = 4096;
        w.same_block = same_record(in);
        w.rj_write = [&](bool pretty) {
            // Writer and reader must both use the <true> form; with the default one they would
            // treat these members as integers made of bits.
            return rjo.write(pretty, [&](auto &wr) { rj_flat16<true>(wr, in); });
        };
        w.nl_write = [&](bool pretty) { return nlo.dump(nl_flat16<true>(in), pretty); };
        w.rj_read = [&](const char *t, size_t n, bool check) {
            rapidjson::Document d;
            d.Parse(t, n);
            std::memset(&out, 0, sizeof out);
            return !d.HasParseError() && rj_read_flat16<true>(d, out) &&
                   (!check || std::memcmp(&out, &in, sizeof in) == 0);
        };
        w.nl_read = [&](const char *t, size_t n, bool check) {
            const json j = json::parse(t, t + n, nullptr, false);
            std::memset(&out, 0, sizeof out);
            return !j.is_discarded() && nl_read_flat16<true>(j, out) &&
                   (!check || std::memcmp(&out, &in, sizeof in) == 0);
        };
        json_rows(r, w);
    }
    // (2) the telemetry record.
    if (r.wanted_workload("json_nested")) {
        // Value-initialised, so the record starts as zeros before make_telemetry fills it.
        auto in = std::make_unique<telemetry>();
        auto out = std::make_unique<telemetry>();
        make_telemetry(*in);
        rj_out rjo;
        nl_out nlo;
        json_workload w;
        w.name = "json_nested";
        w.g = use(telemetry_grammar(), TELEMETRY);
        w.input_size = sizeof *in;
        w.input = in.get();
        w.text_estimate = 1 << 16;
        w.same_block = same_record(*in);
        w.rj_write = [&](bool pretty) {
            return rjo.write(pretty, [&](auto &wr) { rj_telemetry(wr, *in); });
        };
        w.nl_write = [&](bool pretty) { return nlo.dump(nl_telemetry(*in), pretty); };
        w.rj_read = [&](const char *t, size_t n, bool check) {
            rapidjson::Document d;
            d.Parse(t, n);
            // Samples past count and the unused part of body are never read from the text. They
            // have to be zero on both sides for the memcmp of the whole record to match.
            std::memset(out.get(), 0, sizeof *out);
            return !d.HasParseError() && rj_read_telemetry(d, *out) &&
                   (!check || std::memcmp(out.get(), in.get(), sizeof *in) == 0);
        };
        w.nl_read = [&](const char *t, size_t n, bool check) {
            const json j = json::parse(t, t + n, nullptr, false);
            std::memset(out.get(), 0, sizeof *out);
            return !j.is_discarded() && nl_read_telemetry(j, *out) &&
                   (!check || std::memcmp(out.get(), in.get(), sizeof *in) == 0);
        };
        json_rows(r, w);
    }
    // Documents of about 1 KB, 1 MB and 100 MB (compact layout).
    const uint64_t targets[] = {1000, 1000000, 100000000};
    // 0 means not measured yet. The sample is encoded once, for the first size that is wanted, and
    // reused for the others.
    uint64_t per_item = 0;
    for (uint64_t target : targets) {
        if (!r.wanted_workload("json_doc", target)) continue;
        if (per_item == 0) {
            // Bytes per item of our compact text, from a sample of 256 items.
            const doc_data sample(256);
            std::string error;
            const std::string t =
                ours_text(use(doc_grammar(), DOC), sizeof(doc), &sample.root, false, 1 << 17, error);
            // Rounded down, with 200 used when the sample could not be written, so the division
            // below never sees 0.
            per_item = t.empty() ? 200 : t.size() / 256;
        }
        // With 250 bytes per item, for example, the targets give 4, 4000 and 400000 items. At
        // least one item is made, even if it is larger than the target.
        const uint32_t n = static_cast<uint32_t>(target / per_item < 1 ? 1 : target / per_item);
        const doc_data in(n);
        rj_out rjo;
        nl_out nlo;
        identity_table ids;
        // Room for twice the owners, so the table does not have to rehash while a writer is being
        // timed.
        ids.reserve(in.owners.size() * 2);
        // One arena and one index serve both peers' readers. That works because each reader resets
        // them first and no doc is used after the next read.
        arena placed(in.placed_bytes());
        owner_index index;
        json_workload w;
        w.name = "json_doc";
        // The size of the row is the target in bytes, not the number of items, and is the same
        // value wanted_workload was asked about.
        w.size = target;
        w.g = use(doc_grammar(), DOC);
        w.input_size = sizeof(doc);
        w.input = &in.root;
        // Three times the compact target, to leave room for the line breaks and spaces of the
        // indented layout. For the smallest document 3000 is raised to 4096 by ours_text.
        w.text_estimate = static_cast<size_t>(target * 3);
        w.same_block = [&](const uint8_t *p, uint32_t) {
            // The decoded block begins with the doc itself and its pointers can be followed
            // directly, so it is compared in place and not copied first.
            return same_doc(in, *reinterpret_cast<const doc *>(p));
        };
        w.rj_write = [&](bool pretty) {
            return rjo.write(pretty, [&](auto &wr) { rj_doc(wr, in.root, ids); });
        };
        w.nl_write = [&](bool pretty) { return nlo.dump(nl_doc(in.root, ids), pretty); };
        w.rj_read = [&](const char *t, size_t len, bool check) {
            rapidjson::Document d;
            d.Parse(t, len);
            doc *back = nullptr;
            // The order of the tests matters: back is set only when rj_read_doc succeeds, and
            // same_doc would otherwise follow a null pointer.
            return !d.HasParseError() && rj_read_doc(d, placed, index, back) &&
                   (!check || same_doc(in, *back));
        };
        w.nl_read = [&](const char *t, size_t len, bool check) {
            const json j = json::parse(t, t + len, nullptr, false);
            doc *back = nullptr;
            return !j.is_discarded() && nl_read_doc(j, placed, index, back) &&
                   (!check || same_doc(in, *back));
        };
        // Runs inside the loop, while in, placed and the other locals the functions refer to still
        // exist. They are freed before the next, larger document is built.
        json_rows(r, w);
    }
}

}  // namespace peers
