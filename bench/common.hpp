// SPDX-License-Identifier: MIT
// Shared pieces of the benchmarks: grammar-building helpers (the tests' grammar
// builder, tests/support/grammar_builder.hpp), 8-byte aligned buffers, the
// memcpy baselines and the per-item counters.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "brastelwick.h"
#include "support/grammar_builder.hpp"

namespace bench {

// ---- Grammar entries ------------------------------------------------------

// The entries come from the tests' grammar builder, under the names the
// benchmarks have always used: field(), nested() (a nested record or a
// UNION's variant table), pointer() and string().
using brstk_test::field;
using brstk_test::nested;
using brstk_test::pointer;

// A STRING (char pointer) field.
inline brstk_test::entry string(uint32_t offset, uint32_t flags = 0) {
    return brstk_test::string_field(offset, flags);
}

// The entry `e` with its member name (read by the JSON writer and reader;
// the binary conversions pass it by).
inline grammar_entry named(grammar_entry e, const char *name) {
    return brstk_test::entry{e}.named(name);
}

#define BENCH_MEMBER(type, member) offsetof(type, member), sizeof(type::member)

// ---- Buffers ----------------------------------------------------------------

// A heap buffer aligned to 64 bytes (so also to the 8 the decoder wants).
class aligned_buffer {
public:
    aligned_buffer() = default;
    explicit aligned_buffer(size_t size) { resize(size); }
    aligned_buffer(const aligned_buffer &) = delete;
    aligned_buffer &operator=(const aligned_buffer &) = delete;
    ~aligned_buffer() { release(); }

    void resize(size_t size) {
        release();
        size_ = size;
        data_ = static_cast<uint8_t *>(::operator new(size ? size : 1, std::align_val_t{64}));
        std::memset(data_, 0, size);
    }
    uint8_t *data() const { return data_; }
    uint32_t size() const { return static_cast<uint32_t>(size_); }

private:
    void release() {
        if (data_ != nullptr) ::operator delete(data_, std::align_val_t{64});
        data_ = nullptr;
        size_ = 0;
    }
    uint8_t *data_ = nullptr;
    size_t size_ = 0;
};

// ---- Conversions -------------------------------------------------------------

using convert_fn = size_result (*)(uint32_t, uint32_t, const grammar_entry *, uint32_t,
                                   const void *, uint32_t, void *, uint32_t);

enum class order { big, little };

inline convert_fn encoder(order o) {
    return o == order::big ? brstk_encode_big_endian : brstk_encode_little_endian;
}
inline convert_fn decoder(order o) {
    return o == order::big ? brstk_decode_big_endian : brstk_decode_little_endian;
}
inline const char *order_name(order o) { return o == order::big ? "big" : "little"; }

// A grammar together with its root index.
struct grammar_ref {
    uint32_t root;
    uint32_t count;
    const grammar_entry *entries;
};

// One conversion, ready to be timed: everything it reads and writes is
// prepared beforehand, so a benchmark loop only calls run().
struct conversion {
    convert_fn fn;
    grammar_ref g;
    uint32_t input_size;
    const void *input;
    uint32_t output_capacity;
    void *output;

    size_result run() const {
        return fn(g.root, g.count, g.entries, input_size, input, output_capacity, output, 0);
    }
};

// Encodes `input` in `o`, measuring first.  Fails the benchmark (and
// returns false) when either call does not succeed.
bool encode_into(benchmark::State &state, const grammar_ref &g, order o, uint32_t input_size,
                 const void *input, aligned_buffer &out);

// Decodes `encoded` in `o` into `out`, measuring first (decoded sizes from a
// dry run already include the alignment padding for a buffer at address 0,
// which an aligned buffer matches).
bool decode_into(benchmark::State &state, const grammar_ref &g, order o,
                 const aligned_buffer &encoded, aligned_buffer &out);

// Runs `c` in the timing loop.  A failing call stops the benchmark with the
// error's name, so a benchmark never silently measures an error path.
void run_loop(benchmark::State &state, const conversion &c);

// Fails the benchmark with `what` when `ok` is false; returns `ok`.
bool check(benchmark::State &state, bool ok, const std::string &what);
bool check(benchmark::State &state, size_result r, const std::string &what);

// ---- Baselines and counters ----------------------------------------------------

// memcpy of `bytes` bytes from one 64-byte aligned buffer to another: the
// baseline a conversion of `bytes` output bytes is compared with.  Its
// seconds per iteration are recorded under `workload` when it is reported.
void memcpy_loop(benchmark::State &state, uint32_t bytes);

// Seconds of CPU per iteration measured for the memcpy baseline of
// `workload` in this process, or 0 when it has not run (yet).
double baseline_seconds(const std::string &workload);
void record_baseline(const std::string &workload, double seconds_per_iteration);

// Counters of a benchmark that converts `items` records (or nodes) per
// iteration: items_per_second, `ns_per_<unit>` and, when the workload's
// memcpy baseline ran earlier in this process, `x_memcpy`, the time per
// iteration divided by the baseline's.
void per_item_counters(benchmark::State &state, const std::string &workload, double items,
                       const char *unit);

// Records the baselines found in `runs`.
void record_baselines(const std::vector<benchmark::BenchmarkReporter::Run> &runs);

// `runs` with the derived counters (ns_per_*, x_memcpy) marked as plain
// values, which the console prints without a unit.
std::vector<benchmark::BenchmarkReporter::Run> plain_counters(
    const std::vector<benchmark::BenchmarkReporter::Run> &runs);

// Registers a benchmark named `name` whose body is `body`.
benchmark::internal::Benchmark *add(const std::string &name,
                                    std::function<void(benchmark::State &)> body);

// Display reporter: records each memcpy baseline as it is reported (so that
// the conversions registered after it can compare with it), then prints
// like `Base`.  The console form prints the derived counters as plain
// numbers rather than as rates.
template <class Base>
class reporter : public Base {
public:
    using Base::Base;
    void ReportRuns(const std::vector<benchmark::BenchmarkReporter::Run> &runs) override;
};

// Registration, one function per workload family, called from main in this
// order (each memcpy baseline is registered before the conversions that
// refer to it).
void register_records();
void register_arrays();
void register_graphs();
void register_strings();

}  // namespace bench
