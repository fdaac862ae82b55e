// SPDX-License-Identifier: MIT
// Writes the seed corpora of the fuzz targets from real encodings:
//
//   make_corpus OUTPUT_DIR
//
// creates OUTPUT_DIR/{decode,roundtrip,container,json}/ and fills them with
// streams of the sample records below in both byte orders and at several
// data versions, encoded and stored containers (some newer than the
// caller's version, so that loading migrates), JSON documents written by
// the library and a few written by hand.  Each file starts with the
// selector byte its target reads first.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_grammars.hpp"

using namespace brstk_fuzz;

namespace {

// main sets this before the first put call, and put builds each path from it.
std::string out_root;
// Counts put calls that reached the end, so a name written twice would count twice.
int written = 0;

// Writes one seed: the selector byte, then the n payload bytes. The directory must already exist,
// an existing file of the same name is replaced, and a file that cannot be opened ends the whole
// program with status 1.
void put(const std::string &dir, const std::string &name, uint8_t selector, const uint8_t *bytes,
         size_t n) {
    const std::string path = out_root + "/" + dir + "/" + name;
    FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        std::perror(path.c_str());
        std::exit(1);
    }
    std::fputc(selector, f);
    // An empty payload may come with a null pointer, so fwrite is skipped and the file holds the
    // selector alone.
    if (n != 0) std::fwrite(bytes, 1, n, f);
    std::fclose(f);
    ++written;
}

// One record to encode, with the versions to encode it at. The record is borrowed and untyped:
// grammar is the index into grammars() that says how to read it, so a wrong index would make the
// encoder read the object as another type. The name becomes the stem of the file names.
struct sample {
    std::string name;
    uint32_t grammar;
    const void *record;
    std::vector<uint32_t> versions;
};

// Sample records.  Static so that their pointers stay valid.
scalars s_scalars[2];
choice s_choice[3];
elem s_elems[2];
char s_str_a[] = "alpha";
char s_str_b[] = "a \"quoted\" \\ line\n";
arrays s_arrays[2];
lengths s_lengths;
leaf s_leaf = {0x01020304, 0x0506};
uint32_t s_vals[3] = {10, 20, 30};
char s_hello[] = "hello world";
char s_label[] = "label";
node s_nodes[3];
small s_small = {0x1234, 0x56789ABC};
versioned s_versioned;
char s_title[] = "list of three";
item s_items[3];
list_head s_list;
char s_abc[] = "abc";
item s_items2[2];
list_head s_list2;
tree s_tree[3];

