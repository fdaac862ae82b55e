// SPDX-License-Identifier: MIT
// brstk dump: every field of the data, one a line, with the offset of its
// bytes in the little-endian stream.  The data must first load cleanly with
// its grammar (so the walk below only meets data the library accepted);
// the walk then reads the stream itself, the way the decoder does, entry by
// entry: each field's encoded size comes from the grammar, element counts,
// selectors and lengths from the fields that announce them, and a pointer's
// target from its 4-byte reference.  Targets are shown once each, after the
// root record, in the order the decoder meets them.
//
// The walk trusts nothing: every read is bounded by the stream, nesting by
// BRSTK_MAX_NESTING_DEPTH, the number of fields shown by a budget, and a
// reference already followed is not followed again, so cycles end.
#include <cstdio>
#include <deque>
#include <set>

#include "tool.hpp"

namespace brstk_tool {

namespace {

// Most fields one dump shows; beyond, the dump stops with a failure.
constexpr uint64_t max_fields = uint64_t{1} << 24;

// An announced value: 0 none, 1 announced in this record, 3 inherited.
struct announced {
    // Only meaningful while in_force(). Assigning {} puts the pair back to 0/0, which is how an
    // array, run, union or nested record uses up the announcement it consumed.
    uint64_t value = 0;
    uint32_t state = 0;
    bool in_force() const { return state != 0; }
};

// What a record sees of the fields before it.  Copied into each nested
// record, so a nested record never changes its parent's.
struct walk_state {
    announced selector, count, element_size, sub_length;
    // A total length has no state to demote in nested() and is not used up by a run. It is kept as
    // an absolute stream position, so the copy a nested record receives means the same there as in
    // the record that announced it.
    bool total_in_force = false;
    uint64_t total_end = 0;  // stream position where the total length ends

    // Turns 1 into 3 in a copy of the state. The values stay in force for the nested record, but
    // walk_nested tests a sub-length for state 1, so a length announced one level up neither makes
    // a deeper record absent nor is cleared by it. A run inside the nested record can still use
    // it.
    walk_state nested() const {
        walk_state s = *this;
        for (announced *a : {&s.selector, &s.count, &s.element_size, &s.sub_length})
            if (a->state == 1) a->state = 3;
        return s;
    }
};

// A record reached through a pointer, queued by walk_pointer and walked later by run(), because
// its bytes lie elsewhere in the stream than the pointer's own four.
struct pending_target {
    uint32_t record;    // first entry of the target record
    uint32_t position;  // its first byte in the stream
    walk_state state;   // what the pointing record had announced
};

// Recursive walk over grammar and stream together: walk_record steps through entries and hands
// each to an array, run or single-field walker, which may enter walk_record again for a nested
// record. The position is passed by reference, so each walker leaves it after the bytes it took. A
// false return goes straight up to run(), with the reason in why_. The grammar and stream are
// borrowed and must outlive the dumper.
class dumper {
  public:
    dumper(const stored_grammar &g, const uint8_t *stream, uint32_t size, uint32_t version)
        : g_(g), s_(stream), size_(size), version_(version) {}

    // Walks the root and every target; false (with `why_`) when the data
    // does not follow the grammar as the walk understands it.
    bool run() {
        // References are stored as position + 1, so the root at position 0 has reference 1.
        // Marking it as seen keeps a pointer back to the root from queueing it a second time.
        seen_.insert(1);  // the root's own reference
        uint64_t pos = 0;
        line("r" + std::to_string(g_.root), "record", "@0", "");
        if (!walk_record(g_.root, pos, walk_state{}, 1, "r" + std::to_string(g_.root)))
            return false;
        // Walking a target may queue more targets, so the loop runs until the queue is empty.
        // Taking from the front while walk_pointer adds at the back gives the order of first
        // meeting.
        while (!targets_.empty()) {
            const pending_target t = targets_.front();
            targets_.pop_front();
            const std::string name = format("r%u@%u", t.record, t.position);
            line(name, "record", format("@%u", t.position), "");
            pos = t.position;
            // Only the selector, count and element size follow a pointer. Lengths are left out
            // since they measure bytes around the pointing field, not at the target. The nested()
            // call below marks what is left as inherited.
            walk_state s;
            s.selector = t.state.selector;
            s.count = t.state.count;
            s.element_size = t.state.element_size;
            if (!walk_record(t.record, pos, s.nested(), 1, name)) return false;
        }
        return true;
    }

