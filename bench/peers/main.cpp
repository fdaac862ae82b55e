// SPDX-License-Identifier: MIT
// brastelwick_peers: runs every workload group, then prints the table,
// writes the CSV and the gnuplot script of the scaling workloads.
//
//   brastelwick_peers [--csv=PATH] [--min-time=SECONDS] [--filter=REGEX]
//                     [--plot=SCRIPT.gp --png=IMAGE.png] [--markdown=TABLES.md]
//
// The filter is matched against row names such as
// "flat16/0/encode/LE/cereal" or "graph/100000/decode/LE/brastelwick".
#include <pthread.h>
#include <unistd.h>
#include <time.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <new>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "harness.hpp"

namespace peers {

// CPU time used by the calling thread, so time spent blocked or preempted does not count. Only the
// difference of two readings taken on the same thread means anything. 2 s and 500 ns come out as
// 2000000500; a double holds whole nanoseconds exactly up to 2^53, about 104 days of CPU time.
double cpu_ns() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e9 + static_cast<double>(ts.tv_nsec);
}

namespace {

// The library comes last, so a filter ending in "/cereal$" picks that library without also picking
// "cereal-portable".
std::string row_name(const row_spec &s) {
    return s.workload + "/" + std::to_string(s.size) + "/" + s.operation + "/" + s.layout + "/" +
           s.library;
}

}  // namespace

runner::runner(double min_time, std::string filter) : min_time_(min_time), filter_(std::move(filter)) {}

// An empty filter accepts every row. Otherwise the regex may match anywhere in the name, so
// "graph" needs no wildcards, while "graph/1000/" with its closing slash leaves out size 100000.
bool runner::wanted(const row_spec &spec) const {
    if (filter_.empty()) return true;
    return std::regex_search(row_name(spec), std::regex(filter_));
}

// Up to 5 x 4 x 9 = 180 candidate names are tried. An operation, layout or library that is not in
// these lists is unknown here: a filter that matches only its rows makes this return false, so a
// new name has to be added below as well.
bool runner::wanted_workload(const std::string &workload, uint64_t size) const {
    if (filter_.empty()) return true;
    // A row of this workload matches when the filter can match some name
    // that starts with "workload/size/"; checked against the common rows.
    for (const char *op : {"encode", "decode", "write", "read", "read-dry"}) {
        for (const char *layout : {"LE", "BE", "compact", "indented"}) {
            for (const char *lib : {"brastelwick", "protobuf-c", "xdr", "msgpack-c", "cereal",
                                    "cereal-portable", "boost", "rapidjson", "nlohmann-json"}) {
                row_spec s{workload, size, op, layout, lib};
                if (wanted(s)) return true;
            }
        }
    }
    return false;
}

void runner::announce(const row_spec &spec) const {
    // Descriptor 2 is stderr; it is asked once and the answer is kept for later calls.
    static const bool terminal = isatty(2);
    if (!terminal || spec.library == "memcpy") return;
    // The carriage return without a newline lets the next name overwrite this one, and the padding
    // to 60 columns wipes the tail of a longer name before it.
    std::fprintf(stderr, "  %-60s\r", row_name(spec).c_str());
    std::fflush(stderr);
}

// A failed row keeps its place in the results with a time of 0 and the reason. The non-empty error
// is what marks it as failed, and the functions below test it before they use the time. Rows the
// filter excludes are dropped silently.
void runner::fail(const row_spec &spec, const std::string &why) {
    if (!wanted(spec)) return;
    results_.push_back({spec, 0.0, why});
    std::fprintf(stderr, "  %-60s FAILED: %s\n", row_name(spec).c_str(), why.c_str());
}

// Hands ok back unchanged so the caller can stop on false. The result does not depend on the
// filter, even when fail() drops the row.
bool runner::check(const row_spec &spec, bool ok, const std::string &what) {
    if (!ok) fail(spec, what);
    return ok;
}

void runner::record(const row_spec &spec, double ns) {
    results_.push_back({spec, ns, ""});
    // Measures the copy of this size now, so that derive() later finds it in memcpy_. The row just
    // pushed survives, because memcpy_ns() sets results_ aside and puts it back.
    if (spec.binary && spec.bytes > 0) memcpy_ns(spec.bytes);
}

