// SPDX-License-Identifier: MIT
#include "common.hpp"

#include <map>
#include <mutex>
#include <type_traits>
#include <utility>

namespace bench {

namespace {

// Drives the benchmark binary and keeps the process-wide table of memcpy times. main registers
// every family and runs them through a reporter; ReportRuns passes finished runs to
// record_baselines, which fills the table, and bodies that run later read it through
// per_item_counters. A conversion therefore gets its ratio only if its memcpy row was reported
// first. encode_into and decode_into prepare and prove the buffers that run_loop then times.
std::mutex baselines_lock;
// Takes no lock itself: callers hold baselines_lock for as long as they use the returned reference
// or an iterator into it.
std::map<std::string, double> &baselines() {
    static std::map<std::string, double> table;
    return table;
}

constexpr const char *memcpy_suffix = "/memcpy";

}  // namespace

bool check(benchmark::State &state, bool ok, const std::string &what) {
    if (!ok) state.SkipWithError(what.c_str());
    return ok;
}

// The message is built even when the call succeeded, so this overload belongs outside timing
// loops; run_loop tests the error code directly instead.
bool check(benchmark::State &state, size_result r, const std::string &what) {
    return check(state, r.error == SUCCESS, what + ": " + brstk_get_error(r.error));
}

bool encode_into(benchmark::State &state, const grammar_ref &g, order o, uint32_t input_size,
                 const void *input, aligned_buffer &out) {
    const convert_fn fn = encoder(o);
    // Null output with capacity 0 makes this a dry run that only reports the size. It has to come
    // first, because resize() discards the buffer's contents and cannot grow it later.
    size_result r = fn(g.root, g.count, g.entries, input_size, input, 0, nullptr, 0);
    if (!check(state, r, "measuring the encoding")) return false;
    out.resize(r.size);
    // Kept apart because the second call overwrites r; the final check then catches a writing pass
    // that disagrees with the measuring pass.
    const uint32_t measured = r.size;
    r = fn(g.root, g.count, g.entries, input_size, input, out.size(), out.data(), 0);
    if (!check(state, r, "encoding")) return false;
    return check(state, r.size == measured, "encoded size differs from the measured size");
}

bool decode_into(benchmark::State &state, const grammar_ref &g, order o,
                 const aligned_buffer &encoded, aligned_buffer &out) {
    const convert_fn fn = decoder(o);
    size_result r =
        fn(g.root, g.count, g.entries, encoded.size(), encoded.data(), 0, nullptr, 0);
    if (!check(state, r, "measuring the decoding")) return false;
    out.resize(r.size);
    const uint32_t measured = r.size;
    r = fn(g.root, g.count, g.entries, encoded.size(), encoded.data(), out.size(), out.data(), 0);
    if (!check(state, r, "decoding")) return false;
    return check(state, r.size == measured, "decoded size differs from the measured size");
}

void run_loop(benchmark::State &state, const conversion &c) {
    for (auto _ : state) {
        const size_result r = c.run();
        benchmark::DoNotOptimize(r);
        if (r.error != SUCCESS) {
            // SkipWithError does not leave the loop by itself, so the break must follow it.
            state.SkipWithError(brstk_get_error(r.error));
            break;
        }
    }
}

void memcpy_loop(benchmark::State &state, uint32_t bytes) {
    aligned_buffer from(bytes), to(bytes);
    // Writing the source, like the zeroing of both buffers in resize(), touches the memory before
    // timing starts. The bytes wrap modulo 256: i = 9 gives 286, stored as 30.
    for (uint32_t i = 0; i < bytes; ++i) from.data()[i] = static_cast<uint8_t>(i * 31u + 7u);
    uint8_t *src = from.data();
    uint8_t *dst = to.data();
    for (auto _ : state) {
        // Letting both pointers escape, together with ClobberMemory after the copy, keeps the
        // compiler from dropping a memcpy whose result nobody reads.
        benchmark::DoNotOptimize(src);
        benchmark::DoNotOptimize(dst);
        std::memcpy(dst, src, bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
}

double baseline_seconds(const std::string &workload) {
    std::lock_guard<std::mutex> hold(baselines_lock);
    // find() rather than operator[], so asking about an unmeasured workload does not insert an
    // entry for it.
    auto it = baselines().find(workload);
    return it == baselines().end() ? 0.0 : it->second;
}

void record_baseline(const std::string &workload, double seconds_per_iteration) {
    std::lock_guard<std::mutex> hold(baselines_lock);
    baselines()[workload] = seconds_per_iteration;
}

void per_item_counters(benchmark::State &state, const std::string &workload, double items,
                       const char *unit) {
    using benchmark::Counter;
    state.SetItemsProcessed(static_cast<int64_t>(static_cast<double>(state.iterations()) * items));
    // An iteration-invariant rate is value * iterations / seconds; inverted it
    // becomes seconds / (value * iterations).  With value = items * 1e-9 that
    // is nanoseconds per item, and with value = the baseline's seconds per
    // iteration it is the ratio of the two times.
    state.counters[std::string("ns_per_") + unit] =
        Counter(items * 1e-9, Counter::kIsIterationInvariantRate | Counter::kInvert);
    const double base = baseline_seconds(workload);
    // Without a baseline the counter is left out, which also avoids dividing by zero. With a base
    // of 0.002 s, 100 iterations taking 0.3 s give 0.3 / (0.002 * 100) = 1.5, that is, one and a
    // half times the memcpy.
    if (base > 0.0) {
        state.counters["x_memcpy"] =
            Counter(base, Counter::kIsIterationInvariantRate | Counter::kInvert);
    }
}

benchmark::internal::Benchmark *add(const std::string &name,
                                    std::function<void(benchmark::State &)> body) {
    return benchmark::RegisterBenchmark(name.c_str(),
                                 [body = std::move(body)](benchmark::State &s) { body(s); });
}

void record_baselines(const std::vector<benchmark::BenchmarkReporter::Run> &runs) {
    using Run = benchmark::BenchmarkReporter::Run;
    const std::string suffix = memcpy_suffix;
    // With repetitions the median stands for the baseline; without, the
    // (last) measured run.
    std::map<std::string, double> measured, median;
    for (const Run &run : runs) {
        // A failed run has no usable time, and zero iterations would make the division below
        // meaningless.
        if (run.error_occurred || run.iterations == 0) continue;
        // run_name leaves out the aggregate suffix, so a median row ends in the memcpy suffix just
        // as a single run does.
        const std::string name = run.run_name.str();
        // The length test comes first so that the subtraction cannot wrap, and it also rejects a
        // name with nothing before the suffix. "u32_array/memcpy" has 16 characters, 7 of them
        // suffix, which leaves "u32_array".
        if (name.size() <= suffix.size() ||
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        const std::string workload = name.substr(0, name.size() - suffix.size());
        const double seconds = run.cpu_accumulated_time / static_cast<double>(run.iterations);
        if (run.run_type == Run::RT_Iteration) {
            measured[workload] = seconds;
        } else if (run.aggregate_name == "median") {
            median[workload] = seconds;
        }
    }
    for (const auto &[workload, seconds] : measured) record_baseline(workload, seconds);
    // Written second so that a median replaces the single-run value of the same workload.
    for (const auto &[workload, seconds] : median) record_baseline(workload, seconds);
}

std::vector<benchmark::BenchmarkReporter::Run> plain_counters(
    const std::vector<benchmark::BenchmarkReporter::Run> &runs) {
    std::vector<benchmark::BenchmarkReporter::Run> out = runs;
    for (auto &run : out) {
        for (auto &[name, counter] : run.counters) {
            if (name.rfind("ns_per_", 0) == 0 || name == "x_memcpy") {
                // The library has already computed the final values when it reports, so clearing
                // the flags changes only how they are printed.
                counter.flags = benchmark::Counter::kDefaults;
            }
        }
    }
    return out;
}

// The body is defined here rather than in the header, which works because main below instantiates
// both forms in this same source file. Recording comes before printing, and it uses the unmodified
// runs.
template <class Base>
void reporter<Base>::ReportRuns(const std::vector<benchmark::BenchmarkReporter::Run> &runs) {
    record_baselines(runs);
    if constexpr (std::is_same_v<Base, benchmark::ConsoleReporter>) {
        Base::ReportRuns(plain_counters(runs));
    } else {
        Base::ReportRuns(runs);
    }
}

}  // namespace bench

namespace {

// The display format asked for with --benchmark_format (console or json;
// anything else prints the console form).  The flag is read here because
// this binary installs its own display reporter.
std::string display_format(int argc, char **argv) {
    const std::string flag = "--benchmark_format=";
    std::string format = "console";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Matches only at the start of an argument; when the flag is repeated, the last one wins.
        if (arg.rfind(flag, 0) == 0) format = arg.substr(flag.size());
    }
    return format;
}

}  // namespace

int main(int argc, char **argv) {
    // Has to run before Initialize, which removes the flags it recognises from argv.
    const std::string format = display_format(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    bench::register_records();
    bench::register_arrays();
    bench::register_graphs();
    bench::register_strings();
    if (format == "json") {
        bench::reporter<benchmark::JSONReporter> display;
        benchmark::RunSpecifiedBenchmarks(&display);
    } else {
        bench::reporter<benchmark::ConsoleReporter> display(benchmark::ConsoleReporter::OO_Tabular);
        benchmark::RunSpecifiedBenchmarks(&display);
    }
    benchmark::Shutdown();
    return 0;
}
