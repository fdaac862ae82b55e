/*
 * Builds the eight record descriptions that the fuzz targets run the library on, plus the small
 * helpers those targets share. Free functions make single grammar entries, a builder appends them
 * to one flat list and hands back 1-based indices, and the make_ functions turn such lists into
 * grammars. These are built once, on the first call of grammars(), and kept for the life of the
 * process. A selector byte then picks a grammar, a byte order and a data version, which decode and
 * encode pass on to the library. Records refer to one another by index, so the order in which
 * entries are appended is part of their meaning.
 */
#include "fuzz_grammars.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>

namespace brstk_fuzz {
namespace {

constexpr uint32_t kPtr = static_cast<uint32_t>(sizeof(void *));

// sizeof does not evaluate its operand, so the null pointer in SZ is never followed. Both macros
// narrow to the 32-bit type that the entry helpers take.
#define OFF(type, member) static_cast<uint32_t>(offsetof(type, member))
#define SZ(type, member) static_cast<uint32_t>(sizeof(((type *)nullptr)->member))

// The braces zero the members not set here, so version, count, sub_index, program and the bit
// range stay 0 until another helper fills them. The name pointer is stored as it is, so it must
// outlive the grammar; the callers pass string literals.
grammar_entry field(const char *name, uint32_t offset, uint32_t size, uint32_t flags = 0) {
    grammar_entry e{};
    e.name = name;
    e.offset = offset;
    e.size = size;
    e.flags = flags;
    return e;
}

// The unit is fixed at 4 bytes. Bitfields that share a unit are separate entries with the same
// offset and different bit ranges.
grammar_entry bits(const char *name, uint32_t unit, uint16_t bit_offset, uint16_t bit_width,
                   uint32_t flags = 0) {
    grammar_entry e = field(name, unit, 4, flags);
    e.bit_offset = bit_offset;
    e.bit_width = bit_width;
    return e;
}

// sub is the 1-based index of the first entry of the record to walk. The callers need it
// beforehand, so inner records are usually appended first; where that is impossible, the index is
// predicted with next() or patched in later.
grammar_entry nested(const char *name, uint32_t offset, uint32_t size, uint32_t sub,
                     uint32_t flags = 0) {
    grammar_entry e = field(name, offset, size, flags);
    e.sub_index = sub;
    return e;
}

// The entry's size is that of the pointer, not of the record it leads to; that record is described
// by sub alone.
grammar_entry pointer(const char *name, uint32_t offset, uint32_t sub, uint32_t flags = 0) {
    return nested(name, offset, kPtr, sub, flags | POINTER);
}

grammar_entry string(const char *name, uint32_t offset, uint32_t flags = 0) {
    return field(name, offset, kPtr, flags | STRING);
}

// Takes the entry by value and returns the changed copy, so it can wrap the result of another
// helper inside an initializer list, as counted does too.
grammar_entry versioned_(grammar_entry e, uint32_t version, uint64_t def) {
    e.version = version;
    e.default_value = def;
    return e;
}

// Sets the capacity, not the number in use. The latter comes from the data, through a preceding
// ELEMENT_COUNT or length entry.
grammar_entry counted(grammar_entry e, uint32_t capacity) {
    e.count = capacity;
    return e;
}

// Builds a grammar; indices are 1-based like the library's.
struct builder {
    std::vector<grammar_entry> entries;

    // The index the next appended entry will get. A record can name itself by calling this just
    // before record(), provided nothing is appended in between.
    uint32_t next() const { return static_cast<uint32_t>(entries.size()) + 1; }

    // A record: sets LAST on the final entry and struct_name on all.
    uint32_t record(const char *struct_name, std::initializer_list<grammar_entry> fields,
                    brstk_validate_fn validate = nullptr) {
        // fields must not be empty: back() and the access at first - 1 both need an entry. The
        // list's elements are const, so the loop works on copies. The callback is put on the
        // record's first entry.
        const uint32_t first = next();
        for (grammar_entry e : fields) {
            e.struct_name = struct_name;
            entries.push_back(e);
        }
        entries.back().flags |= LAST;
        entries[first - 1].validate = validate;
        return first;
    }