    const std::string &why() const { return why_; }

  private:
    const stored_grammar &g_;
    const uint8_t *s_;
    uint64_t size_;
    uint32_t version_;
    std::deque<pending_target> targets_;
    std::set<uint32_t> seen_;  // references followed (or queued)
    uint64_t fields_ = 0;
    std::string why_;

    bool fail(const std::string &path, const std::string &what) {
        why_ = path + ": " + what;
        return false;
    }

    // Each shown line counts against the budget, and callers pass a false result on. This is also
    // what ends an array whose announced count is huge but whose elements take no bytes. Padding
    // left by an empty value is trimmed.
    bool line(const std::string &path, const std::string &kind, const std::string &offset,
              const std::string &value) {
        if (++fields_ > max_fields) return fail(path, "too many fields to show");
        std::string text = format("%-24s %-12s %-7s %s", path.c_str(), kind.c_str(),
                                  offset.c_str(), value.c_str());
        while (!text.empty() && text.back() == ' ') text.pop_back();
        std::printf("%s\n", text.c_str());
        return true;
    }

    // Grammar indexes start at 1, so entry 1 is entries[0]. Index 0 and anything past the count
    // give null, which callers must check.
    const grammar_entry *entry(uint32_t index) const {
        return index >= 1 && index <= g_.count ? &g_.entries[index - 1] : nullptr;
    }

    // Compares by subtraction so that a large n cannot wrap a sum. With 12 bytes and pos 10, n = 2
    // passes and n = 4 fails, as only 2 are left.
    bool readable(uint64_t pos, uint64_t n) const { return pos <= size_ && n <= size_ - pos; }

    // Goes from the last byte to the first, so bytes 34 12 give 0x12, then 0x1234. There is no
    // bounds check here: callers test readable() first.
    uint64_t read_le(uint64_t pos, uint32_t n) const {
        uint64_t v = 0;
        for (uint32_t k = n; k-- > 0;) v = (v << 8) | s_[pos + k];
        return v;
    }

    static std::string number(uint64_t v) {
        return format("%llu (0x%llx)", static_cast<unsigned long long>(v),
                      static_cast<unsigned long long>(v));
    }

    // Version 0 means the field is in every data version. A field of version 3 takes no bytes in
    // data of version 2 but is present from 3 on.
    bool absent(const grammar_entry &e) const { return e.version != 0 && e.version > version_; }

    std::string not_encoded(const grammar_entry &e) const {
        if ((e.flags & TRANSIENT) != 0) return "(transient)";
        return format("(absent before version %u)", e.version);
    }

    // The entries of one record, from `first` to the entry with LAST.
    bool walk_record(uint32_t first, uint64_t &pos, walk_state st, uint32_t depth,
                     const std::string &path) {
        // The root and each pointer target start at depth 1, and only walk_nested adds to it.
        // Pointers go through the queue instead of recursion, so a long linked list does not count
        // as nesting.
        if (depth > BRSTK_MAX_NESTING_DEPTH) return fail(path, "nested too deep");
        // Kept because a TOTAL_LENGTH field counts from the first byte of its record, not from its
        // own position. The state parameter is a copy, so announcements made in this record end
        // with it.
        const uint64_t record_start = pos;
        for (uint32_t i = first;; ++i) {
            const grammar_entry *e = entry(i);
            // A record must reach an entry with LAST before the grammar ends or a program carrier
            // begins, as a carrier's bytes are not a field description.
            if (e == nullptr || (e->flags & PROGRAM_BYTES) != 0)
                return fail(path, "record runs off its grammar");
            const std::string p = path + ".f" + std::to_string(i - first + 1);
            if ((e->flags & ARRAY) != 0 && (e->flags & REPEATED) != 0)
                return fail(p, "counted runs under a length are not shown");
            bool ok;
            if ((e->flags & ARRAY) != 0)
                ok = walk_array(i, *e, pos, st, depth, p, record_start);
            else if ((e->flags & REPEATED) != 0)
                ok = walk_repeated(i, *e, pos, st, depth, p, record_start);
            else
                ok = walk_field(i, *e, pos, st, depth, p, false, record_start);
            if (!ok) return false;
            if ((e->flags & LAST) != 0) return true;
        }
    }

