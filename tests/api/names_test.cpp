// SPDX-License-Identifier: MIT
// The two spellings of the public names.  Every prefixed constant,
// enumerator and type is the short one (checked at compile time, so a
// mismatch does not build), and every brstk_ container, checking and
// byte-helper call gives exactly the results of the call it stands for:
// the same code, sizes, data version and bytes, on successes and failures
// alike.  brstk_free releases what the allocating calls return.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "brastelwick.h"
#include "support/heap_probe.hpp"

namespace {

// ---- constants, enumerators and types ----------------------------------

#define SAME_VALUE(name) static_assert(name == BRSTK_##name, #name)
// The operand of ## and # is not macro-expanded, so the check works the same whether a short name
// is a macro or an enumerator, and a failed build names the short spelling.
SAME_VALUE(SUCCESS);
SAME_VALUE(UNKNOWN_ERROR);
SAME_VALUE(UNSUPPORTED);
SAME_VALUE(REDEFINE);
SAME_VALUE(MEMORY_ERROR);
SAME_VALUE(INVALID_ENUM);
SAME_VALUE(INVALID_POINTER);
SAME_VALUE(INVALID_TYPE);
SAME_VALUE(PADDING_MISMATCH);
SAME_VALUE(INPUT_BUFFER_OVERFLOW);
SAME_VALUE(OUTPUT_BUFFER_OVERFLOW);
SAME_VALUE(SUB_LENGTH_OVERFLOW);
SAME_VALUE(TOTAL_LENGTH_OVERFLOW);
SAME_VALUE(EMPTY_OUTPUT);
SAME_VALUE(INVALID_HEADER);
SAME_VALUE(HIGHER_VERSION);
SAME_VALUE(NULL_SIZE);
SAME_VALUE(NULL_POINTER);
SAME_VALUE(NO_ZERO_TERMINATOR);
SAME_VALUE(VALIDATOR_FAILED);
SAME_VALUE(JSON_SYNTAX_ERROR);
SAME_VALUE(JSON_MISSING_FIELD);
SAME_VALUE(JSON_VALUE_OVERFLOW);
SAME_VALUE(JSON_SIZE_MISMATCH);
SAME_VALUE(LAST);
SAME_VALUE(NO_GAP);
SAME_VALUE(TRANSIENT);
SAME_VALUE(SUB_LENGTH);
SAME_VALUE(TOTAL_LENGTH);
SAME_VALUE(REPEATED);
SAME_VALUE(SELECTOR);
SAME_VALUE(UNION);
SAME_VALUE(ELEMENT_SIZE);
SAME_VALUE(ELEMENT_COUNT);
SAME_VALUE(ARRAY);
SAME_VALUE(POINTER);
SAME_VALUE(STRING);
SAME_VALUE(NULLABLE);
SAME_VALUE(ZERO_TERMINATED);
SAME_VALUE(ANY_TARGET);
SAME_VALUE(PROGRAM_BYTES);
SAME_VALUE(OP_END);
SAME_VALUE(OP_EQ);
SAME_VALUE(OP_LE);
SAME_VALUE(OP_LT);
SAME_VALUE(OP_GE);
SAME_VALUE(OP_GT);
SAME_VALUE(OP_AND);
SAME_VALUE(OP_OR);
SAME_VALUE(OP_PUSH_VALUE);
SAME_VALUE(OP_PUSH_VERSION);
SAME_VALUE(OP_PUSH_U8);
SAME_VALUE(OP_PUSH_U16);
SAME_VALUE(OP_PUSH_U32);
SAME_VALUE(OP_PUSH_U64);
#undef SAME_VALUE

// The values themselves, so that a twin that drifted together with its
// short name is caught too.
static_assert(BRSTK_SUCCESS == 0 && BRSTK_JSON_SIZE_MISMATCH == 23);
// The ends of the flag range are pinned, from bit 0 for the lowest to bit 30 for the carrier
// entries of programs. Stored grammars keep flags as numbers, so shifting one would change how
// existing data reads.
static_assert(BRSTK_LAST == 0x1 && BRSTK_ANY_TARGET == 0x10000 &&
              BRSTK_PROGRAM_BYTES == 0x40000000);
// Fourteen opcodes are listed above and the ends are 1 and 14, so an opcode slipped in between
// them would move the last value and stop the build.
static_assert(BRSTK_OP_END == 1 && BRSTK_OP_PUSH_U64 == 14);

// Type identity is stricter than equal layout: an alias passes, while a second struct with the
// same fields fails.
#define SAME_TYPE(name) static_assert(std::is_same_v<name, brstk_##name>, #name)
SAME_TYPE(error_code);
SAME_TYPE(size_result);
SAME_TYPE(buffer_result);
SAME_TYPE(grammar_flag);
SAME_TYPE(grammar_entry);
SAME_TYPE(validator_opcode);
SAME_TYPE(grammar_descriptor);
SAME_TYPE(codec_table);
SAME_TYPE(walk_state);
SAME_TYPE(walk_result);
SAME_TYPE(pending_pointer);
SAME_TYPE(conversion_context);
SAME_TYPE(json_write_result);
#undef SAME_TYPE

// ---- the calls under both names ----------------------------------------

struct item {
    // The first two fields fill bytes 0 to 5 and two bytes of padding follow, so that the pointer
    // starts at offset 8.
    uint32_t id;
    uint16_t level;  // since data version 2, 7 before
    const char *label;
};

// Version 3 adds `weight`; a reader holding the grammar up to version 2
// gets such data migrated.
struct item_v3 {
    // The first three fields repeat item in the same order and with the same types, so a migrated
    // record can be checked against them field by field.
    uint32_t id;
    uint16_t level;
    const char *label;
    uint32_t weight;  // since data version 3
};

// The entry of id comes first because the calls below pass 1 as the root, and root indices count
// from 1. The level entry carries version 2 and the default 7.
const brstk_grammar_entry kItem[] = {
    BRSTK_SCALAR(struct item, id, 0),
    BRSTK_SCALAR_SINCE(struct item, level, 2, 7, 0),
    BRSTK_STRING(struct item, label, BRSTK_NULLABLE | BRSTK_LAST),
};
// Four entries, so this grammar is passed with a count of 4 and not with kCount. Its first three
// match kItem in member names, versions and defaults.
const brstk_grammar_entry kItemV3[] = {
    BRSTK_SCALAR(struct item_v3, id, 0),
    BRSTK_SCALAR_SINCE(struct item_v3, level, 2, 7, 0),
    BRSTK_STRING(struct item_v3, label, BRSTK_NULLABLE | BRSTK_LAST),
    BRSTK_SCALAR_SINCE(struct item_v3, weight, 3, 0, BRSTK_LAST),
};
// The same record with a label that may not be null.
const brstk_grammar_entry kItemStrict[] = {
    BRSTK_SCALAR(struct item, id, 0),
    BRSTK_SCALAR_SINCE(struct item, level, 2, 7, 0),
    BRSTK_STRING(struct item, label, BRSTK_LAST),
};
// Holds for kItem and kItemStrict alike; change it if either gains an entry.
constexpr uint32_t kCount = 3;

// Each scalar byte is different, so a swapped or lost byte changes the output instead of going
// unnoticed.
const item kLabelled = {0x01020304, 0x0506, "label"};
// The null label is what separates the two grammars: kItem marks the string nullable, while
// kItemStrict makes the same record fail with BRSTK_NULL_POINTER.
const item kUnlabelled = {9, 1, nullptr};
// The weight is not zero, so the record really holds something that a reader at version 2 has no
// field for.
const item_v3 kNewer = {0x0A0B0C0D, 3, "newer", 0x11223344};

// What a call gave, in a form two calls can be compared by.
struct outcome {
    // Cases without a natural error, version or size put 0 in these slots, and the grammar case
    // uses them for its own numbers. Only equality between the two runs matters, so a slot's
    // meaning may differ from case to case.
    uint32_t error;
    uint32_t data_version;
    uint32_t size;
    std::vector<uint8_t> bytes;  // the output, when the call has one

