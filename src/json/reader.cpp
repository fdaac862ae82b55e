// The JSON reader's record walk and its entry points, brstk_decode_json and
// __internal_decode_json.
//
// The whole text is tokenized first (tokenizer.cpp).  The walk then takes
// the entries of a record one after another and looks each one's member up
// by name in the record's object; nested records and union variants are
// read by recursion, whose depth the grammar's nesting bounds (at most
// max_nesting_depth levels, as in the binary engine: text nesting through
// pointer targets never recurses, since targets are placed by a loop).
// POINTER and STRING members, identities and the placing of targets after
// the root are placing.cpp's.  The grammar's rules come from grammar/: what
// a nested record inherits and how a role is announced (roles.hpp), which
// variant a union reads (variants.hpp), the bits of a bitfield
// (bitfields.hpp); selector programs run on the validator machine, whose
// registers the reader's context keeps.
//
// Invariants of one record call: `res.produced` is also the record offset,
// the bytes of the native record accounted so far (every step that moves
// the output position counts the same bytes in both), and the output
// position never passes the capacity, so every field registered for a later
// write lies inside the buffer.  An ARRAY entry is being walked exactly
// while count_state is 2; its elements are visited one per pass, and
// elements that are records lie `size` bytes apart, as the binary decoder
// places them.
#include <cstring>

#include "grammar/bitfields.hpp"
#include "grammar/roles.hpp"
#include "grammar/validator.hpp"
#include "grammar/variants.hpp"
#include "grammar/walk_state.hpp"
#include "json/reader_context.hpp"
#include "limits.hpp"

namespace brstk::reader {

namespace {

// A record nested inline, one of its own (not a run of them, not a pointer
// target).
constexpr bool inline_record(const grammar_entry &e) noexcept {
    return e.sub_index != 0 && !has(e, POINTER) && !has(e, ARRAY) && !has(e, REPEATED);
}

// FNV-1a: member names are short, so a simple byte hash serves.
uint32_t hash_name(const uint8_t *p, size_t n) noexcept {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
    return h;
}

// Names are short: a loop beats a call of memcmp.
bool name_is(const uint8_t *text, const json_token &name, const uint8_t *other,
             size_t length) noexcept {
    if (name.end - name.start != length) return false;
    const uint8_t *p = text + name.start;
    for (size_t i = 0; i < length; ++i) {
        if (p[i] != other[i]) return false;
    }
    return true;
}

// A cheap digest of a name (length, first and last byte) that two names
// must share to be equal.
uint32_t name_key(const uint8_t *p, size_t length) noexcept {
    if (length == 0) return 0;
    return static_cast<uint32_t>(length) << 16 | uint32_t{p[0]} << 8 | p[length - 1];
}

// One call of the record walk.
class record_walk {
public:
    record_walk(json_reader_context &ctx, walk_state st, uint32_t object, uint32_t data_version,
                uint32_t depth) noexcept
        : ctx_(ctx),
          st_(st),
          version_(data_version),
          depth_(depth),
          members_(ctx.tokens, ctx.cursor.text, object) {}

    [[nodiscard]] walk_result run(uint32_t entry_index) noexcept;

private:
    [[nodiscard]] bool walking() const noexcept { return st_.count_state == state_in_use; }
    [[nodiscard]] const json_token *token(uint32_t i) const noexcept {
        return token_at(ctx_.tokens, i);
    }
    [[nodiscard]] uint8_t *out() const noexcept { return ctx_.output + ctx_.output_pos; }

    [[nodiscard]] error_code visit(const grammar_entry &e, uint32_t index) noexcept;
    [[nodiscard]] error_code array_step(bool &done) noexcept;
    [[nodiscard]] error_code nested(const grammar_entry &e, uint32_t member) noexcept;
    [[nodiscard]] error_code plain(const grammar_entry &e, uint32_t index,
                                   uint32_t member) noexcept;
    [[nodiscard]] error_code scalar(const grammar_entry &e, uint32_t index,
                                    const json_token &number) noexcept;
    [[nodiscard]] error_code byte_list(const grammar_entry &e, const json_token &list) noexcept;
    [[nodiscard]] error_code announce(const grammar_entry &e, uint64_t value) noexcept;