// Fills the static records and returns descriptions that point at them. The records refer to each
// other by address, so they have to stay where they are while the samples are in use.
std::vector<sample> build_samples() {
    // scalars
    s_scalars[0] = scalars{};
    s_scalars[0].a = 0x11;
    s_scalars[0].b = 0x2233;
    s_scalars[0].c = 0x44556677;
    s_scalars[0].d = 0x8899AABBCCDDEEFFull;
    s_scalars[0].e = -2;
    // Four bytes, so the terminating zero is copied along with the three letters.
    std::memcpy(s_scalars[0].tag, "abc", 4);
    s_scalars[0].raw[0] = 1;
    s_scalars[0].raw[1] = 2;
    s_scalars[0].raw[2] = 3;
    // Three values packed into one word: 5 from bit 0, 77 from bit 3 and 0xABC from bit 20, which
    // gives 0xABC0026D.
    s_scalars[0].bits = 5u | (77u << 3) | (0xABCu << 20);
    s_scalars[0].v2 = 0xCAFE;
    s_scalars[0].skip = 9;
    std::memcpy(s_scalars[0].code, "xy", 3);
    s_scalars[0].v4 = 42;
    // The second record starts as a copy, so it differs from the first only in the three fields
    // changed below: an empty tag, every bit of the packed word set, and a zero.
    s_scalars[1] = s_scalars[0];
    std::memset(s_scalars[1].tag, 0, sizeof s_scalars[1].tag);
    s_scalars[1].bits = 0xFFFFFFFFu;
    s_scalars[1].d = 0;

    // choice: every variant of the first union, both of the second
    for (int i = 0; i < 3; ++i) {
        s_choice[i] = choice{};
        s_choice[i].sel = static_cast<uint8_t>(i);
        s_choice[i].second = inner{7, 0x01020304};
        // Gives 0, 1, 0 for the three records, so the third selects the same variant of the second
        // union as the first does.
        s_choice[i].sel2 = static_cast<uint16_t>(i & 1);
        s_choice[i].tail = 0x7A7A7A7A;
    }
    s_choice[0].u.h = 0xBEEF;
    s_choice[1].u.in = inner{3, 0x11111111};
    s_choice[2].u.w = 0x0102030405060708ull;
    s_choice[0].u2.a = 0x55AA55AA;
    s_choice[1].u2.b = inner{9, 0x99};
    s_choice[2].u2.a = 1;

    // arrays
    s_elems[0] = elem{1, 100};
    s_elems[1] = elem{2, 200};
    s_arrays[0] = arrays{};
    s_arrays[0].n = 3;
    s_arrays[0].a[0] = 1;
    s_arrays[0].a[1] = 0x0203;
    s_arrays[0].a[2] = 0xFFFF;
    s_arrays[0].m = 2;
    s_arrays[0].r[0] = elem{5, 50};
    s_arrays[0].r[1] = elem{6, 60};
    s_arrays[0].k = 2;
    s_arrays[0].es = 6;
    // Fills 12 bytes with 1 to 12, the same number as the product of k (2) and es (6) set above.
    for (int i = 0; i < 12; ++i) s_arrays[0].blocks[i] = static_cast<uint8_t>(i + 1);
    s_arrays[0].ns = 3;
    s_arrays[0].strs[0] = s_str_a;
    // A null between two strings, so that the array of strings also exercises an absent entry.
    s_arrays[0].strs[1] = nullptr;
    s_arrays[0].strs[2] = s_str_b;
    s_arrays[0].np = 2;
    s_arrays[0].ptrs[0] = &s_elems[0];
    // Deliberately the same target as the entry before: the stream has to express two references
    // to one record.
    s_arrays[0].ptrs[1] = &s_elems[0];
    s_arrays[0].nb = 2;
    s_arrays[0].big[0] = 1;
    s_arrays[0].big[1] = ~0ull;
    s_arrays[1] = arrays{};  // all counts 0
    // Only one of the two factors becomes nonzero, so the product of k and es remains 0.
    s_arrays[1].k = 1;
    s_arrays[1].es = 0;

    // lengths: every length holds the native span it covers
    s_lengths = lengths{};
    s_lengths.len = sizeof(gapped);
    s_lengths.g = gapped{1, 2};
    s_lengths.rlen = 6;
    s_lengths.vals[0] = 1;
    s_lengths.vals[1] = 2;
    s_lengths.vals[2] = 3;
    // A span in bytes rather than a number of items: two items, each with whatever padding sizeof
    // includes.
    s_lengths.rlen2 = 2 * sizeof(gapped);
    s_lengths.items[0] = gapped{3, 4};
    s_lengths.items[1] = gapped{5, 6};
    // The length sits in the low 12 bits and 0x5A starts at bit 12. The size of gapped must stay
    // below 4096, or it would run into the upper value.
    s_lengths.bits = static_cast<uint32_t>(sizeof(gapped)) | (0x5Au << 12);
    s_lengths.g2 = gapped{7, 8};
    s_lengths.cnt = 2;
    s_lengths.slen = 2 * sizeof(pair16);
    s_lengths.both[0] = pair16{9, 10};
    s_lengths.both[1] = pair16{11, 12};
    s_lengths.t.a = 0x7777;
    // This length covers its own record from the start: everything before r, plus the two items of
    // r filled below. Adding a third item means raising the factor too.
    s_lengths.t.total = offsetof(totaled, r) + 2 * sizeof(gapped);
    s_lengths.t.r[0] = gapped{13, 14};
    s_lengths.t.r[1] = gapped{15, 16};

    // pointers: a cycle, a shared target, an interior pointer, a shared
    // string tail, a counted array and a target offset
    for (int i = 0; i < 3; ++i) {
        s_nodes[i] = node{};
        s_nodes[i].id = static_cast<uint32_t>(i + 1);
        s_nodes[i].weight = static_cast<uint32_t>(100 * (i + 1));
        s_nodes[i].label = s_label;
    }
    s_nodes[0].next = &s_nodes[1];
    s_nodes[0].other = &s_nodes[1];
    s_nodes[0].name = s_hello;
    // Points into the middle of the second node, which is also reached as a whole through next and
    // other.
    s_nodes[0].at_weight = &s_nodes[1].weight;
    // Must match the number of elements in s_vals, since the encoder is given no other bound for
    // that array.
    s_nodes[0].n = 3;
    s_nodes[0].vals = s_vals;
    // The stored address is that of the weight field, not of the node's start, so the cast pointer
    // must not be dereferenced as a node. A reader first subtracts offsetof(node, weight). This is
    // also the only link that leads to the third node.
    s_nodes[0].mid = reinterpret_cast<node *>(&s_nodes[2].weight);
    s_nodes[0].any = &s_leaf;
    s_nodes[1].next = &s_nodes[0];
    // Skips "hello " and yields "world", which shares its bytes and terminator with the first
    // node's name.
    s_nodes[1].name = s_hello + 6;
    s_nodes[2].other = &s_nodes[2];

    // versioned
    s_versioned = versioned{};
    s_versioned.a = 1;
    s_versioned.b = 2;
    s_versioned.s = s_str_a;
    s_versioned.p = &s_small;
    s_versioned.c = 3;
    s_versioned.inl = small{4, 5};
    s_versioned.n = 2;
    s_versioned.list[0] = 6;
    s_versioned.list[1] = 7;
    s_versioned.d = 8;

    // list: forward and back links, the root pointing at itself
    for (int i = 0; i < 3; ++i) {
        s_items[i] = item{};
        s_items[i].key = static_cast<uint16_t>(10 + i);
        // The forward chain runs 10, 11, 12 by key and ends in null; the back links mirror it.
        s_items[i].next = i < 2 ? &s_items[i + 1] : nullptr;
        s_items[i].back = i > 0 ? &s_items[i - 1] : nullptr;
    }
    s_items[0].text = s_title;
    // Yields "of three", a tail of the string that the first item and the list head use whole.
    s_items[1].text = s_title + 5;
    s_list = list_head{3, &s_items[0], &s_items[2], s_title, &s_list};

    // a second list: a two-item cycle sharing one string
    s_items2[0] = item{1, &s_items2[1], s_abc, &s_items2[1]};
    s_items2[1] = item{2, &s_items2[0], s_abc, nullptr};
    s_list2 = list_head{2, &s_items2[0], &s_items2[1], nullptr, nullptr};

    // tree: three levels
    for (int i = 0; i < 3; ++i) s_tree[i] = tree{};
    s_tree[0].sel = 1;
    s_tree[1].sel = 1;
    s_tree[2].sel = 0;
    s_tree[2].u.leaf = 0xABCDEF;
    // A child is held by value inside its parent, so each copy is a snapshot. The innermost tree
    // must be finished first, then copied into the middle one, and that one into the root; in
    // another order the root would carry stale bytes.
    std::memcpy(s_tree[1].u.child, &s_tree[2], sizeof s_tree[1].u.child);
    std::memcpy(s_tree[0].u.child, &s_tree[1], sizeof s_tree[0].u.child);

    // Each row gives name, grammar index, record and versions. The index must fit the three low
    // bits of the selector, and main looks up "versioned", "scalars0", "pointers" and "list2" by
    // name, so renaming those rows means changing its table as well.
    return {
        {"scalars0", 0, &s_scalars[0], {0, 2, 4}},
        {"scalars1", 0, &s_scalars[1], {5}},
        {"choice0", 1, &s_choice[0], {0}},
        {"choice1", 1, &s_choice[1], {1}},
        {"choice2", 1, &s_choice[2], {2}},
        {"arrays0", 2, &s_arrays[0], {0}},
        {"arrays1", 2, &s_arrays[1], {0}},
        {"lengths", 3, &s_lengths, {0}},
        {"pointers", 4, &s_nodes[0], {0}},
        {"versioned", 5, &s_versioned, {1, 3, 5}},
        {"list", 6, &s_list, {0}},
        {"list2", 6, &s_list2, {0}},
        {"tree", 7, &s_tree[0], {0}},
    };
}