// Time of one memcpy of this many bytes, measured once per distinct size and then served from
// memcpy_. It borrows the runner's own timing loop, so min_time_, results_ and filter_ are changed
// for the duration and must all be restored before returning.
double runner::memcpy_ns(uint64_t bytes) {
    auto it = memcpy_.find(bytes);
    if (it != memcpy_.end()) return it->second;
    const size_t n = static_cast<size_t>(bytes);
    auto *from = static_cast<uint8_t *>(::operator new(n, std::align_val_t{64}));
    auto *to = static_cast<uint8_t *>(::operator new(n, std::align_val_t{64}));
    // Writing both buffers in full beforehand brings their pages into memory, so the timed copies
    // do not pay for first-touch page faults.
    for (size_t i = 0; i < n; ++i) from[i] = static_cast<uint8_t>(i * 31u + 7u);
    std::memset(to, 0, n);
    row_spec spec{"memcpy", bytes, "copy", "-", "memcpy", bytes, 1, true};
    memcpy_[bytes] = 0;  // recording the timed copy below must not measure it again
    // Timed with the rows' loop; recorded here, not as a row.
    const double saved_min = min_time_;
    // Caps the time spent on a reference copy: the default 0.2 becomes 0.1, while a requested 0.05
    // stays as it is.
    min_time_ = saved_min < 0.1 ? saved_min : 0.1;
    std::vector<result> keep_results;
    // With the real rows swapped out, whatever is in results_ after the timing belongs to the
    // copy.
    keep_results.swap(results_);
    const std::string keep_filter = filter_;
    // The copy's row name starts with "memcpy/", which a user filter such as "graph" would reject,
    // so the filter is lifted while it is timed.
    filter_.clear();
    time(spec, [&] {
        keep(from);
        keep(to);
        std::memcpy(to, from, n);
        clobber();
        return true;
    });
    filter_ = keep_filter;
    // 0 stands for "no measurement"; derive() then leaves the ratio to memcpy blank.
    const double ns = results_.empty() ? 0.0 : results_.back().ns_per_op;
    // Brings the real rows back; the copy's own row ends up in keep_results and is discarded with
    // it.
    results_.swap(keep_results);
    min_time_ = saved_min;
    ::operator delete(from, std::align_val_t{64});
    ::operator delete(to, std::align_val_t{64});
    // Replaces the placeholder 0 set before the timing.
    memcpy_[bytes] = ns;
    return ns;
}

}  // namespace peers