    bool walk_array(uint32_t i, const grammar_entry &e, uint64_t &pos, walk_state &st,
                    uint32_t depth, const std::string &p, uint64_t record_start) {
        if (!st.count.in_force()) return fail(p, "array without an element count");
        const uint64_t n = st.count.value;
        // Used up before the elements are walked, so neither they nor a later array can take this
        // count again. A second array needs its own announcement.
        st.count = {};
        const std::string at = format("@%llu", static_cast<unsigned long long>(pos));
        const std::string kind = format("array[%llu]", static_cast<unsigned long long>(n));
        // An announced element size overrides the entry's own description: the elements are raw
        // blocks. A count of 3 and a size of 8 show three blocks and move the position by 24. A
        // size of 0 shows the array line alone.
        if (st.element_size.in_force()) {
            const uint64_t block = st.element_size.value;
            st.element_size = {};
            if (!line(p, kind, at, format("blocks of %llu bytes", static_cast<unsigned long long>(block))))
                return false;
            for (uint64_t k = 0; k < n && block != 0; ++k) {
                const std::string pk = p + format("[%llu]", static_cast<unsigned long long>(k));
                if (!readable(pos, block)) return fail(pk, "block runs off the data");
                std::string bytes;
                for (uint64_t b = 0; b < block; ++b) bytes += format(b ? " %02x" : "%02x", s_[pos + b]);
                if (!line(pk, format("block[%llu]", static_cast<unsigned long long>(block)),
                          format("@%llu", static_cast<unsigned long long>(pos)), bytes))
                    return false;
                pos += block;
            }
            return true;
        }
        if ((e.flags & TRANSIENT) != 0 && e.sub_index == 0) return line(p, kind, "-", "(transient)");
        if (!line(p, kind, at, "")) return false;
        for (uint64_t k = 0; k < n; ++k) {
            // Each element gets a fresh copy of the state, so what one announces reaches neither
            // the next element nor the fields after the array.
            walk_state elem = st;
            const std::string pk = p + format("[%llu]", static_cast<unsigned long long>(k));
            if (!walk_field(i, e, pos, elem, depth, pk, true, record_start)) return false;
        }
        return true;
    }

    bool walk_repeated(uint32_t i, const grammar_entry &e, uint64_t &pos, walk_state &st,
                       uint32_t depth, const std::string &p, uint64_t record_start) {
        uint64_t end;
        // A sub-length is preferred to a total length and counts from the current position: at 20
        // with a sub-length of 12 the run ends at 32. It serves one run only, while the total
        // length stays in force.
        if (st.sub_length.in_force()) {
            end = pos + st.sub_length.value;
            st.sub_length = {};
        } else if (st.total_in_force) {
            end = st.total_end;
        } else {
            return fail(p, "repeated without a length");
        }
        // The second test catches a sum that wrapped, and a total length that ended before the run
        // began.
        if (end > size_ || end < pos) return fail(p, "run ends outside the data");
        if (!line(p, "run", format("@%llu", static_cast<unsigned long long>(pos)),
                  format("%llu bytes", static_cast<unsigned long long>(end - pos))))
            return false;
        for (uint64_t k = 0; pos < end; ++k) {
            const uint64_t before = pos;
            walk_state elem = st;
            const std::string pk = p + format("[%llu]", static_cast<unsigned long long>(k));
            if (!walk_field(i, e, pos, elem, depth, pk, true, record_start)) return false;
            // Without this an element of zero bytes would repeat until the line budget ran out.
            // The next test requires the last element to end exactly at the run's end.
            if (pos == before) return fail(pk, "element takes no byte");
            if (pos > end) return fail(pk, "element runs past its length");
        }
        return true;
    }

    // One field, or one element of a run (`element`: announcements and
    // selectors are then not used up).
    bool walk_field(uint32_t i, const grammar_entry &e, uint64_t &pos, walk_state &st,
                    uint32_t depth, const std::string &p, bool element, uint64_t record_start) {
        const std::string at = format("@%llu", static_cast<unsigned long long>(pos));
        // Pointers are tested first because they also carry a sub_index, which names the target
        // record. Testing sub_index first would read that record in place.
        if ((e.flags & POINTER) != 0) return walk_pointer(e, pos, st, p, at);
        if (e.sub_index != 0) return walk_nested(e, pos, st, depth, p, at, element);
        if ((e.flags & STRING) != 0) return walk_string(e, pos, p, at);
        return walk_scalar(i, e, pos, st, p, at, record_start);
    }

