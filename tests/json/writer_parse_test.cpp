// SPDX-License-Identifier: MIT
// Documents the writer produces, read back by an independent parser:
// Python's json module, run once as a subprocess over every document.  The
// parser's view of each document (every value with its path, strings as the
// hex of their bytes) must equal what the record's fields say, computed here
// from the C structs without the library.  Strings hold every byte from 1
// to 255, so the escapes and the bytes passed through unchanged are read by
// a strict parser too (the text is read as Latin-1, one character a byte).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "json/graph_fixture.hpp"
#include "json/worked_example.hpp"
#include "json/writer_support.hpp"

namespace {

using namespace brstk_test;
using namespace brstk_test::json_graph;

// Flattens each document into "path=value" lines that must match, character for character and in
// the same order, the lines expected_values builds. Objects are kept as lists of pairs, so a
// repeated member is reported instead of overwritten, and an object can be told from an array.
// Booleans and floats come out as "unexpected". A ValueError, which covers bad JSON and characters
// above 255, prints a line in place of the values and the script goes on, so such a failure shows
// up in the comparison and not in the exit status.
const char *const flatten_script = R"PY(
import json, sys

class Obj(list):
    pass

def flatten(value, path, out):
    if isinstance(value, Obj):
        keys = [k for k, _ in value]
        if len(set(keys)) != len(keys):
            out.append(path + "=duplicate member")
        for k, v in value:
            flatten(v, path + "." + k, out)
    elif isinstance(value, list):
        if not value:
            out.append(path + "=[]")
        for i, v in enumerate(value):
            flatten(v, "%s[%d]" % (path, i), out)
    elif isinstance(value, str):
        out.append(path + "=s:" + value.encode("latin-1").hex())
    elif value is None:
        out.append(path + "=null")
    elif isinstance(value, bool) or not isinstance(value, int):
        out.append(path + "=unexpected " + repr(value))
    else:
        out.append("%s=%d" % (path, value))

for name in sys.argv[1:]:
    print("== " + name)
    with open(name, encoding="latin-1", newline="") as f:
        text = f.read()
    try:
        out = []
        flatten(json.loads(text, object_pairs_hook=Obj), "$", out)
        print("\n".join(out))
    except ValueError as e:
        print("parse error: " + str(e))
)PY";

// The values of a document as the test expects them, one line a value.
class expected_values {
public:
    void number(const std::string &path, uint64_t v) { add(path + "=" + std::to_string(v)); }
    void null(const std::string &path) { add(path + "=null"); }
    // A null pointer and an empty string stay apart: the first gives "=null", the second "=s:"
    // with no digits after it.
    void text(const std::string &path, const char *s) {
        if (s == nullptr) return null(path);
        static const char hex[] = "0123456789abcdef";
        std::string line = path + "=s:";
        for (const char *c = s; *c != 0; ++c) {
            // Where char is signed, a byte from 128 up would be negative and index outside the
            // digit table. As unsigned, 0xE9 gives "e9".
            const auto b = static_cast<unsigned char>(*c);
            line += hex[b >> 4];
            line += hex[b & 15];
        }
        add(line);
    }
    void bytes(const std::string &path, const uint8_t *p, size_t n) {
        // The loop adds nothing for zero bytes, while the script prints "=[]" for an empty list.
        if (n == 0) add(path + "=[]");
        for (size_t i = 0; i < n; ++i) number(path + "[" + std::to_string(i) + "]", p[i]);
    }
    void empty(const std::string &path) { add(path + "=[]"); }
    // Opens a record object: its identity, and the lowest number at its address.
    void open(const void *at, const std::string &path) {
        // emplace keeps the first entry for an address. If a record and its first member start at
        // the same place and open as 0 and 1, later references resolve to 0, yet the member still
        // prints 1 as its own identity.
        ids_.emplace(reinterpret_cast<uintptr_t>(at), next_);
        number(path + ".__id__", next_++);
    }
    // On true the reference has been written as a bare number. On false nothing was written, and
    // the caller must write the record in full at this path.
    bool shared(const void *at, const std::string &path) {
        const auto found = ids_.find(reinterpret_cast<uintptr_t>(at));
        if (found == ids_.end()) return false;
        number(path, found->second);
        return true;
    }
    std::string str() const { return out_; }

private:
    void add(const std::string &line) { out_ += line + "\n"; }
    std::string out_;
    std::map<uintptr_t, uint64_t> ids_;
    uint64_t next_ = 0;
};

