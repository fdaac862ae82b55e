// SPDX-License-Identifier: MIT
// Loading stored containers: the direct path, migration of newer data
// through the stored grammar, and every way a container (its stored grammar
// included) can be wrong.  Each case runs the three load functions, which
// must agree, and checks that no container block outlives the call.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "container/container_bytes.hpp"
#include "container/records.hpp"
#include "support/heap_probe.hpp"

namespace {

using namespace brstk_test;
using records::item_v1;
using records::item_v2;
using records::rooted;

// What the three load functions gave for one input.
struct loaded {
    size_result measured{};
    buffer_result filled{};  // into an aligned buffer of the measured size
    aligned_buffer buffer;
    // Owned by this object and freed in the destructor. Use a loaded for one load_all call: a
    // second call would overwrite the pointer and leak the first block.
    buffer_result allocated{};
    // Counted while the watch is still open and after the returned block has been forgotten, so
    // what remains is a leak inside the library.
    std::size_t live_blocks = 0;

    ~loaded() { heap_probe::release(allocated.data); }

    // One code can stand for all three functions because load_all has already compared them.
    error_code error() const { return allocated.error; }
    template <class T>
    const T &as() const {
        // Reads the allocated block, so call it only after checking for SUCCESS. On failure the
        // pointer is null.
        return *reinterpret_cast<const T *>(allocated.data);
    }
};

// Runs the three functions; their codes and sizes must agree, and a failing
// with_buffer call reports the header's version unless the header is bad.
void load_all(loaded &out, const rooted &r, const std::vector<uint8_t> &input,
              uint32_t data_version) {
    // Opened before the first library call so that the allocations of all three functions are
    // counted. The vectors here do not pass through the library's hooks and do not disturb the
    // count.
    heap_probe::watch w;
    // An exact-size heap copy, so that a read past the input is caught.
    const std::vector<uint8_t> exact(input);
    const uint32_t n = static_cast<uint32_t>(exact.size());
    const uint8_t *in = exact.empty() ? nullptr : exact.data();
    out.measured = __internal_get_loaded_size(r.root, r.g.count(), r.g.data(), n, in, data_version);
    // When measuring fails there is no size to use. 4096 bytes give the next call enough room to
    // fail for the same reason, where a zero capacity could turn the code into
    // OUTPUT_BUFFER_OVERFLOW.
    const uint32_t capacity = out.measured.error == SUCCESS ? out.measured.size : 4096;
    out.buffer = aligned_buffer(capacity);
    out.filled = __internal_load_with_buffer(r.root, r.g.count(), r.g.data(), n, in, data_version,
                                             capacity, out.buffer.data());
    out.allocated = __internal_load(r.root, r.g.count(), r.g.data(), n, in, data_version);
    // The result block now belongs to the test. Without this step a successful load would count as
    // one live block and fail the check at the end.
    heap_probe::forget(out.allocated.data);
    out.live_blocks = w.live();

    EXPECT_EQ(out.filled.error, out.measured.error);
    EXPECT_EQ(out.allocated.error, out.measured.error);
    if (out.measured.error == SUCCESS) {
        EXPECT_EQ(out.filled.size, out.measured.size);
        EXPECT_EQ(out.filled.data, out.buffer.data());
        EXPECT_EQ(out.allocated.size, out.measured.size);
        // The measuring function returns no version, so only the other two can be compared.
        EXPECT_EQ(out.allocated.data_version, out.filled.data_version);
    } else {
        EXPECT_EQ(out.measured.size, 0u);
        EXPECT_EQ(out.filled.size, 0u);
        EXPECT_EQ(out.filled.data, nullptr);
        EXPECT_EQ(out.allocated.size, 0u);
        EXPECT_EQ(out.allocated.data, nullptr);
    }
    // Holds for failures too: whatever a load allocated on its way to an error must have been
    // released.
    EXPECT_EQ(out.live_blocks, 0u);
}

class Loading : public ::testing::Test {
protected:
    // Both containers carry the same version-2 grammar and differ in the version their data was
    // written at.
    void SetUp() override {
        at_v2 = store(s.item, 2, 2);
        at_v1 = store(s.item, 1, 2);
    }

    // Copies the container out of the library's block, so tests can patch or cut it freely.
    std::vector<uint8_t> store(const item_v2 &item, uint32_t data_version,
                               uint32_t grammar_version) const {
        const owned_result c{__internal_store(v2.root, v2.g.count(), v2.g.data(), &item,
                                              data_version, grammar_version)};
        // ASSERT_EQ needs a function returning void, so a failure is recorded here and an empty
        // vector returned instead.
        EXPECT_EQ(c->error, SUCCESS);
        if (c->error != SUCCESS) return {};
        return std::vector<uint8_t>(c->data, c->data + c->size);
    }