namespace {

using peers::result;
using peers::row_spec;

// Settings from the command line. An empty csv, plot or markdown path means that output is not
// written; min_time is in seconds.
struct options {
    std::string csv;
    std::string plot;
    std::string png;
    std::string filter;
    std::string markdown;
    double min_time = 0.2;
};

// Figures computed from one result row. A 0 means the value is not available, and number() prints
// it as an empty cell.
struct derived {
    double ns_per_item = 0;
    double mb_per_s = 0;
    double vs_ours = 0;    // this row's time / ours, same workload, size, operation, layout
    double vs_memcpy = 0;  // this row's time / memcpy of its bytes
    double memcpy_ns = 0;
};

// The row name without its library: rows with equal keys did the same work and may be compared
// with each other.
std::string key(const row_spec &s) {
    return s.workload + "/" + std::to_string(s.size) + "/" + s.operation + "/" + s.layout;
}

// Returns one entry per row in the same order, so d[i] belongs to rows[i] in all the writers
// below. The baseline times are collected in a first pass because a brastelwick row may come after
// the rows compared with it.
std::vector<derived> derive(peers::runner &r) {
    const auto &rows = r.results();
    std::map<std::string, double> ours;
    for (const result &x : rows) {
        if (x.error.empty() && x.spec.library == "brastelwick") ours[key(x.spec)] = x.ns_per_op;
    }
    std::vector<derived> out;
    for (const result &x : rows) {
        derived d;
        if (x.error.empty()) {
            // An item count of 0 is treated as 1, which makes the time per item equal to the time
            // per operation.
            d.ns_per_item = x.ns_per_op / static_cast<double>(x.spec.items ? x.spec.items : 1);
            // Bytes per nanosecond are thousands of MB/s, hence the factor: 4000 bytes in 500 ns
            // is 8, or 8000 MB/s, with 1 MB = 10^6 bytes.
            d.mb_per_s = x.spec.bytes ? static_cast<double>(x.spec.bytes) / x.ns_per_op * 1e3 : 0;
            auto it = ours.find(key(x.spec));
            // 300 ns against a baseline of 120 ns gives 2.5, and the brastelwick row itself gives
            // 1. Without a successful baseline row the ratio stays 0.
            if (it != ours.end() && it->second > 0) d.vs_ours = x.ns_per_op / it->second;
            if (x.spec.binary && x.spec.bytes) {
                // For a size that went through record() this is only a lookup, so the results
                // being iterated are not swapped out in the middle of the loop.
                d.memcpy_ns = r.memcpy_ns(x.spec.bytes);
                if (d.memcpy_ns > 0) d.vs_memcpy = x.ns_per_op / d.memcpy_ns;
            }
        }
        // Failed rows get an all-zero entry too; skipping them would shift the indexes against
        // rows.
        out.push_back(d);
    }
    return out;
}

std::string number(double v, int precision) {
    if (v == 0) return "";
    char buf[64];
    if (precision < 0) {
        // Three significant digits, no exponent.
        const int digits = v >= 100 ? 0 : v >= 10 ? 1 : v >= 1 ? 2 : 3;
        std::snprintf(buf, sizeof buf, "%.*f", digits, v);
    } else {
        std::snprintf(buf, sizeof buf, "%.*f", precision, v);
    }
    return buf;
}

std::string size_label(uint64_t n) {
    // Has to come first, since 0 is divisible by 1000000 and would otherwise read "0M". Size 0 is
    // shown as no size at all.
    if (n == 0) return "";
    if (n % 1000000 == 0) return std::to_string(n / 1000000) + "M";
    // Only exact multiples are shortened: 1500000 becomes "1500k", while 1234 stays "1234".
    if (n % 1000 == 0) return std::to_string(n / 1000) + "k";
    return std::to_string(n);
}

// Expects d as returned by derive() for these same rows, index for index.
void print_table(const std::vector<result> &rows, const std::vector<derived> &d) {
    std::printf("\n%-12s %5s %-9s %-8s %-15s %11s %13s %11s %10s %8s %9s\n", "workload", "size",
                "operation", "layout", "library", "bytes", "ns/op", "ns/element", "MB/s",
                "x ours", "x memcpy");
    std::string last;
    for (size_t i = 0; i < rows.size(); ++i) {
        const row_spec &s = rows[i].spec;
        const std::string k = key(s);
        // A blank line separates the comparison groups. Rows are printed in recorded order, so a
        // group stays in one block only if its rows were recorded next to each other.
        if (!last.empty() && k != last) std::printf("\n");
        last = k;
        if (!rows[i].error.empty()) {
            std::printf("%-12s %5s %-9s %-8s %-15s %11llu   FAILED: %s\n", s.workload.c_str(),
                        size_label(s.size).c_str(), s.operation.c_str(), s.layout.c_str(),
                        s.library.c_str(), static_cast<unsigned long long>(s.bytes),
                        rows[i].error.c_str());
            continue;
        }
        std::printf("%-12s %5s %-9s %-8s %-15s %11llu %13s %11s %10s %8s %9s\n",
                    s.workload.c_str(), size_label(s.size).c_str(), s.operation.c_str(),
                    s.layout.c_str(), s.library.c_str(), static_cast<unsigned long long>(s.bytes),
                    number(rows[i].ns_per_op, -1).c_str(),
                    s.items > 1 ? number(d[i].ns_per_item, -1).c_str() : "",
                    number(d[i].mb_per_s, 0).c_str(), number(d[i].vs_ours, 2).c_str(),
                    number(d[i].vs_memcpy, 2).c_str());
    }
    std::printf("\nx ours: time / brastelwick's time for the same workload, operation and layout "
                "(above 1: brastelwick is faster).\nx memcpy: time / a memcpy of the row's bytes "
                "(1: as fast as copying them).\n");
}

// Writes one line per row with 14 columns, replacing an existing file. Unlike the printed table it
// keeps the raw size and fixed decimals, for further processing.
bool write_csv(const std::string &path, const std::vector<result> &rows,
               const std::vector<derived> &d) {
    std::ofstream f(path);
    if (!f) return false;
    f << "workload,size,operation,layout,library,bytes,items,ns_per_op,ns_per_item,mb_per_s,"
         "ratio_to_ours,ratio_to_memcpy,memcpy_ns,error\n";
    for (size_t i = 0; i < rows.size(); ++i) {
        const row_spec &s = rows[i].spec;
        f << s.workload << ',' << s.size << ',' << s.operation << ',' << s.layout << ','
          << s.library << ',' << s.bytes << ',' << s.items << ',';
        // A successful row ends in a comma, which leaves the error column empty.
        if (rows[i].error.empty()) {
            f << number(rows[i].ns_per_op, 3) << ',' << number(d[i].ns_per_item, 4) << ','
              << number(d[i].mb_per_s, 2) << ',' << number(d[i].vs_ours, 4) << ','
              << number(d[i].vs_memcpy, 4) << ',' << number(d[i].memcpy_ns, 3) << ",\n";
        } else {
            // Six commas leave the six numeric columns empty and put the message in the 14th,
            // under "error". A column added to the header needs one more comma here.
            f << ",,,,,,\"" << rows[i].error << "\"\n";
        }
    }
    return static_cast<bool>(f);
}

// The gnuplot script: four log-log panels (array encode and decode, graph
// encode and decode), ns per element against the element count, one line
// per library and byte order, with the data inline.
bool write_plot(const std::string &path, const std::string &png, const std::vector<result> &rows,
                const std::vector<derived> &d) {
    // One curve of a panel, with points of element count and ns per element.
    struct series {
        std::string title;
        std::vector<std::pair<uint64_t, double>> points;
    };
    // Workload, operation and panel title. The 2,2 multiplot layout below has room for exactly
    // these four.
    const char *panels[][3] = {{"u32_array", "encode", "ARRAY of u32: encode"},
                               {"u32_array", "decode", "ARRAY of u32: decode"},
                               {"graph", "encode", "pointer graph (shared targets): encode"},
                               {"graph", "decode", "pointer graph (shared targets): decode"}};
    std::ofstream f(path);
    if (!f) return false;
    f << "set terminal pngcairo size 1600,1100 font 'sans,10'\n";
    f << "set output '" << png << "'\n";
    f << "set multiplot layout 2,2 title 'time per element against size (log-log), "
         "one machine, one run'\n";
    f << "set logscale xy\nset grid\nset key outside right top\n";
    f << "set xlabel 'elements'\nset ylabel 'ns per element'\n";
    // The range leaves a margin around the 1k and 1M ticks on the log axis; points outside it are
    // not drawn.
    f << "set xrange [700:1400000]\nset xtics ('1k' 1000, '10k' 10000, '100k' 100000, '1M' "
         "1000000)\n";
    // Runs on across the panels, so each data block in the script gets a name of its own: $d0, $d1
    // and so on.
    int block = 0;
    for (const auto &panel : panels) {
        std::map<std::string, series> by;
        // The map sorts by title, so the order in which curves first appear is kept separately; it
        // decides the order of the legend.
        std::vector<std::string> order;
        for (size_t i = 0; i < rows.size(); ++i) {
            const row_spec &s = rows[i].spec;
            if (!rows[i].error.empty() || s.workload != panel[0] || s.operation != panel[1] ||
                s.size == 0)
                continue;
            const std::string title = s.library + " " + s.layout;
            // Must be tested before by[title] is used below, since that creates the entry.
            if (!by.count(title)) order.push_back(title);
            by[title].title = title;
            by[title].points.push_back({s.size, d[i].ns_per_item});
        }
        // memcpy of the same bytes, per element, beside the array rows.
        if (std::string(panel[0]) == "u32_array") {
            // Libraries may encode the same array to different byte counts, so a single reference
            // curve is drawn, taken from the little-endian brastelwick rows. A copy of 20000 ns
            // for 100000 items becomes a point at 0.2 ns.
            series m{"memcpy", {}};
            for (size_t i = 0; i < rows.size(); ++i) {
                const row_spec &s = rows[i].spec;
                if (rows[i].error.empty() && s.workload == panel[0] && s.operation == panel[1] &&
                    s.library == "brastelwick" && s.layout == "LE" && d[i].memcpy_ns > 0)
                    m.points.push_back({s.size, d[i].memcpy_ns / static_cast<double>(s.items)});
            }
            if (!m.points.empty()) {
                order.push_back("memcpy");
                by["memcpy"] = m;
            }
        }
        // Number of the data block for each entry of order, at the same index.
        std::vector<int> blocks;
        for (const std::string &t : order) {
            // The inline blocks have to be written out before the plot command that names them.
            f << "$d" << block << " << EOD\n";
            for (const auto &p : by[t].points) f << p.first << ' ' << p.second << '\n';
            f << "EOD\n";
            blocks.push_back(block++);
        }
        f << "set title '" << panel[2] << "'\n";
        if (order.empty()) {
            // An empty panel still issues a plot, because multiplot moves on to the next cell with
            // each plot command. The label is removed again so it does not show up in later
            // panels.
            f << "set label 1 'no data' at graph 0.5,0.5 center\nplot NaN notitle\nunset label 1\n";
            continue;
        }
        f << "plot ";
        for (size_t i = 0; i < order.size(); ++i) {
            // A prefix test: it holds for "brastelwick LE" and "brastelwick BE" alike, and gives
            // both the thicker line.
            const bool ours = order[i].rfind("brastelwick", 0) == 0;
            const bool mc = order[i] == "memcpy";
            f << (i ? ", " : "") << "$d" << blocks[i] << " using 1:2 with linespoints title '"
              << order[i] << "' lw " << (ours ? 3 : 1.5) << (mc ? " dt 2 lc rgb 'black'" : "");
        }
        f << "\n";
    }
    f << "unset multiplot\n";
    return static_cast<bool>(f);
}

// A cell of the Markdown tables: the row of (workload, size, operation,
// layout, library), or null.
const result *find_row(const std::vector<result> &rows, const row_spec &want) {
    for (const result &x : rows) {
        const row_spec &s = x.spec;
        if (s.workload == want.workload && s.size == want.size && s.operation == want.operation &&
            s.layout == want.layout && s.library == want.library)
            return &x;
    }
    return nullptr;
}

// The tables of docs/performance.md: per workload, one line per library and
// layout; the scaling workloads also get ns per element by size.
bool write_markdown(const std::string &path, const std::vector<result> &rows,
                    const std::vector<derived> &d) {
    std::ofstream f(path);
    if (!f) return false;
    // Turns a row pointer into its index in d, so x must point into rows itself and not to a copy.
    auto index_of = [&](const result *x) { return static_cast<size_t>(x - rows.data()); };
    // Text of one table cell. A missing row gives an empty cell and a failed one its message in
    // each of its columns; what selects the figure: 0 ns per operation, 1 MB/s, 2 ratio to
    // brastelwick, 3 ratio to memcpy, 4 ns per item.
    auto cell = [&](const result *x, int what) -> std::string {
        if (x == nullptr) return "";
        if (!x->error.empty()) return "failed: " + x->error;
        const derived &v = d[index_of(x)];
        switch (what) {
            case 0: return number(x->ns_per_op, -1);
            case 1: return number(v.mb_per_s, 0);
            case 2: return number(v.vs_ours, 2);
            case 3: return number(v.vs_memcpy, 1);
            default: return number(v.ns_per_item, -1);
        }
    };
    // Groups in the order first met.
    std::vector<std::pair<std::string, uint64_t>> groups;
    for (const result &x : rows) {
        const auto g = std::make_pair(x.spec.workload, x.spec.size);
        if (std::find(groups.begin(), groups.end(), g) == groups.end()) groups.push_back(g);
    }
    for (const auto &[workload, size] : groups) {
        // Workloads whose name starts with "json" have write, read and read-dry rows in place of
        // encode and decode, so they get different columns.
        const bool json = workload.rfind("json", 0) == 0;
        std::vector<std::pair<std::string, std::string>> lines;  // library, layout
        uint64_t items = 1;
        for (const result &x : rows) {
            if (x.spec.workload != workload || x.spec.size != size) continue;
            // The last row of the group sets the value; it decides whether the per-element columns
            // appear, in the header as well as in the lines.
            items = x.spec.items;
            const auto l = std::make_pair(x.spec.library, x.spec.layout);
            if (std::find(lines.begin(), lines.end(), l) == lines.end()) lines.push_back(l);
        }
        f << "\n#### " << workload << (size ? " " + size_label(size) : "") << "\n\n";
        if (json) {
            f << "| library | layout | write ns | write MB/s | write x ours | read ns | read MB/s | "
                 "read x ours | dry-run read ns |\n|---|---|---:|---:|---:|---:|---:|---:|---:|\n";
        } else {
            f << "| library | order | bytes | encode ns | decode ns | encode MB/s | decode MB/s | "
                 "encode x ours | decode x ours | encode x memcpy | decode x memcpy |"
              << (items > 1 ? " encode ns/element | decode ns/element |" : "")
              << "\n|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
              << (items > 1 ? "---:|---:|" : "") << "\n";
        }
        for (const auto &[library, layout] : lines) {
            // Looks up this line's row for one operation; null if it was filtered out or never
            // recorded, which cell() turns into an empty cell.
            auto at = [&](const char *op) {
                return find_row(rows, row_spec{workload, size, op, layout, library});
            };
            if (json) {
                const result *w = at("write"), *r = at("read"), *dry = at("read-dry");
                f << "| " << library << " | " << layout << " | " << cell(w, 0) << " | "
                  << cell(w, 1) << " | " << cell(w, 2) << " | " << cell(r, 0) << " | "
                  << cell(r, 1) << " | " << cell(r, 2) << " | " << cell(dry, 0) << " |\n";
            } else {
                const result *e = at("encode"), *dd = at("decode");
                // The size comes from the encode row, or from the decode row when a filter has
                // left out encoding.
                const uint64_t bytes = e ? e->spec.bytes : dd ? dd->spec.bytes : 0;
                f << "| " << library << " | " << layout << " | " << bytes << " | " << cell(e, 0)
                  << " | " << cell(dd, 0) << " | " << cell(e, 1) << " | " << cell(dd, 1) << " | "
                  << cell(e, 2) << " | " << cell(dd, 2) << " | " << cell(e, 3) << " | "
                  << cell(dd, 3) << " |";
                // Must follow the same condition as the header, or the line would have a different
                // number of columns.
                if (items > 1) f << ' ' << cell(e, 4) << " | " << cell(dd, 4) << " |";
                f << "\n";
            }
        }
    }
    // Scaling: ns per element by size.
    for (const char *workload : {"u32_array", "graph"}) {
        for (const char *op : {"encode", "decode"}) {
            std::vector<std::pair<std::string, std::string>> lines;
            std::vector<uint64_t> sizes;
            for (const result &x : rows) {
                if (x.spec.workload != workload || x.spec.operation != op) continue;
                const auto l = std::make_pair(x.spec.library, x.spec.layout);
                if (std::find(lines.begin(), lines.end(), l) == lines.end()) lines.push_back(l);
                if (std::find(sizes.begin(), sizes.end(), x.spec.size) == sizes.end())
                    sizes.push_back(x.spec.size);
            }
            // Happens when the filter excluded this workload or operation; no empty table is
            // written.
            if (lines.empty()) continue;
            f << "\n#### " << workload << " " << op << ": ns per element\n\n| library | order |";
            for (uint64_t n : sizes) f << ' ' << size_label(n) << " |";
            f << " 1M / 1k |\n|---|---|";
            // One pass more than there are sizes, for the ratio column at the end.
            for (size_t i = 0; i <= sizes.size(); ++i) f << "---:|";
            f << "\n";
            for (const auto &[library, layout] : lines) {
                f << "| " << library << " | " << layout << " |";
                // Times at the first and last size in the order met. With 1.5 ns at the first and
                // 6 ns at the last the final column shows 4.00; a value near 1 means the cost per
                // element does not grow. If either row is missing or failed, its time stays 0 and
                // the column is blank.
                double first = 0, last = 0;
                for (uint64_t n : sizes) {
                    const result *x = find_row(rows, row_spec{workload, n, op, layout, library});
                    f << ' ' << cell(x, 4) << " |";
                    if (x && x->error.empty()) {
                        if (n == sizes.front()) first = d[index_of(x)].ns_per_item;
                        if (n == sizes.back()) last = d[index_of(x)].ns_per_item;
                    }
                }
                f << ' ' << (first > 0 && last > 0 ? number(last / first, 2) : "") << " |\n";
            }
        }
    }
    return static_cast<bool>(f);
}

// Carries the options into the benchmark thread and the exit status back out, since a pthread
// entry point takes a single void pointer.
struct job {
    options opt;
    int status = 0;
};

// Thread body: runs all workload groups on one runner, then derives the figures once and passes
// them to every writer. No row may be recorded after derive(), or the results would outgrow d.
void *run_all(void *arg) {
    job &j = *static_cast<job *>(arg);
    peers::runner r(j.opt.min_time, j.opt.filter);
    peers::run_records(r);
    peers::run_arrays(r);
    peers::run_graphs(r);
    peers::run_strings(r);
    peers::run_json(r);
    // Wipes the last progress line so it does not mix with the table on a terminal.
    if (isatty(2)) std::fprintf(stderr, "%-70s\r", "");
    const auto d = derive(r);
    print_table(r.results(), d);
    // A file that cannot be written sets the exit status to 1, but the remaining outputs are still
    // attempted. Failed benchmark rows show up in the outputs and do not change the status.
    if (!j.opt.csv.empty() && !write_csv(j.opt.csv, r.results(), d)) {
        std::fprintf(stderr, "cannot write %s\n", j.opt.csv.c_str());
        j.status = 1;
    }
    if (!j.opt.markdown.empty() && !write_markdown(j.opt.markdown, r.results(), d)) {
        std::fprintf(stderr, "cannot write %s\n", j.opt.markdown.c_str());
        j.status = 1;
    }
    if (!j.opt.plot.empty() && !write_plot(j.opt.plot, j.opt.png, r.results(), d)) {
        std::fprintf(stderr, "cannot write %s\n", j.opt.plot.c_str());
        j.status = 1;
    }
    return nullptr;
}

}  // namespace