    bool walk_pointer(const grammar_entry &e, uint64_t &pos, walk_state &st,
                      const std::string &p, const std::string &at) {
        if (absent(e)) return line(p, "pointer", "-", not_encoded(e));
        if (!readable(pos, 4)) return fail(p, "reference runs off the data");
        const uint32_t ref = static_cast<uint32_t>(read_le(pos, 4));
        pos += 4;
        if (ref == 0) return line(p, "pointer", at, "null");
        // A reference is target + encoded_target_offset + 1. For a target at 40 and an offset of 8
        // it is 49, and 49 - 1 - 8 gives 40 back. This test keeps the subtraction from wrapping
        // below zero.
        if (ref - 1 < e.encoded_target_offset) return fail(p, "reference before its target");
        const uint32_t target = ref - 1 - e.encoded_target_offset;
        std::string value = format("-> r%u@%u", e.sub_index, target);
        if (e.encoded_target_offset != 0) value += format(" + %u", e.encoded_target_offset);
        if (!line(p, "pointer", at, value)) return false;
        // The key is the raw reference, so a later pointer with the same value still shows its
        // line but queues nothing, even if its entry names another record.
        if (seen_.insert(ref).second) {
            walk_state inherited;
            inherited.selector = st.selector;
            inherited.count = st.count;
            inherited.element_size = st.element_size;
            targets_.push_back({e.sub_index, target, inherited});
        }
        return true;
    }

    bool walk_nested(const grammar_entry &e, uint64_t &pos, walk_state &st, uint32_t depth,
                     const std::string &p, const std::string &at, bool element) {
        // A sub-length of 0 announced in this very record means the next nested record was left
        // out. It takes no bytes, and the length is used up here so that it does not apply to a
        // later field.
        if (st.sub_length.state == 1 && st.sub_length.value == 0 && !element) {
            st.sub_length = {};
            return line(p, "record", "-", "(absent: sub-length 0)");
        }
        uint32_t record = e.sub_index;
        std::string path = p;
        std::string kind = "record";
        if ((e.flags & UNION) != 0) {
            if (!st.selector.in_force()) return fail(p, "union without a selector");
            const uint32_t variant = static_cast<uint32_t>(st.selector.value);
            if (!element) st.selector = {};
            // The selector counts entries on from sub_index: with sub_index 5 and selector 2 the
            // variant starts at entry 7. The selector is used up before the transient test, so a
            // transient union consumes it too.
            record = e.sub_index + variant;
            path = p + ".v" + std::to_string(variant);
            kind = "union";
        }
        if ((e.flags & TRANSIENT) != 0) return line(p, kind, "-", "(transient)");
        if (entry(record) == nullptr) return fail(p, "record past the grammar");
        if (!line(p, kind, at, format("r%u", record))) return false;
        const bool sized = st.sub_length.state == 1 && !element;
        if (!walk_record(record, pos, st.nested(), depth + 1, path)) return false;
        // The nested record worked on its own copy, so a run that used the length there did not
        // clear it here. An inherited length is kept for later fields.
        if (sized) st.sub_length = {};
        return true;
    }

    bool walk_string(const grammar_entry &e, uint64_t &pos, const std::string &p,
                     const std::string &at) {
        if (absent(e)) return line(p, "string", "-", not_encoded(e));
        if (!readable(pos, 4)) return fail(p, "reference runs off the data");
        const uint32_t ref = static_cast<uint32_t>(read_le(pos, 4));
        pos += 4;
        if (ref == 0) return line(p, "string", at, "null");
        // The field itself holds only a 4-byte reference, and the text lies at reference - 1, up
        // to a zero byte. The position therefore moves by 4 whatever the text's length.
        const uint64_t start = ref - 1;
        uint64_t end = start;
        while (end < size_ && s_[end] != 0) ++end;
        if (end >= size_) return fail(p, "string without its zero byte");
        return line(p, "string", at,
                    format("-> @%llu ", static_cast<unsigned long long>(start)) +
                        quoted(s_ + start, end - start));
    }

