// SPDX-License-Identifier: MIT
// The fuzz targets' eight grammars, written with the tests' grammar builder
// (tests/support/grammar_builder.hpp), and the small pieces the targets
// share: the selector byte, the entry points of one byte order, an exactly
// sized native block and the finding report.  The committed seeds in
// fuzz/corpus pick these grammars by index, so a grammar here changes only
// together with them.
#include "fuzz_grammars.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/grammar_builder.hpp"

namespace brstk_fuzz {
namespace {

using brstk_test::bitfield;
using brstk_test::field;
using brstk_test::grammar;
using brstk_test::nested;
using brstk_test::pointer;
using brstk_test::string_field;

// Copies y out with memcpy because record arrives as an untyped pointer, so the read needs neither
// alignment nor a live inner object. The result is 1 for every y except 0xDEADBEEF, for which it
// is 0.
int inner_check(const void *record, uint32_t) {
    uint32_t y;
    std::memcpy(&y, static_cast<const uint8_t *>(record) + offsetof(inner, y), sizeof y);
    return y != 0xDEADBEEFu;
}

// The three bitfields share one 32-bit word: lo takes bits 0 to 2, mid bits 3 to 9, hi bits 20 to
// 31, and bits 10 to 19 belong to no field. Neither has_callbacks nor has_strings is set, so the
// binary decode target reports a NO_ZERO_TERMINATOR that follows a successful dry run as a
// finding, even though tag and code are ZERO_TERMINATED.
fuzz_grammar make_scalars() {
    grammar b;
    fuzz_grammar g;
    g.root = b.record(
        "scalars",
        {
            field(BRSTK_OFFSET(scalars, a), 1).named("a"),
            field(BRSTK_OFFSET(scalars, b), 2).named("b"),
            field(BRSTK_OFFSET(scalars, c), 4).named("c"),
            field(BRSTK_OFFSET(scalars, d), 8).named("d"),
            field(BRSTK_OFFSET(scalars, e), 1).named("e"),
            field(BRSTK_OFFSET(scalars, tag), BRSTK_SIZEOF(scalars, tag), ZERO_TERMINATED)
                .named("tag"),
            field(BRSTK_OFFSET(scalars, raw), BRSTK_SIZEOF(scalars, raw)).named("raw"),
            bitfield(BRSTK_OFFSET(scalars, bits), 0, 3).named("lo"),
            bitfield(BRSTK_OFFSET(scalars, bits), 3, 7).named("mid"),
            bitfield(BRSTK_OFFSET(scalars, bits), 20, 12).named("hi"),
            field(BRSTK_OFFSET(scalars, v2), 4).named("v2").version(2, 7),
            field(BRSTK_OFFSET(scalars, skip), 2, TRANSIENT).named("skip").version(0, 5),
            field(BRSTK_OFFSET(scalars, code), BRSTK_SIZEOF(scalars, code), ZERO_TERMINATED)
                .named("code"),
            field(BRSTK_OFFSET(scalars, nogap), 2, NO_GAP).named("nogap"),
            field(BRSTK_OFFSET(scalars, v4), 8).named("v4").version(4, 0x1122334455667788ull),
        });
    g.name = "scalars";
    g.native_size = sizeof(scalars);
    g.entries = b.entries();
    return g;
}

// Both programs are postfix and separate the case sel = 3: the first gives 3 <= 3, true, while the
// second gives 3 < 3 or version >= 1, which is false for data version 0 and true from version 1
// on. Variant 3, tiny, therefore depends on the data version as well as on the selector.
fuzz_grammar make_choice() {
    grammar b;
    fuzz_grammar g;
    // sel <= 3
    const uint32_t p1 = b.program({OP_PUSH_VALUE, OP_PUSH_U8, 3, OP_LE, OP_END});
    // sel < 3 or version >= 1
    const uint32_t p2 = b.program({OP_PUSH_VALUE, OP_PUSH_U8, 3, OP_LT, OP_PUSH_VERSION, OP_PUSH_U8,
                                   1, OP_GE, OP_OR, OP_END});
    // Built before the tables and the root because they refer to it by index: it serves as variant
    // 1 of u, as second, and as variant 1 of u2. The callback hangs on the entry of x but examines
    // y.
    const uint32_t in =
        b.record("inner", {field(BRSTK_OFFSET(inner, x), 1).named("x").validate(inner_check),
                           field(BRSTK_OFFSET(inner, y), 4).named("y")});
    // The position in this list is the selector value: 0 is h, 1 is in, 2 is w, 3 is tiny. All
    // variants start at offset 0 because they overlay the same union, and the bound in the first
    // program has to follow the length of the list.
    const uint32_t v1 = b.variants("choice_u", {
                                                   field(0, 2).named("h"),
                                                   nested(0, sizeof(inner), in).named("in"),
                                                   field(0, 8).named("w"),
                                                   field(0, 1).named("tiny"),
                                               });
    // Remembers where the root's first entry will land, so that u2 can be patched once its table
    // exists. Nothing may be added to the builder between this line and the root record.
    const uint32_t v2_slot = b.next_index();
    g.root = b.record(
        "choice",
        {
            field(BRSTK_OFFSET(choice, sel), 1, SELECTOR).named("sel").program(p1),
            nested(BRSTK_OFFSET(choice, u), BRSTK_SIZEOF(choice, u), v1, UNION)
                .named("u")
                .program(p2),
            nested(BRSTK_OFFSET(choice, second), sizeof(inner), in).named("second"),
            field(BRSTK_OFFSET(choice, sel2), 2, SELECTOR).named("sel2"),
            nested(BRSTK_OFFSET(choice, u2), BRSTK_SIZEOF(choice, u2), 0, UNION).named("u2"),
            field(BRSTK_OFFSET(choice, tail), 4).named("tail"),
        });
    // The second table comes last but one: selector 2 reaches the record
    // after it, larger ones run off the grammar.
    const uint32_t v2 = b.variants("choice_u2", {
                                                    field(0, 4).named("a"),
                                                    nested(0, sizeof(inner), in).named("b"),
                                                });
    // Replaces the placeholder 0 given to u2. The root's entries are sel at +0, u at +1, second at
    // +2, sel2 at +3 and u2 at +4, so a field inserted before u2 means changing the 4 too.
    b.at(v2_slot + 4).sub_index = v2;
    // No field uses this program and its index is dropped. It is there only to occupy the place
    // after the two variants, so that v2 + 2 is still an entry of the grammar.
    b.program({OP_PUSH_U8, 1, OP_END});
    g.name = "choice";
    g.native_size = sizeof(choice);
    // Lets the binary decode target accept VALIDATOR_FAILED from a real decode whose dry run
    // succeeded, since inner_check is run by the real decode only.
    g.has_callbacks = true;
    g.entries = b.entries();
    return g;
}

// Each count precedes the array it governs, and blocks takes both k and es. The number passed to
// count() has to match the native member: blocks allows 4 elements of 6 bytes, exactly the 24
// bytes declared. A larger limit than the member holds would let a decoded array run into the
// fields behind it.
fuzz_grammar make_arrays() {
    grammar b;
    fuzz_grammar g;
    // One description serves two uses: the elements stored inline in r and the records that ptrs
    // points to.
    const uint32_t el = b.record("elem", {field(BRSTK_OFFSET(elem, p), 1).named("p"),
                                          field(BRSTK_OFFSET(elem, q), 4).named("q")});
    g.root = b.record(
        "arrays",
        {
            field(BRSTK_OFFSET(arrays, n), 1, ELEMENT_COUNT).named("n"),
            field(BRSTK_OFFSET(arrays, a), 2, ARRAY).named("a").count(8),
            field(BRSTK_OFFSET(arrays, m), 1, ELEMENT_COUNT).named("m"),
            nested(BRSTK_OFFSET(arrays, r), sizeof(elem), el, ARRAY).named("r").count(4),
            field(BRSTK_OFFSET(arrays, k), 1, ELEMENT_COUNT).named("k"),
            field(BRSTK_OFFSET(arrays, es), 1, ELEMENT_SIZE).named("es"),
            field(BRSTK_OFFSET(arrays, blocks), 6, ARRAY).named("blocks").count(4),
            field(BRSTK_OFFSET(arrays, ns), 1, ELEMENT_COUNT).named("ns"),
            string_field(BRSTK_OFFSET(arrays, strs), ARRAY | NULLABLE).named("strs").count(3),
            field(BRSTK_OFFSET(arrays, np), 1, ELEMENT_COUNT).named("np"),
            pointer(BRSTK_OFFSET(arrays, ptrs), el, ARRAY | NULLABLE).named("ptrs").count(2),
            field(BRSTK_OFFSET(arrays, nb), 2, ELEMENT_COUNT).named("nb"),
            field(BRSTK_OFFSET(arrays, big), 8, ARRAY).named("big").count(2),
        });
    g.name = "arrays";
    g.native_size = sizeof(arrays);
    g.has_strings = true;
    g.entries = b.entries();
    return g;
}

// The helper records come first because the root and totaled name them by index. Padding is what
// makes these lengths interesting: four gapped records take 20 encoded bytes but 32 native ones,
// so a length in the stream cannot be copied as a native size.
fuzz_grammar make_lengths() {
    grammar b;
    fuzz_grammar g;
    const uint32_t gp = b.record("gapped", {field(BRSTK_OFFSET(gapped, a), 1).named("a"),
                                            field(BRSTK_OFFSET(gapped, b), 4).named("b")});
    const uint32_t pr = b.record("pair16", {field(BRSTK_OFFSET(pair16, u), 2).named("u"),
                                            field(BRSTK_OFFSET(pair16, v), 2).named("v")});
    // The total sits behind a, so its position differs from the start of the record it measures,
    // and the repeated run r is last so that the total can bound it.
    const uint32_t tt = b.record(
        "totaled",
        {
            field(BRSTK_OFFSET(totaled, a), 2).named("a"),
            field(BRSTK_OFFSET(totaled, total), 4, TOTAL_LENGTH).named("total"),
            nested(BRSTK_OFFSET(totaled, r), sizeof(gapped), gp, REPEATED).named("r").count(4),
        });
    // The blen bitfield holds bits 0 to 11, hence at most 4095, and flags holds bits 12 to 19 of
    // the same word, so handling one must leave the other intact. The member both is governed by
    // two fields at once, the count cnt and the length slen, with room for 3 records.
    g.root = b.record("lengths",
                      {
                          field(BRSTK_OFFSET(lengths, len), 2, SUB_LENGTH).named("len"),
                          nested(BRSTK_OFFSET(lengths, g), sizeof(gapped), gp).named("g"),
                          field(BRSTK_OFFSET(lengths, rlen), 1, SUB_LENGTH).named("rlen"),
                          field(BRSTK_OFFSET(lengths, vals), 2, REPEATED).named("vals").count(8),
                          field(BRSTK_OFFSET(lengths, rlen2), 2, SUB_LENGTH).named("rlen2"),
                          nested(BRSTK_OFFSET(lengths, items), sizeof(gapped), gp, REPEATED)
                              .named("items")
                              .count(4),
                          bitfield(BRSTK_OFFSET(lengths, bits), 0, 12, SUB_LENGTH).named("blen"),
                          bitfield(BRSTK_OFFSET(lengths, bits), 12, 8).named("flags"),
                          nested(BRSTK_OFFSET(lengths, g2), sizeof(gapped), gp).named("g2"),
                          field(BRSTK_OFFSET(lengths, cnt), 1, ELEMENT_COUNT).named("cnt"),
                          field(BRSTK_OFFSET(lengths, slen), 1, SUB_LENGTH).named("slen"),
                          nested(BRSTK_OFFSET(lengths, both), sizeof(pair16), pr, ARRAY | REPEATED)
                              .named("both")
                              .count(3),
                          nested(BRSTK_OFFSET(lengths, t), sizeof(totaled), tt).named("t"),
                      });
    g.name = "lengths";
    g.native_size = sizeof(lengths);
    g.entries = b.entries();
    return g;
}

// Only a few shapes of target are needed: a single word, a counted run of words, a leaf and the
// node itself. The binary decode target also walks a successfully decoded block of this grammar to
// check that its pointers stay inside.
fuzz_grammar make_pointers() {
    grammar b;
    fuzz_grammar g;
    const uint32_t word = b.record("word", {field(0, 4).named("v")});
    // The array has no count of its own here; the number of elements comes from n in the node that
    // holds the pointer, which is why n stands before vals.
    const uint32_t u32s = b.record("u32s", {field(0, 4, ARRAY).named("v")});
    const uint32_t lf = b.record("leaf", {field(BRSTK_OFFSET(leaf, a), 4).named("a"),
                                          field(BRSTK_OFFSET(leaf, b), 2).named("b")});
    // The node refers to itself through next, other and mid, so its index is needed before
    // record() has returned it. This must stay directly before the node's record.
    const uint32_t nd = b.next_index();
    // The target of mid is the weight field, at offset 4 behind id, so its pointer does not hold
    // the start of the node. A node's weight can also be reached through at_weight, as a word
    // record of its own.
    g.root = b.record("node",
                      {
                          field(BRSTK_OFFSET(node, id), 4).named("id"),
                          field(BRSTK_OFFSET(node, weight), 4).named("weight"),
                          pointer(BRSTK_OFFSET(node, next), nd, NULLABLE).named("next"),
                          pointer(BRSTK_OFFSET(node, other), nd, NULLABLE).named("other"),
                          string_field(BRSTK_OFFSET(node, name), NULLABLE).named("name"),
                          pointer(BRSTK_OFFSET(node, at_weight), word, NULLABLE).named("at_weight"),
                          field(BRSTK_OFFSET(node, n), 1, ELEMENT_COUNT).named("n"),
                          pointer(BRSTK_OFFSET(node, vals), u32s, NULLABLE).named("vals"),
                          pointer(BRSTK_OFFSET(node, mid), nd, NULLABLE)
                              .named("mid")
                              .target(BRSTK_OFFSET(node, weight), 4),
                          pointer(BRSTK_OFFSET(node, any), lf, NULLABLE | ANY_TARGET).named("any"),
                          string_field(BRSTK_OFFSET(node, label)).named("label"),
                      });
    g.name = "pointers";
    g.native_size = sizeof(node);
    g.has_strings = true;
    g.entries = b.entries();
    return g;
}

// The gates lie between 2 and 5 while the selector byte can give versions 0 to 7, so an input can
// fall on either side of each gate. At data version 3, for example, b, s, p and the y of small are
// present, while c, the elements of list and d are not.
fuzz_grammar make_versioned() {
    grammar b;
    fuzz_grammar g;
    // Used both behind the pointer p and inline as inl, so the gate on y is met in both places.
    const uint32_t sm =
        b.record("small", {field(BRSTK_OFFSET(small, x), 2).named("x"),
                           field(BRSTK_OFFSET(small, y), 4).named("y").version(3, 0x33)});
    // The count n has no gate although the elements of list have one at version 5, so older data
    // can carry a count without elements.
    g.root = b.record(
        "versioned",
        {
            field(BRSTK_OFFSET(versioned, a), 4).named("a"),
            field(BRSTK_OFFSET(versioned, b), 4).named("b").version(2, 9),
            string_field(BRSTK_OFFSET(versioned, s), NULLABLE).named("s").version(3, 0),
            pointer(BRSTK_OFFSET(versioned, p), sm, NULLABLE).named("p").version(2, 0),
            field(BRSTK_OFFSET(versioned, c), 2).named("c").version(4, 1),
            nested(BRSTK_OFFSET(versioned, inl), sizeof(small), sm).named("inl"),
            field(BRSTK_OFFSET(versioned, n), 1, ELEMENT_COUNT).named("n"),
            field(BRSTK_OFFSET(versioned, list), 2, ARRAY).named("list").version(5, 0x55).count(4),
            field(BRSTK_OFFSET(versioned, d), 8).named("d").version(5, 0x5555),
        });
    g.name = "versioned";
    g.native_size = sizeof(versioned);
    g.has_strings = true;
    g.entries = b.entries();
    return g;
}

// The item record is laid down before the head, so the root is not the first entry of this grammar
// and callers have to pass g.root rather than assume 0.
fuzz_grammar make_list() {
    grammar b;
    fuzz_grammar g;
    const uint32_t it = b.next_index();
    b.record("item", {
                         field(BRSTK_OFFSET(item, key), 2).named("key"),
                         pointer(BRSTK_OFFSET(item, next), it, NULLABLE).named("next"),
                         string_field(BRSTK_OFFSET(item, text), NULLABLE).named("text"),
                         pointer(BRSTK_OFFSET(item, back), it, NULLABLE).named("back"),
                     });
    // Same value that record() returns into g.root, but taken earlier because self needs it while
    // the record is still being described.
    const uint32_t hd = b.next_index();
    g.root = b.record("list_head",
                      {
                          field(BRSTK_OFFSET(list_head, count), 4).named("count"),
                          pointer(BRSTK_OFFSET(list_head, first), it).named("first"),
                          pointer(BRSTK_OFFSET(list_head, last), it, NULLABLE).named("last"),
                          string_field(BRSTK_OFFSET(list_head, title), NULLABLE).named("title"),
                          pointer(BRSTK_OFFSET(list_head, self), hd, NULLABLE).named("self"),
                      });
    g.name = "list";
    g.native_size = sizeof(list_head);
    g.has_strings = true;
    g.entries = b.entries();
    return g;
}

// The record and its table refer to each other, so one index must be worked out in advance. The
// tree has two entries, sel and u, which puts the table at root + 2; another field in the record
// means raising that number.
fuzz_grammar make_tree() {
    grammar b;
    fuzz_grammar g;
    const uint32_t root = b.next_index();
    const uint32_t variants = root + 2;
    b.record("tree",
             {
                 field(BRSTK_OFFSET(tree, sel), 1, SELECTOR).named("sel"),
                 nested(BRSTK_OFFSET(tree, u), BRSTK_SIZEOF(tree, u), variants, UNION).named("u"),
             });
    // Has to follow the record immediately, or the computed index would point elsewhere. Selector
    // 0 picks the leaf and selector 1 picks another tree, whose own sel then chooses again.
    b.variants("tree_u", {field(0, 4).named("leaf"), nested(0, sizeof(tree), root).named("child")});
    g.root = root;
    g.name = "tree";
    g.native_size = sizeof(tree);
    g.entries = b.entries();
    return g;
}

}  // namespace

// Built once, on the first call, and not altered afterwards, so references and pointers into it,
// such as the one in binary_choice, stay valid for the whole run. The push order is the grammar
// number. All eight must be present, because callers index with the low three bits and make no
// other range check.
const std::vector<fuzz_grammar> &grammars() {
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
        // Derives has_pointers from the entries instead of setting it by hand in each function.
        // Entries marked PROGRAM_BYTES are passed over because they carry program code, not a
        // field. The JSON target uses the result to decide whether writing back may be skipped.
        for (fuzz_grammar &g : v)
            for (const grammar_entry &e : g.entries)
                if ((e.flags & PROGRAM_BYTES) == 0 && (e.flags & (POINTER | STRING)) != 0)
                    g.has_pointers = true;
        return v;
    }();
    return all;
}

