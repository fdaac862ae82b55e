// SPDX-License-Identifier: MIT
// The JSON reader's record walk and its entry points, brstk_decode_json and
// __internal_decode_json.
//
// The whole text is tokenized first (tokenizer.cpp).  The walk then takes
// the entries of a record one after another and gives each the next member
// of its name in the record's object (entries that share a name take its
// members in document order); nested records and union variants are read
// by recursion, whose depth the grammar's nesting bounds (at most
// max_nesting_depth levels, as in the binary engine: text nesting through
// pointer targets never recurses, since targets are placed by a loop).
// Member lookups are member_lookup.cpp's; POINTER and STRING members,
// identities and the placing of targets after the root are placing.cpp's.  The grammar's rules come
// from grammar/: what a nested record inherits and how a role is announced (roles.hpp), which
// variant a union reads (variants.hpp), the bits of a bitfield
// (bitfields.hpp); selector programs run on the validator machine, whose
// registers the reader's context keeps.
//
// What the writer leaves out is filled as binary decoding fills it: the
// members of TRANSIENT and absent scalars and arrays take their defaults, a
// record under a sub-length of 0 takes no byte, a scalar of size 0 reads as
// 0.  Runs and raw blocks are read from the arrays the writer writes for
// them, and each length field is rewritten with the native bytes it covers.
//
// Invariants of one record call: `res.produced` is also the record offset,
// the bytes of the native record accounted so far (every step that moves
// the output position counts the same bytes in both), and the output
// position never passes the capacity, so every field registered for a later
// write lies inside the buffer.  An entry's elements are being walked
// exactly while `in_run_` is set (with count_state 2 for an ARRAY); they
// are visited one per pass, and elements that are records lie `size` bytes
// apart, as the binary decoder places them.
#include <cstring>

#include "grammar/bitfields.hpp"
#include "grammar/roles.hpp"
#include "grammar/value_flags.hpp"
#include "grammar/validator.hpp"
#include "grammar/variants.hpp"
#include "grammar/walk_state.hpp"
#include "json/reader_context.hpp"
#include "json/real_numbers.hpp"
#include "json/reader_track.hpp"
#include "limits.hpp"

namespace brstk::reader {

namespace {

// A record nested inline, one of its own (not a run of them, not a pointer
// target).
constexpr bool inline_record(const grammar_entry &e) noexcept {
    return e.sub_index != 0 && !has(e, POINTER) && !has(e, ARRAY) && !has(e, REPEATED);
}

// A record entry walked inline or as elements of a run (not a pointer).
constexpr bool record_entry(const grammar_entry &e) noexcept {
    return e.sub_index != 0 && !has(e, POINTER);
}

// A length role that the parent announced or this record did, ready to be
// used up by a run.
constexpr bool length_armed(uint32_t s) noexcept {
    return s == state_announced || s == state_inherited;
}

// One call of the record walk, followed by Track.
template <class Track>
class record_walk {
public:
    record_walk(json_reader_context &ctx, walk_state st, uint32_t object, uint32_t data_version,
                uint32_t depth) noexcept
        : ctx_(ctx),
          st_(st),
          version_(data_version),
          depth_(depth),
          members_(ctx.tokens, ctx.cursor.text, object) {}

    [[nodiscard]] walk_result run(uint32_t entry_index, uint32_t object) noexcept;

private:
    [[nodiscard]] bool walking() const noexcept { return in_run_; }
    [[nodiscard]] const json_token *token(uint32_t i) const noexcept {
        return token_at(ctx_.tokens, i);
    }
    [[nodiscard]] uint8_t *out() const noexcept { return ctx_.output + ctx_.output_pos; }

