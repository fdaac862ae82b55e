// SPDX-License-Identifier: MIT
// The grammar checker.  It walks the records a root reaches entry by entry,
// as the record walk does, but with no record: instead of values it follows
// what each role (element count, selector, element size, sub-length, total
// length) can be at each entry, and instead of a cursor the least native
// offset the walk can have reached.  A mistake is reported where the walk
// would meet it, with the code the walk then gives.
//
// Each record is walked once.  What it needs from the records that hold it
// (a count, a selector or a length announced outside it), how far its fields
// reach and how deep its unconditional nesting goes are kept in a summary,
// so a record nested or pointed at from many places costs its length once:
// the check is linear in the entries reached.  The summaries sit in a table
// of check_max_records on the stack; inline nesting recurses at most
// max_nesting_depth levels, pointer targets a few more, and targets beyond
// that wait in a queue threaded through the table.  Nothing is allocated.
//
// Choices made here:
//  - A nesting edge is conditional when the walk may skip it: union
//    variants, elements of runs (a count or length may be 0) and nested
//    records behind a SUB_LENGTH (a length of 0 leaves them out).  Loops and
//    depth are reported only along unconditional edges, so a grammar that
//    recurses through a union (and stops when the data says so) passes.
//  - A pointer target is walked with what its pointer's record gives it;
//    when several pointers reach one target before it is walked, it is
//    given what any of them gives.
//  - A role inherited from outside a record counts as present wherever the
//    holder of the record has it; only the root and pointer targets start
//    with nothing.
//
// Relies on the rule layer of src/grammar: entry tests (entries.hpp), role
// flags and length widths (roles.hpp), bitfield units (bitfields.hpp) and
// program fetching (validator.hpp), and on limits.hpp for the nesting limit.
#include "grammar/checker.hpp"

#include <cstddef>
#include <cstdint>

#include "grammar/bitfields.hpp"
#include "grammar/entries.hpp"
#include "grammar/roles.hpp"
#include "grammar/value_flags.hpp"
#include "grammar/validator.hpp"
#include "grammar/vm_state.hpp"
#include "limits.hpp"

namespace brstk {
namespace {

// ---------------------------------------------------------------------------
// The report's one line of text
// ---------------------------------------------------------------------------

// Appends to the report's message, cutting at its end; the text is always
// zero-terminated.  No locale is involved: numbers are written digit by digit.
class line {
public:
    explicit line(char (&buffer)[200]) noexcept : buf_(buffer) { buf_[0] = '\0'; }

    line &text(const char *s) noexcept {
        while (s != nullptr && *s != '\0') put(*s++);
        return *this;
    }
    line &number(uint64_t v) noexcept {
        char digits[20];
        int n = 0;
        do {
            digits[n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v != 0);
        while (n > 0) put(digits[--n]);
        return *this;
    }
    // A name from the grammar, quoted and cut after 48 characters.
    line &quoted(const char *s) noexcept {
        put('"');
        uint32_t i = 0;
        for (; s[i] != '\0' && i < 48; ++i) put(s[i]);
        if (s[i] != '\0') text("...");
        put('"');
        return *this;
    }

private:
    void put(char c) noexcept {
        if (n_ + 1 >= sizeof(brstk_grammar_report::message)) return;
        buf_[n_++] = c;
        buf_[n_] = '\0';
    }
    char *buf_;
    uint32_t n_ = 0;
};

// ---------------------------------------------------------------------------
// Roles and summaries
// ---------------------------------------------------------------------------

// Where a role stands at an entry: nothing announced, announced in this
// record, or whatever the records holding this one give (outside).  A run
// uses its role up within its own entry, so "in use" never outlives one.
enum class role_state : uint8_t { none, announced, outside };

constexpr bool present(role_state s) noexcept { return s != role_state::none; }

struct role_states {
    role_state count = role_state::outside;
    role_state selector = role_state::outside;
    role_state size = role_state::outside;
    role_state sub = role_state::outside;
    role_state total = role_state::outside;
};

// What a record needs from outside, one bit each.
enum : uint8_t {
    need_count = 1,     // an ARRAY on an inherited count
    need_selector = 2,  // a UNION on an inherited selector
    need_length = 4,    // a REPEATED run on an inherited length
    need_all = 7,
};
constexpr uint32_t need_slot(uint8_t bit) noexcept {
    return bit == need_count ? 0 : bit == need_selector ? 1 : 2;
}

enum : uint8_t { unseen = 0, queued = 1, open = 2, done = 3 };

struct summary {
    uint32_t first;       // the record's first entry; 0 for none
    uint32_t extent;      // where its furthest field ends, as declared
    uint32_t end_min;     // the least native offset its walk ends at
    uint32_t need_at[3];  // the entry that needs each role from outside
    uint32_t deep_at;     // the nesting entry of its deepest unconditional chain
    uint16_t queue_next;  // table index + 1 of the next queued target
    uint8_t state;
    uint8_t needs;       // need_* bits
    uint8_t height;      // unconditional nesting below it, at most 255
    uint8_t open_level;  // recursion level it was opened at
    uint8_t target_has;  // need_* bits its pointers give it
};

// What nothing is known of: a record being walked further up (a cycle
// through a condition) or one left for later.
constexpr summary unknown_record{};

// One record being walked.
struct frame {
    uint32_t first;
    uint32_t depth;  // the walk's nesting depth of this record
    uint32_t level;  // the checker's recursion level
    uint32_t cut;    // level entered by the latest conditional or pointer edge
    bool sure;       // every edge from the root or target here is unconditional
    role_states st;
    uint32_t role_at[5] = {};  // where each role was announced (count, selector, size, sub, total)
    uint64_t pos = 0;          // least native offset reached
    uint64_t extent = 0;
    uint32_t prev_offset = 0;
    bool have_prev = false;
    uint8_t needs = 0;
    uint32_t need_at[3] = {};
    uint32_t height = 0;
    uint32_t deep_at = 0;
    bool count_used = false;
};

// A record walked where nothing outside it is known to announce anything
// (the root), or with what a pointer's record gives its target: no length,
// and the element size as it may stand.
role_states known_start(uint8_t gives) noexcept {
    role_states st;
    st.count = (gives & need_count) != 0 ? role_state::outside : role_state::none;
    st.selector = (gives & need_selector) != 0 ? role_state::outside : role_state::none;
    st.size = gives != 0 ? role_state::outside : role_state::none;
    st.sub = (gives & need_length) != 0 ? role_state::outside : role_state::none;
    st.total = st.sub;
    return st;
}

// Pointer targets are walked where they are met while the recursion is
// shallower than this; deeper, they wait in the queue.
constexpr uint32_t target_levels = 4;

// Reads program bytes through the validator machine's own fetch.
struct program_reader {
    const grammar_entry *grammar;
    uint32_t grammar_count;
    vm_state vm;
};

const char *const role_names[5] = {"an element count", "a selector", "an element size",
                                   "a sub-length", "a total length"};

// ---------------------------------------------------------------------------
// The checker
// ---------------------------------------------------------------------------

class checker {
public:
    checker(grammar_ref g, uint32_t options, brstk_grammar_report &out) noexcept
        : g_(g.entries),
          n_(g.entries == nullptr ? 0 : g.count),
          root_(g.index),
          strict_((options & BRSTK_CHECK_STRICT) != 0),
          out_(out) {}