// Encodes in two passes: a dry run without an output buffer measures the stream, then a second run
// fills a vector of exactly that size. A sample that does not encode ends the program, so a bad
// record cannot silently leave a gap in the corpus.
std::vector<uint8_t> encode_sample(const sample &s, bool big, uint32_t version) {
    const fuzz_grammar &g = grammars()[s.grammar];
    // No block size is passed, because the sample's pointers lead to separate static objects
    // rather than into one block.
    const size_result dry = encode(big, g, BRSTK_UNBOUNDED, s.record, 0, nullptr, version);
    if (dry.error != SUCCESS) {
        std::fprintf(stderr, "%s: encode at version %u failed: %s\n", s.name.c_str(), version,
                     brstk_get_error(dry.error));
        std::exit(1);
    }
    std::vector<uint8_t> out(dry.size);
    const size_result r = encode(big, g, BRSTK_UNBOUNDED, s.record, dry.size, out.data(), version);
    // A different size on the second run would leave the vector with bytes that do not belong to
    // the stream.
    if (r.error != SUCCESS || r.size != dry.size) std::exit(1);
    return out;
}

// The result is ignored so that a rerun over existing directories works; a directory that could
// not be made shows up when put fails to open a file in it. Only the last path component is
// created.
void mkdirs(const std::string &dir) { ::mkdir(dir.c_str(), 0755); }