    // A variant table: one single-entry record per selector value.
    uint32_t variants(const char *struct_name, std::initializer_list<grammar_entry> fields) {
        // LAST on each entry makes it a record of its own, so position stands for selector value:
        // with a table starting at entry 10, selector 2 means entry 12. Reordering the fields
        // changes what a selector chooses.
        const uint32_t first = next();
        for (grammar_entry e : fields) {
            e.struct_name = struct_name;
            e.flags |= LAST;
            entries.push_back(e);
        }
        return first;
    }

    // PROGRAM_BYTES carriers holding `code`.
    uint32_t program(std::initializer_list<uint8_t> code) {
        const uint32_t first = next();
        std::vector<uint8_t> bytes(code);
        size_t done = 0;
        // The body runs before the test, so even empty code yields one carrier and the returned
        // index stays valid. Longer code continues in directly following carriers, and nothing may
        // be inserted between them.
        do {
            grammar_entry carrier{};
            carrier.flags = PROGRAM_BYTES;
            const size_t n = std::min<size_t>(BRSTK_PROGRAM_BYTES_PER_ENTRY, bytes.size() - done);
            // Code starts after the entry's first four bytes and overlays the members that follow,
            // so a carrier's name, offset and size hold no usable values.
            std::memcpy(reinterpret_cast<uint8_t *>(&carrier) + sizeof(uint32_t),
                        bytes.data() + done, n);
            done += n;
            entries.push_back(carrier);
        } while (done < bytes.size());
        return first;
    }
};

// Returns 0 for a single value of y and nonzero for all others. The field is copied out with
// memcpy, so the check does not depend on the record's alignment.
int inner_check(const void *record, uint32_t) {
    uint32_t y;
    std::memcpy(&y, static_cast<const uint8_t *>(record) + offsetof(inner, y), sizeof y);
    return y != 0xDEADBEEFu;
}

fuzz_grammar make_scalars() {
    builder b;
    fuzz_grammar g;
    // The three bitfields cover bits 0 to 2, 3 to 9 and 20 to 31 of one unit, which leaves bits 10
    // to 19 described by no entry. The version limits 2 and 4 lie inside the range 0 to 7 that a
    // selector byte can ask for, so inputs can fall on both sides of them.
    g.root = b.record("scalars",
                      {
                          field("a", OFF(scalars, a), 1),
                          field("b", OFF(scalars, b), 2),
                          field("c", OFF(scalars, c), 4),
                          field("d", OFF(scalars, d), 8),
                          field("e", OFF(scalars, e), 1),
                          field("tag", OFF(scalars, tag), SZ(scalars, tag), ZERO_TERMINATED),
                          field("raw", OFF(scalars, raw), SZ(scalars, raw)),
                          bits("lo", OFF(scalars, bits), 0, 3),
                          bits("mid", OFF(scalars, bits), 3, 7),
                          bits("hi", OFF(scalars, bits), 20, 12),
                          versioned_(field("v2", OFF(scalars, v2), 4), 2, 7),
                          versioned_(field("skip", OFF(scalars, skip), 2, TRANSIENT), 0, 5),
                          field("code", OFF(scalars, code), SZ(scalars, code), ZERO_TERMINATED),
                          field("nogap", OFF(scalars, nogap), 2, NO_GAP),
                          versioned_(field("v4", OFF(scalars, v4), 8), 4, 0x1122334455667788ull),
                      });
    g.name = "scalars";
    g.native_size = sizeof(scalars);
    g.entries = std::move(b.entries);
    return g;
}

fuzz_grammar make_choice() {
    builder b;
    fuzz_grammar g;
    // sel <= 3
    const uint32_t p1 = b.program({OP_PUSH_VALUE, OP_PUSH_U8, 3, OP_LE, OP_END});
    // sel < 3 or version >= 1
    const uint32_t p2 = b.program({OP_PUSH_VALUE, OP_PUSH_U8, 3, OP_LT, OP_PUSH_VERSION, OP_PUSH_U8,
                                   1, OP_GE, OP_OR, OP_END});
    const uint32_t in = b.record(
        "inner", {field("x", OFF(inner, x), 1), field("y", OFF(inner, y), 4)}, inner_check);
    const uint32_t v1 = b.variants("choice_u", {
                                                   field("h", 0, 2),
                                                   nested("in", 0, sizeof(inner), in),
                                                   field("w", 0, 8),
                                                   field("tiny", 0, 1),
                                               });
    // The programs are attached by entry index, so both had to be appended before the record. sel
    // accepts 0 to 3, which matches the four entries of the table at v1.
    grammar_entry sel = field("sel", OFF(choice, sel), 1, SELECTOR);
    sel.program = p1;
    grammar_entry u = nested("u", OFF(choice, u), SZ(choice, u), v1, UNION);
    u.program = p2;
    // The index the root record is about to get, kept so that u2 can be patched once its table
    // exists.
    const uint32_t v2_slot = b.next();
    g.root = b.record("choice", {
                                    sel,
                                    u,
                                    nested("second", OFF(choice, second), sizeof(inner), in),
                                    field("sel2", OFF(choice, sel2), 2, SELECTOR),
                                    nested("u2", OFF(choice, u2), SZ(choice, u2), 0, UNION),
                                    field("tail", OFF(choice, tail), 4),
                                });
    // The second table comes last but one: selector 2 reaches the record
    // after it, larger ones run off the grammar.
    const uint32_t v2 = b.variants("choice_u2", {
                                                    field("a", 0, 4),
                                                    nested("b", 0, sizeof(inner), in),
                                                });
    // u2 is the record's fifth field, four past its first entry, and the final - 1 turns the
    // 1-based index into a vector position: a record starting at entry 9 has u2 at entry 13,
    // element 12. A field added or removed ahead of u2 changes the 4.
    b.entries[v2_slot + 4 - 1].sub_index = v2;
    // This carrier must stay the last thing appended, since it is the record that selector 2 runs
    // into.
    b.program({OP_PUSH_U8, 1, OP_END});
    g.name = "choice";
    g.native_size = sizeof(choice);
    // The decode fuzzer accepts VALIDATOR_FAILED after a successful dry run only for grammars with
    // this flag, so it has to be set because inner carries a callback.
    g.has_callbacks = true;
    g.entries = std::move(b.entries);
    return g;
}

fuzz_grammar make_arrays() {
    builder b;
    fuzz_grammar g;
    const uint32_t el =
        b.record("elem", {field("p", OFF(elem, p), 1), field("q", OFF(elem, q), 4)});
    // The count fields can hold far more than the capacities: n is one byte and can say 255 where
    // a has room for 8. blocks takes both a count from k and an element size from es, with 6 bytes
    // as the declared element size. The string and pointer arrays are NULLABLE, so single elements
    // may be null.
    g.root =
        b.record("arrays", {
                               field("n", OFF(arrays, n), 1, ELEMENT_COUNT),
                               counted(field("a", OFF(arrays, a), 2, ARRAY), 8),
                               field("m", OFF(arrays, m), 1, ELEMENT_COUNT),
                               counted(nested("r", OFF(arrays, r), sizeof(elem), el, ARRAY), 4),
                               field("k", OFF(arrays, k), 1, ELEMENT_COUNT),
                               field("es", OFF(arrays, es), 1, ELEMENT_SIZE),
                               counted(field("blocks", OFF(arrays, blocks), 6, ARRAY), 4),
                               field("ns", OFF(arrays, ns), 1, ELEMENT_COUNT),
                               counted(string("strs", OFF(arrays, strs), ARRAY | NULLABLE), 3),
                               field("np", OFF(arrays, np), 1, ELEMENT_COUNT),
                               counted(pointer("ptrs", OFF(arrays, ptrs), el, ARRAY | NULLABLE), 2),
                               field("nb", OFF(arrays, nb), 2, ELEMENT_COUNT),
                               counted(field("big", OFF(arrays, big), 8, ARRAY), 2),
                           });
    g.name = "arrays";
    g.native_size = sizeof(arrays);
    // Both fuzzers tolerate a NO_ZERO_TERMINATOR that appears only in the real run when this is
    // set; strs makes it necessary here.
    g.has_strings = true;
    g.entries = std::move(b.entries);
    return g;
}

fuzz_grammar make_lengths() {
    builder b;
    fuzz_grammar g;
    const uint32_t gp =
        b.record("gapped", {field("a", OFF(gapped, a), 1), field("b", OFF(gapped, b), 4)});
    const uint32_t pr =
        b.record("pair16", {field("u", OFF(pair16, u), 2), field("v", OFF(pair16, v), 2)});
    const uint32_t tt = b.record(
        "totaled", {
                       field("a", OFF(totaled, a), 2),
                       field("total", OFF(totaled, total), 4, TOTAL_LENGTH),
                       counted(nested("r", OFF(totaled, r), sizeof(gapped), gp, REPEATED), 4),
                   });
    // Lengths come in several widths and positions: two bytes for len, one for rlen, 12 bits for
    // blen. blen shares its unit with flags, which stands between it and g2, so a length and the
    // field it precedes need not be neighbours. both is preceded by a count and a length, and t
    // brings in a record whose total is its second field.
    g.root = b.record(
        "lengths",
        {
            field("len", OFF(lengths, len), 2, SUB_LENGTH),
            nested("g", OFF(lengths, g), sizeof(gapped), gp),
            field("rlen", OFF(lengths, rlen), 1, SUB_LENGTH),
            counted(field("vals", OFF(lengths, vals), 2, REPEATED), 8),
            field("rlen2", OFF(lengths, rlen2), 2, SUB_LENGTH),
            counted(nested("items", OFF(lengths, items), sizeof(gapped), gp, REPEATED), 4),
            bits("blen", OFF(lengths, bits), 0, 12, SUB_LENGTH),
            bits("flags", OFF(lengths, bits), 12, 8),
            nested("g2", OFF(lengths, g2), sizeof(gapped), gp),
            field("cnt", OFF(lengths, cnt), 1, ELEMENT_COUNT),
            field("slen", OFF(lengths, slen), 1, SUB_LENGTH),
            counted(nested("both", OFF(lengths, both), sizeof(pair16), pr, ARRAY | REPEATED), 3),
            nested("t", OFF(lengths, t), sizeof(totaled), tt),
        });
    g.name = "lengths";
    g.native_size = sizeof(lengths);
    g.entries = std::move(b.entries);
    return g;
}

fuzz_grammar make_pointers() {
    builder b;
    fuzz_grammar g;
    const uint32_t word = b.record("word", {field("v", 0, 4)});
    // The array has no count entry of its own and its capacity stays 0. The number of elements is
    // in n, which the node holds just before vals, on the other side of the pointer.
    const uint32_t u32s = b.record("u32s", {field("v", 0, 4, ARRAY)});
    const uint32_t lf =
        b.record("leaf", {field("a", OFF(leaf, a), 4), field("b", OFF(leaf, b), 2)});
    // Taken after the helper records and right before the node, so nd equals the index record()
    // returns below and the node can point to itself.
    const uint32_t nd = b.next();
    grammar_entry mid = pointer("mid", OFF(node, mid), nd, NULLABLE);
    // mid leads to the weight inside a node, not to the node's start. The native offset comes from
    // the struct; the encoded one is 4 because id takes the first four bytes of the encoded
    // record. Changing the entries ahead of weight means changing this number too.
    mid.target_offset = OFF(node, weight);
    mid.encoded_target_offset = 4;
    g.root = b.record("node", {
                                  field("id", OFF(node, id), 4),
                                  field("weight", OFF(node, weight), 4),
                                  pointer("next", OFF(node, next), nd, NULLABLE),
                                  pointer("other", OFF(node, other), nd, NULLABLE),
                                  string("name", OFF(node, name), NULLABLE),
                                  pointer("at_weight", OFF(node, at_weight), word, NULLABLE),
                                  field("n", OFF(node, n), 1, ELEMENT_COUNT),
                                  pointer("vals", OFF(node, vals), u32s, NULLABLE),
                                  mid,
                                  pointer("any", OFF(node, any), lf, NULLABLE | ANY_TARGET),
                                  string("label", OFF(node, label)),
                              });
    g.name = "pointers";
    g.native_size = sizeof(node);
    g.has_strings = true;
    g.entries = std::move(b.entries);
    return g;
}

fuzz_grammar make_versioned() {
    builder b;
    fuzz_grammar g;
    // The inner record has a versioned field of its own, so the same version affects both the
    // fields of the root and those of the record nested in it.
    const uint32_t sm = b.record(
        "small", {field("x", OFF(small, x), 2), versioned_(field("y", OFF(small, y), 4), 3, 0x33)});
    // At data version 3, b, s, p and the inner y are present, while c, which begins at 4, and list
    // and d, which begin at 5, are not. n has no version limit, so below version 5 the count is
    // there without the array it belongs to.
    g.root =
        b.record("versioned",
                 {
                     field("a", OFF(versioned, a), 4),
                     versioned_(field("b", OFF(versioned, b), 4), 2, 9),
                     versioned_(string("s", OFF(versioned, s), NULLABLE), 3, 0),
                     versioned_(pointer("p", OFF(versioned, p), sm, NULLABLE), 2, 0),
                     versioned_(field("c", OFF(versioned, c), 2), 4, 1),
                     nested("inl", OFF(versioned, inl), sizeof(small), sm),
                     field("n", OFF(versioned, n), 1, ELEMENT_COUNT),
                     counted(versioned_(field("list", OFF(versioned, list), 2, ARRAY), 5, 0x55), 4),
                     versioned_(field("d", OFF(versioned, d), 8), 5, 0x5555),
                 });
    g.name = "versioned";
    g.native_size = sizeof(versioned);
    g.has_strings = true;
    g.entries = std::move(b.entries);
    return g;
}

fuzz_grammar make_list() {
    builder b;
    fuzz_grammar g;
    // Items link to items through next and back, so their index is needed before they are
    // appended; record() returns the same number, which is why its result is dropped.
    const uint32_t it = b.next();
    b.record("item", {
                         field("key", OFF(item, key), 2),
                         pointer("next", OFF(item, next), it, NULLABLE),
                         string("text", OFF(item, text), NULLABLE),
                         pointer("back", OFF(item, back), it, NULLABLE),
                     });
    const uint32_t hd = b.next();
    g.root = b.record("list_head", {
                                       field("count", OFF(list_head, count), 4),
                                       pointer("first", OFF(list_head, first), it),
                                       pointer("last", OFF(list_head, last), it, NULLABLE),
                                       string("title", OFF(list_head, title), NULLABLE),
                                       pointer("self", OFF(list_head, self), hd, NULLABLE),
                                   });
    g.name = "list";
    g.native_size = sizeof(list_head);
    g.has_strings = true;
    g.entries = std::move(b.entries);
    return g;
}

fuzz_grammar make_tree() {
    builder b;
    fuzz_grammar g;
    const uint32_t root = b.next();
    // The tree record takes two entries, so its table starts two past the root: entries 1 and 2,
    // then 3. The table has to be appended directly after the record, and a further field in the
    // record would need a larger number here.
    const uint32_t variants = root + 2;
    b.record("tree", {
                         field("sel", OFF(tree, sel), 1, SELECTOR),
                         nested("u", OFF(tree, u), SZ(tree, u), variants, UNION),
                     });
    // The second variant holds the root record inline, so the grammar recurses without a pointer
    // and the selectors in the data decide how deep it goes.
    b.variants("tree_u", {field("leaf", 0, 4), nested("child", 0, sizeof(tree), root)});
    g.root = root;
    g.name = "tree";
    g.native_size = sizeof(tree);
    g.entries = std::move(b.entries);
    return g;
}

}  // namespace

const std::vector<fuzz_grammar> &grammars() {
    // The order is a contract: the low three bits of a selector index this list, and the container
    // fuzzer picks its callers by the positions 5, 0, 4 and 6. Reordering would give saved inputs
    // another meaning. There must be eight entries, as pick_binary does no range check.
    static const std::vector<fuzz_grammar> all = [] {
        std::vector<fuzz_grammar> v;
        v.push_back(make_scalars());
        v.push_back(make_choice());
        v.push_back(make_arrays());
        v.push_back(make_lengths());
        v.push_back(make_pointers());
        v.push_back(make_versioned());
        v.push_back(make_list());
        v.push_back(make_tree());
        for (fuzz_grammar &g : v)
            for (const grammar_entry &e : g.entries)
                if ((e.flags & PROGRAM_BYTES) == 0 && (e.flags & (POINTER | STRING)) != 0)
                    g.has_pointers = true;
        return v;
    }();
    return all;
}

// Bits 0 to 2 give the grammar, bit 3 the byte order, bits 4 to 6 the version; bit 7 is ignored.
// 0x2D yields grammar 5, big-endian, version 2. The grammar pointer stays valid because the list
// is static and const.
binary_choice pick_binary(uint8_t selector) {
    binary_choice c;
    c.grammar = &grammars()[selector & 7u];
    c.big = (selector & 8u) != 0;
    c.data_version = (selector >> 4) & 7u;
    return c;
}

// The inverse of pick_binary: 5, true and 2 give 0x2D. Larger values are cut to three bits, so
// grammar 8 becomes 0.
uint8_t binary_selector(uint32_t grammar, bool big, uint32_t data_version) {
    return static_cast<uint8_t>((grammar & 7u) | (big ? 8u : 0u) | ((data_version & 7u) << 4));
}

// A null output with capacity 0 makes this a dry run that only measures, which is how the decode
// fuzzer learns the block size to allocate.
size_result decode(bool big, const fuzz_grammar &g, uint32_t input_size, const void *input,
                   uint32_t output_capacity, void *output, uint32_t data_version) {
    auto fn = big ? brstk_decode_big_endian : brstk_decode_little_endian;
    return fn(g.root, g.count(), g.data(), input_size, input, output_capacity, output,
              data_version);
}

size_result encode(bool big, const fuzz_grammar &g, uint32_t input_size, const void *input,
                   uint32_t output_capacity, void *output, uint32_t data_version) {
    auto fn = big ? brstk_encode_big_endian : brstk_encode_little_endian;
    return fn(g.root, g.count(), g.data(), input_size, input, output_capacity, output,
              data_version);
}

// malloc(0) may return null, which the check below would take for a lack of memory, so an empty
// block still asks for one byte. size keeps the requested 0.
native_block::native_block(uint32_t n, uint8_t fill) : size(n) {
    // malloc's blocks are 16-aligned; the sanitizer's redzone starts right
    // after the n bytes.
    data = static_cast<uint8_t *>(std::malloc(n == 0 ? 1 : n));
    if (data == nullptr) std::abort();
    std::memset(data, fill, n);
}

native_block::~native_block() { std::free(data); }

void fail(const char *what, const char *detail, uint32_t a, uint32_t b) {
    // stderr is written before abort(), whose signal makes the fuzzing engine report the current
    // input as a crash.
    std::fprintf(stderr, "FUZZ CHECK FAILED: %s (%s) %u vs %u\n", what, detail, a, b);
    std::abort();
}

}  // namespace brstk_fuzz

namespace brstk_fuzz {

// Commas around both the list and the name make the search match whole names: in a list "ab,cd"
// the name "cd" is found but "a" is not. Blanks are not trimmed, so names must be separated by
// commas alone. The variable is read at the first call, and later changes to it have no effect.
bool allowed(const char *finding) {
    static const std::string list = [] {
        const char *v = std::getenv("BRSTK_FUZZ_ALLOW");
        return "," + std::string(v == nullptr ? "" : v) + ",";
    }();
    return list.find("," + std::string(finding) + ",") != std::string::npos;
}

}  // namespace brstk_fuzz
