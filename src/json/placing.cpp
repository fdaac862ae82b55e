// SPDX-License-Identifier: MIT
// Identities, pointer and string members, and what the root call of the
// reader does after its last entry: placing the pending targets and strings
// behind the root record and resolving the pointers written as numbers.
//
// Every record object is registered under its "__id__": the root first,
// nested records at the front of `targets` (before they are read), pointer
// targets and strings at the back, where they wait to be placed.  Placing
// is one loop over the back of the list, so targets met while placing come
// after all earlier ones (breadth first) and no nesting of the text
// recurses.  A placed record's pointer holds its start plus the placing
// pointer's target_offset, aligned to a multiple of 8 by absolute address;
// a reference holds the start of the first record in the list with its
// identity plus the target_offset of the entry that holds the reference.
// A reference may name a record of another type than its pointer's when
// that record has room for one of the pointer's type where it starts, by
// the rule the binary decoder keeps for pointers into another record's
// bytes; the root and the placed targets are the bytes asked about.
//
// Every field that receives an address later was checked against the
// capacity when it was produced, so the late writes stay in the buffer.
// Strings are placed with their escapes decoded; their length is measured
// when the member is read, so a dry run counts the same bytes.
//
// Relies on the token table (tokenizer.hpp), the member lookup and number
// conversion of reader.cpp, read_record for every record it places, and
// convert/layout_queries.hpp for the room a record has for another.
#include <cstring>
#include <new>

#include "convert/layout_queries.hpp"
#include "grammar/walk_state.hpp"
#include "json/reader_context.hpp"
#include "json/reader_track.hpp"
#include "limits.hpp"

namespace brstk::reader {

namespace {

// Appends a zeroed target at the back of the list; it becomes the next to
// place when nothing is pending.
json_target *add_target(json_reader_context &ctx) noexcept {
    auto *t = static_cast<json_target *>(reader_heap::allocate_zeroed(1, sizeof(json_target)));
    if (t == nullptr) return nullptr;
    if (ctx.targets_tail != nullptr) {
        ctx.targets_tail->next = t;
    } else {
        ctx.targets = t;
    }
    ctx.targets_tail = t;
    if (ctx.next_pending == nullptr) ctx.next_pending = t;
    return t;
}

// The identity of a record object: its "__id__" number in 32 bits.  An
// object without one has none (`named` false): no number can name it.
error_code object_identity(const json_reader_context &ctx, uint32_t object, uint32_t &identity,
                           bool &named) noexcept {
    const json_token *id =
        token_at(ctx.tokens, find_member(ctx.tokens, ctx.cursor.text, object, "__id__"));
    named = id != nullptr;
    if (id == nullptr) return SUCCESS;
    if (id->type != json_number) return not_integer(*id);
    uint64_t v = 0;
    if (!parse_integer(ctx.cursor.text, *id, 32, v)) return JSON_VALUE_OVERFLOW;
    identity = static_cast<uint32_t>(v);
    return SUCCESS;
}

// Writes an address into the field of entry `entry_index` at `position`.
void store_address(json_reader_context &ctx, uint32_t position, uint32_t entry_index,
                   uint64_t value) noexcept {
    const grammar_entry *e = entry_at(ctx.grammar, ctx.grammar_count, entry_index);
    if (dry_run(ctx) || e == nullptr) return;
    if (uint64_t{position} + e->size > ctx.output_capacity) return;
    store_value(ctx.output + position, value, e->size);
}

// The records whose bytes hold every record of the block: the root and
// the placed targets, by address.  A record read inline lies in the last
// of them that starts at or before it.  Made the first time a number names
// a record of another type than the pointer's, which most documents never
// do.
class host_table {
public:
    struct host {
        uintptr_t start;
        uintptr_t end;
        uint32_t type;
        uint32_t target_offset;  // of the pointer it was placed for; 0 for the root
    };

    host_table() = default;
    host_table(const host_table &) = delete;
    host_table &operator=(const host_table &) = delete;
    ~host_table() { reader_heap::release(hosts_); }