    // The defaulted comparison covers all four members, so a field added later is compared without
    // further work.
    bool operator==(const outcome &) const = default;
};

// GoogleTest finds this through the argument's namespace and prints both sides of a failed
// comparison with it. It prints the number of bytes and not their content, so outcomes that differ
// only in content print alike.
std::ostream &operator<<(std::ostream &os, const outcome &o) {
    return os << brstk_get_error(o.error) << " version " << o.data_version << " size " << o.size
              << " bytes " << o.bytes.size();
}

// The version slot stays 0 and the bytes stay empty, so size calls are compared by error and size
// alone.
outcome of(size_result r) { return {r.error, 0, r.size, {}}; }

// Decoded blocks hold addresses into themselves: only their sizes and the
// scalar bytes before the first pointer are compared.
outcome of(buffer_result r, std::size_t compared_bytes) {
    // The size is kept whole even when fewer bytes are copied: a block of 24 bytes compared with
    // kScalars gives size 24 and 8 bytes.
    outcome o{r.error, r.data_version, r.size, {}};
    // A null block leaves the bytes empty, so no iterator is formed from it. The explicit type of
    // std::min converts both arguments to one type, which it needs.
    if (r.data != nullptr) o.bytes.assign(r.data, r.data + std::min<std::size_t>(r.size, compared_bytes));
    return o;
}

outcome owned(buffer_result r, std::size_t compared_bytes) {
    // The copy has to come before the release, since the bytes are read from the block itself. Use
    // this only for calls that allocate; results in a caller's buffer go through of.
    outcome o = of(r, compared_bytes);
    brstk_test::heap_probe::release(r.data);
    return o;
}

// Larger than any 32-bit size, so std::min picks the size of the block.
constexpr std::size_t kAll = SIZE_MAX;
// Comes to 8, which includes the two padding bytes after level; these too must come out equal from
// both calls.
constexpr std::size_t kScalars = offsetof(item, label);  // decoded: id and level

std::vector<uint8_t> encoded_container(const item &in, uint32_t version) {
    // The input for the decoding cases comes from the first name in both runs, so a difference
    // there can only come from the decoding call.
    buffer_result r = __internal_encode(1, kCount, kItem, &in, version);
    std::vector<uint8_t> out(r.data, r.data + r.size);
    brstk_test::heap_probe::release(r.data);
    return out;
}

std::vector<uint8_t> stored_container(const brstk_grammar_entry *g, uint32_t count,
                                      const void *in, uint32_t version) {
    // One version fills both version arguments, so the container holds data at exactly the version
    // of the grammar stored with it.
    buffer_result r = __internal_store(1, count, g, in, version, version);
    std::vector<uint8_t> out(r.data, r.data + r.size);
    brstk_test::heap_probe::release(r.data);
    return out;
}

struct twin_case {
    // Becomes part of the test's name, so it must be unique and made of letters and digits.
    const char *name;
    // Runs the call under its first name (false) or its brstk_ name (true).
    std::function<outcome(bool)> run;
};

// The lambdas run long after this function has returned. They therefore capture containers and
// sizes by value; a reference to a local here would dangle by then.
std::vector<twin_case> twin_cases() {
    std::vector<twin_case> cases;
    auto add = [&](const char *name, std::function<outcome(bool)> run) {
        cases.push_back({name, std::move(run)});
    };
    // encoded container
    for (uint32_t version : {1u, 2u}) {
        // The version is captured by value because the loop variable changes and then ends before
        // the lambda runs. Version 1 is older than level, so the two cases work on different field
        // lists.
        add(version == 1 ? "EncodedSizeV1" : "EncodedSizeV2", [version](bool b) {
            return of(b ? brstk_encoded_size(1, kCount, kItem, &kLabelled, version)
                        : __internal_get_encoded_size(1, kCount, kItem, &kLabelled, version));
        });
    }
    add("EncodedSizeOfARecordMissingItsString", [](bool b) {
        return of(b ? brstk_encoded_size(1, kCount, kItemStrict, &kUnlabelled, 2)
                    : __internal_get_encoded_size(1, kCount, kItemStrict, &kUnlabelled, 2));
    });
    add("EncodeInto", [](bool b) {
        // Each run gets its own zeroed buffer, so the second call cannot pass by finding the bytes
        // of the first. The outcome copies them before the array goes out of scope.
        uint8_t out[64] = {};
        return of(b ? brstk_encode_into(1, kCount, kItem, &kLabelled, 2, sizeof out, out)
                    : __internal_encode_with_buffer(1, kCount, kItem, &kLabelled, 2, sizeof out,
                                                    out),
                  kAll);
    });
    add("EncodeIntoTooSmall", [](bool b) {
        // Eight bytes cannot hold even the 16-byte header.
        uint8_t out[8] = {};
        return of(b ? brstk_encode_into(1, kCount, kItem, &kLabelled, 2, sizeof out, out)
                    : __internal_encode_with_buffer(1, kCount, kItem, &kLabelled, 2, sizeof out,
                                                    out),
                  kAll);
    });
    add("EncodeIntoNullOutput", [](bool b) {
        // The capacity of 64 would be enough, so the null pointer is the only thing wrong with
        // this call.
        return of(b ? brstk_encode_into(1, kCount, kItem, &kLabelled, 2, 64, nullptr)
                    : __internal_encode_with_buffer(1, kCount, kItem, &kLabelled, 2, 64, nullptr),
                  kAll);
    });
    add("Encode", [](bool b) {
        return owned(b ? brstk_encode(1, kCount, kItem, &kUnlabelled, 1)
                       : __internal_encode(1, kCount, kItem, &kUnlabelled, 1),
                     kAll);
    });
    add("EncodeANullStringItForbids", [](bool b) {
        return owned(b ? brstk_encode(1, kCount, kItemStrict, &kUnlabelled, 1)
                       : __internal_encode(1, kCount, kItemStrict, &kUnlabelled, 1),
                     kAll);
    });
    {
        // Written at version 1 and read below at version 2, so the data carries no level and the
        // grammar's default of 7 applies.
        const std::vector<uint8_t> c = encoded_container(kLabelled, 1);
        const auto n = static_cast<uint32_t>(c.size());
        add("DecodedSizeOfOlderData", [c, n](bool b) {
            return of(b ? brstk_decoded_size(1, kCount, kItem, n, c.data(), 2)
                        : __internal_get_decoded_size(1, kCount, kItem, n, c.data(), 2));
        });
        add("DecodedSizeOfNewerData", [](bool b) {
            // The reverse direction: data at version 2 meets a reader at version 1. The case asks
            // only that both names answer alike.
            const std::vector<uint8_t> newer = encoded_container(kLabelled, 2);
            const auto size = static_cast<uint32_t>(newer.size());
            return of(b ? brstk_decoded_size(1, kCount, kItem, size, newer.data(), 1)
                        : __internal_get_decoded_size(1, kCount, kItem, size, newer.data(), 1));
        });
        add("DecodeInto", [c, n](bool b) {
            // The decoded block holds a pointer and integers, so the byte array needs their
            // alignment.
            alignas(8) uint8_t out[128] = {};
            return of(b ? brstk_decode_into(1, kCount, kItem, n, c.data(), 2, sizeof out, out)
                        : __internal_decode_with_buffer(1, kCount, kItem, n, c.data(), 2,
                                                        sizeof out, out),
                      kScalars);
        });
        add("DecodeIntoACutHeader", [c](bool b) {
            alignas(8) uint8_t out[128] = {};
            // The length of 10 ends inside the 16-byte header, although the whole container is
            // there in memory.
            return of(b ? brstk_decode_into(1, kCount, kItem, 10, c.data(), 2, sizeof out, out)
                        : __internal_decode_with_buffer(1, kCount, kItem, 10, c.data(), 2,
                                                        sizeof out, out),
                      kScalars);
        });
        add("Decode", [c, n](bool b) {
            return owned(b ? brstk_decode(1, kCount, kItem, n, c.data(), 2)
                           : __internal_decode(1, kCount, kItem, n, c.data(), 2),
                         kScalars);
        });
    }
    // stored container
    add("StoredSize", [](bool b) {
        return of(b ? brstk_stored_size(1, kCount, kItem, &kLabelled, 2)
                    : __internal_get_stored_size(1, kCount, kItem, &kLabelled, 2));
    });
    add("StoreInto", [](bool b) {
        uint8_t out[256] = {};
        return of(b ? brstk_store_into(1, kCount, kItem, &kLabelled, 2, 2, sizeof out, out)
                    : __internal_store_with_buffer(1, kCount, kItem, &kLabelled, 2, 2, sizeof out,
                                                   out),
                  kAll);
    });
    add("StoreIntoAboveItsGrammarVersion", [](bool b) {
        uint8_t out[256] = {};
        // Data version 3 is asked of a grammar at version 2.
        return of(b ? brstk_store_into(1, kCount, kItem, &kLabelled, 3, 2, sizeof out, out)
                    : __internal_store_with_buffer(1, kCount, kItem, &kLabelled, 3, 2, sizeof out,
                                                   out),
                  kAll);
    });
    add("Store", [](bool b) {
        return owned(b ? brstk_store(1, kCount, kItem, &kUnlabelled, 1, 2)
                       : __internal_store(1, kCount, kItem, &kUnlabelled, 1, 2),
                     kAll);
    });
    // loading
    {
        const std::vector<uint8_t> c = stored_container(kItem, kCount, &kLabelled, 2);
        const auto n = static_cast<uint32_t>(c.size());
        // Stores four entries and data version 3, while the cases below load it with the three
        // entries of kItem at version 2.
        const std::vector<uint8_t> newer = stored_container(kItemV3, 4, &kNewer, 3);
        const auto nn = static_cast<uint32_t>(newer.size());
        add("LoadedSize", [c, n](bool b) {
            return of(b ? brstk_loaded_size(1, kCount, kItem, n, c.data(), 2)
                        : __internal_get_loaded_size(1, kCount, kItem, n, c.data(), 2));
        });
        add("LoadedSizeOfMigratedData", [newer, nn](bool b) {
            return of(b ? brstk_loaded_size(1, kCount, kItem, nn, newer.data(), 2)
                        : __internal_get_loaded_size(1, kCount, kItem, nn, newer.data(), 2));
        });
        add("LoadInto", [c, n](bool b) {
            alignas(8) uint8_t out[128] = {};
            return of(b ? brstk_load_into(1, kCount, kItem, n, c.data(), 2, sizeof out, out)
                        : __internal_load_with_buffer(1, kCount, kItem, n, c.data(), 2,
                                                      sizeof out, out),
                      kScalars);
        });
        add("LoadIntoTooSmall", [c, n](bool b) {
            // The label pointer starts at byte 8, so even the fixed part of the record does not
            // fit.
            alignas(8) uint8_t out[8] = {};
            return of(b ? brstk_load_into(1, kCount, kItem, n, c.data(), 2, sizeof out, out)
                        : __internal_load_with_buffer(1, kCount, kItem, n, c.data(), 2,
                                                      sizeof out, out),
                      kScalars);
        });
        add("LoadMigrated", [newer, nn](bool b) {
            return owned(b ? brstk_load(1, kCount, kItem, nn, newer.data(), 2)
                           : __internal_load(1, kCount, kItem, nn, newer.data(), 2),
                         kScalars);
        });
        add("LoadACutContainer", [c, n](bool b) {
            // Drops only the last byte, so everything before the end of the container is still
            // whole.
            return owned(b ? brstk_load(1, kCount, kItem, n - 1, c.data(), 2)
                           : __internal_load(1, kCount, kItem, n - 1, c.data(), 2),
                         kScalars);
        });
        add("LoadGrammar", [newer](bool b) {
            // The entries follow the 32-byte header and a block whose length is stored at byte 8
            // of it. If that length were 40, they would start at byte 72.
            const uint8_t *entries = newer.data() + 32 + brstk_read_le32(newer.data() + 8);
            grammar_descriptor d = b ? brstk_load_grammar(entries, 4)
                                     : __internal_load_grammar(entries, 4);
            // The index and the count of the descriptor travel in the error and version slots, so
            // they are compared as well.
            outcome o{d.grammar_index, d.grammar_count, 0, {}};
            for (uint32_t i = 0; i < d.grammar_count; ++i) {
                const grammar_entry &e = d.entries[i];
                // Each field is split by shifts, lowest byte first, giving 20 bytes per entry
                // whatever the byte order of the machine.
                for (uint32_t v : {e.flags, e.version, e.offset, e.size, e.sub_index})
                    for (int k = 0; k < 4; ++k) o.bytes.push_back(static_cast<uint8_t>(v >> (8 * k)));
                // Names are compared by text, since two separate loads need not return equal
                // pointers. The size slot counts the entries named "(loaded)", and the null test
                // keeps strcmp off a missing name.
                o.size += e.name != nullptr && std::strcmp(e.name, "(loaded)") == 0 ? 1 : 0;
            }
            // Must follow the loop, which still reads the entries.
            brstk_test::heap_probe::release(d.entries);
            return o;
        });
    }
    // checking
    add("CheckAcceptsARecord", [](bool b) {
        const brstk_error_code e = b ? brstk_check(1, kCount, kItem, sizeof kLabelled, &kLabelled, 2)
                                     : __internal_checking(1, kCount, kItem, sizeof kLabelled,
                                                           &kLabelled, 2);
        return outcome{e, 0, 0, {}};
    });
    add("CheckRefusesANullString", [](bool b) {
        const brstk_error_code e =
            b ? brstk_check(1, kCount, kItemStrict, sizeof kUnlabelled, &kUnlabelled, 2)
              : __internal_checking(1, kCount, kItemStrict, sizeof kUnlabelled, &kUnlabelled, 2);
        return outcome{e, 0, 0, {}};
    });
    // byte helpers
    add("ReadLittleEndian", [](bool b) {
        // Reading starts at the second byte, so the helpers get an address with no promised
        // alignment, and the leading 0xFF shows up if one reads too early.
        const uint8_t bytes[9] = {0xFF, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
        const uint64_t r16 = b ? brstk_read_le16(bytes + 1) : __internal_read_u16(bytes + 1);
        const uint64_t r32 = b ? brstk_read_le32(bytes + 1) : __internal_read_u32(bytes + 1);
        const uint64_t r64 = b ? brstk_read_le64(bytes + 1) : __internal_read_u64(bytes + 1);
        outcome o{0, 0, 0, {}};
        for (uint64_t v : {r16, r32, r64})
            for (int k = 0; k < 8; ++k) o.bytes.push_back(static_cast<uint8_t>(v >> (8 * k)));
        return o;
    });
    add("WriteLittleEndian", [](bool b) {
        // The three writes fill bytes 1 to 14 without a gap, and byte 0 must keep its 0xEE. A
        // write that is too short leaves another 0xEE behind. The 16-bit value 0x0102 becomes 02
        // 01.
        std::vector<uint8_t> bytes(1 + 2 + 4 + 8, 0xEE);
        if (b) {
            brstk_write_le16(&bytes[1], 0x0102);
            brstk_write_le32(&bytes[3], 0x03040506u);
            brstk_write_le64(&bytes[7], 0x0708090A0B0C0D0Eull);
        } else {
            __internal_write_u16(&bytes[1], 0x0102);
            __internal_write_u32(&bytes[3], 0x03040506u);
            __internal_write_u64(&bytes[7], 0x0708090A0B0C0D0Eull);
        }
        return outcome{0, 0, 0, bytes};
    });
    return cases;
}

class Twins : public ::testing::TestWithParam<twin_case> {};

TEST_P(Twins, GiveTheSameResults) {
    const outcome first = GetParam().run(false);
    const outcome prefixed = GetParam().run(true);
    EXPECT_EQ(prefixed, first);
}

// The generator replaces the default numbering, so a failure names its case.
INSTANTIATE_TEST_SUITE_P(Names, Twins, ::testing::ValuesIn(twin_cases()),
                         [](const auto &info) { return std::string(info.param.name); });

// The cases above compare two calls with each other; these pin what they
// agree on, so that two names that both went wrong in the same way are
// caught too.
TEST(PrefixedCalls, GiveTheRightResults) {
    // The parts add up to 32 bytes.
    const outcome size = of(brstk_encoded_size(1, kCount, kItem, &kLabelled, 2));
    EXPECT_EQ(size.error, BRSTK_SUCCESS);
    // header, id, level, the string reference, then "label" and its zero
    EXPECT_EQ(size.size, 16u + 4u + 2u + 4u + 6u);
    EXPECT_EQ(of(brstk_encoded_size(1, kCount, kItemStrict, &kUnlabelled, 2)).error,
              BRSTK_NULL_POINTER);

    const std::vector<uint8_t> newer = stored_container(kItemV3, 4, &kNewer, 3);
    buffer_result r =
        brstk_load(1, kCount, kItem, static_cast<uint32_t>(newer.size()), newer.data(), 2);
    // An assertion that ends the test, because the lines below read through the returned pointer.
    ASSERT_EQ(r.error, BRSTK_SUCCESS);
    // The result reports the version the data was stored at, 3, and not the 2 the reader asked
    // with.
    EXPECT_EQ(r.data_version, 3u);
    const item *back = reinterpret_cast<const item *>(r.data);
    EXPECT_EQ(back->id, kNewer.id);
    EXPECT_EQ(back->level, kNewer.level);
    // The string lies in the same block as the record, so it has to be read before the block is
    // freed.
    EXPECT_STREQ(back->label, "newer");
    brstk_free(r.data);

    EXPECT_EQ(brstk_check(1, kCount, kItemStrict, sizeof kUnlabelled, &kUnlabelled, 2),
              BRSTK_NULL_POINTER);
    const uint8_t bytes[4] = {0x01, 0x02, 0x03, 0x04};
    EXPECT_EQ(brstk_read_le32(bytes), 0x04030201u);
}

// ---- brstk_free ----------------------------------------------------------

TEST(Free, ReleasesTheBlocksTheAllocatingCallsReturn) {
    // Declared before the first allocating call, so that every block of this test is counted.
    brstk_test::heap_probe::watch w;
    const std::vector<uint8_t> stored = [] {
        buffer_result r = brstk_store(1, kCount, kItem, &kLabelled, 2, 2);
        std::vector<uint8_t> out(r.data, r.data + r.size);
        // EXPECT and not ASSERT, because the latter returns without a value and would not compile
        // in a lambda that returns a vector.
        EXPECT_EQ(r.error, BRSTK_SUCCESS);
        brstk_free(r.data);
        return out;
    }();
    // The vector still owns memory here, so the count of zero also shows that the watch leaves the
    // vector's storage out.
    EXPECT_EQ(w.live(), 0u);
    const auto n = static_cast<uint32_t>(stored.size());

    buffer_result blocks[] = {
        brstk_encode(1, kCount, kItem, &kLabelled, 2),
        brstk_store(1, kCount, kItem, &kLabelled, 2, 2),
        brstk_load(1, kCount, kItem, n, stored.data(), 2),
    };
    // The container was stored with kItem, so its grammar has kCount entries.
    brstk_grammar_descriptor grammar =
        brstk_load_grammar(stored.data() + 32 + brstk_read_le32(stored.data() + 8), kCount);
    for (const buffer_result &b : blocks) ASSERT_EQ(b.error, BRSTK_SUCCESS);
    ASSERT_NE(grammar.entries, nullptr);
    // Three buffers and the entries of the loaded grammar, one block each.
    EXPECT_EQ(w.live(), 4u);

    for (const buffer_result &b : blocks) brstk_free(b.data);
    brstk_free(grammar.entries);
    // Freeing null must be harmless: both counts below still have to be zero.
    brstk_free(nullptr);
    EXPECT_EQ(w.live(), 0u);
    EXPECT_EQ(w.strays(), 0u);
}

}  // namespace