// What a node graph's document holds, by the document's rules.
void leaf_values(expected_values &x, const leaf &l, const std::string &path) {
    x.open(&l, path);
    x.number(path + ".x", l.x);
    x.number(path + ".y", l.y);
}

// The order of the calls is the order of the members in the document, and it also hands out the
// identities, so moving a call changes both. Each node is opened before its pointers are followed,
// which is what ends the recursion on a cycle.
void node_values(expected_values &x, const node &n, const std::string &path) {
    x.open(&n, path);
    leaf_values(x, n.head, path + ".head");
    x.number(path + ".kind", n.kind);
    x.open(&n.body, path + ".body");
    // With any other kind, the body holds only its identity.
    if (n.kind == 0) x.number(path + ".body.small", n.body.small);
    if (n.kind == 1) x.number(path + ".body.wide", n.body.wide);
    if (n.kind == 2) leaf_values(x, n.body.pair, path + ".body.pair");
    // Three fields share one word, lowest bits first: 3 bits, then 13, then the rest. For example,
    // 0x0005001A gives b0 = 2, b1 = 3 and b2 = 5.
    x.number(path + ".b0", n.bits & 7);
    x.number(path + ".b1", (n.bits >> 3) & 0x1FFF);
    x.number(path + ".b2", n.bits >> 16);
    x.number(path + ".big", n.big);
    // The tag is compared over its full size as numbers, so a zero byte does not end it.
    x.bytes(path + ".tag", reinterpret_cast<const uint8_t *>(n.tag), sizeof n.tag);
    x.number(path + ".n", n.n);
    if (n.n == 0) x.empty(path + ".pts");
    for (uint32_t i = 0; i < n.n; ++i)
        leaf_values(x, n.pts[i], path + ".pts[" + std::to_string(i) + "]");
    x.number(path + ".m", n.m);
    if (n.m == 0) x.empty(path + ".vals");
    for (uint32_t i = 0; i < n.m; ++i)
        x.number(path + ".vals[" + std::to_string(i) + "]", n.vals[i]);
    x.text(path + ".label", n.label);
    // A node reachable through both pointers is written in full under next, and other then gets
    // its number.
    for (const auto &[p, name] : {std::pair{n.next, ".next"}, std::pair{n.other, ".other"}}) {
        if (p == nullptr) {
            x.null(path + name);
        } else if (!x.shared(p, path + name)) {
            node_values(x, *p, path + name);
        }
    }
    if (n.pick == nullptr) {
        x.null(path + ".pick");
    } else {
        // pick points at the y inside a leaf, but identities are kept by the address where the
        // leaf starts, so the offset is taken off before the lookup.
        const auto *l = reinterpret_cast<const leaf *>(reinterpret_cast<const char *>(n.pick) -
                                                       offsetof(leaf, y));
        if (!x.shared(l, path + ".pick")) leaf_values(x, *l, path + ".pick");
    }
    x.number(path + ".k", n.k);
    if (n.k == 0) x.empty(path + ".names");
    for (uint32_t i = 0; i < n.k; ++i)
        x.text(path + ".names[" + std::to_string(i) + "]", n.names[i]);
    x.number(path + ".es", n.es);
    x.number(path + ".ec", n.ec);
    // The cast makes the product a size_t; a zero in either factor gives "[]".
    x.bytes(path + ".blocks", n.blocks, size_t{n.es} * n.ec);
}

using json_test::worked::shape;