    // The host of a record: false when no host holds it, or when the table
    // cannot be made (`failed` then tells).
    bool find(const json_reader_context &ctx, uint32_t root_bytes, const json_target &t,
              host &found, bool &failed) noexcept {
        failed = false;
        // A placed target is a host of its own.
        if (t.token != json_none) {
            found = host{t.address, t.address + t.length, t.sub_index, t.target_offset};
            return true;
        }
        if (!built_ && !build(ctx, root_bytes)) {
            failed = true;
            return false;
        }
        if (n_ == 0 || t.address < hosts_[0].start) return false;
        if (&t == root_) {
            found = hosts_[0];
            return true;
        }
        uint32_t lo = 0, hi = n_;  // the last host starting at or before t
        while (hi - lo > 1) {
            const uint32_t mid = lo + (hi - lo) / 2;
            if (hosts_[mid].start <= t.address) {
                lo = mid;
            } else {
                hi = mid;
            }
        }
        found = hosts_[lo];
        return t.address <= found.end;
    }

private:
    // The list holds the records read inline (at its front), then the root,
    // then the targets and strings in the order they were placed, each
    // after the one before; the targets from next_pending on were not
    // placed.
    bool build(const json_reader_context &ctx, uint32_t root_bytes) noexcept {
        built_ = true;
        uint64_t count = 0;
        for (const json_target *t = ctx.targets; t != ctx.next_pending && t != nullptr;
             t = t->next) {
            if (t->is_string) continue;
            if (t->token == json_none) {
                root_ = t;
            } else {
                ++count;
            }
        }
        if (root_ == nullptr) return true;
        size_t bytes = 0;
        if (!array_bytes(count + 1, sizeof(host), bytes) ||
            (hosts_ = static_cast<host *>(reader_heap::allocate(bytes))) == nullptr)
            return false;
        hosts_[0] = host{root_->address, root_->address + root_bytes, root_->sub_index, 0};
        n_ = 1;
        for (const json_target *t = root_->next; t != ctx.next_pending && t != nullptr;
             t = t->next) {
            if (t->is_string) continue;
            hosts_[n_++] = host{t->address, t->address + t->length, t->sub_index, t->target_offset};
        }
        return true;
    }