    [[nodiscard]] error_code visit(const grammar_entry &e, uint32_t index) noexcept;
    // The steps few entries take stay out of line, so that the plain
    // scalar's path through visit() keeps its registers.
    [[nodiscard, gnu::noinline]] bool writer_omits(const grammar_entry &e) const noexcept;
    [[nodiscard]] error_code array_step(const grammar_entry &e, bool &done) noexcept;
    [[nodiscard, gnu::noinline]] error_code repeated_step(const grammar_entry &e,
                                                          bool &done) noexcept;
    [[nodiscard]] error_code use_lengths(const grammar_entry &e) noexcept;
    void end_run() noexcept;
    [[nodiscard, gnu::noinline]] error_code blocks(const grammar_entry &e) noexcept;
    [[nodiscard]] error_code nested(const grammar_entry &e, uint32_t member) noexcept;
    [[nodiscard]] error_code plain(const grammar_entry &e, uint32_t index,
                                   uint32_t member) noexcept;
    [[nodiscard, gnu::always_inline]] error_code scalar(const grammar_entry &e, uint32_t index,
                                                        const json_token &number) noexcept;
    [[nodiscard, gnu::always_inline]] error_code store_scalar(const grammar_entry &e,
                                                              uint32_t index, uint64_t value,
                                                              bool bits) noexcept;
    [[nodiscard, gnu::noinline]] error_code other_value(const grammar_entry &e, uint32_t index,
                                                        const json_token &m) noexcept;
    [[nodiscard, gnu::noinline]] error_code flagged(const grammar_entry &e, uint32_t index,
                                                    const json_token &m) noexcept;
    [[nodiscard]] error_code read_text(const grammar_entry &e, const json_token &string) noexcept;
    [[nodiscard]] error_code byte_list(const grammar_entry &e, uint32_t index,
                                       const json_token &list) noexcept;
    [[nodiscard, gnu::noinline]] error_code announce(const grammar_entry &e, uint32_t index,
                                                     uint64_t value, uint32_t field_start,
                                                     uint32_t field_pos) noexcept;
    [[gnu::noinline]] void write_length(uint32_t index, uint32_t pos, uint64_t value) noexcept;