    bool walk_scalar(uint32_t i, const grammar_entry &e, uint64_t &pos, walk_state &st,
                     const std::string &p, const std::string &at, uint64_t record_start) {
        // Fields that are not encoded return before the announcements at the end, so they leave
        // earlier ones as they were.
        if ((e.flags & NO_GAP) != 0) return line(p, "scalar", "-", "(not converted: NO_GAP)");
        if ((e.flags & TRANSIENT) != 0 || absent(e))
            return line(p, format("u%u", e.size * 8), "-", not_encoded(e));
        uint64_t value = 0;
        if (e.bit_width != 0) {
            if (!readable(pos, 4)) return fail(p, "bitfield runs off the data");
            // Bitfields share a 4-byte unit, read again for each of them. With unit 0x4d, bits 0:3
            // give 5 and bits 3:5 give 9.
            const uint64_t unit = read_le(pos, 4);
            // Shifting a 64-bit value by 64 or more is undefined in C++, hence the special case
            // for the mask. Offsets of 32 and up lie outside the unit and give 0.
            const uint64_t mask = e.bit_width >= 64 ? ~uint64_t{0} : (uint64_t{1} << e.bit_width) - 1;
            value = e.bit_offset >= 32 ? 0 : (unit >> e.bit_offset) & mask;
            if (!line(p, format("bits%u:%u", e.bit_offset, e.bit_width), at, number(value)))
                return false;
            const grammar_entry *next = (e.flags & LAST) != 0 ? nullptr : entry(i + 1);
            // The position leaves the unit only when the next entry is not a bitfield at the same
            // offset, or when the record ends.
            if (next == nullptr || next->bit_width == 0 || next->offset != e.offset) pos += 4;
        } else {
            if (!readable(pos, e.size)) return fail(p, "field runs off the data");
            const uint8_t *b = s_ + pos;
            pos += e.size;
            if ((e.flags & ZERO_TERMINATED) != 0) {
                size_t n = 0;
                while (n < e.size && b[n] != 0) ++n;
                if (!line(p, format("chars[%u]", e.size), at, quoted(b, n))) return false;
            } else if (e.size == 1 || e.size == 2 || e.size == 4 || e.size == 8) {
                value = read_le(pos - e.size, e.size);
                if (!line(p, format("u%u", e.size * 8), at, number(value))) return false;
            } else {
                // Sizes other than 1, 2, 4 and 8 have no number to show, and value stays 0 for
                // them.
                std::string bytes;
                for (uint32_t k = 0; k < e.size; ++k) bytes += format(k ? " %02x" : "%02x", b[k]);
                if (!line(p, format("bytes[%u]", e.size), at, bytes)) return false;
            }
        }
        // What the field announces to the entries after it.
        if ((e.flags & ELEMENT_SIZE) != 0) st.element_size = {value, 1};
        if ((e.flags & ELEMENT_COUNT) != 0) st.count = {value, 1};
        if ((e.flags & SELECTOR) != 0) st.selector = {value, 1};
        if ((e.flags & SUB_LENGTH) != 0) st.sub_length = {value, 1};
        if ((e.flags & TOTAL_LENGTH) != 0) {
            st.total_in_force = true;
            // In a record starting at 100, a total length of 40 ends at 140, however far into the
            // record the length field lies.
            st.total_end = record_start + value;
        }
        return true;
    }
};

}  // namespace

// The loaded block is used for its error code alone; what is shown comes from the stream. Both
// file objects are declared before `d` because it keeps pointers into their bytes. If the walk
// fails, the lines already printed stay on standard output and the reason goes to standard error.
int run_dump(const options &o) {
    file_data file, grammar_file;
    if (!read_file(o.files[0], file)) return exit_unreadable;
    opened_data d;
    const int status = open_data(file, o.grammar_file, grammar_file, d);
    if (status != exit_ok) return status;
    std::unique_ptr<uint8_t[], free_deleter> block;
    uint32_t block_size = 0;
    const error_code e = load_block(d, block, block_size);
    if (e != SUCCESS) {
        complain(file.name, brstk_get_error(e));
        return exit_failed;
    }
    dumper w(d.grammar, d.stream, d.stream_size, d.data_version);
    if (w.run()) return exit_ok;
    complain(file.name, "cannot show the data: " + w.why());
    return exit_failed;
}

}  // namespace brstk_tool