    void run() noexcept;

private:
    line report(uint32_t entry, uint32_t problem, error_code error) noexcept;
    const grammar_entry &at(uint32_t index) const noexcept { return g_[index - 1]; }

    summary *find(uint32_t first) noexcept;
    summary *add(uint32_t first) noexcept;
    void enqueue(summary &s) noexcept;

    bool record_start(uint32_t referrer, uint32_t index, const char *what) noexcept;
    summary *walk_record(uint32_t first, uint32_t depth, uint32_t level, uint32_t cut, bool sure,
                         const role_states &start) noexcept;
    bool entry(frame &f, const grammar_entry &e, uint32_t index) noexcept;
    bool run_entry(frame &f, const grammar_entry &e, uint32_t index) noexcept;
    bool pointer_slot(frame &f, const grammar_entry &e, uint32_t index, bool in_run) noexcept;
    bool string_slot(const grammar_entry &e, uint32_t index, bool in_run) noexcept;
    bool slot_width(const grammar_entry &e, uint32_t index, const char *kind) noexcept;
    bool nested_entry(frame &f, const grammar_entry &e, uint32_t index) noexcept;
    bool union_entry(frame &f, const grammar_entry &e, uint32_t index, const role_states &seen,
                     bool in_run) noexcept;
    bool element_record(frame &f, const grammar_entry &e, uint32_t index,
                        const role_states &seen) noexcept;
    bool scalar_entry(frame &f, const grammar_entry &e, uint32_t index) noexcept;
    bool announce(frame &f, const grammar_entry &e, uint32_t index) noexcept;
    bool ignored_roles(const grammar_entry &e, uint32_t index, const char *kind) noexcept;
    bool program(uint32_t program, uint32_t site) noexcept;

    const summary *child(frame &f, uint32_t first, uint32_t site, bool unconditional) noexcept;
    bool needs_met(frame &f, const summary &c, const role_states &seen) noexcept;
    bool target(frame &f, uint32_t first, uint8_t gives) noexcept;
    bool target_done(const summary &s, uint8_t gives, uint32_t depth) noexcept;
    bool unmet(uint8_t needs, const summary &s) noexcept;
    bool too_deep(uint32_t site, uint32_t depth, const summary *s) noexcept;
    bool overrun_after(const grammar_entry &e, uint32_t index, uint64_t end) const noexcept;
    static void need(frame &f, uint8_t bit, uint32_t at) noexcept;

    const grammar_entry *g_;
    uint32_t n_;
    uint32_t root_;
    bool strict_;
    brstk_grammar_report &out_;