    json_reader_context &ctx_;
    walk_state st_;
    walk_result res_{};
    uint32_t version_;
    uint32_t depth_;
    member_lookup members_;
    uint32_t member_ = json_none;   // the member of the current entry
    bool present_ = true;           // the current entry exists in the data version
    bool in_run_ = false;           // an ARRAY or REPEATED entry's elements are being read
    uint32_t element_ = json_none;  // the element being read while walking an array
    uint64_t left_ = 0;             // elements left, the current one included
    // The length fields this record announced: their entry (0: none) and
    // output position, rewritten with the native bytes they cover.
    uint32_t sub_length_index_ = 0;
    uint32_t sub_length_pos_ = 0;
    uint32_t total_length_index_ = 0;
    uint32_t total_length_pos_ = 0;
    uint32_t run_start_ = 0;  // record offset where the run in progress began
};

template <class Track>
walk_result record_walk<Track>::run(uint32_t entry_index, uint32_t object) noexcept {
    auto fail = [this, object](error_code e) {
        res_.error = e;
        Track::failed(ctx_, e, object);
        return res_;
    };
    Track::open_record(ctx_, object);
    // A record sees what its parent announced, never an array walk of it.
    inherit(st_);

    if (depth_ > max_nesting_depth) return fail(UNSUPPORTED);
    if (!members_.ready()) return fail(MEMORY_ERROR);
    // An object without "__id__" has no identity (a document written
    // elsewhere); one with it needs an integer there.
    const uint32_t id = members_.take_inline("__id__");
    Track::reading(ctx_, id);
    const json_token *id_token = token(id);
    if (id_token != nullptr && id_token->type != json_number) return fail(not_integer(*id_token));
    if (entry_at(ctx_.grammar, ctx_.grammar_count, entry_index) == nullptr)
        return fail(UNKNOWN_ERROR);
    if (depth_ == 0) {
        if (error_code e = register_root(ctx_, id, entry_index, st_); e != SUCCESS) return fail(e);
    }

    uint32_t index = entry_index;
    for (;;) {
        const grammar_entry &e = ctx_.grammar[index - 1];
        if (error_code err = visit(e, index); err != SUCCESS) return fail(err);
        if (walking()) continue;
        if (has(e, LAST)) break;
        if (index >= ctx_.grammar_count) return fail(UNKNOWN_ERROR);
        ++index;
    }
    // A total length covers the record from its first byte.
    if (total_length_index_ != 0)
        write_length(total_length_index_, total_length_pos_, res_.produced);
    Track::close_record(ctx_);
    if (depth_ == 0) place_pending<Track>(ctx_, res_, version_);
    return res_;
}

// Whether the writer leaves the entry's member out of the document: a
// scalar that is TRANSIENT, absent in the data version or of size 0 (and
// every element of an ARRAY of them), a TRANSIENT record, and a nested
// record made absent by a sub-length of 0.  Pointers and strings are always
// written.
template <class Track>
bool record_walk<Track>::writer_omits(const grammar_entry &e) const noexcept {
    if (has(e, POINTER) || (has(e, STRING) && e.sub_index == 0)) return false;
    if (e.sub_index != 0) {
        return has(e, TRANSIENT) ||
               (inline_record(e) && st_.sub_length_state == state_announced && st_.sub_length == 0);
    }
    return has(e, TRANSIENT) || absent_at(e, version_) || e.size == 0;
}

// One visit of an entry: once, or once per element of an ARRAY entry or a
// REPEATED run.
template <class Track>
error_code record_walk<Track>::visit(const grammar_entry &e, uint32_t index) noexcept {
    if (!walking()) {
        Track::entry(ctx_, index);
        const uint32_t offset = res_.produced;
        if (e.offset < offset && !is_bitfield(e)) return PADDING_MISMATCH;
        if (e.offset > offset && !has(e, NO_GAP)) {
            // The gap keeps whatever the buffer held.
            if (error_code err = skip_output(ctx_, res_, e.offset - offset); err != SUCCESS)
                return err;
        }
        // The common case: a scalar with no flag but LAST, present in every
        // version, whose member the writer always writes.
        if ((e.flags & ~uint32_t{LAST}) == 0 && e.version == 0 && e.sub_index == 0 && e.size != 0) {
            present_ = true;
            member_ = members_.take_inline(e.name);
            Track::reading(ctx_, member_);
            // What plain() does for such an entry.
            const json_token *m = token(member_);
            if (m == nullptr) return JSON_MISSING_FIELD;
            if (!output_fits(ctx_, e.size)) return OUTPUT_BUFFER_OVERFLOW;
            if (m->type == json_number) return scalar(e, index, *m);
            if (m->type == json_array) return byte_list(e, index, *m);
            return other_value(e, index, *m);
        }
        if ((e.flags & value_flags) != 0 && !value_flags_fit(e)) return UNSUPPORTED;
        // Entries that share a name take its members in document order;
        // one whose member the writer leaves out takes none, but still sees
        // the next one if the document has it.
        present_ = !absent_at(e, version_) && !has(e, TRANSIENT);
        // A present scalar of some size, the common case, is written.
        const bool omitted = (!present_ || e.size == 0 || e.sub_index != 0) && writer_omits(e);
        member_ = omitted ? members_.peek(e.name) : members_.take_inline(e.name);
        Track::reading(ctx_, member_);
        // A nested record's version gates nothing in the other walks: the
        // binary engine converts it and the writer writes it whatever the
        // data version, so its member is read when the document has it.
        // Without one it is zero-filled, as documents written without it
        // have always read.  So are pointers and strings, TRANSIENT ones
        // too (the binary engine converts those): without a member, null.
        if (!present_ && member_ != json_none &&
            ((record_entry(e) && !has(e, TRANSIENT)) || has(e, POINTER) ||
             (has(e, STRING) && e.sub_index == 0)))
            present_ = true;
        if (present_ && member_ == json_none && !omitted) return JSON_MISSING_FIELD;
        // An ARRAY while an element size is armed holds raw blocks.
        if (has(e, ARRAY) && length_armed(st_.element_size_state)) return blocks(e);
    }
    if (has(e, ARRAY)) {
        bool done = false;
        if (error_code err = array_step(e, done); err != SUCCESS) return err;
        if (done) return SUCCESS;
    } else if (has(e, REPEATED)) {
        bool done = false;
        if (error_code err = repeated_step(e, done); err != SUCCESS) return err;
        if (done) return SUCCESS;
    }
    if (walking()) {
        Track::element(ctx_, index);
        Track::reading(ctx_, element_);
    }
    const uint32_t member = walking() ? element_ : member_;
    if (has(e, POINTER)) return read_pointer<Track>(ctx_, res_, e, index, member, present_, st_);
    if (e.sub_index != 0) return nested(e, member);
    if (has(e, STRING)) return read_string<Track>(ctx_, res_, e, index, member, present_);
    return plain(e, index, member);
}

// A REPEATED entry uses up the sub-length and total length armed for it, as
// in the binary engine; the text's array, not their values, delimits the
// run.  Runs of pointers or strings are refused (UNSUPPORTED) as there.
template <class Track>
error_code record_walk<Track>::use_lengths(const grammar_entry &e) noexcept {
    if (has(e, POINTER) || has(e, STRING)) return UNSUPPORTED;
    if (length_armed(st_.sub_length_state)) st_.sub_length_state = state_in_use;
    if (length_armed(st_.total_length_state)) st_.total_length_state = state_in_use;
    run_start_ = res_.produced;
    return SUCCESS;
}

// The end of a run: a sub-length it used up is spent, and rewritten with
// the native bytes of the run when this record announced it.  A total
// length stays in use until the record ends.
template <class Track>
void record_walk<Track>::end_run() noexcept {
    if (st_.sub_length_state != state_in_use) return;
    st_.sub_length_state = state_none;
    st_.sub_length = 0;
    if (sub_length_index_ != 0) {
        write_length(sub_length_index_, sub_length_pos_, res_.produced - run_start_);
        sub_length_index_ = 0;
    }
}

// Moves an ARRAY walk to its next element, or ends it (done).  An entry
// that is not present and has no member reads as an array of the counted
// elements, each with the entry's default (zeros for records, null for
// pointers and strings), as binary decoding gives.
template <class Track>
error_code record_walk<Track>::array_step(const grammar_entry &e, bool &done) noexcept {
    if (st_.count_state == state_none) return UNKNOWN_ERROR;
    if (!walking()) {
        if (has(e, REPEATED)) {
            if (e.sub_index == 0 && e.size != 0) return UNSUPPORTED;
            if (error_code err = use_lengths(e); err != SUCCESS) return err;
        }
        const json_token *m = token(member_);
        if (!present_ && m == nullptr) {
            const uint64_t count = st_.element_count;
            if (count != 0) {
                if (e.count != 0 && count > e.count) return OUTPUT_BUFFER_OVERFLOW;
                // Elements that take no byte could never end.
                if (e.size == 0) return UNSUPPORTED;
                if (count > (uint64_t{ctx_.output_capacity} - ctx_.output_pos) / e.size)
                    return OUTPUT_BUFFER_OVERFLOW;
            }
            left_ = count;
            element_ = json_none;
        } else {
            const bool is_array = m != nullptr && m->type == json_array;
            const uint32_t count = is_array ? m->count : 0;
            if (st_.element_count != count) return JSON_MISSING_FIELD;
            left_ = count;
            element_ = is_array ? m->first_child : json_none;
        }
    } else {
        left_ -= 1;
        if (left_ != 0 && element_ != json_none) element_ = token(element_)->next_sibling;
    }
    if (left_ == 0) {
        st_.count_state = state_none;
        in_run_ = false;
        end_run();
        done = true;
        return SUCCESS;
    }
    st_.count_state = state_in_use;
    in_run_ = true;
    return SUCCESS;
}

// Moves a REPEATED run to its next element, or ends it (done).  The
// writer writes the run as an array of its elements.  A run on a total
// length alone takes the rest of the record, so only the record's last
// entry can hold one (TOTAL_LENGTH_OVERFLOW otherwise, as in the binary
// engine).
template <class Track>
error_code record_walk<Track>::repeated_step(const grammar_entry &e, bool &done) noexcept {
    if (!in_run_) {
        if (error_code err = use_lengths(e); err != SUCCESS) return err;
        const bool sub = st_.sub_length_state == state_in_use;
        if (!sub && st_.total_length_state != state_in_use) return UNKNOWN_ERROR;
        if (e.size == 0 && e.sub_index == 0) return UNKNOWN_ERROR;
        if (!sub && !has(e, LAST)) return TOTAL_LENGTH_OVERFLOW;
        // Elements absent from the stream take no byte of it: decoding
        // refuses such a run.
        if (!present_) return UNSUPPORTED;
        const json_token *m = token(member_);
        if (m == nullptr || m->type != json_array) return JSON_MISSING_FIELD;
        if (e.count != 0 && m->count > e.count) return OUTPUT_BUFFER_OVERFLOW;
        left_ = m->count;
        element_ = m->first_child;
    } else {
        left_ -= 1;
        if (left_ != 0) element_ = token(element_)->next_sibling;
    }
    in_run_ = left_ != 0;
    if (!in_run_) {
        end_run();
        done = true;
    }
    return SUCCESS;
}

// Raw blocks: the announced count of blocks of the announced element size,
// copied unchanged, one after another.  The writer writes their bytes as
// one flat array; an entry with no block needs no member.
template <class Track>
error_code record_walk<Track>::blocks(const grammar_entry &e) noexcept {
    if (st_.count_state == state_none) return UNKNOWN_ERROR;
    if (has(e, REPEATED)) return UNSUPPORTED;
    const uint64_t size = st_.element_size;
    const uint64_t count = size == 0 ? 0 : st_.element_count;
    if (e.count != 0 && count > e.count) return OUTPUT_BUFFER_OVERFLOW;
    st_.count_state = state_none;
    st_.element_size_state = state_none;
    st_.element_size = 0;
    const json_token *m = token(member_);
    const bool is_array = m != nullptr && m->type == json_array;
    const uint32_t listed = is_array ? m->count : 0;
    if (count == 0) return listed == 0 ? SUCCESS : JSON_SIZE_MISMATCH;
    if (!is_array) return JSON_MISSING_FIELD;
    const uint64_t room = uint64_t{ctx_.output_capacity} - ctx_.output_pos;
    if (count > room / size) return OUTPUT_BUFFER_OVERFLOW;
    const uint64_t n = count * size;
    if (listed != n) return JSON_SIZE_MISMATCH;
    uint32_t i = 0;
    for (uint32_t k = m->first_child; k != json_none; k = token(k)->next_sibling, ++i) {
        const json_token &b = *token(k);
        uint64_t v = 0;
        if (b.type != json_number || !parse_integer(ctx_.cursor.text, b, 8, v)) {
            Track::reading(ctx_, k);
            return b.type != json_number ? not_integer(b) : JSON_VALUE_OVERFLOW;
        }
        if (!dry_run(ctx_)) out()[i] = static_cast<uint8_t>(v);
    }
    return skip_output(ctx_, res_, n);
}

template <class Track>
error_code record_walk<Track>::nested(const grammar_entry &e, uint32_t member) noexcept {
    if (e.sub_index > ctx_.grammar_count) return UNKNOWN_ERROR;
    // A record under a sub-length announced for it: a length of 0 makes it
    // absent (nothing written, no member read); any other is rewritten
    // with the native bytes the record takes.
    const bool measured = !walking() && st_.sub_length_state == state_announced;
    if (measured && st_.sub_length == 0) {
        st_.sub_length_state = state_none;
        return SUCCESS;
    }
    const uint32_t start = res_.produced;
    auto measure = [&] {
        if (!measured) return;
        st_.sub_length_state = state_none;
        st_.sub_length = 0;
        if (sub_length_index_ != 0) {
            write_length(sub_length_index_, sub_length_pos_, res_.produced - start);
            sub_length_index_ = 0;
        }
    };
    if (!present_) {
        if (!output_fits(ctx_, e.size)) return OUTPUT_BUFFER_OVERFLOW;
        if (!dry_run(ctx_)) std::memset(out(), 0, e.size);
        if (error_code err = skip_output(ctx_, res_, e.size); err != SUCCESS) return err;
        measure();
        return SUCCESS;
    }
    const json_token *object = token(member);
    if (object == nullptr || object->type != json_object) return JSON_MISSING_FIELD;

    uint32_t target = e.sub_index;
    const bool is_union = has(e, UNION);
    if (is_union) {
        if (error_code err = choose_variant(ctx_, st_, e, version_, walking(), target);
            err != SUCCESS)
            return err;
    }
    if (error_code err = register_nested(ctx_, member, target); err != SUCCESS) return err;
    Track::nested_next(ctx_);
    const walk_result child = read_record<Track>(ctx_, target, st_, member, version_, depth_ + 1);
    res_.produced += child.produced;
    if (child.error != SUCCESS) return child.error;
    measure();
    // A union's footprint is its size; so is the stride of an array of
    // records.  The rest keeps what the buffer held.
    if ((is_union || walking()) && e.size > child.produced)
        return skip_output(ctx_, res_, e.size - child.produced);
    return SUCCESS;
}

template <class Track>
error_code record_walk<Track>::plain(const grammar_entry &e, uint32_t index,
                                     uint32_t member) noexcept {
    if (!output_fits(ctx_, e.size)) return OUTPUT_BUFFER_OVERFLOW;
    // Bitfields share a storage unit, so one can be neither left out alone
    // nor repeated in place.
    if (bitfield_left_out_alone(e) || (is_bitfield(e) && walking())) return UNSUPPORTED;
    if (!present_) {
        if (!dry_run(ctx_)) store_value(out(), e.default_value, e.size);
        return skip_output(ctx_, res_, e.size);
    }
    const json_token *m = token(member);
    if ((e.flags & value_flags) != 0 && m != nullptr) return flagged(e, index, *m);
    if (m != nullptr && m->type == json_number) return scalar(e, index, *m);
    if (m != nullptr && m->type == json_array) return byte_list(e, index, *m);
    if (m != nullptr) return other_value(e, index, *m);
    if (m == nullptr && e.size == 0) {
        // Written as nothing; its value is 0, as the binary engine reads it.
        if (has(e, ZERO_TERMINATED)) return NO_ZERO_TERMINATOR;
        return announce(e, index, 0, res_.produced, ctx_.output_pos);
    }
    return JSON_MISSING_FIELD;
}

template <class Track>
inline error_code record_walk<Track>::scalar(const grammar_entry &e, uint32_t index,
                                      const json_token &number) noexcept {
    if (!is_codec_size(e.size)) return UNKNOWN_ERROR;
    const bool bits = is_bitfield(e);
    // The storage unit is 4 bytes at the field's position; a narrower entry
    // would have its unit reach past the bytes it accounts for.
    if (bits && e.size < bitfield_unit_size) return UNSUPPORTED;
    uint64_t value = 0;
    if (!parse_integer(ctx_.cursor.text, number, bits ? e.bit_width : 8 * e.size, value))
        return JSON_VALUE_OVERFLOW;
    return store_scalar(e, index, value, bits);
}

// Stores a scalar's value (its bits for a bitfield) and announces its roles.
template <class Track>
inline error_code record_walk<Track>::store_scalar(const grammar_entry &e, uint32_t index,
                                            uint64_t value, bool bits) noexcept {
    const uint32_t field_start = res_.produced;
    const uint32_t field_pos = ctx_.output_pos;
    bool advance = true;
    if (bits) {
        if (!dry_run(ctx_)) {
            uint8_t *unit = out();
            store_value(unit,
                        replace_bits(bytes::load_le32(unit), e.bit_offset, e.bit_width, value), 4);
        }
        // The next bitfield shares the unit.
        advance = closes_unit(ctx_.grammar, ctx_.grammar_count, e, index);
    } else if (!dry_run(ctx_)) {
        store_value(out(), value, e.size);
    }
    if (advance) {
        if (error_code err = skip_output(ctx_, res_, e.size); err != SUCCESS) return err;
    }
    if (!announces(e)) return SUCCESS;
    return announce(e, index, value, field_start, field_pos);
}

// A scalar member that is neither a number nor an array, for an entry with
// no value flag: true and false are 1 and 0 (a bool member is common in
// documents written by hand), a number with a fraction or an exponent is
// refused as the text of an integer field, anything else is no member of
// the field's kind.
template <class Track>
error_code record_walk<Track>::other_value(const grammar_entry &e, uint32_t index,
                                    const json_token &m) noexcept {
    if (m.type == json_boolean) {
        if (!is_codec_size(e.size)) return UNKNOWN_ERROR;
        const bool bits = is_bitfield(e);
        if (bits && e.size < bitfield_unit_size) return UNSUPPORTED;
        return store_scalar(e, index, ctx_.cursor.text[m.start] == 't' ? 1 : 0, bits);
    }
    return not_integer(m);
}

// A member of an entry with a value flag it can carry (value_flags_fit has
// been checked by visit()).
template <class Track>
error_code record_walk<Track>::flagged(const grammar_entry &e, uint32_t index,
                                const json_token &m) noexcept {
    const uint8_t *text = ctx_.cursor.text;
    if (has(e, BRSTK_TEXT)) {
        if (m.type == json_string) return read_text(e, m);
        if (m.type == json_array) return byte_list(e, index, m);
        return not_integer(m);
    }
    if (has(e, BRSTK_FLOAT)) {
        uint64_t bits = 0;
        if (m.type == json_boolean) {
            bits = float_bits(text[m.start] == 't' ? 1.0 : 0.0, e.size);
        } else if (m.type == json_string) {
            if (!non_finite_bits(text, m, e.size, bits)) return JSON_MISSING_FIELD;
        } else if (m.type == json_number || m.type == json_real) {
            if (!parse_float(text, m, e.size, bits)) return JSON_VALUE_OVERFLOW;
        } else {
            return JSON_MISSING_FIELD;
        }
        return store_scalar(e, index, bits, false);
    }
    // BRSTK_SIGNED: -2^(w-1) to 2^(w-1) - 1.
    if (m.type == json_boolean) return store_scalar(e, index, text[m.start] == 't' ? 1 : 0, false);
    if (m.type == json_array) return byte_list(e, index, m);
    if (m.type != json_number) return not_integer(m);
    uint64_t value = 0;
    const uint32_t width = 8 * e.size;
    if (!parse_integer(text, m, width, value)) return JSON_VALUE_OVERFLOW;
    // parse_integer bounds a negative value; a positive one may not reach
    // the sign bit.
    if (text[m.start] != '-' && value >= (uint64_t{1} << (width - 1))) return JSON_VALUE_OVERFLOW;
    return store_scalar(e, index, value, false);
}

// A BRSTK_TEXT field: the decoded bytes, then zeros to its end; they must
// fit, with a zero byte after them for ZERO_TERMINATED.
template <class Track>
error_code record_walk<Track>::read_text(const grammar_entry &e, const json_token &string) noexcept {
    uint32_t length = 0;
    if (!decoded_length(ctx_.cursor.text, string, length)) return JSON_SYNTAX_ERROR;
    if (uint64_t{length} + (has(e, ZERO_TERMINATED) ? 1 : 0) > e.size) return JSON_SIZE_MISMATCH;
    if (!dry_run(ctx_)) {
        decode_string(ctx_.cursor.text, string, out());
        std::memset(out() + length, 0, e.size - length);
    }
    return skip_output(ctx_, res_, e.size);
}

template <class Track>
error_code record_walk<Track>::byte_list(const grammar_entry &e, uint32_t index,
                                  const json_token &list) noexcept {
    if (list.count != e.size) return JSON_SIZE_MISMATCH;
    const uint32_t field_start = res_.produced;
    const uint32_t field_pos = ctx_.output_pos;
    bool zero = false;
    // The bytes of a field of an integer width, kept to announce its value.
    uint8_t held[8] = {};
    uint32_t i = 0;
    for (uint32_t k = list.first_child; k != json_none; k = token(k)->next_sibling, ++i) {
        const json_token &b = *token(k);
        uint64_t v = 0;
        if (b.type != json_number || !parse_integer(ctx_.cursor.text, b, 8, v)) {
            Track::reading(ctx_, k);
            return b.type != json_number ? not_integer(b) : JSON_VALUE_OVERFLOW;
        }
        if (v == 0) zero = true;
        if (i < sizeof held) held[i] = static_cast<uint8_t>(v);
        if (!dry_run(ctx_)) out()[i] = static_cast<uint8_t>(v);
    }
    if (has(e, ZERO_TERMINATED) && !zero) return NO_ZERO_TERMINATOR;
    if (error_code err = skip_output(ctx_, res_, e.size); err != SUCCESS) return err;
    if (!announces(e)) return SUCCESS;
    // A field of an integer width announces the native value of the bytes
    // it now holds (its bits, for a bitfield), as the binary engine reads
    // them back; a field of no integer width announces 0, as it does.
    uint64_t value = 0;
    switch (e.size) {
        case 1: value = held[0]; break;
        case 2: value = bytes::load16(held); break;
        case 4: value = bytes::load32(held); break;
        case 8: value = bytes::load64(held); break;
        default: break;
    }
    if (is_bitfield(e) && e.size == bitfield_unit_size)
        value = extract_bits(static_cast<uint32_t>(value), e.bit_offset, e.bit_width);
    return announce(e, index, value, field_start, field_pos);
}

// Roles of a scalar just read, announced with the parsed value (before any
// masking to a bitfield).  A length field's value is what the writer read;
// the field is rewritten with the native bytes the length covers once they
// are read, so the text's arrays and objects, not the value, delimit what
// follows.  `field_start` is the record offset of the field and `field_pos`
// its output position.
template <class Track>
error_code record_walk<Track>::announce(const grammar_entry &e, uint32_t index, uint64_t value,
                                 uint32_t field_start, uint32_t field_pos) noexcept {
    if (error_code err = announce_sizes_and_selector(ctx_, st_, e, value, version_); err != SUCCESS)
        return err;
    if (has(e, SUB_LENGTH)) {
        if (error_code err = announce_sub_length(st_, e, value); err != SUCCESS) return err;
        sub_length_index_ = index;
        sub_length_pos_ = field_pos;
    }
    if (has(e, TOTAL_LENGTH)) {
        if (error_code err = announce_total_length(st_, e, value - field_start); err != SUCCESS)
            return err;
        total_length_index_ = index;
        total_length_pos_ = field_pos;
    }
    return SUCCESS;
}

// Stores a native length into the length field of entry `index` at output
// position `pos`: its bits for a bitfield, its `size` low bytes otherwise.
template <class Track>
void record_walk<Track>::write_length(uint32_t index, uint32_t pos, uint64_t value) noexcept {
    const grammar_entry *l = entry_at(ctx_.grammar, ctx_.grammar_count, index);
    if (l == nullptr || dry_run(ctx_)) return;
    uint8_t *t = ctx_.output + pos;
    if (is_bitfield(*l)) {
        store_value(t, replace_bits(bytes::load_le32(t), l->bit_offset, l->bit_width, value), 4);
        return;
    }
    for (uint32_t i = 0; i < l->size && i < 8; ++i) t[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Owns everything a decode allocates: whatever happens, the token table
// and both lists are released when the decode returns.
template <class Context>
struct context_holder {
    Context ctx{};
    context_holder() = default;
    context_holder(const context_holder &) = delete;
    context_holder &operator=(const context_holder &) = delete;
    ~context_holder() {
        release_lists(ctx);
        release_tokens(ctx.tokens);
    }
};

}  // namespace

template <class Track>
walk_result read_record(json_reader_context &ctx, uint32_t entry_index, walk_state state,
                        uint32_t object, uint32_t data_version, uint32_t depth) noexcept {
    // A document of n tokens holds fewer than n objects, each read at most
    // once, since every entry takes a member of its own; past a few reads
    // per token something is multiplying the work, not the text.
    if (++ctx.record_reads > 4 * uint64_t{ctx.tokens.token_count} + 1024) {
        if (depth == 0) release_lists(ctx);
        Track::failed(ctx, UNSUPPORTED, object);
        return walk_result{UNSUPPORTED, 0, 0};
    }
    const walk_result r =
        record_walk<Track>(ctx, state, object, data_version, depth).run(entry_index, object);
    // The placing step has released the lists; a failed root walk has not.
    if (depth == 0) release_lists(ctx);
    return r;
}

template <class Track>
size_result decode_document(uint32_t grammar_index, uint32_t grammar_count,
                            const grammar_entry *grammar, uint32_t input_size, const void *input,
                            uint32_t output_capacity, void *output, uint32_t data_version,
                            Track track) noexcept {
    // The tokens of a small document stay on the stack.
    json_token first_tokens[json_stack_tokens];
    context_holder<typename Track::context> holder;
    typename Track::context &ctx = holder.ctx;
    track.attach(ctx);
    ctx.tokens.first_tokens = first_tokens;
    ctx.tokens.first_capacity = json_stack_tokens;
    ctx.grammar_count = grammar == nullptr ? 0 : grammar_count;
    ctx.grammar = grammar;
    ctx.cursor.text = static_cast<const uint8_t *>(input);
    ctx.cursor.length = input == nullptr ? 0 : input_size;
    ctx.output = static_cast<uint8_t *>(output);
    ctx.output_capacity = output == nullptr ? BRSTK_UNBOUNDED : output_capacity;

    if (error_code e = tokenize(ctx.tokens, ctx.cursor, json_numbers::with_fractions); e != SUCCESS) {
        Track::text_failed(ctx, e);
        return {e, 0};
    }
    const walk_result r =
        read_record<Track>(ctx, grammar_index, walk_state{}, 0, data_version, 0);
    if (r.error == SUCCESS && r.produced == 0) return {EMPTY_OUTPUT, 0};
    return {r.error, r.produced};
}

template walk_result read_record<untracked>(json_reader_context &, uint32_t, walk_state,
                                            uint32_t, uint32_t, uint32_t) noexcept;
template walk_result read_record<located>(json_reader_context &, uint32_t, walk_state, uint32_t,
                                          uint32_t, uint32_t) noexcept;
template size_result decode_document<located>(uint32_t, uint32_t, const grammar_entry *, uint32_t,
                                              const void *, uint32_t, void *, uint32_t,
                                              located) noexcept;

}  // namespace brstk::reader

extern "C" {

size_result brstk_decode_json(uint32_t grammar_index, uint32_t grammar_count,
                              const grammar_entry *grammar, uint32_t input_size, const void *input,
                              uint32_t output_capacity, void *output, uint32_t data_version) {
    return brstk::reader::decode_document(grammar_index, grammar_count, grammar, input_size, input,
                                          output_capacity, output, data_version,
                                          brstk::reader::untracked{});
}

walk_result __internal_decode_json(json_reader_context *context, uint32_t entry_index,
                                   walk_state state, uint32_t object, uint32_t data_version,
                                   uint32_t depth) {
    if (context == nullptr) return walk_result{UNKNOWN_ERROR, 0, 0};
    return brstk::reader::read_record<brstk::reader::untracked>(*context, entry_index, state,
                                                                object, data_version, depth);
}

}  // extern "C"