// Each parenthesised group is one document, joined from adjacent literals. A missing comma between
// groups would merge two documents into one.
const char *const kHandWritten[] = {
    // scalars (grammar 0)
    ("{\"__id__\": 0, \"a\": 255, \"b\": 65535, \"c\": -1, \"d\": 18446744073709551615, \"e\": "
     "-128, "
     "\"tag\": [97, 0, 0, 0, 0, 0], \"raw\": [1, 2, 3], \"lo\": 7, \"mid\": 0, \"hi\": 4095, "
     "\"v2\": 1, \"skip\": 0, \"code\": 0, \"nogap\": 0, \"v4\": 0}"),
    // choice (grammar 1), members out of order, an unknown member
    ("{\"tail\": 1, \"__id__\": 0, \"sel\": 1, \"u\": {\"__id__\": 1, \"in\": {\"__id__\": 2, "
     "\"x\": 1, \"y\": 2}}, \"second\": {\"__id__\": 3, \"x\": 0, \"y\": 0}, \"sel2\": 0, "
     "\"u2\": {\"__id__\": 4, \"a\": 9}, \"extra\": [1, {\"z\": null}]}"),
    // arrays (grammar 2): escapes and a surrogate pair
    ("{\"__id__\": 0, \"n\": 1, \"a\": [7], \"m\": 0, \"r\": [], \"k\": 0, \"es\": 0, "
     "\"blocks\": [], \"ns\": 2, \"strs\": [\"tab\\there \\u00e9\\ud83d\\ude00\\/\", null], "
     "\"np\": 2, \"ptrs\": [{\"__id__\": 5, \"p\": 1, \"q\": 2}, 5], \"nb\": 0, \"big\": []}"),
    // pointers (grammar 4): a cycle through the root by number
    ("{\"__id__\": 0, \"id\": 1, \"weight\": 2, \"next\": 0, \"other\": null, \"name\": \"n\", "
     "\"at_weight\": null, \"n\": 0, \"vals\": null, \"mid\": null, \"any\": null, "
     "\"label\": \"\\\"\\\\\\b\\f\\n\\r\"}"),
    // versioned (grammar 5)
    ("{ \"__id__\" : 0 ,\r\n\t\"a\" : 1 , \"b\" : 2 , \"s\" : null , \"p\" : {\"__id__\": 1, "
     "\"x\": 3, \"y\": 4} , \"c\" : 5 , \"inl\" : {\"__id__\": 2, \"x\": 6, \"y\": 7} , "
     "\"n\" : 0 , \"list\" : [] , \"d\" : 8 }"),
    // list (grammar 6): shared targets by number
    ("{\"__id__\": 0, \"count\": 2, \"first\": {\"__id__\": 1, \"key\": 1, \"next\": {\"__id__\": "
     "2, \"key\": 2, \"next\": null, \"text\": null, \"back\": 1}, \"text\": \"x\", \"back\": "
     "null}, "
     "\"last\": 2, \"title\": \"\", \"self\": 0}"),
    // tree (grammar 7)
    ("{\"__id__\": 0, \"sel\": 1, \"u\": {\"__id__\": 1, \"child\": {\"__id__\": 2, \"sel\": 0, "
     "\"u\": {\"__id__\": 3, \"leaf\": 9}}}}"),
};
// Runs parallel to kHandWritten: entry i names the grammar of document i, so the two must grow
// together and keep the same order. Grammar 3 has no document here.
const uint32_t kHandWrittenGrammar[] = {0, 1, 2, 4, 5, 6, 7};

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
        return 2;
    }
    out_root = argv[1];
    mkdirs(out_root);
    for (const char *d : {"decode", "roundtrip", "container", "json"}) mkdirs(out_root + "/" + d);

    const std::vector<sample> samples = build_samples();
    for (const sample &s : samples) {
        const fuzz_grammar &g = grammars()[s.grammar];
        for (uint32_t v : s.versions) {
            for (bool big : {false, true}) {
                const std::vector<uint8_t> stream = encode_sample(s, big, v);
                const std::string name = s.name + "-v" + std::to_string(v) + (big ? "-be" : "-le");
                // One byte serves both directories, since the roundtrip target reads its grammar,
                // byte order and version as the decode target does.
                const uint8_t sel = binary_selector(s.grammar, big, v);
                put("decode", name, sel, stream.data(), stream.size());
                put("roundtrip", name, sel, stream.data(), stream.size());
            }
            // JSON as the writer makes it, compact and indented.
            for (uint32_t pretty : {0u, 1u}) {
                // A fixed 64 KiB buffer replaces the measuring pass used for binary streams; a
                // sample whose text outgrows it makes the run fail.
                std::vector<uint8_t> text(1u << 16);
                const size_result w =
                    brstk_encode_json(g.root, g.count(), g.data(), BRSTK_UNBOUNDED, s.record,
                                      static_cast<uint32_t>(text.size()), text.data(), v, pretty);
                if (w.error != SUCCESS) {
                    std::fprintf(stderr, "%s: JSON at version %u failed: %s\n", s.name.c_str(), v,
                                 brstk_get_error(w.error));
                    return 1;
                }
                // Grammar in bits 0 to 2, version from bit 3, layout in bit 6. For grammar 5 at
                // version 3, indented: 5 + 24 + 64 = 93.
                const uint8_t sel = static_cast<uint8_t>(s.grammar | (v << 3) | (pretty << 6));
                put("json", s.name + "-v" + std::to_string(v) + (pretty ? "-pretty" : ""), sel,
                    text.data(), w.size);
            }
        }
    }

    // Containers for the container target's callers: versioned 0,
    // scalars 1, pointers 2, list 3 (the low two bits of its byte 0).
    const struct {
        uint32_t caller;
        const char *sample;
    } container_samples[] = {{0, "versioned"}, {1, "scalars0"}, {2, "pointers"}, {3, "list2"}};
    for (const auto &cs : container_samples) {
        // Stays null when no sample has the name, and it is dereferenced right after the loop, so
        // each name in the table must exist in build_samples.
        const sample *s = nullptr;
        for (const sample &x : samples)
            if (x.name == cs.sample) s = &x;
        const fuzz_grammar &g = grammars()[s->grammar];
        // These versions apply to every container sample, whatever its own version list says. The
        // highest, 5, is chosen so that v + 2 still fits in three bits.
        for (uint32_t v : {0u, 3u, 5u}) {
            // Encoded container read at the same version and at a higher one.
            buffer_result e = __internal_encode(g.root, g.count(), g.data(), s->record, v);
            if (e.error != SUCCESS) {
                std::fprintf(stderr, "%s: encoded container failed: %s\n", cs.sample,
                             brstk_get_error(e.error));
                return 1;
            }
            // The caller takes the low two bits and the version the next three: scalars at version
            // 5 gives 1 + 20 = 21.
            put("container", std::string("encoded-") + cs.sample + "-v" + std::to_string(v),
                static_cast<uint8_t>(cs.caller | (v << 2)), e.data, e.size);
            // The buffer belongs to this loop once the call succeeds, and put has already copied
            // it to disk.
            std::free(e.data);
            // Stored container written at v + 2: a reader at v migrates it.
            buffer_result st =
                __internal_store(g.root, g.count(), g.data(), s->record, v + 2, v + 2);
            if (st.error != SUCCESS) {
                std::fprintf(stderr, "%s: stored container failed: %s\n", cs.sample,
                             brstk_get_error(st.error));
                return 1;
            }
            put("container",
                std::string("stored-") + cs.sample + "-v" + std::to_string(v + 2) + "-read-v" +
                    std::to_string(v),
                static_cast<uint8_t>(cs.caller | (v << 2)), st.data, st.size);
            // The same bytes again, but with reader version 7, which is not older than any of the
            // versions stored here (2, 5 and 7).
            put("container",
                std::string("stored-") + cs.sample + "-v" + std::to_string(v + 2) + "-direct",
                static_cast<uint8_t>(cs.caller | (7u << 2)), st.data, st.size);
            std::free(st.data);
        }
    }

    for (size_t i = 0; i < sizeof kHandWritten / sizeof kHandWritten[0]; ++i) {
        const char *doc = kHandWritten[i];
        // Every hand-written document is read at version 5; the tree, grammar 7, gets 7 + 40 = 47.
        put("json", "hand" + std::to_string(i),
            static_cast<uint8_t>(kHandWrittenGrammar[i] | (5u << 3)),
            reinterpret_cast<const uint8_t *>(doc), std::strlen(doc));
    }
    std::printf("%d seed files in %s\n", written, out_root.c_str());
    return 0;
}