    static constexpr uint32_t slot_count = 2 * check_max_records;  // a power of two
    uint16_t slots_[slot_count] = {};  // table index + 1, by hash of the first entry
    summary table_[check_max_records];
    uint32_t used_ = 0;
    uint16_t queue_head_ = 0;
    uint16_t queue_tail_ = 0;
    uint32_t checked_programs_[8] = {};
    uint32_t checked_program_n_ = 0;
    uint32_t checked_program_next_ = 0;
};

line checker::report(uint32_t entry, uint32_t problem, error_code error) noexcept {
    out_.error = error;
    out_.entry = entry;
    out_.problem = problem;
    line l(out_.message);
    if (entry == 0) return l;
    l.text("entry ").number(entry);
    const grammar_entry &e = at(entry);
    if (!has(e, PROGRAM_BYTES) && e.name != nullptr) l.text(" ").quoted(e.name);
    l.text(": ");
    return l;
}

// ---------------------------------------------------------------------------
// The table of summaries
// ---------------------------------------------------------------------------

summary *checker::find(uint32_t first) noexcept {
    uint32_t h = (first * 2654435761u) & (slot_count - 1);
    for (;;) {
        const uint16_t s = slots_[h];
        if (s == 0) return nullptr;
        if (table_[s - 1].first == first) return &table_[s - 1];
        h = (h + 1) & (slot_count - 1);
    }
}

// A new summary for a record not in the table, or null when the table is
// full (reported).
summary *checker::add(uint32_t first) noexcept {
    if (used_ == check_max_records) {
        report(first, BRSTK_GRAMMAR_TOO_MANY_RECORDS, SUCCESS)
            .text("more than ")
            .number(check_max_records)
            .text(" records are reached; the records from this one on are not checked");
        return nullptr;
    }
    uint32_t h = (first * 2654435761u) & (slot_count - 1);
    while (slots_[h] != 0) h = (h + 1) & (slot_count - 1);
    summary &s = table_[used_];
    s = summary{};
    s.first = first;
    slots_[h] = static_cast<uint16_t>(++used_);
    return &s;
}

void checker::enqueue(summary &s) noexcept {
    s.state = queued;
    const auto me = static_cast<uint16_t>(&s - table_ + 1);
    if (queue_tail_ != 0) {
        table_[queue_tail_ - 1].queue_next = me;
    } else {
        queue_head_ = me;
    }
    queue_tail_ = me;
}

// ---------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------

// Whether `index` (valid) starts a record: the first entry, or one after an
// entry with LAST or a program carrier, and no carrier itself.
bool checker::record_start(uint32_t referrer, uint32_t index, const char *what) noexcept {
    if (has(at(index), PROGRAM_BYTES)) {
        report(referrer, BRSTK_GRAMMAR_RUNS_INTO_PROGRAM, UNKNOWN_ERROR)
            .text(what)
            .text(" is entry ")
            .number(index)
            .text(", a program carrier, not a record");
        return false;
    }
    if (index > 1 && !has(at(index - 1), LAST) && !has(at(index - 1), PROGRAM_BYTES)) {
        report(referrer, BRSTK_GRAMMAR_NOT_RECORD_START, SUCCESS)
            .text(what)
            .text(" is entry ")
            .number(index)
            .text(", inside the record that entry ")
            .number(index - 1)
            .text(" belongs to (it has no LAST): only that record's tail would be converted");
        return false;
    }
    return true;
}

summary *checker::walk_record(uint32_t first, uint32_t depth, uint32_t level, uint32_t cut,
                              bool sure, const role_states &start) noexcept {
    summary *s = find(first);
    if (s == nullptr) s = add(first);
    if (s == nullptr) return nullptr;
    s->state = open;
    s->open_level = static_cast<uint8_t>(level);

    frame f;
    f.first = first;
    f.depth = depth;
    f.level = level;
    f.cut = cut;
    f.sure = sure;
    f.st = start;
    for (uint32_t index = first;; ++index) {
        if (index > n_) {
            report(n_, BRSTK_GRAMMAR_NO_LAST, UNKNOWN_ERROR)
                .text("the record starting at entry ")
                .number(first)
                .text(" runs off the end of the grammar: no entry up to here has LAST");
            return nullptr;
        }
        const grammar_entry &e = at(index);
        if (has(e, PROGRAM_BYTES)) {
            report(index, BRSTK_GRAMMAR_RUNS_INTO_PROGRAM, UNKNOWN_ERROR)
                .text("a program carrier is reached as a field of the record starting at entry ")
                .number(first)
                .text(": LAST is missing before it");
            return nullptr;
        }
        if (!entry(f, e, index)) return nullptr;
        if (has(e, LAST)) break;
    }
    if (strict_ && f.st.count == role_state::announced && !f.count_used) {
        report(f.role_at[0], BRSTK_GRAMMAR_COUNT_UNUSED, SUCCESS)
            .text("announces an element count that no ARRAY after it uses (nor a POINTER to one)");
        return nullptr;
    }
    s->extent = static_cast<uint32_t>(f.extent > 0xFFFFFFFFu ? 0xFFFFFFFFu : f.extent);
    s->end_min = static_cast<uint32_t>(f.pos > 0xFFFFFFFFu ? 0xFFFFFFFFu : f.pos);
    s->needs = f.needs;
    for (uint32_t i = 0; i < 3; ++i) s->need_at[i] = f.need_at[i];
    s->height = static_cast<uint8_t>(f.height > 255 ? 255 : f.height);
    s->deep_at = f.deep_at;
    s->state = done;
    return s;
}

bool checker::entry(frame &f, const grammar_entry &e, uint32_t index) noexcept {
    // A field other than a bitfield cannot start before the place reached.
    if (!is_bitfield(e) && e.offset < f.pos) {
        if (f.have_prev && e.offset < f.prev_offset) {
            report(index, BRSTK_GRAMMAR_FIELD_OUT_OF_ORDER, PADDING_MISMATCH)
                .text("offset ")
                .number(e.offset)
                .text(" lies before offset ")
                .number(f.prev_offset)
                .text(" of the entry before it");
        } else {
            report(index, BRSTK_GRAMMAR_FIELD_OVERLAP, PADDING_MISMATCH)
                .text("offset ")
                .number(e.offset)
                .text(" lies inside the field before it, which reaches offset ")
                .number(f.pos);
        }
        return false;
    }
    f.prev_offset = e.offset;
    f.have_prev = true;
    if (e.offset > f.pos && !has(e, NO_GAP)) f.pos = e.offset;
    if ((e.flags & value_flags) != 0 && !value_flags_fit(e)) {
        report(index, BRSTK_GRAMMAR_VALUE_FLAG_MISPLACED, UNSUPPORTED)
            .text("value flag it cannot carry (one, on a scalar: SIGNED 1/2/4/8 bytes, "
                  "FLOAT 4/8, TEXT 1+, no role on FLOAT or TEXT)");
        return false;
    }

    if ((e.flags & (ARRAY | REPEATED)) != 0) return run_entry(f, e, index);
    if (has(e, POINTER)) {
        if (!pointer_slot(f, e, index, false)) return false;
    } else if (e.sub_index != 0) {
        return nested_entry(f, e, index);
    } else if (has(e, STRING)) {
        if (!string_slot(e, index, false)) return false;
    } else {
        return scalar_entry(f, e, index);
    }
    f.pos += e.size;
    if (e.offset + uint64_t{e.size} > f.extent) f.extent = e.offset + uint64_t{e.size};
    return true;
}

bool checker::ignored_roles(const grammar_entry &e, uint32_t index, const char *kind) noexcept {
    if (!announces(e)) return true;
    report(index, BRSTK_GRAMMAR_ROLE_IGNORED, SUCCESS)
        .text("a role flag (ELEMENT_COUNT, ELEMENT_SIZE, SELECTOR, SUB_LENGTH or TOTAL_LENGTH) on ")
        .text(kind)
        .text(", which announces nothing: the role is ignored");
    return false;
}

// ARRAY and REPEATED entries: the run's own rules, then one element.
bool checker::run_entry(frame &f, const grammar_entry &e, uint32_t index) noexcept {
    const bool array = has(e, ARRAY);
    const bool repeated = has(e, REPEATED);
    role_states seen = f.st;  // what each element sees
    bool blocks = false;      // raw blocks of an announced size
    bool maybe_blocks = false;
    if (array) {
        if (!present(f.st.count)) {
            report(index, BRSTK_GRAMMAR_ARRAY_WITHOUT_COUNT, UNKNOWN_ERROR)
                .text("ARRAY with no ELEMENT_COUNT announced before it");
            return false;
        }
        if (f.st.count == role_state::outside) {
            need(f, need_count, index);
        } else {
            f.count_used = true;
        }
        blocks = f.st.size == role_state::announced;
        maybe_blocks = f.st.size == role_state::outside;
        seen.count = role_state::none;
        seen.size = role_state::none;
    }
    if (repeated) {
        const char *refused = nullptr;
        if (has(e, POINTER) || has(e, STRING)) {
            refused = "REPEATED pointers and strings are not charged to the length in use";
        } else if (array && blocks) {
            refused = "REPEATED raw blocks are not charged to the length in use";
        } else if (array && e.sub_index == 0 && e.size != 0) {
            refused = "ARRAY and REPEATED together on scalar elements cannot end well";
        }
        if (refused != nullptr) {
            report(index, BRSTK_GRAMMAR_UNSUPPORTED_RUN, UNSUPPORTED).text(refused);
            return false;
        }
        if (!present(f.st.sub) && !present(f.st.total)) {
            report(index, BRSTK_GRAMMAR_REPEATED_WITHOUT_LENGTH, UNKNOWN_ERROR)
                .text("REPEATED with no SUB_LENGTH or TOTAL_LENGTH in force");
            return false;
        }
        if (f.st.sub != role_state::announced && f.st.total != role_state::announced)
            need(f, need_length, index);
        if (e.size == 0 && e.sub_index == 0) {
            report(index, BRSTK_GRAMMAR_REPEATED_WITHOUT_ELEMENT, UNKNOWN_ERROR)
                .text("REPEATED with neither a size nor a sub_index: its elements are nothing");
            return false;
        }
        // The run takes every length in force.
        seen.sub = role_state::none;
        seen.total = role_state::none;
    }

    if (!blocks && !maybe_blocks) {
        if (has(e, POINTER)) {
            if (!pointer_slot(f, e, index, true)) return false;
        } else if (e.sub_index != 0) {
            if (!element_record(f, e, index, seen)) return false;
        } else if (has(e, STRING)) {
            if (!string_slot(e, index, true)) return false;
        } else if (is_bitfield(e)) {
            report(index, BRSTK_GRAMMAR_UNSUPPORTED_RUN, UNSUPPORTED)
                .text("a bitfield cannot be an element of a run");
            return false;
        } else if (e.size == 0) {
            report(index, BRSTK_GRAMMAR_UNSUPPORTED_RUN, UNSUPPORTED)
                .text("ARRAY elements of size 0 take no byte: the run could never end");
            return false;
        }
    }

    if (array) {
        f.st.count = role_state::none;
        if (present(f.st.size)) f.st.size = role_state::none;
    }
    if (repeated) {
        if (present(f.st.sub)) {
            f.st.sub = role_state::none;
        } else {
            f.st.total = role_state::none;
        }
    }
    // No element is sure to be there: the place reached stays where it was.
    const uint64_t footprint = uint64_t{e.size} * (e.count != 0 ? e.count : 1);
    if (e.offset + footprint > f.extent) f.extent = e.offset + footprint;
    return true;
}

bool checker::pointer_slot(frame &f, const grammar_entry &e, uint32_t index, bool in_run) noexcept {
    if (e.sub_index == 0 || e.sub_index > n_) {
        report(index, BRSTK_GRAMMAR_INDEX_OUT_OF_RANGE, UNKNOWN_ERROR)
            .text("POINTER whose target index ")
            .number(e.sub_index)
            .text(e.sub_index == 0 ? " names no record" : " is past the end of the grammar");
        return false;
    }
    if (!slot_width(e, index, "POINTER")) return false;
    if (!ignored_roles(e, index, "a POINTER")) return false;
    if (!record_start(index, e.sub_index, "its target")) return false;
    // The element count that sizes an array target is the one announced in
    // this very record, before the pointer.
    const bool count_here = !in_run && f.st.count == role_state::announced;
    if (has(at(e.sub_index), ARRAY)) {
        if (!count_here) {
            report(index, BRSTK_GRAMMAR_ARRAY_WITHOUT_COUNT, NULL_SIZE)
                .text("POINTER to an ARRAY (entry ")
                .number(e.sub_index)
                .text(") with no ELEMENT_COUNT announced before it in its record");
            return false;
        }
        f.count_used = true;
    }
    uint8_t gives = 0;
    if (!in_run && present(f.st.count)) gives |= need_count;
    if (present(f.st.selector)) gives |= need_selector;
    return target(f, e.sub_index, gives);
}

// A pointer slot is read in the host's pointer width whenever the entry is
// present, TRANSIENT or not.  A version-gated one may have any size at the
// data versions it is absent in, so it is a strict finding only.
bool checker::slot_width(const grammar_entry &e, uint32_t index, const char *kind) noexcept {
    if (e.size == sizeof(void *) || (e.version != 0 && !strict_)) return true;
    report(index, BRSTK_GRAMMAR_POINTER_WIDTH, UNSUPPORTED)
        .text(kind)
        .text(" of size ")
        .number(e.size)
        .text(": a native pointer is ")
        .number(sizeof(void *))
        .text(" bytes here")
        .text(e.version != 0 ? " (from the entry's version on)" : "");
    return false;
}

bool checker::string_slot(const grammar_entry &e, uint32_t index, bool in_run) noexcept {
    if (!slot_width(e, index, "STRING")) return false;
    return in_run || ignored_roles(e, index, "a STRING");
}

bool checker::nested_entry(frame &f, const grammar_entry &e, uint32_t index) noexcept {
    if (!ignored_roles(e, index, has(e, UNION) ? "a UNION" : "a nested record")) return false;
    // A sub-length announced for it may be 0, which leaves it out.
    const bool maybe_absent = f.st.sub == role_state::announced;
    if (has(e, UNION)) {
        if (!union_entry(f, e, index, f.st, false)) return false;
    } else if (!has(e, TRANSIENT)) {
        if (e.sub_index > n_) {
            report(index, BRSTK_GRAMMAR_INDEX_OUT_OF_RANGE, UNKNOWN_ERROR)
                .text("nested record index ")
                .number(e.sub_index)
                .text(" is past the end of the grammar");
            return false;
        }
        if (!record_start(index, e.sub_index, "its nested record")) return false;
        const summary *c = child(f, e.sub_index, index, !maybe_absent);
        if (c == nullptr || !needs_met(f, *c, f.st)) return false;
        // Past its size and over the next field, the walk fails there; past
        // its size alone, it converts bytes that are not the record's.
        const bool overrun =
            c->extent > e.size && overrun_after(e, index, e.offset + uint64_t{c->end_min});
        if (overrun || (strict_ && c->extent > e.size)) {
            report(index, BRSTK_GRAMMAR_NESTED_TOO_LARGE, overrun ? PADDING_MISMATCH : SUCCESS)
                .text("the fields of its nested record (entry ")
                .number(e.sub_index)
                .text(") reach byte ")
                .number(c->extent)
                .text(", past the entry's size ")
                .number(e.size);
            return false;
        }
        if (!maybe_absent) f.pos += c->end_min;
    } else if (!maybe_absent) {
        f.pos += e.size;  // a transient record is skipped whole
    }
    if (has(e, UNION) && !maybe_absent) f.pos += e.size;
    if (maybe_absent) f.st.sub = role_state::none;
    if (e.offset + uint64_t{e.size} > f.extent) f.extent = e.offset + uint64_t{e.size};
    return true;
}

// A UNION: its selector, its program, and every variant its count names
// (the first one when it names none).
bool checker::union_entry(frame &f, const grammar_entry &e, uint32_t index, const role_states &seen,
                          bool in_run) noexcept {
    if (!present(seen.selector)) {
        report(index, BRSTK_GRAMMAR_UNION_WITHOUT_SELECTOR, UNKNOWN_ERROR)
            .text("UNION with no SELECTOR announced before it");
        return false;
    }
    if (seen.selector == role_state::outside) need(f, need_selector, index);
    if (e.program != 0 && !program(e.program, index)) return false;
    role_states variant_sees = seen;
    if (!in_run) {
        f.st.selector = role_state::none;
        variant_sees.selector = role_state::none;
    }
    if (strict_ && e.count == 0 && e.program == 0) {
        report(index, BRSTK_GRAMMAR_UNION_UNBOUNDED, SUCCESS)
            .text(
                "UNION with neither a variant count (count) nor a program: any selector "
                "value walks whatever entry lies that far into the table");
        return false;
    }
    const uint32_t variants = e.count != 0 ? e.count : 1;
    for (uint32_t v = 0; v < variants; ++v) {
        const uint64_t vi = uint64_t{e.sub_index} + v;
        if (vi > n_) {
            report(index, BRSTK_GRAMMAR_INDEX_OUT_OF_RANGE, UNKNOWN_ERROR)
                .text("variant ")
                .number(v)
                .text(" of the UNION would be entry ")
                .number(vi)
                .text(", past the end of the grammar");
            return false;
        }
        const auto i = static_cast<uint32_t>(vi);
        if (v == 0 && !record_start(index, i, "its variant table")) return false;
        const grammar_entry &ve = at(i);
        if (has(ve, PROGRAM_BYTES)) {
            report(index, BRSTK_GRAMMAR_RUNS_INTO_PROGRAM, UNKNOWN_ERROR)
                .text("variant ")
                .number(v)
                .text(" of the UNION is entry ")
                .number(i)
                .text(", a program carrier");
            return false;
        }
        if (!has(ve, LAST)) {
            error_code err = SUCCESS;
            if (i == n_) {
                err = UNKNOWN_ERROR;
            } else {
                const grammar_entry &next = at(i + 1);
                if (!is_bitfield(next) && next.offset < ve.offset + uint64_t{ve.size})
                    err = PADDING_MISMATCH;
            }
            report(i, BRSTK_GRAMMAR_VARIANT_WITHOUT_LAST, err)
                .text("variant ")
                .number(v)
                .text(" of the UNION at entry ")
                .number(index)
                .text(" has no LAST: it runs on into the entry after it");
            return false;
        }
        const summary *c = child(f, i, index, false);
        if (c == nullptr || !needs_met(f, *c, variant_sees)) return false;
        // A variant that overruns the field after the union fails whenever
        // it is chosen; one that only reaches past the union's size is legal.
        const bool overrun = !in_run && c->extent > e.size &&
                             overrun_after(e, index, e.offset + uint64_t{c->end_min});
        if (overrun || (strict_ && c->extent > e.size)) {
            report(index, BRSTK_GRAMMAR_VARIANT_TOO_LARGE, overrun ? PADDING_MISMATCH : SUCCESS)
                .text("variant ")
                .number(v)
                .text(" (entry ")
                .number(i)
                .text(") reaches byte ")
                .number(c->extent)
                .text(", past the union's size ")
                .number(e.size);
            return false;
        }
    }
    return true;
}

bool checker::element_record(frame &f, const grammar_entry &e, uint32_t index,
                             const role_states &seen) noexcept {
    if (!ignored_roles(e, index, "a run of records")) return false;
    if (has(e, UNION)) return union_entry(f, e, index, seen, true);
    if (has(e, TRANSIENT)) return true;
    if (e.sub_index > n_) {
        report(index, BRSTK_GRAMMAR_INDEX_OUT_OF_RANGE, UNKNOWN_ERROR)
            .text("element record index ")
            .number(e.sub_index)
            .text(" is past the end of the grammar");
        return false;
    }
    if (!record_start(index, e.sub_index, "its element record")) return false;
    const summary *c = child(f, e.sub_index, index, false);
    if (c == nullptr || !needs_met(f, *c, seen)) return false;
    // Elements lie `size` apart, or back to back where `size` is smaller
    // than their fields' span: legal (0 asks for it), but a native array of
    // records has a stride of at least that span.
    if (strict_ && e.size != 0 && c->extent > e.size) {
        report(index, BRSTK_GRAMMAR_NESTED_TOO_LARGE, SUCCESS)
            .text("the fields of its element record (entry ")
            .number(e.sub_index)
            .text(") reach byte ")
            .number(c->extent)
            .text(", past the element size ")
            .number(e.size)
            .text(": elements would overlap");
        return false;
    }
    return true;
}

bool checker::scalar_entry(frame &f, const grammar_entry &e, uint32_t index) noexcept {
    const uint64_t end = e.offset + uint64_t{is_bitfield(e) ? bitfield_unit_size : e.size};
    if (end > f.extent) f.extent = end;
    if (has(e, UNION)) {
        report(index, BRSTK_GRAMMAR_INDEX_OUT_OF_RANGE, SUCCESS)
            .text("UNION with no variant table (sub_index 0): it converts as a plain scalar");
        return false;
    }
    if (has(e, NO_GAP)) return ignored_roles(e, index, "a NO_GAP scalar, which is not converted");
    if (bitfield_left_out_alone(e)) {
        report(index, BRSTK_GRAMMAR_BITFIELD_LEFT_OUT, UNSUPPORTED)
            .text("a bitfield cannot be version-gated or TRANSIENT: its unit is shared");
        return false;
    }
    if (has(e, TRANSIENT)) {
        if (!ignored_roles(e, index, "a TRANSIENT scalar")) return false;
        if (e.size <= 8 && !is_codec_size(e.size)) {
            report(index, BRSTK_GRAMMAR_DEFAULT_SIZE, UNKNOWN_ERROR)
                .text("TRANSIENT scalar of size ")
                .number(e.size)
                .text(": decoding cannot write its default (sizes 1, 2, 4, 8 or above 8)");
            return false;
        }
        f.pos += e.size;
        return true;
    }
    if (is_bitfield(e)) {
        if (uint32_t{e.bit_offset} + e.bit_width > 32) {
            report(index, BRSTK_GRAMMAR_BITFIELD_PAST_BIT_31, SUCCESS)
                .text("bits ")
                .number(e.bit_offset)
                .text(" to ")
                .number(uint32_t{e.bit_offset} + e.bit_width - 1)
                .text(" reach past bit 31 of the 32-bit unit: those bits are lost");
            return false;
        }
        if (!announce(f, e, index)) return false;
        if (closes_unit(g_, n_, e, index)) f.pos += bitfield_unit_size;
        return true;
    }
    if (has(e, ZERO_TERMINATED) && e.size == 0) {
        report(index, BRSTK_GRAMMAR_EMPTY_CHARACTER_FIELD, NO_ZERO_TERMINATOR)
            .text("ZERO_TERMINATED field of size 0 can never hold its zero byte");
        return false;
    }
    if (strict_ && e.size == 0) {
        report(index, BRSTK_GRAMMAR_EMPTY_SCALAR, SUCCESS)
            .text("scalar of size 0: it converts and writes nothing");
        return false;
    }
    if (!announce(f, e, index)) return false;
    f.pos += e.size;
    return true;
}

bool checker::announce(frame &f, const grammar_entry &e, uint32_t index) noexcept {
    struct role {
        uint32_t flag;
        role_state role_states::*state;
        uint32_t slot;
    };
    static constexpr role order[] = {
        {ELEMENT_SIZE, &role_states::size, 2},  {ELEMENT_COUNT, &role_states::count, 0},
        {SELECTOR, &role_states::selector, 1},  {SUB_LENGTH, &role_states::sub, 3},
        {TOTAL_LENGTH, &role_states::total, 4},
    };
    for (const role &r : order) {
        if (!has(e, r.flag)) continue;
        if (f.st.*r.state == role_state::announced) {
            report(index, BRSTK_GRAMMAR_ROLE_REDEFINED, REDEFINE)
                .text("announces ")
                .text(role_names[r.slot])
                .text(" while the one entry ")
                .number(f.role_at[r.slot])
                .text(" announced is still unused");
            return false;
        }
        if (r.flag == SELECTOR && e.program != 0 && !program(e.program, index)) return false;
        if ((r.flag == SUB_LENGTH || r.flag == TOTAL_LENGTH) && !length_fits(e)) {
            report(index, BRSTK_GRAMMAR_LENGTH_TOO_WIDE, UNSUPPORTED)
                .text("a length field of ")
                .number(e.size)
                .text(" bytes: lengths are counted in at most 8");
            return false;
        }
        f.st.*r.state = role_state::announced;
        f.role_at[r.slot] = index;
        if (r.flag == ELEMENT_COUNT) f.count_used = false;
    }
    return true;
}

// A validator program, run by the validator machine itself on the value 0
// at data version 0: a program has no jumps and its stack depth at each
// byte does not depend on the value, so a run that fails, or ends with
// other than one value, fails for every value and version.
bool checker::program(uint32_t program, uint32_t site) noexcept {
    for (uint32_t i = 0; i < checked_program_n_; ++i)
        if (checked_programs_[i] == program) return true;
    if (program > n_) {
        report(site, BRSTK_GRAMMAR_INDEX_OUT_OF_RANGE, INVALID_ENUM)
            .text("program index ")
            .number(program)
            .text(" is past the end of the grammar: every value is rejected");
        return false;
    }
    if (!has(at(program), PROGRAM_BYTES)) {
        report(site, BRSTK_GRAMMAR_PROGRAM_NOT_CARRIER, INVALID_ENUM)
            .text("program index ")
            .number(program)
            .text(" names an entry without PROGRAM_BYTES: every value is rejected");
        return false;
    }
    program_reader r{g_, n_, vm_state{}};
    r.vm.entry = program;
    const bool ended = run_program(r);
    if (!ended || r.vm.depth != 1) {
        // Where the machine stopped: the byte after the last one it read.
        const uint64_t at_byte =
            uint64_t{r.vm.entry - program} * BRSTK_PROGRAM_BYTES_PER_ENTRY + r.vm.offset;
        line l = report(site, BRSTK_GRAMMAR_MALFORMED_PROGRAM, INVALID_ENUM);
        l.text("its program (entry ").number(program).text(") ");
        if (ended) {
            l.text("ends with ").number(r.vm.depth).text(" values on its stack instead of one");
        } else {
            l.text("fails before OP_END, at byte ")
                .number(at_byte == 0 ? 0 : at_byte - 1)
                .text(
                    " (it pops a value it has not pushed, pushes a fifth, or runs off its "
                    "carriers)");
        }
        l.text(": every value is rejected");
        return false;
    }
    checked_programs_[checked_program_next_++ % 8] = program;
    if (checked_program_n_ < 8) ++checked_program_n_;
    return true;
}

// ---------------------------------------------------------------------------
// Nested records and pointer targets
// ---------------------------------------------------------------------------

void checker::need(frame &f, uint8_t bit, uint32_t at) noexcept {
    if ((f.needs & bit) != 0) return;
    f.needs |= bit;
    f.need_at[need_slot(bit)] = at;
}

const summary *checker::child(frame &f, uint32_t first, uint32_t site,
                              bool unconditional) noexcept {
    summary *s = find(first);
    const uint32_t depth = f.depth + 1;
    if (s != nullptr && s->state == open) {
        if (unconditional && f.cut <= s->open_level) {
            report(site, BRSTK_GRAMMAR_NESTING_LOOP, UNSUPPORTED)
                .text("nests the record starting at entry ")
                .number(first)
                .text(" inline, which holds this entry: the record would contain itself");
            return nullptr;
        }
        return &unknown_record;
    }
    if (s == nullptr || s->state != done) {
        if (depth > max_nesting_depth) {
            if (unconditional && f.sure) {
                report(site, BRSTK_GRAMMAR_NESTING_TOO_DEEP, UNSUPPORTED)
                    .text("nests a record at depth ")
                    .number(depth)
                    .text(", deeper than the converters follow (")
                    .number(max_nesting_depth)
                    .text(")");
                return nullptr;
            }
            // Maybe never walked this deep: checked later on its own.
            if (s == nullptr) {
                s = add(first);
                if (s == nullptr) return nullptr;
                s->target_has = need_all;
                enqueue(*s);
            }
            return &unknown_record;
        }
        const uint32_t level = f.level + 1;
        s = walk_record(first, depth, level, unconditional ? f.cut : level, f.sure && unconditional,
                        role_states{});
        if (s == nullptr) return nullptr;
    } else if (unconditional && f.sure && depth + s->height > max_nesting_depth) {
        return too_deep(site, depth, s) ? s : nullptr;
    }
    if (unconditional && 1u + s->height > f.height) {
        f.height = 1u + s->height;
        f.deep_at = site;
    }
    return s;
}

// The record nested at `site` lies at `depth` and its unconditional chain
// goes past the limit: reports the entry that nests the first record too deep.
bool checker::too_deep(uint32_t site, uint32_t depth, const summary *s) noexcept {
    uint32_t nesting = site;
    while (depth <= max_nesting_depth && s != nullptr && s->deep_at != 0) {
        nesting = s->deep_at;
        s = find(at(nesting).sub_index);
        ++depth;
    }
    report(nesting, BRSTK_GRAMMAR_NESTING_TOO_DEEP, UNSUPPORTED)
        .text("nests a record at depth ")
        .number(depth)
        .text(", deeper than the converters follow (")
        .number(max_nesting_depth)
        .text(")");
    return false;
}

// Whether the entry after `e` in its record starts before `end`, so that the
// walk fails there.
bool checker::overrun_after(const grammar_entry &e, uint32_t index, uint64_t end) const noexcept {
    if (has(e, LAST) || index >= n_) return false;
    const grammar_entry &next = at(index + 1);
    return !is_bitfield(next) && !has(next, PROGRAM_BYTES) && next.offset < end;
}

// Serves a nested record's needs from what its holder has at the nesting
// entry (`seen`): announced there, passed on to the holder's own holders,
// or missing.
bool checker::needs_met(frame &f, const summary &c, const role_states &seen) noexcept {
    if (c.needs == 0) return true;
    uint8_t missing = 0;
    if ((c.needs & need_count) != 0) {
        if (seen.count == role_state::announced) f.count_used = true;
        if (seen.count == role_state::outside) need(f, need_count, c.need_at[0]);
        if (!present(seen.count)) missing |= need_count;
    }
    if ((c.needs & need_selector) != 0) {
        if (seen.selector == role_state::outside) need(f, need_selector, c.need_at[1]);
        if (!present(seen.selector)) missing |= need_selector;
    }
    if ((c.needs & need_length) != 0) {
        const bool here = seen.sub == role_state::announced || seen.total == role_state::announced;
        if (!here && (present(seen.sub) || present(seen.total))) need(f, need_length, c.need_at[2]);
        if (!present(seen.sub) && !present(seen.total)) missing |= need_length;
    }
    return missing == 0 || unmet(missing, c);
}

bool checker::unmet(uint8_t needs, const summary &s) noexcept {
    if ((needs & need_count) != 0) {
        report(s.need_at[0], BRSTK_GRAMMAR_ARRAY_WITHOUT_COUNT, UNKNOWN_ERROR)
            .text(
                "ARRAY with no ELEMENT_COUNT announced before it, in its record or in one "
                "that holds it");
    } else if ((needs & need_selector) != 0) {
        report(s.need_at[1], BRSTK_GRAMMAR_UNION_WITHOUT_SELECTOR, UNKNOWN_ERROR)
            .text(
                "UNION with no SELECTOR announced before it, in its record or in one that "
                "holds it");
    } else {
        report(s.need_at[2], BRSTK_GRAMMAR_REPEATED_WITHOUT_LENGTH, UNKNOWN_ERROR)
            .text(
                "REPEATED with no SUB_LENGTH or TOTAL_LENGTH in force, in its record or in "
                "one that holds it");
    }
    return false;
}

// A pointer target starts again at depth 1, with what its pointer's record
// gives it and no length.
bool checker::target_done(const summary &s, uint8_t gives, uint32_t depth) noexcept {
    if ((s.needs & ~gives) != 0) return unmet(static_cast<uint8_t>(s.needs & ~gives), s);
    if (depth + s.height > max_nesting_depth && s.deep_at != 0) {
        const summary *c = find(at(s.deep_at).sub_index);
        return too_deep(s.deep_at, depth + 1, c);
    }
    return true;
}

bool checker::target(frame &f, uint32_t first, uint8_t gives) noexcept {
    summary *s = find(first);
    const bool count_announced = f.st.count == role_state::announced;
    if (s != nullptr && s->state == done) {
        if (count_announced && (s->needs & need_count) != 0) f.count_used = true;
        return target_done(*s, gives, 1);
    }
    if (s != nullptr) {
        // Being walked (a cycle through pointers) or waiting: nothing is
        // known of what it needs yet.
        if (count_announced) f.count_used = true;
        if (s->state == queued) s->target_has |= gives;
        return true;
    }
    if (f.level + 1 >= target_levels) {
        s = add(first);
        if (s == nullptr) return false;
        s->target_has = gives;
        enqueue(*s);
        if (count_announced) f.count_used = true;
        return true;
    }
    s = walk_record(first, 1, f.level + 1, f.level + 1, true, known_start(gives));
    if (s == nullptr) return false;
    if (count_announced && (s->needs & need_count) != 0) f.count_used = true;
    return target_done(*s, gives, 1);
}

void checker::run() noexcept {
    out_ = brstk_grammar_report{};
    if (root_ == 0 || root_ > n_) {
        report(0, BRSTK_GRAMMAR_INDEX_OUT_OF_RANGE, UNKNOWN_ERROR)
            .text("the root index ")
            .number(root_)
            .text(" is outside the grammar's entries 1 to ")
            .number(n_);
        return;
    }
    if (!record_start(root_, root_, "the root record")) return;
    const summary *root = walk_record(root_, 0, 0, 0, true, known_start(0));
    if (root == nullptr) return;
    if (root->needs != 0) {
        unmet(root->needs, *root);
        return;
    }
    if (root->height > max_nesting_depth) {
        too_deep(root->deep_at, 1, find(at(root->deep_at).sub_index));
        return;
    }
    while (queue_head_ != 0) {
        summary &s = table_[queue_head_ - 1];
        queue_head_ = s.queue_next;
        if (queue_head_ == 0) queue_tail_ = 0;
        if (s.state == queued) {
            if (walk_record(s.first, 1, 1, 1, true, known_start(s.target_has)) == nullptr) return;
        }
        if (s.state == done && !target_done(s, s.target_has, 1)) return;
    }
}

}  // namespace

brstk_grammar_report check_grammar(grammar_ref g, uint32_t options) noexcept {
    brstk_grammar_report report{};
    checker c(g, options, report);
    c.run();
    return report;
}

}  // namespace brstk

extern "C" {

brstk_grammar_report brstk_check_grammar(uint32_t grammar_index, uint32_t grammar_count,
                                         const grammar_entry *grammar, uint32_t options) {
    return brstk::check_grammar(brstk::grammar_ref{grammar_index, grammar_count, grammar}, options);
}

}  // extern "C"
