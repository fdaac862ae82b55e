// SPDX-License-Identifier: MIT
// A public JSON parsing corpus through brstk_decode_json.  Every file must
// be accepted or refused with an error code, in a dry run and into a
// buffer, and no file that a full parser must reject (n_*) may get past the
// tokenizer unless the reader's own subset rules accept it; those files are
// listed below with the rule that lets them through.
//
// The corpus is in the repository, in tests/json/corpus/test_parsing with
// its license.  Its directory comes from the build as BRSTK_JSON_CORPUS_DIR,
// or else is found from this file's path; the test fails, rather than
// passing without having read anything, when it is absent or empty.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "json/read_helpers.hpp"

namespace {

namespace fs = std::filesystem;

fs::path corpus_dir() {
#if defined(BRSTK_JSON_CORPUS_DIR)
    return fs::path(BRSTK_JSON_CORPUS_DIR);
#else
    return fs::path(__FILE__).parent_path() / "corpus" / "test_parsing";
#endif
}

// n_ files whose text the reader's subset rules accept, and why.
const std::map<std::string, const char *> &accepted_refusals() {
    static const std::map<std::string, const char *> files = {
        {"n_object_trailing_comment.json", "text after the root object is not examined"},
        {"n_object_trailing_comment_open.json", "text after the root object is not examined"},
        {"n_object_trailing_comment_slash_open.json", "text after the root object is not examined"},
        {"n_object_trailing_comment_slash_open_incomplete.json",
         "text after the root object is not examined"},
        {"n_object_with_trailing_garbage.json", "text after the root object is not examined"},
        {"n_structure_object_followed_by_closing_object.json",
         "text after the root object is not examined"},
        {"n_structure_object_with_trailing_garbage.json",
         "text after the root object is not examined"},
        {"n_structure_trailing_#.json", "text after the root object is not examined"},
    };
    return files;
}

std::vector<uint8_t> read_file(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(JsonCorpus, EveryFileIsAcceptedOrRefusedWithACode) {
    const fs::path dir = corpus_dir();
    ASSERT_TRUE(fs::is_directory(dir)) << "no corpus at " << dir;

    // A record of one transient byte: any object the tokenizer accepts
    // reads whole, since no member is needed.
    brstk_test::grammar g;
    g.record({brstk_test::field(0, 1, TRANSIENT).named("x")});

    std::vector<fs::path> files;
    for (const auto &e : fs::directory_iterator(dir))
        if (e.is_regular_file() && e.path().extension() == ".json") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty()) << "no .json file in " << dir;
    // Each kind of file is there: accepted, refused and left to the parser.
    for (const char *prefix : {"y_", "n_", "i_"}) {
        EXPECT_TRUE(std::any_of(files.begin(), files.end(), [&](const fs::path &p) {
            return p.filename().string().rfind(prefix, 0) == 0;
        })) << "no " << prefix << " file in " << dir;
    }

    std::set<std::string> accepted_n;
    for (const fs::path &p : files) {
        const std::string name = p.filename().string();
        SCOPED_TRACE(name);
        const std::vector<uint8_t> text = read_file(p);
        const auto size = static_cast<uint32_t>(text.size());
        const size_result dry =
            brstk_decode_json(1, g.count(), g.data(), size, text.data(), 0, nullptr, 0);
        brstk_test::aligned_buffer out(64);
        const size_result real =
            brstk_decode_json(1, g.count(), g.data(), size, text.data(), 64, out.data(), 0);
        EXPECT_EQ(dry.error, real.error);
        // An object the tokenizer accepts lacks "__id__" and reads as a
        // record without an identity; anything else is a syntax error.
        EXPECT_TRUE(real.error == JSON_SYNTAX_ERROR || real.error == SUCCESS)
            << brstk_get_error(real.error);
        if (real.error == SUCCESS) {
            EXPECT_EQ(real.size, 1u);
        }
        if (name.rfind("n_", 0) == 0 && real.error != JSON_SYNTAX_ERROR) accepted_n.insert(name);
    }

    // Exactly the listed n_ files get past the tokenizer.
    std::set<std::string> listed;
    for (const auto &[name, reason] : accepted_refusals()) listed.insert(name);
    EXPECT_EQ(accepted_n, listed);
}

}  // namespace