    // Checks the fields present at version 1. The ASSERT leaves just this helper, so the calling
    // test carries on after a null part.
    void expect_sample_v1(const item_v1 &item) const {
        EXPECT_EQ(item.id, s.item.id);
        EXPECT_STREQ(item.label, "bolt");
        ASSERT_NE(item.part, nullptr);
        EXPECT_EQ(item.part->serial, s.part.serial);
    }

    const rooted v2 = records::item_grammar_v2();
    const rooted v1 = records::item_grammar_v1();
    const records::sample s;
    std::vector<uint8_t> at_v2;  // data version 2, grammar version 2
    std::vector<uint8_t> at_v1;  // data version 1, grammar version 2
};

TEST_F(Loading, DirectPathReadsAtTheStoredVersion) {
    // Both callers are at or above the stored version 2, so the data is read directly with the
    // caller's grammar.
    for (uint32_t caller : {2u, 5u}) {
        SCOPED_TRACE(caller);
        loaded l;
        load_all(l, v2, at_v2, caller);
        ASSERT_EQ(l.error(), SUCCESS);
        EXPECT_EQ(l.filled.data_version, 2u);
        const auto &item = l.as<item_v2>();
        EXPECT_EQ(item.id, s.item.id);
        EXPECT_EQ(item.weight, s.item.weight);
        EXPECT_STREQ(item.label, "bolt");
        EXPECT_EQ(item.part->serial, s.part.serial);
        EXPECT_EQ(item.part->revision, s.part.revision);
    }
    // Data of version 1 lacks the version-2 fields even for a caller that
    // knows them.
    loaded l;
    // Stored version 1 is below caller version 2, so this is the direct path again, with weight
    // and revision filled from their defaults.
    load_all(l, v2, at_v1, 2);
    ASSERT_EQ(l.error(), SUCCESS);
    EXPECT_EQ(l.filled.data_version, 1u);
    EXPECT_EQ(l.as<item_v2>().weight, records::weight_default);
    EXPECT_EQ(l.as<item_v2>().part->revision, records::revision_default);
}

TEST_F(Loading, NewerDataIsMigratedToTheCallersGrammar) {
    loaded l;
    // Caller 1 is older than data version 2. The data is first decoded with the grammar in the
    // container and then brought to version 1 for the caller's grammar.
    load_all(l, v1, at_v2, 1);
    ASSERT_EQ(l.error(), SUCCESS);
    // The reported version is the stored one, even though the records now have the version-1
    // layout.
    EXPECT_EQ(l.filled.data_version, 2u);
    expect_sample_v1(l.as<item_v1>());
    // load_all compares codes and sizes but not contents, so the buffer variant is checked here as
    // well.
    expect_sample_v1(*reinterpret_cast<const item_v1 *>(l.buffer.data()));

    // A caller at version 1 with the version-2 grammar: the newer fields
    // are dropped on the way and arrive as absent fields.
    loaded same;
    load_all(same, v2, at_v2, 1);
    ASSERT_EQ(same.error(), SUCCESS);
    EXPECT_EQ(same.filled.data_version, 2u);
    const auto &item = same.as<item_v2>();
    EXPECT_EQ(item.id, s.item.id);
    EXPECT_EQ(item.weight, records::weight_default);
    EXPECT_EQ(item.part->serial, s.part.serial);
    EXPECT_EQ(item.part->revision, records::revision_default);
}

TEST_F(Loading, StoredRootNeedNotComeFirst) {
    // The part record first (entries 1-2), the item after it (3-6).
    rooted later;
    // The returned index is not kept. This first record starts at entry 1, which is the target the
    // pointer below names.
    later.g.record({BRSTK_FIELD(records::part_v2, serial),
                    BRSTK_FIELD(records::part_v2, revision).version(2, 1)});
    later.root = later.g.record({
        BRSTK_FIELD(item_v2, id),
        string_field(BRSTK_OFFSET(item_v2, label)),
        pointer(BRSTK_OFFSET(item_v2, part), 1),
        BRSTK_FIELD(item_v2, weight).version(2, 7),
    });
    const owned_result c{
        __internal_store(later.root, later.g.count(), later.g.data(), &s.item, 2, 2)};
    ASSERT_EQ(c->error, SUCCESS);
    // The index is stored as given: two part entries come first, so the item starts at 3.
    EXPECT_EQ(read_fields(c->data).grammar_index, 3u);
    loaded l;
    // Caller 1 forces the stored grammar to be used. A loader that started at entry 1 would decode
    // the item as a part.
    load_all(l, v1, std::vector<uint8_t>(c->data, c->data + c->size), 1);
    ASSERT_EQ(l.error(), SUCCESS);
    expect_sample_v1(l.as<item_v1>());
}

TEST_F(Loading, RejectsWhatIsNoStoredContainer) {
    const owned_result e{__internal_encode(v2.root, v2.g.count(), v2.g.data(), &s.item, 2)};
    ASSERT_EQ(e->error, SUCCESS);
    // The encoded container must be at least as long as a stored header, or the length check would
    // reject it before its magic was looked at.
    ASSERT_GE(e->size, 32u);
    auto patched = [this](size_t at, uint8_t value) {
        std::vector<uint8_t> v = at_v2;
        v[at] = value;
        return v;
    };
    // The reserved words cover bytes 24 to 31, and the patches hit the first and the last of them.
    struct named {
        const char *name;
        std::vector<uint8_t> input;
    } cases[] = {
        {"31 bytes", std::vector<uint8_t>(at_v2.begin(), at_v2.begin() + 31)},
        {"an encoded container", std::vector<uint8_t>(e->data, e->data + e->size)},
        {"wrong magic", patched(0, 'B')},
        {"first reserved word", patched(24, 1)},
        {"second reserved word", patched(31, 0x80)},
        {"no input", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Caller 1 would migrate and caller 2 would read directly. Both must fail alike, so the
        // header check comes before that choice.
        for (uint32_t caller : {1u, 2u}) {
            loaded l;
            load_all(l, v1, c.input, caller);
            EXPECT_EQ(l.error(), INVALID_HEADER);
            EXPECT_EQ(l.filled.data_version, 0u);
        }
    }
}

TEST_F(Loading, SizesBeyondTheInputAreRefusedBeforeReading) {
    const stored_fields h = read_fields(at_v2.data());
    const size_t data_end = 32 + h.data_size;
    auto header = [&](auto change) {
        stored_fields f = h;
        change(f);
        return with_fields(at_v2, f);
    };
    struct named {
        const char *name;
        std::vector<uint8_t> input;
        error_code direct;     // caller at version 2
        error_code migrating;  // caller at version 1
    } cases[] = {
        {"data cut by one byte", std::vector<uint8_t>(at_v2.begin(), at_v2.begin() + data_end - 1),
         INVALID_HEADER, INVALID_HEADER},
        {"data_size wrapping 32 bits", header([](stored_fields &f) { f.data_size = 0xFFFFFFF0; }),
         INVALID_HEADER, INVALID_HEADER},
        // The direct path does not read the grammar, but a container cut
        // inside it is cut all the same.
        {"grammar cut by one byte", std::vector<uint8_t>(at_v2.begin(), at_v2.end() - 1),
         INVALID_HEADER, INVALID_HEADER},
        {"grammar cut off whole", std::vector<uint8_t>(at_v2.begin(), at_v2.begin() + data_end),
         INVALID_HEADER, INVALID_HEADER},
        {"grammar_count one too many", header([](stored_fields &f) { f.grammar_count += 1; }),
         INVALID_HEADER, INVALID_HEADER},
        // 48 x 0x05555556 is 2^32 + 32: in 32 bits the grammar would seem
        // to end right after the data.
        {"grammar_count wrapping 32 bits",
         header([](stored_fields &f) { f.grammar_count = 0x05555556; }), INVALID_HEADER,
         INVALID_HEADER},
        // Bytes after the declared extent are not part of the container.
        {"bytes after the grammar",
         [&] {
             std::vector<uint8_t> v = at_v2;
             v.push_back(0x5A);
             return v;
         }(),
         SUCCESS, SUCCESS},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        loaded direct;
        load_all(direct, v1, c.input, 2);
        EXPECT_EQ(direct.error(), c.direct);
        if (c.direct == INVALID_HEADER) {
            EXPECT_EQ(direct.filled.data_version, 0u);
        }
        loaded migrating;
        load_all(migrating, v1, c.input, 1);
        EXPECT_EQ(migrating.error(), c.migrating);
        if (c.migrating == INVALID_HEADER) {
            EXPECT_EQ(migrating.filled.data_version, 0u);
        }
    }
}

TEST_F(Loading, DataNewerThanItsOwnGrammarIsRefused) {
    // A writer that claimed its grammar describes only version 1 (the
    // library refuses to write such a container, so it is patched here).
    stored_fields f = read_fields(at_v2.data());
    f.grammar_version = 1;
    const std::vector<uint8_t> odd = with_fields(at_v2, f);
    loaded migrating;
    load_all(migrating, v1, odd, 1);
    EXPECT_EQ(migrating.error(), INVALID_HEADER);
    EXPECT_EQ(migrating.filled.data_version, 0u);
    // Read directly it is fine.
    loaded direct;
    load_all(direct, v2, odd, 2);
    EXPECT_EQ(direct.error(), SUCCESS);
}

TEST_F(Loading, FailuresAfterTheHeaderReportItsVersion) {
    // One byte less data than the stream needs.
    stored_fields f = read_fields(at_v2.data());
    // The grammar would now seem to start one byte early, but caller 2 reads directly and never
    // reaches it. What is left to fail is the shortened stream.
    f.data_size -= 1;
    loaded cut;
    load_all(cut, v2, with_fields(at_v2, f), 2);
    EXPECT_EQ(cut.error(), INPUT_BUFFER_OVERFLOW);
    EXPECT_EQ(cut.filled.data_version, 2u);

    // Buffers the loaded records do not fit: directly and after migrating.
    for (uint32_t caller : {1u, 2u}) {
        SCOPED_TRACE(caller);
        // An item holds an id and two pointers, which cannot fit in 8 bytes even with 4-byte
        // pointers.
        aligned_buffer out(8);
        const rooted &g = caller == 1 ? v1 : v2;
        // A null buffer with a stated capacity of 8 must give the same code as a real one that is
        // too small.
        for (uint8_t *buffer : {out.data(), static_cast<uint8_t *>(nullptr)}) {
            const buffer_result r = __internal_load_with_buffer(g.root, g.g.count(), g.g.data(),
                                                                static_cast<uint32_t>(at_v2.size()),
                                                                at_v2.data(), caller, 8, buffer);
            EXPECT_EQ(r.error, OUTPUT_BUFFER_OVERFLOW);
            EXPECT_EQ(r.data_version, 2u);
            EXPECT_EQ(r.data, nullptr);
        }
    }

    // A migration whose last step fails passes that step's code on: the
    // older grammar does not allow the null label the newer one wrote.
    rooted nullable = records::item_grammar_v2();
    // Entry 2 describes the label. The flag is stored with the grammar, so the container's own
    // description accepts the null that the version-1 grammar then refuses.
    nullable.g.at(2).flags |= NULLABLE;
    records::sample unnamed;
    unnamed.item.label = nullptr;
    const owned_result c{__internal_store(nullable.root, nullable.g.count(), nullable.g.data(),
                                          &unnamed.item, 2, 2)};
    ASSERT_EQ(c->error, SUCCESS);
    loaded l;
    load_all(l, v1, std::vector<uint8_t>(c->data, c->data + c->size), 1);
    EXPECT_EQ(l.error(), NULL_POINTER);
    EXPECT_EQ(l.filled.data_version, 2u);
}

// ---------------------------------------------------------------------------
// Hostile stored grammars.  The data and the stored grammar come from the
// input; loading an older version runs that grammar, and whatever it says
// must end in a code.

struct hostile {
    // The root is an index counted from 1, so both 0 and the entry count plus one are out of
    // range. The expected code is what a migrating load gives once the header has been accepted.
    const char *name;
    std::vector<grammar_entry> entries;
    uint32_t root;
    std::vector<uint8_t> data;
    error_code expected;
};

// Builds an entry that carries program bytes and describes no field, so a root or a reference must
// not land on it.
entry carrier_of(uint8_t fill) {
    entry c;
    c.e.flags = PROGRAM_BYTES;
    std::memset(program_bytes(c.e), fill, BRSTK_PROGRAM_BYTES_PER_ENTRY);
    return c;
}

std::vector<hostile> hostile_grammars() {
    const std::vector<uint8_t> sixteen(16, 1);
    const uint32_t other_width = sizeof(void *) == 8 ? 4 : 8;
    // The test heap refuses blocks above heap_probe::heap_limit, as a heap
    // would refuse four gigabytes.
    return {
        {"root index 0", {field(0, 4).last()}, 0, sixteen, UNKNOWN_ERROR},
        {"root index past the end", {field(0, 4).last()}, 2, sixteen, UNKNOWN_ERROR},
        {"nested record past the end", {nested(0, 4, 99).last()}, 1, sixteen, UNKNOWN_ERROR},
        {"pointer target past the end",
         {pointer(0, 99, NULLABLE).last()},
         1,
         sixteen,
         UNKNOWN_ERROR},
        {"record without LAST", {field(0, 4), field(4, 4)}, 1, sixteen, UNKNOWN_ERROR},
        {"union variant past the table",
         {field(0, 1, SELECTOR), union_of(4, 4, 3).last(), field(0, 4).last()},
         1,
         bytes({200, 1, 2, 3, 4}),
         UNKNOWN_ERROR},
        {"root at a program carrier", {carrier_of(0xFF)}, 1, sixteen, UNKNOWN_ERROR},
        {"no entries", {}, 1, sixteen, UNKNOWN_ERROR},
        {"record nesting itself", {nested(0, 4, 1).last()}, 1, sixteen, UNSUPPORTED},
        {"records nesting each other",
         {nested(0, 4, 2).last(), nested(0, 4, 1).last()},
         1,
         sixteen,
         UNSUPPORTED},
        {"run of elements that take no bytes",
         {field(0, 1, SUB_LENGTH), nested(1, 0, 3, REPEATED).last(), field(0, 0).last()},
         1,
         bytes({4, 1, 2, 3, 4}),
         UNSUPPORTED},
        // Laid out for this host, the pointer reads its reference, which
        // lies past the data.
        {"pointer of the other host's width",
         {pointer(0, 1, NULLABLE).size(other_width).last()},
         1,
         sixteen,
         INVALID_POINTER},
        {"pointer three bytes wide",
         {pointer(0, 1, NULLABLE).size(3).last()},
         1,
         sixteen,
         UNSUPPORTED},
        {"string of two bytes", {field(0, 2, STRING | NULLABLE).last()}, 1, sixteen, UNSUPPORTED},
        {"element count above the capacity",
         {field(0, 1, ELEMENT_COUNT), field(1, 1, ARRAY).count(2).last()},
         1,
         bytes({5, 1, 2, 3, 4, 5}),
         OUTPUT_BUFFER_OVERFLOW},
        {"element count of four billion",
         {field(0, 4, ELEMENT_COUNT), field(4, 1, ARRAY).last()},
         1,
         bytes({0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4}),
         INPUT_BUFFER_OVERFLOW},
        {"scalar of four gigabytes",
         {field(0, 0xFFFFFFFF).last()},
         1,
         sixteen,
         INPUT_BUFFER_OVERFLOW},
        {"field four gigabytes into its record",
         {field(0xFFFFFF00, 4).last()},
         1,
         sixteen,
         MEMORY_ERROR},
    };
}

TEST_F(Loading, HostileStoredGrammarsEndInACode) {
    for (const hostile &h : hostile_grammars()) {
        SCOPED_TRACE(h.name);
        const auto count = static_cast<uint32_t>(h.entries.size());
        // Data and grammar are both marked version 2, so loading at version 1 must run the
        // supplied grammar.
        const std::vector<uint8_t> input =
            stored_container(2, 2, h.root, h.data, h.entries.data(), count);
        loaded l;
        load_all(l, v1, input, 1);
        EXPECT_EQ(l.error(), h.expected) << brstk_get_error(l.error());
        // A bad grammar is found after the header has been accepted, so the stored version is
        // still reported. The section-size failures above report 0 instead.
        EXPECT_EQ(l.filled.data_version, 2u);
    }
}

TEST_F(Loading, MutatedContainersNeverEscape) {
    // A fixed seed gives the same sequence on each run, so a round number in a failure message is
    // enough to repeat it. Adding or moving a draw changes the rounds that follow.
    std::mt19937 rng(20240601);
    for (int round = 0; round < 1500; ++round) {
        std::vector<uint8_t> input = at_v2;
        const int flips = 1 + static_cast<int>(rng() % 4);
        for (int i = 0; i < flips; ++i) {
            // The result lies between 4 and the last index. A changed magic would end the round at
            // the first check and exercise nothing behind it.
            const size_t at = 4 + rng() % (input.size() - 4);  // keep the magic
            // The new byte may equal the old one or land where it does no harm, so a round may
            // also end in SUCCESS.
            input[at] = static_cast<uint8_t>(rng());
        }
        // Versions 0 and 1 migrate version-2 data, while 2 reads it directly, so both paths meet
        // damaged input.
        const uint32_t caller = rng() % 3;
        SCOPED_TRACE("round " + std::to_string(round));
        loaded l;
        load_all(l, v1, input, caller);
        // The exact code depends on the damage, so this asks only for a value in the range below
        // 24. The agreement of the three functions and the absence of leaks are checked in
        // load_all.
        EXPECT_LT(static_cast<uint32_t>(l.error()), 24u);
        // Stops at the first bad round, so one fault does not repeat its messages for the rest of
        // the 1500.
        if (::testing::Test::HasFailure()) break;
    }
}

}  // namespace