int main(int argc, char **argv) {
    job j;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Accepts only the form --name=text. The option name must stand at the very start of the
        // argument, and the text after the equals sign may be empty.
        auto value = [&](const char *name, std::string &out) {
            const std::string p = std::string("--") + name + "=";
            if (a.rfind(p, 0) != 0) return false;
            out = a.substr(p.size());
            return true;
        };
        std::string t;
        // The calls do the work: the first one that matches stores its value and ends the chain,
        // so the body is empty.
        if (value("csv", j.opt.csv) || value("plot", j.opt.plot) || value("png", j.opt.png) ||
            value("filter", j.opt.filter) || value("markdown", j.opt.markdown)) {
        } else if (value("min-time", t)) {
            // atof gives 0 for text that is not a number.
            j.opt.min_time = std::atof(t.c_str());
        } else {
            std::fprintf(stderr,
                         "usage: %s [--csv=PATH] [--min-time=S] [--filter=REGEX] "
                         "[--plot=SCRIPT --png=IMAGE] [--markdown=PATH]\n",
                         argv[0]);
            // Status 2 marks a usage error, distinct from 1 for a failed run or output.
            return 2;
        }
    }
    // Used only as the output name inside the gnuplot script, so it matters only together with
    // --plot.
    if (j.opt.png.empty()) j.opt.png = "performance.png";
    // Everything runs on one thread with a large stack: the peers that
    // serialize pointers recursively (cereal, Boost) recurse once per node
    // of a linked structure, about a kilobyte each, and a 1,000,000-node
    // list needs far more than the default 8 MB.
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // 6 GiB, against roughly 1 GB for a million nodes at a kilobyte each. The operand is a size_t
    // because 6 << 30 does not fit in an int.
    pthread_attr_setstacksize(&attr, size_t{6} << 30);
    pthread_t thread;
    if (pthread_create(&thread, &attr, run_all, &j) != 0) {
        std::fprintf(stderr, "cannot start the benchmark thread\n");
        return 1;
    }
    // The thread works on j, which lives on this stack frame, so main has to wait here before it
    // reads the status or returns.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    return j.status;
}