    host *hosts_ = nullptr;
    uint32_t n_ = 0;
    const json_target *root_ = nullptr;
    bool built_ = false;
};

// What the references that name a record of another type need: made for
// the first of them, so that resolving the others costs nothing more.
struct other_types {
    host_table hosts;
    layout_queries layout;
    explicit other_types(const json_reader_context &ctx) noexcept
        : layout(ctx.grammar, ctx.grammar_count) {}
};

void release(other_types *o) noexcept {
    if (o == nullptr) return;
    o->~other_types();
    reader_heap::release(o);
}

// A number given to a pointer whose target is a counted array that
// announced elements: the array it names must hold that many, as the
// binary decoder asks of pointers sharing one array with other counts.
bool shares_counted_array(const json_reader_context &ctx, const grammar_entry &e,
                          const json_reference &r) noexcept {
    if (r.count == 0) return false;
    const grammar_entry *target = entry_at(ctx.grammar, ctx.grammar_count, e.sub_index);
    return target != nullptr && has(*target, ARRAY);
}

// Whether a reference may name a record of another type than its
// pointer's, or a counted array of its own type with the elements it
// announces: the record must have room, where it starts, for a record of
// the pointer's type, as the binary decoder asks of a pointer that lands in
// another record's bytes (layout_queries::room_for).  The bytes are those of
// the root or placed target that holds the record.  A pointer to the very
// place of that host's own pointer (or of the root), with the same target
// offset, must agree with it about what lies there, as two such pointers
// must in the binary engine: it designates the host itself.  Out of line:
// the resolution loop stays as short as when every number names its type.
[[gnu::noinline]] error_code other_type_fits(const json_reader_context &ctx, uint32_t root_bytes,
                                             other_types *&o, const json_target &t,
                                             const grammar_entry &e,
                                             const json_reference &r) noexcept {
    if (o == nullptr) {
        void *block = reader_heap::allocate(sizeof(other_types));
        if (block == nullptr) return MEMORY_ERROR;
        o = new (block) other_types(ctx);
    }
    bool failed = false;
    host_table::host h{};
    if (!o->hosts.find(ctx, root_bytes, t, h, failed)) return failed ? MEMORY_ERROR : INVALID_TYPE;
    const bool own_type = t.sub_index == e.sub_index;
    if (t.address == h.start && e.target_offset == h.target_offset) {
        if (h.type != e.sub_index) return INVALID_TYPE;
        if (!own_type || !shares_counted_array(ctx, e, r)) return SUCCESS;
    }
    bool fits = false;
    const error_code err =
        o->layout.room_for(e.sub_index, r.count, h.type, h.start, h.end, t.address, fits);
    if (err == MEMORY_ERROR) return MEMORY_ERROR;
    if (err == SUCCESS && fits) return SUCCESS;
    // A counted array of the pointer's own type that holds fewer elements
    // than the pointer announces would be read past its end.
    return own_type ? INVALID_POINTER : INVALID_TYPE;
}

template <class Track>
error_code resolve_each(json_reader_context &ctx, const identity_lookup &ids, uint32_t root_bytes,
                        other_types *&o) noexcept {
    for (const json_reference *r = ctx.references; r != nullptr; r = r->next) {
        const json_target *t = ids.find(r->identity);
        const grammar_entry *e = entry_at(ctx.grammar, ctx.grammar_count, r->entry_index);
        if (t == nullptr || e == nullptr) {
            Track::pointer_failed(ctx, UNKNOWN_ERROR, r->field_position, r->entry_index, true);
            return UNKNOWN_ERROR;
        }
        // A number names a record of the pointer's own type, or one that has
        // room for such a record where it starts (the writer gives a pointer
        // to a record nested at offset 0 the number of the record around
        // it), so that the block holds a whole record wherever a pointer
        // leads; ANY_TARGET lets a pointer name any record.
        if ((t->sub_index != e->sub_index || shares_counted_array(ctx, *e, *r)) &&
            !has(*e, ANY_TARGET)) {
            if (error_code err = other_type_fits(ctx, root_bytes, o, *t, *e, *r); err != SUCCESS) {
                Track::pointer_failed(ctx, err, r->field_position, r->entry_index, true);
                return err;
            }
        }
        store_address(ctx, r->field_position, r->entry_index,
                      uint64_t{t->address} + e->target_offset);
    }
    return SUCCESS;
}

template <class Track>
void resolve_references(json_reader_context &ctx, walk_result &res, uint32_t root_bytes) noexcept {
    if (ctx.references == nullptr) return;
    const identity_lookup ids(ctx.targets, ctx.references);
    if (!ids.ready()) {
        res.error = MEMORY_ERROR;
        return;
    }
    other_types *o = nullptr;
    const error_code err = resolve_each<Track>(ctx, ids, root_bytes, o);
    release(o);
    if (err != SUCCESS) res.error = err;
}

// ---------------------------------------------------------------------------
// Strings
// ---------------------------------------------------------------------------

uint32_t hex4(const uint8_t *p) noexcept {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
        const uint8_t c = p[i];
        const uint32_t digit = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
        v = v << 4 | digit;
    }
    return v;
}

constexpr bool is_high_surrogate(uint32_t cp) noexcept { return cp >= 0xD800 && cp <= 0xDBFF; }
constexpr bool is_low_surrogate(uint32_t cp) noexcept { return cp >= 0xDC00 && cp <= 0xDFFF; }

// Hands every decoded byte of the string to put, in order; false at an
// escape no C string can carry.  The tokenizer has checked that every
// backslash starts a complete escape.
template <class Put>
bool decode_escapes(const uint8_t *text, const json_token &s, Put &&put) noexcept {
    uint32_t pos = s.start;
    while (pos < s.end) {
        const uint8_t b = text[pos];
        if (b != '\\') {
            put(b);
            ++pos;
            continue;
        }
        const uint8_t e = text[pos + 1];
        if (e != 'u') {
            switch (e) {
                case 'b': put(0x08); break;
                case 'f': put(0x0C); break;
                case 'n': put(0x0A); break;
                case 'r': put(0x0D); break;
                case 't': put(0x09); break;
                default: put(e); break;  // " \ /
            }
            pos += 2;
            continue;
        }
        uint32_t cp = hex4(text + pos + 2);
        pos += 6;
        if (cp == 0 || is_low_surrogate(cp)) return false;
        if (is_high_surrogate(cp)) {
            if (pos >= s.end || text[pos] != '\\' || text[pos + 1] != 'u') return false;
            const uint32_t low = hex4(text + pos + 2);
            if (!is_low_surrogate(low)) return false;
            pos += 6;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        if (cp < 0x80) {
            put(static_cast<uint8_t>(cp));
        } else if (cp < 0x800) {
            put(static_cast<uint8_t>(0xC0 | cp >> 6));
            put(static_cast<uint8_t>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            put(static_cast<uint8_t>(0xE0 | cp >> 12));
            put(static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F)));
            put(static_cast<uint8_t>(0x80 | (cp & 0x3F)));
        } else {
            put(static_cast<uint8_t>(0xF0 | cp >> 18));
            put(static_cast<uint8_t>(0x80 | ((cp >> 12) & 0x3F)));
            put(static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F)));
            put(static_cast<uint8_t>(0x80 | (cp & 0x3F)));
        }
    }
    return true;
}

