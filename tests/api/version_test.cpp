// SPDX-License-Identifier: MIT
// The version is kept once, in the public header's BRSTK_VERSION_MAJOR,
// _MINOR and _PATCH, and everything else that states it must agree: the
// derived macros, the library's two calls, the project version the build
// took from the header, the pkg-config file and the CMake package version
// file it generated, and the name of the shared library it linked.  The
// SONAME read from the ELF file is checked with the other exports
// (api/exports_test.cpp).
//
// The generated files' paths come from the build as BRSTK_PKG_CONFIG_FILE,
// BRSTK_PACKAGE_VERSION_FILE and BRSTK_SHARED_LIBRARY; the project version
// as BRSTK_PROJECT_VERSION.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "brastelwick.h"

namespace {

const std::string header_version = std::to_string(BRSTK_VERSION_MAJOR) + "." +
                                   std::to_string(BRSTK_VERSION_MINOR) + "." +
                                   std::to_string(BRSTK_VERSION_PATCH);

std::string read_text(const char *path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The first group of `pattern` in the file at `path`; empty when the file
// or the match is missing.
std::string captured(const char *path, const char *pattern) {
    const std::string text = read_text(path);
    std::smatch m;
    if (!std::regex_search(text, m, std::regex(pattern))) return {};
    return m[1].str();
}

TEST(Version, MinorAndPatchStayBelowOneHundred) {
    // Otherwise BRSTK_VERSION_NUMBER would not order releases.
    EXPECT_LT(BRSTK_VERSION_MINOR, 100);
    EXPECT_LT(BRSTK_VERSION_PATCH, 100);
    EXPECT_GE(BRSTK_VERSION_MAJOR, 1) << "a released library is at 1.0.0 or above";
}

TEST(Version, NumberAndStringFollowTheParts) {
    EXPECT_EQ(BRSTK_VERSION_NUMBER,
              BRSTK_VERSION_MAJOR * 10000 + BRSTK_VERSION_MINOR * 100 + BRSTK_VERSION_PATCH);
    EXPECT_EQ(std::string(BRSTK_VERSION_STRING), header_version);
}

TEST(Version, CallsReportTheHeadersVersion) {
    EXPECT_EQ(brstk_version_number(), static_cast<unsigned>(BRSTK_VERSION_NUMBER));
    ASSERT_NE(brstk_version_string(), nullptr);
    EXPECT_STREQ(brstk_version_string(), BRSTK_VERSION_STRING);
    // One static string, not a fresh one per call.
    EXPECT_EQ(brstk_version_string(), brstk_version_string());
}

TEST(Version, BuildTookItFromTheHeader) { EXPECT_EQ(BRSTK_PROJECT_VERSION, header_version); }

TEST(Version, PkgConfigFileCarriesIt) {
    EXPECT_EQ(captured(BRSTK_PKG_CONFIG_FILE, R"((?:^|\n)Version: *([^\s]+))"), header_version)
        << BRSTK_PKG_CONFIG_FILE;
}

TEST(Version, CMakePackageCarriesIt) {
    EXPECT_EQ(captured(BRSTK_PACKAGE_VERSION_FILE, R"re(set\(PACKAGE_VERSION "([^"]*)"\))re"),
              header_version)
        << BRSTK_PACKAGE_VERSION_FILE;
}

TEST(Version, SharedLibraryIsNamedForIt) {
    const std::string name = std::filesystem::path(BRSTK_SHARED_LIBRARY).filename().string();
    EXPECT_EQ(name, "libbrastelwick.so." + header_version);
    EXPECT_EQ(std::string(BRSTK_SONAME),
              "libbrastelwick.so." + std::to_string(BRSTK_VERSION_MAJOR));
}

}  // namespace