// Example: 0x5C is 0101 1100 in binary, giving grammar 4 (pointers), big endian and data version
// 5. Bit 7 is ignored, so 0xDC makes the same choice.
binary_choice pick_binary(uint8_t selector) {
    binary_choice c;
    c.grammar = &grammars()[selector & 7u];
    c.big = (selector & 8u) != 0;
    c.data_version = (selector >> 4) & 7u;
    return c;
}

// The inverse of pick_binary: grammar 4, big endian and version 5 give 4 + 8 + 0x50 = 0x5C. Values
// outside 0 to 7 wrap instead of spilling into neighbouring bits, so version 9 is stored as 1, and
// bit 7 is left clear.
uint8_t binary_selector(uint32_t grammar, bool big, uint32_t data_version) {
    return static_cast<uint8_t>((grammar & 7u) | (big ? 8u : 0u) | ((data_version & 7u) << 4));
}

// Passing capacity 0 and a null output makes this the dry run that only measures. The result is
// handed back unchanged, so callers must look at both the code and the size.
size_result decode(bool big, const fuzz_grammar &g, uint32_t input_size, const void *input,
                   uint32_t output_capacity, void *output, uint32_t data_version) {
    auto fn = big ? brstk_decode_big_endian : brstk_decode_little_endian;
    return fn(g.root, g.count(), g.data(), input_size, input, output_capacity, output,
              data_version);
}