bool has_escape(const uint8_t *text, const json_token &s) noexcept {
    return s.end > s.start && std::memchr(text + s.start, '\\', s.end - s.start) != nullptr;
}

// Mixes the bits of an identity so that a power-of-two table spreads them.
uint32_t hash_identity(uint32_t x) noexcept {
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    x ^= x >> 16;
    return x;
}

}  // namespace

bool decoded_length(const uint8_t *text, const json_token &string, uint32_t &length) noexcept {
    // A string without a backslash is its own decoding.
    if (!has_escape(text, string)) {
        length = string.end - string.start;
        return true;
    }
    // Decoding never lengthens the text (the longest output, 4 bytes, comes
    // from a 12-byte pair), so the count fits in 32 bits.
    uint32_t n = 0;
    if (!decode_escapes(text, string, [&n](uint8_t) { ++n; })) return false;
    length = n;
    return true;
}

void decode_string(const uint8_t *text, const json_token &string, uint8_t *out) noexcept {
    if (!has_escape(text, string)) {
        std::memcpy(out, text + string.start, string.end - string.start);
        return;
    }
    (void)decode_escapes(text, string, [&out](uint8_t b) { *out++ = b; });
}

// ---------------------------------------------------------------------------
// Registration and members
// ---------------------------------------------------------------------------

error_code register_root(json_reader_context &ctx, uint32_t id_token, uint32_t entry_index,
                         const walk_state &state) noexcept {
    uint64_t v = 0;
    const json_token *id = token_at(ctx.tokens, id_token);
    if (id != nullptr && !parse_integer(ctx.cursor.text, *id, 32, v)) return JSON_VALUE_OVERFLOW;
    if (ctx.targets != nullptr || ctx.next_pending != nullptr) return UNKNOWN_ERROR;
    json_target *t = add_target(ctx);
    if (t == nullptr) return MEMORY_ERROR;
    t->identity = static_cast<uint32_t>(v);
    t->anonymous = id == nullptr ? 1 : 0;
    t->sub_index = entry_index;
    t->address = output_address(ctx) + ctx.output_pos;
    t->token = json_none;
    t->saved = save_target_state(state);
    ctx.next_pending = nullptr;  // the root is never placed again
    return SUCCESS;
}

error_code register_nested(json_reader_context &ctx, uint32_t object,
                           uint32_t record_index) noexcept {
    uint32_t identity = 0;
    bool named = false;
    if (error_code e = object_identity(ctx, object, identity, named); e != SUCCESS) return e;
    // Only numbers look nested records up: one without an identity is
    // not registered.
    if (!named) return SUCCESS;
    auto *t = static_cast<json_target *>(reader_heap::allocate_zeroed(1, sizeof(json_target)));
    if (t == nullptr) return MEMORY_ERROR;
    t->identity = identity;
    t->sub_index = record_index;
    t->address = output_address(ctx) + ctx.output_pos;
    t->token = json_none;
    t->next = ctx.targets;
    ctx.targets = t;
    if (ctx.targets_tail == nullptr) ctx.targets_tail = t;
    return SUCCESS;
}