    json_reader_context &ctx_;
    walk_state st_;
    walk_result res_{};
    uint32_t version_;
    uint32_t depth_;
    member_lookup members_;
    uint32_t member_ = json_none;   // the member of the current entry
    bool present_ = true;           // the current entry exists in the data version
    uint32_t element_ = json_none;  // the element being read while walking an array
    uint32_t left_ = 0;             // elements left, the current one included
};

walk_result record_walk::run(uint32_t entry_index) noexcept {
    auto fail = [this](error_code e) {
        res_.error = e;
        return res_;
    };
    // A record sees what its parent announced, never an array walk of it.
    inherit(st_);

    if (depth_ > max_nesting_depth) return fail(UNSUPPORTED);
    if (!members_.ready()) return fail(MEMORY_ERROR);
    const uint32_t id = members_.find("__id__");
    const json_token *id_token = token(id);
    if (id_token == nullptr || id_token->type != json_number) return fail(JSON_MISSING_FIELD);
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
    if (depth_ == 0) place_pending(ctx_, res_, version_);
    return res_;
}

// One visit of an entry: once, or once per element of an ARRAY entry.
error_code record_walk::visit(const grammar_entry &e, uint32_t index) noexcept {
    if (!walking()) {
        const uint32_t offset = res_.produced;
        if (e.offset < offset && !is_bitfield(e)) return PADDING_MISMATCH;
        if (e.offset > offset && !has(e, NO_GAP)) {
            // The gap keeps whatever the buffer held.
            if (error_code err = skip_output(ctx_, res_, e.offset - offset); err != SUCCESS)
                return err;
        }
        member_ = members_.find(e.name);
        present_ = !absent_at(e, version_) && !has(e, TRANSIENT);
        // A nested record's version gates nothing in the other walks: the
        // binary engine converts it and the writer writes it whatever the
        // data version, so its member is read when the document has it.
        // Without one it is zero-filled, as documents written without it
        // have always read.  So are pointers and strings, TRANSIENT ones
        // too (the binary engine converts those): without a member, null.
        if (!present_ && member_ != json_none &&
            ((inline_record(e) && !has(e, TRANSIENT)) || has(e, POINTER) ||
             (has(e, STRING) && e.sub_index == 0)))
            present_ = true;
        if (present_ && member_ == json_none) return JSON_MISSING_FIELD;
    }
    if (has(e, ARRAY)) {
        bool done = false;
        if (error_code err = array_step(done); err != SUCCESS) return err;
        if (done) return SUCCESS;
    }
    const uint32_t member = walking() ? element_ : member_;
    if (has(e, POINTER)) return read_pointer(ctx_, res_, e, index, member, present_, st_);
    if (e.sub_index != 0) return nested(e, member);
    if (has(e, STRING)) return read_string(ctx_, res_, e, index, member, present_);
    return plain(e, index, member);
}

// Moves an ARRAY walk to its next element, or ends it (done).  An entry
// that is not present and has no member reads as an empty array.
error_code record_walk::array_step(bool &done) noexcept {
    if (st_.count_state == state_none) return UNKNOWN_ERROR;
    if (!walking()) {
        const json_token *m = token(member_);
        const bool is_array = m != nullptr && m->type == json_array;
        const uint32_t count = is_array ? m->count : 0;
        if (st_.element_count != count) return JSON_MISSING_FIELD;
        left_ = count;
        element_ = is_array ? m->first_child : json_none;
    } else {
        left_ -= 1;
        if (left_ != 0) element_ = token(element_)->next_sibling;
    }
    if (left_ == 0) {
        st_.count_state = state_none;
        done = true;
        return SUCCESS;
    }
    st_.count_state = state_in_use;
    return SUCCESS;
}

error_code record_walk::nested(const grammar_entry &e, uint32_t member) noexcept {
    if (e.sub_index > ctx_.grammar_count) return UNKNOWN_ERROR;
    if (!present_) {
        if (!output_fits(ctx_, e.size)) return OUTPUT_BUFFER_OVERFLOW;
        if (!dry_run(ctx_)) std::memset(out(), 0, e.size);
        return skip_output(ctx_, res_, e.size);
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
    const walk_result child = read_record(ctx_, target, st_, member, version_, depth_ + 1);
    res_.produced += child.produced;
    if (child.error != SUCCESS) return child.error;
    // A union's footprint is its size; so is the stride of an array of
    // records.  The rest keeps what the buffer held.
    if ((is_union || walking()) && e.size > child.produced)
        return skip_output(ctx_, res_, e.size - child.produced);
    return SUCCESS;
}

error_code record_walk::plain(const grammar_entry &e, uint32_t index, uint32_t member) noexcept {
    if (!output_fits(ctx_, e.size)) return OUTPUT_BUFFER_OVERFLOW;
    // Bitfields share a storage unit, so one can be neither left out alone
    // nor repeated in place.
    if (bitfield_left_out_alone(e) || (is_bitfield(e) && walking())) return UNSUPPORTED;
    if (!present_) {
        if (!dry_run(ctx_)) store_value(out(), e.default_value, e.size);
        return skip_output(ctx_, res_, e.size);
    }
    const json_token *m = token(member);
    if (m != nullptr && m->type == json_number) return scalar(e, index, *m);
    if (m != nullptr && m->type == json_array) return byte_list(e, *m);
    return JSON_MISSING_FIELD;
}

error_code record_walk::scalar(const grammar_entry &e, uint32_t index,
                               const json_token &number) noexcept {
    if (!is_codec_size(e.size)) return UNKNOWN_ERROR;
    const bool bits = is_bitfield(e);
    // The storage unit is 4 bytes at the field's position; a narrower entry
    // would have its unit reach past the bytes it accounts for.
    if (bits && e.size < bitfield_unit_size) return UNSUPPORTED;
    uint64_t value = 0;
    if (!parse_integer(ctx_.cursor.text, number, bits ? e.bit_width : 8 * e.size, value))
        return JSON_VALUE_OVERFLOW;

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
    return announce(e, value);
}

error_code record_walk::byte_list(const grammar_entry &e, const json_token &list) noexcept {
    if (list.count != e.size) return JSON_SIZE_MISMATCH;
    bool zero = false;
    uint32_t i = 0;
    for (uint32_t k = list.first_child; k != json_none; k = token(k)->next_sibling, ++i) {
        const json_token &b = *token(k);
        if (b.type != json_number) return JSON_MISSING_FIELD;
        uint64_t v = 0;
        if (!parse_integer(ctx_.cursor.text, b, 8, v)) return JSON_VALUE_OVERFLOW;
        if (v == 0) zero = true;
        if (!dry_run(ctx_)) out()[i] = static_cast<uint8_t>(v);
    }
    if (has(e, ZERO_TERMINATED) && !zero) return NO_ZERO_TERMINATOR;
    return skip_output(ctx_, res_, e.size);
}

// Roles of a scalar just read, announced with the parsed value (before any
// masking to a bitfield).  Length roles announce nothing here: the text
// delimits every record and array itself.
error_code record_walk::announce(const grammar_entry &e, uint64_t value) noexcept {
    return announce_sizes_and_selector(ctx_, st_, e, value, version_);
}

// Owns everything a decode allocates: whatever happens, the token table
// and both lists are released when the decode returns.
struct context_holder {
    json_reader_context ctx{};
    context_holder() = default;
    context_holder(const context_holder &) = delete;
    context_holder &operator=(const context_holder &) = delete;
    ~context_holder() {
        release_lists(ctx);
        release_tokens(ctx.tokens);
    }
};

}  // namespace

uint32_t find_member(const json_token_table &table, const uint8_t *text, uint32_t object,
                     const char *name) noexcept {
    const json_token *o = token_at(table, object);
    if (name == nullptr || o == nullptr || o->type != json_object) return json_none;
    const size_t length = std::strlen(name);
    const auto *bytes = reinterpret_cast<const uint8_t *>(name);
    for (uint32_t k = o->first_child; k != json_none; k = table.tokens[k].next_sibling) {
        if (name_is(text, table.tokens[k], bytes, length)) return table.tokens[k].first_child;
    }
    return json_none;
}

// The index holds each distinct name once, its first member in document
// order winning, so a lookup finds what the scan finds.  Open addressing in
// a power-of-two table at most half full.
member_lookup::member_lookup(const json_token_table &table, const uint8_t *text,
                             uint32_t object) noexcept
    : table_(table), text_(text) {
    const json_token *o = token_at(table, object);
    if (o == nullptr || o->type != json_object) return;
    uint64_t members = 0;
    for (uint32_t k = o->first_child; k != json_none; k = table.tokens[k].next_sibling) {
        if (members < json_index_threshold) {
            const json_token &name = table.tokens[k];
            small_[members] = k;
            small_keys_[members] = name_key(text + name.start, name.end - name.start);
        }
        ++members;
    }
    if (members <= json_index_threshold) {
        small_count_ = static_cast<uint32_t>(members);
        unique_ = true;
        for (uint32_t i = 1; i < small_count_ && unique_; ++i) {
            const json_token &a = table.tokens[small_[i]];
            for (uint32_t j = 0; j < i; ++j) {
                if (small_keys_[j] == small_keys_[i] &&
                    name_is(text, table.tokens[small_[j]], text + a.start, a.end - a.start)) {
                    unique_ = false;
                    break;
                }
            }
        }
        return;
    }

    uint64_t capacity = 16;
    while (capacity < 2 * members) capacity *= 2;
    size_t bytes = 0;
    if (capacity > 0x80000000u || !array_bytes(capacity, sizeof(uint32_t), bytes) ||
        (slots_ = static_cast<uint32_t *>(reader_heap::allocate(bytes))) == nullptr) {
        ready_ = false;
        return;
    }
    std::memset(slots_, 0xFF, bytes);
    mask_ = static_cast<uint32_t>(capacity - 1);
    for (uint32_t k = o->first_child; k != json_none; k = table.tokens[k].next_sibling) {
        const json_token &name = table.tokens[k];
        for (uint32_t i = hash_name(text + name.start, name.end - name.start) & mask_;;
             i = (i + 1) & mask_) {
            if (slots_[i] == json_none) {
                slots_[i] = k;
                break;
            }
            const json_token &there = table.tokens[slots_[i]];
            if (name_is(text, there, text + name.start, name.end - name.start)) break;
        }
    }
}

uint32_t member_lookup::find_small(const char *name) const noexcept {
    if (name == nullptr) return json_none;
    const size_t length = std::strlen(name);
    const auto *bytes = reinterpret_cast<const uint8_t *>(name);
    // With duplicate names the first in document order must win: scan from
    // the first member.
    uint32_t i = unique_ ? hint_ : 0;
    for (uint32_t n = 0; n < small_count_; ++n) {
        const json_token &there = table_.tokens[small_[i]];
        i = i + 1 == small_count_ ? 0 : i + 1;
        if (name_is(text_, there, bytes, length)) {
            hint_ = i;
            return there.first_child;
        }
    }
    return json_none;
}

uint32_t member_lookup::find(const char *name) const noexcept {
    if (slots_ == nullptr) return find_small(name);
    if (name == nullptr) return json_none;
    const size_t length = std::strlen(name);
    const auto *bytes = reinterpret_cast<const uint8_t *>(name);
    for (uint32_t i = hash_name(bytes, length) & mask_;; i = (i + 1) & mask_) {
        if (slots_[i] == json_none) return json_none;
        const json_token &there = table_.tokens[slots_[i]];
        if (name_is(text_, there, bytes, length)) return there.first_child;
    }
}

walk_result read_record(json_reader_context &ctx, uint32_t entry_index, walk_state state,
                        uint32_t object, uint32_t data_version, uint32_t depth) noexcept {
    // A document of n tokens holds fewer than n objects, each read once
    // unless two entries of a record share a member name; past a few reads
    // per token the grammar is multiplying the work, not the text.
    if (++ctx.record_reads > 4 * uint64_t{ctx.tokens.token_count} + 1024) {
        if (depth == 0) release_lists(ctx);
        return walk_result{UNSUPPORTED, 0, 0};
    }
    const walk_result r = record_walk(ctx, state, object, data_version, depth).run(entry_index);
    // The placing step has released the lists; a failed root walk has not.
    if (depth == 0) release_lists(ctx);
    return r;
}

size_result decode_document(uint32_t grammar_index, uint32_t grammar_count,
                            const grammar_entry *grammar, uint32_t input_size, const void *input,
                            uint32_t output_capacity, void *output,
                            uint32_t data_version) noexcept {
    context_holder holder;
    json_reader_context &ctx = holder.ctx;
    ctx.grammar_count = grammar == nullptr ? 0 : grammar_count;
    ctx.grammar = grammar;
    ctx.cursor.text = static_cast<const uint8_t *>(input);
    ctx.cursor.length = input == nullptr ? 0 : input_size;
    ctx.output = static_cast<uint8_t *>(output);
    ctx.output_capacity = output == nullptr ? BRSTK_UNBOUNDED : output_capacity;

    if (error_code e = tokenize(ctx.tokens, ctx.cursor); e != SUCCESS) return {e, 0};
    const walk_result r = read_record(ctx, grammar_index, walk_state{}, 0, data_version, 0);
    if (r.error == SUCCESS && r.produced == 0) return {EMPTY_OUTPUT, 0};
    return {r.error, r.produced};
}

}  // namespace brstk::reader

extern "C" {

size_result brstk_decode_json(uint32_t grammar_index, uint32_t grammar_count,
                              const grammar_entry *grammar, uint32_t input_size, const void *input,
                              uint32_t output_capacity, void *output, uint32_t data_version) {
    return brstk::reader::decode_document(grammar_index, grammar_count, grammar, input_size, input,
                                          output_capacity, output, data_version);
}

walk_result __internal_decode_json(json_reader_context *context, uint32_t entry_index,
                                   walk_state state, uint32_t object, uint32_t data_version,
                                   uint32_t depth) {
    if (context == nullptr) return walk_result{UNKNOWN_ERROR, 0, 0};
    return brstk::reader::read_record(*context, entry_index, state, object, data_version, depth);
}

}  // extern "C"
