// SPDX-License-Identifier: MIT
// The side-by-side benchmark's harness: rows, the timing loops, the memcpy
// baselines and the results.
//
// A workload group builds its data once, converts it with every library,
// checks each library's round trip, and only then times the rows.  A row
// that fails its check (or whose operation fails while timed) is reported
// as failed with the reason, never timed.
//
// Timing: one warm-up call, then the number of calls that takes about a
// fifth of the row's minimum time is found, and five batches of that many
// calls are timed (three when one call takes longer than 0.2 s); the row's
// figure is the median batch, in thread CPU time per call.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace peers {

// What one row measures.
struct row_spec {
    std::string workload;   // flat16, nested, u32_array, graph, strings, json_doc, ...
    uint64_t size = 0;      // elements for the scaling workloads, else 0
    std::string operation;  // encode, decode, write, read, read-dry
    std::string layout;     // LE, BE (binary), compact, indented (JSON)
    std::string library;
    uint64_t bytes = 0;     // encoded bytes produced (encode, write) or read
    uint64_t items = 1;     // elements converted per call (time per element)
    bool binary = true;     // a memcpy of `bytes` stands beside it
};

struct result {
    row_spec spec;
    double ns_per_op = 0;  // 0 when failed
    std::string error;     // empty when measured
};

// Thread CPU time in nanoseconds.
double cpu_ns();

class runner {
public:
    runner(double min_time, std::string filter);

    // True when the row is selected by the filter.
    bool wanted(const row_spec &spec) const;
    // True when any row of `workload` (at `size`) may be selected; groups
    // skip their setup otherwise.
    bool wanted_workload(const std::string &workload, uint64_t size = 0) const;

    // Times `op` (a callable returning bool: false = the call failed).
    template <class Op>
    void time(const row_spec &spec, Op &&op);

    // Times each call of `op` alone, with `reset` run untimed before each
    // call (for libraries whose decoded graph must be released between
    // calls).
    template <class Op, class Reset>
    void time_each(const row_spec &spec, Op &&op, Reset &&reset);

    // Records a row that cannot be timed, with the reason.
    void fail(const row_spec &spec, const std::string &why);

    // Fails the row unless `ok`; returns `ok`.
    bool check(const row_spec &spec, bool ok, const std::string &what);

    const std::vector<result> &results() const { return results_; }

    // ns per call of a memcpy of `bytes` between two 64-byte aligned
    // buffers (measured once per size, on first use).
    double memcpy_ns(uint64_t bytes);

private:
    void record(const row_spec &spec, double ns);
    void announce(const row_spec &spec) const;

    double min_time_;
    std::string filter_;
    std::vector<result> results_;
    std::map<uint64_t, double> memcpy_;
};

template <class Op>
void runner::time(const row_spec &spec, Op &&op) {
    if (!wanted(spec)) return;
    announce(spec);
    if (!op()) return fail(spec, "the call failed");
    const double target = min_time_ * 1e9 / 5.0;
    uint64_t n = 1;
    double t = 0;
    for (;;) {
        const double t0 = cpu_ns();
        for (uint64_t i = 0; i < n; ++i) {
            if (!op()) return fail(spec, "the call failed while timed");
        }
        t = cpu_ns() - t0;
        if (t >= target || n >= (uint64_t{1} << 40)) break;
        const double want = t > 0 ? static_cast<double>(n) * target * 1.2 / t : n * 10.0;
        n = static_cast<uint64_t>(want > n * 10.0 ? n * 10.0 : want) + 1;
    }
    const double per_call = t / static_cast<double>(n);
    const int batches = per_call > 2e8 ? 3 : 5;
    std::vector<double> samples;
    samples.push_back(per_call);
    for (int b = 1; b < batches; ++b) {
        const double t0 = cpu_ns();
        for (uint64_t i = 0; i < n; ++i) {
            if (!op()) return fail(spec, "the call failed while timed");
        }
        samples.push_back((cpu_ns() - t0) / static_cast<double>(n));
    }
    std::sort(samples.begin(), samples.end());
    record(spec, samples[samples.size() / 2]);
}

template <class Op, class Reset>
void runner::time_each(const row_spec &spec, Op &&op, Reset &&reset) {
    if (!wanted(spec)) return;
    announce(spec);
    reset();
    if (!op()) return fail(spec, "the call failed");
    std::vector<double> samples;
    double total = 0;
    while (samples.size() < 3 || (total < min_time_ * 1e9 && samples.size() < 100000)) {
        reset();
        const double t0 = cpu_ns();
        const bool ok = op();
        const double t = cpu_ns() - t0;
        if (!ok) return fail(spec, "the call failed while timed");
        samples.push_back(t);
        total += t;
    }
    reset();
    std::sort(samples.begin(), samples.end());
    record(spec, samples[samples.size() / 2]);
}

// The workload groups, run in this order.
void run_records(runner &r);
void run_arrays(runner &r);
void run_graphs(runner &r);
void run_strings(runner &r);
void run_json(runner &r);

// Sizes of the scaling workloads.
inline const std::vector<uint32_t> &scaling_sizes() {
    static const std::vector<uint32_t> sizes = {1000, 10000, 100000, 1000000};
    return sizes;
}

// Keeps the compiler from dropping a computation.
template <class T>
inline void keep(T &&value) {
    benchmark::DoNotOptimize(value);
}
inline void clobber() { benchmark::ClobberMemory(); }

}  // namespace peers