template <class Track>
error_code read_pointer(json_reader_context &ctx, walk_result &res, const grammar_entry &e,
                        uint32_t index, uint32_t member, bool present,
                        const walk_state &state) noexcept {
    enum class action { none, reference, target } act = action::none;
    uint32_t identity = 0;
    bool named = true;
    // An address is written in the host's pointer width, or not at all.
    if (present && e.size != sizeof(void *)) return UNSUPPORTED;
    if (present) {
        const json_token *m = token_at(ctx.tokens, member);
        if (m == nullptr) return JSON_MISSING_FIELD;
        switch (m->type) {
            case json_number: {
                uint64_t v = 0;
                if (!parse_integer(ctx.cursor.text, *m, 32, v)) return JSON_VALUE_OVERFLOW;
                identity = static_cast<uint32_t>(v);
                act = action::reference;
                break;
            }
            case json_object:
                if (error_code err = object_identity(ctx, member, identity, named);
                    err != SUCCESS)
                    return err;
                act = action::target;
                break;
            case json_null:
                if (!has(e, NULLABLE)) return NULL_POINTER;
                break;
            default: return not_integer(*m);
        }
    }
    // Checked before anything is registered, so every field that receives
    // an address later lies inside the buffer.
    if (!output_fits(ctx, e.size)) return OUTPUT_BUFFER_OVERFLOW;
    if (act != action::none) Track::pointer(ctx, ctx.output_pos);
    if (act == action::reference) {
        auto *r =
            static_cast<json_reference *>(reader_heap::allocate_zeroed(1, sizeof(json_reference)));
        if (r == nullptr) return MEMORY_ERROR;
        r->identity = identity;
        r->field_position = ctx.output_pos;
        r->entry_index = index;
        // What sizes a counted-array target: the array the number names
        // must hold that many elements.  A count beyond 32 bits fits no
        // array, and stays too large.
        if (state.count_state == state_announced)
            r->count = state.element_count > UINT32_MAX
                           ? UINT32_MAX
                           : static_cast<uint32_t>(state.element_count);
        if (ctx.references_tail != nullptr) {
            ctx.references_tail->next = r;
        } else {
            ctx.references = r;
        }
        ctx.references_tail = r;
    } else if (act == action::target) {
        json_target *t = add_target(ctx);
        if (t == nullptr) return MEMORY_ERROR;
        t->identity = identity;
        t->anonymous = named ? 0 : 1;
        t->field_position = ctx.output_pos;
        t->target_offset = e.target_offset;
        t->token = member;
        t->sub_index = e.sub_index;
        t->entry_index = index;
        t->saved = save_target_state(state);
    }
    if (!dry_run(ctx)) std::memset(ctx.output + ctx.output_pos, 0, e.size);
    return skip_output(ctx, res, e.size);
}

template <class Track>
error_code read_string(json_reader_context &ctx, walk_result &res, const grammar_entry &e,
                       uint32_t index, uint32_t member, bool present) noexcept {
    bool place = false;
    uint32_t length = 0;
    if (present && e.size != sizeof(void *)) return UNSUPPORTED;
    if (present) {
        const json_token *m = token_at(ctx.tokens, member);
        if (m == nullptr) return JSON_MISSING_FIELD;
        if (m->type == json_string) {
            if (!decoded_length(ctx.cursor.text, *m, length)) return JSON_SYNTAX_ERROR;
            place = true;
        } else if (m->type == json_null) {
            if (!has(e, NULLABLE)) return NULL_POINTER;
        } else {
            return JSON_MISSING_FIELD;
        }
    }
    if (!output_fits(ctx, e.size)) return OUTPUT_BUFFER_OVERFLOW;
    if (place) {
        Track::pointer(ctx, ctx.output_pos);
        json_target *t = add_target(ctx);
        if (t == nullptr) return MEMORY_ERROR;
        t->is_string = 1;
        t->token = member;
        t->entry_index = index;
        t->field_position = ctx.output_pos;
        t->length = length;
    }
    if (!dry_run(ctx)) std::memset(ctx.output + ctx.output_pos, 0, e.size);
    return skip_output(ctx, res, e.size);
}