// The mirror of decode: input is the native block, with its size in bytes, and output receives the
// encoded stream.
size_result encode(bool big, const fuzz_grammar &g, uint32_t input_size, const void *input,
                   uint32_t output_capacity, void *output, uint32_t data_version) {
    auto fn = big ? brstk_encode_big_endian : brstk_encode_little_endian;
    return fn(g.root, g.count(), g.data(), input_size, input, output_capacity, output,
              data_version);
}

// For n = 0 one byte is requested, because malloc(0) may return null and would then look like a
// failed allocation; size still says 0. The fixed fill keeps bytes that a decode leaves untouched
// from depending on earlier heap contents, so a finding can be reproduced.
native_block::native_block(uint32_t n, uint8_t fill) : size(n) {
    // malloc's blocks are 16-aligned; the sanitizer's redzone starts right
    // after the n bytes.
    data = static_cast<uint8_t *>(std::malloc(n == 0 ? 1 : n));
    if (data == nullptr) std::abort();
    std::memset(data, fill, n);
}

// Pairs with the malloc in the constructor. Copying is deleted in the class, so each block is
// freed once.
native_block::~native_block() { std::free(data); }

// The two numbers are sizes or error codes depending on the check, usually the observed one first.
// The detail is normally the grammar's name, but for a leaking pointer it is the text returned by
// the block check.
void fail(const char *what, const char *detail, uint32_t a, uint32_t b) {
    std::fprintf(stderr, "FUZZ CHECK FAILED: %s (%s) %u vs %u\n", what, detail, a, b);
    // Ends the process abnormally, which the fuzzer records as a crash along with the input, and
    // keeps the promise of noreturn that callers rely on.
    std::abort();
}

}  // namespace brstk_fuzz

namespace brstk_fuzz {

bool allowed(const char *finding) {
    // The variable is read once, at the first call; changing the environment later has no effect.
    // An unset variable is replaced by an empty text because a std::string must not be built from
    // null.
    static const std::string list = [] {
        const char *v = std::getenv("BRSTK_FUZZ_ALLOW");
        return "," + std::string(v == nullptr ? "" : v) + ",";
    }();
    // The commas on both sides make only whole names match: with the list a,json-reference the
    // search for json fails and the one for json-reference succeeds. Blanks are not trimmed, so a
    // space after a comma keeps the name from matching.
    return list.find("," + std::string(finding) + ",") != std::string::npos;
}

}  // namespace brstk_fuzz