// Runs the script over every document; returns its output per document.
std::vector<std::string> parse_all(const std::vector<std::string> &documents) {
    // Names of this process alone: other test runs may share the folder.
    const std::string dir = ::testing::TempDir() + "brstk_" + std::to_string(getpid()) + "_";
    const std::string script = dir + "json_flatten.py";
    // The temporary stream closes at the end of the statement, so the script is on disk before
    // python3 starts.
    std::ofstream(script) << flatten_script;
    std::string command = "python3 " + script;
    std::vector<std::string> names;
    for (size_t i = 0; i < documents.size(); ++i) {
        names.push_back(dir + "json_doc_" + std::to_string(i) + ".json");
        std::ofstream(names.back(), std::ios::binary) << documents[i];
        command += " " + names.back();
    }
    std::vector<std::string> outputs;
    FILE *pipe = popen(command.c_str(), "r");
    // An empty result fails the caller's size check.
    if (pipe == nullptr) return outputs;
    std::string all;
    char chunk[4096];
    for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) all.append(chunk, got);
    // pclose waits for the script to end, so the files can be removed below.
    const int status = pclose(pipe);
    EXPECT_EQ(status, 0) << "python3 failed";
    std::istringstream lines(all);
    for (std::string line; std::getline(lines, line);) {
        // The header is printed before parsing, so even a document that fails to parse gets its
        // own entry and the indices stay aligned. Value lines begin with "$" and cannot be taken
        // for a header.
        if (line.rfind("== ", 0) == 0) {
            outputs.emplace_back();
            continue;
        }
        if (!outputs.empty()) outputs.back() += line + "\n";
    }
    for (const std::string &n : names) std::remove(n.c_str());
    std::remove(script.c_str());
    return outputs;
}

TEST(JsonParsedBack, DocumentsReadBackAsTheRecordsFields) {
    std::vector<std::string> documents;
    std::vector<std::string> expected;

    // The worked example.
    {
        const json_test::worked::example w;
        const grammar &g = w.g;
        const uint32_t root = w.root;
        const shape &s = w.s;
        expected_values x;
        x.open(&s, "$");
        x.number("$.id", 7);
        x.number("$.n", 2);
        // These leaves are temporaries, so the addresses recorded are not those in the record. The
        // reference to a point is therefore given as a literal below.
        leaf_values(x, leaf{1, 2}, "$.pts[0]");
        leaf_values(x, leaf{3, 4}, "$.pts[1]");
        // The root is 0 and the points are 1 and 2, so owner refers to the second point.
        x.number("$.owner", 2);
        x.text("$.label", "tri");
        x.null("$.extra");
        // Layout changes only whitespace, so both texts share one expectation.
        for (uint32_t pretty : {0u, 1u}) {
            const json_doc d = write_record_json(g, root, s, pretty);
            ASSERT_EQ(d.result.error, SUCCESS);
            documents.push_back(d.text);
            expected.push_back(x.str());
        }
    }

    // Generated graphs, every byte but 0 in their strings.
    const node_grammar ng;
    for (uint64_t seed = 1; seed <= 12; ++seed) {
        // The second argument stays between 1 and 7: seed 1 gives 2, seed 6 gives 7, seed 7 gives
        // 1.
        const node_graph graph(seed, 1 + seed % 7);
        expected_values x;
        node_values(x, graph.root(), "$");
        for (uint32_t pretty : {0u, 1u}) {
            const json_doc d = write_record_json(ng.g, ng.node_index, graph.root(), pretty);
            ASSERT_EQ(d.result.error, SUCCESS) << d.text;
            documents.push_back(d.text);
            expected.push_back(x.str());
        }
    }

    const std::vector<std::string> parsed = parse_all(documents);
    // The loop below indexes both lists together, so a short result must stop the test here.
    ASSERT_EQ(parsed.size(), documents.size());
    for (size_t i = 0; i < documents.size(); ++i) EXPECT_EQ(parsed[i], expected[i]) << documents[i];
}

}  // namespace