// ---------------------------------------------------------------------------
// Placing
// ---------------------------------------------------------------------------

template <class Track>
void place_pending(json_reader_context &ctx, walk_result &res, uint32_t data_version) noexcept {
    const uintptr_t base = output_address(ctx);
    const uint32_t root_bytes = res.produced;
    while (json_target *t = ctx.next_pending) {
        if (t->is_string) {
            const uint64_t n = uint64_t{t->length} + 1;
            if (!output_fits(ctx, n)) {
                res.error = OUTPUT_BUFFER_OVERFLOW;
                Track::pointer_failed(ctx, res.error, t->field_position, t->entry_index, false);
                break;
            }
            store_address(ctx, t->field_position, t->entry_index, uint64_t{base} + ctx.output_pos);
            if (!dry_run(ctx)) {
                uint8_t *at = ctx.output + ctx.output_pos;
                decode_string(ctx.cursor.text, ctx.tokens.tokens[t->token], at);
                at[t->length] = 0;
            }
            (void)skip_output(ctx, res, n);
        } else if (t->token != json_none) {
            const uint64_t where = uint64_t{base} + ctx.output_pos + t->target_offset;
            const uint32_t pad = (target_alignment - where % target_alignment) % target_alignment;
            if (skip_output(ctx, res, pad) != SUCCESS) {
                res.error = OUTPUT_BUFFER_OVERFLOW;
                Track::pointer_failed(ctx, res.error, t->field_position, t->entry_index, false);
                break;
            }
            t->address = base + ctx.output_pos;
            store_address(ctx, t->field_position, t->entry_index,
                          uint64_t{t->address} + t->target_offset);
            Track::target_next(ctx, t->field_position);
            const walk_result child = read_record<Track>(
                ctx, t->sub_index, target_walk_state(t->saved), t->token, data_version, 1);
            res.produced += child.produced;
            t->length = child.produced;
            if (child.error != SUCCESS) {
                res.error = child.error;
                // Noted inside the target's walk, unless it failed before
                // opening the record.
                Track::pointer_failed(ctx, res.error, t->field_position, t->entry_index, false);
                break;
            }
        }
        ctx.next_pending = t->next;
    }
    // References are resolved whatever happened above; a reference that
    // matches no record overrides any earlier error.
    resolve_references<Track>(ctx, res, root_bytes);
    release_lists(ctx);
}

#define BRSTK_READER_PLACING_FOR(Track)                                                           \
    template error_code read_pointer<Track>(json_reader_context &, walk_result &,                  \
                                            const grammar_entry &, uint32_t, uint32_t, bool,       \
                                            const walk_state &) noexcept;                          \
    template error_code read_string<Track>(json_reader_context &, walk_result &,                   \
                                           const grammar_entry &, uint32_t, uint32_t,              \
                                           bool) noexcept;                                         \
    template void place_pending<Track>(json_reader_context &, walk_result &, uint32_t) noexcept;

BRSTK_READER_PLACING_FOR(untracked)
BRSTK_READER_PLACING_FOR(located)

#undef BRSTK_READER_PLACING_FOR

void release_lists(json_reader_context &ctx) noexcept {
    for (json_target *t = ctx.targets; t != nullptr;) {
        json_target *next = t->next;
        reader_heap::release(t);
        t = next;
    }
    for (json_reference *r = ctx.references; r != nullptr;) {
        json_reference *next = r->next;
        reader_heap::release(r);
        r = next;
    }
    ctx.targets = nullptr;
    ctx.targets_tail = nullptr;
    ctx.next_pending = nullptr;
    ctx.references = nullptr;
    ctx.references_tail = nullptr;
}

// ---------------------------------------------------------------------------
// Identity lookups
// ---------------------------------------------------------------------------

// Strings and record objects without "__id__" carry no identity.
static bool has_identity(const json_target &t) noexcept { return t.is_string == 0 && t.anonymous == 0; }

const json_target *first_target(const json_target *head, uint32_t identity) noexcept {
    for (const json_target *t = head; t != nullptr; t = t->next) {
        if (has_identity(*t) && t->identity == identity) return t;
    }
    return nullptr;
}

bool identity_lookup::worth_indexing(const json_target *head) noexcept {
    uint32_t records = 0;
    for (const json_target *t = head; t != nullptr; t = t->next) {
        records += has_identity(*t) ? 1 : 0;
        if (records > json_index_threshold) return true;
    }
    return false;
}

bool identity_lookup::allocate(uint64_t capacity) noexcept {
    size_t bytes = 0;
    if (capacity > 0x80000000u || !array_bytes(capacity, sizeof(slot), bytes) ||
        (slots_ = static_cast<slot *>(reader_heap::allocate_zeroed(1, bytes))) == nullptr) {
        ready_ = false;
        return false;
    }
    mask_ = static_cast<uint32_t>(capacity - 1);
    return true;
}

// The slot of an identity, or the empty slot where it would go.  Open
// addressing in a power-of-two table at most half full.
identity_lookup::slot &identity_lookup::probe(uint32_t identity) const noexcept {
    for (uint32_t i = hash_identity(identity) & mask_;; i = (i + 1) & mask_) {
        if (slots_[i].used == 0 || slots_[i].identity == identity) return slots_[i];
    }
}

// Each identity is entered once, from the record nearest the front, so the
// index answers what the scan from the front answers.
identity_lookup::identity_lookup(const json_target *head) noexcept : head_(head) {
    if (!worth_indexing(head)) return;
    uint64_t records = 0;
    for (const json_target *t = head; t != nullptr; t = t->next) records += has_identity(*t) ? 1 : 0;
    uint64_t capacity = 16;
    while (capacity < 2 * records) capacity *= 2;
    if (!allocate(capacity)) return;
    for (const json_target *t = head; t != nullptr; t = t->next) {
        if (!has_identity(*t)) continue;
        slot &s = probe(t->identity);
        if (s.used != 0) continue;
        s = slot{t, t->identity, 1};
    }
}

// Enters a wanted identity, doubling the table when it would be more than
// half full.
bool identity_lookup::want(uint32_t identity) noexcept {
    if (probe(identity).used != 0) return true;
    if (2 * (uint64_t{used_} + 1) > uint64_t{mask_} + 1) {
        slot *old = slots_;
        const uint64_t old_capacity = uint64_t{mask_} + 1;
        slots_ = nullptr;
        if (!allocate(2 * old_capacity)) {
            reader_heap::release(old);
            return false;
        }
        for (uint64_t i = 0; i < old_capacity; ++i) {
            if (old[i].used != 0) probe(old[i].identity) = old[i];
        }
        reader_heap::release(old);
    }
    probe(identity) = slot{nullptr, identity, 1};
    used_ += 1;
    return true;
}

// The wanted identities first, then one pass over the list that gives each
// the first record with it, so the answers are the scan's.
identity_lookup::identity_lookup(const json_target *head, const json_reference *wanted) noexcept
    : head_(head) {
    if (!worth_indexing(head) || !allocate(16)) return;
    for (const json_reference *r = wanted; r != nullptr; r = r->next) {
        if (!want(r->identity)) return;
    }
    for (const json_target *t = head; t != nullptr; t = t->next) {
        if (!has_identity(*t)) continue;
        slot &s = probe(t->identity);
        if (s.used != 0 && s.target == nullptr) s.target = t;
    }
}

const json_target *identity_lookup::find(uint32_t identity) const noexcept {
    if (slots_ == nullptr) return first_target(head_, identity);
    const slot &s = probe(identity);
    return s.used != 0 ? s.target : nullptr;
}

}  // namespace brstk::reader
