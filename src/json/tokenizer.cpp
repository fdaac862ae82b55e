// SPDX-License-Identifier: MIT
// The JSON tokenizer (see tokenizer.hpp for what it accepts).
//
// The parse is a loop over a small state machine, not a recursion, so no
// text can exhaust the stack however deeply it nests.  The open containers
// form a chain through the token table itself: while a container is open,
// its `end` holds the index of the container that encloses it (json_none
// for the root) and its `next_sibling` holds its last child so far, which
// is where the next child is linked.  Closing the container restores both
// fields to their final meaning (the position past the bracket, and no
// sibling yet).  Nesting is limited to json_max_nesting levels.
//
// The scan runs on a byte pointer and an end pointer, the end being the
// length or the first NUL byte, whichever comes first: found once with
// memchr, so that no loop has to test for a NUL at every byte.  A member's
// value is always the token made right after its name, which links it
// without following any chain.
//
// The table starts in the block its owner lends it, if any, or with
// json_first_token_capacity tokens, and doubles when full, so a document of
// n tokens costs O(n) copying in all; it is grown through the reader's heap
// (heap.hpp: reader_heap), and a table that cannot grow ends the parse with
// memory_error.  A small document therefore allocates nothing.
#include "json/tokenizer.hpp"

#include <cstring>

#include "bytes.hpp"
#include "limits.hpp"

namespace brstk::reader {

namespace {

// Byte classes of the scan, one table lookup each.
enum : uint8_t { byte_space = 1, byte_name = 2, byte_digit = 4, byte_fraction = 8 };

constexpr uint8_t byte_class(unsigned b) noexcept {
    if (b == ' ' || b == '\t' || b == '\n' || b == '\r') return byte_space;
    if (b == '.') return byte_fraction;
    if (b == 'e' || b == 'E') return byte_name | byte_fraction;
    if (b >= '0' && b <= '9') return byte_name | byte_digit;
    if (b == '_' || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z')) return byte_name;
    return 0;
}

struct byte_classes {
    uint8_t of[256];
    constexpr byte_classes() noexcept : of{} {
        for (unsigned b = 0; b < 256; ++b) of[b] = byte_class(b);
    }
};
constexpr byte_classes classes{};

[[nodiscard]] inline bool is(uint8_t b, uint8_t cls) noexcept { return (classes.of[b] & cls) != 0; }

class parser {
public:
    parser(json_token_table &table, json_cursor &cursor, json_numbers numbers) noexcept
        : t_(table), base_(cursor.text), reals_(numbers == json_numbers::with_fractions) {
        const uint32_t from = cursor.position < cursor.length ? cursor.position : cursor.length;
        p_ = base_ + from;
        end_ = base_ + cursor.length;
        if (p_ < end_) {
            const void *nul = std::memchr(p_, 0, static_cast<size_t>(end_ - p_));
            if (nul != nullptr) end_ = static_cast<const uint8_t *>(nul);
        }
    }

    [[nodiscard]] error_code run() noexcept;
    // Where the scan stopped: past the root's closing brace, or at the
    // failure.
    [[nodiscard]] uint32_t pos() const noexcept { return static_cast<uint32_t>(p_ - base_); }

private:
    [[nodiscard]] bool at_end() const noexcept { return p_ >= end_; }
    // Every whitespace byte is at most a space, so most calls, at a token,
    // decide with one comparison.
    void skip_whitespace() noexcept {
        while (p_ < end_ && *p_ <= ' ' && is(*p_, byte_space)) {
            if (*p_++ == '\n') skip_indentation();
        }
    }
    // Indentation after a line feed, eight spaces at a time.
    void skip_indentation() noexcept {
        constexpr uint64_t spaces = 0x2020202020202020u;
        while (end_ - p_ >= 8) {
            if (bytes::load64(p_) != spaces) return;
            p_ += 8;
        }
    }
    // The same after a separator, where the writer's usual single space
    // is taken first.
    void skip_after_separator() noexcept {
        if (p_ < end_ && *p_ == ' ') ++p_;
        skip_whitespace();
    }
    [[nodiscard]] bool expect(uint8_t b) noexcept {
        if (p_ >= end_ || *p_ != b) return false;
        ++p_;
        return true;
    }

    // A new token, or json_none (with the reason noted) when the table
    // cannot take it.
    [[nodiscard]] uint32_t make(uint32_t type, uint32_t start, uint32_t end) noexcept {
        // Every token starts at a byte of its own, so a text of fewer than
        // 2^32 bytes never needs index json_none; grow() refuses it anyway.
        if (t_.token_count == t_.token_capacity && !grow()) return json_none;
        const uint32_t index = t_.token_count++;
        t_.tokens[index] = json_token{type, 0, start, end, json_none, json_none};
        return index;
    }
    [[nodiscard]] bool grow() noexcept;

    // Hangs a value under the open container: as the value of the object's
    // last member name, which is the token just before it, or as the
    // array's next element.
    void link_value(uint32_t value) noexcept {
        if (in_object_) {
            t_.tokens[value - 1].first_child = value;
            return;
        }
        json_token &p = t_.tokens[open_];
        link_child(p, value);
        p.count += 1;
    }
    void link_child(json_token &parent, uint32_t child) noexcept {
        if (parent.next_sibling == json_none) {
            parent.first_child = child;
        } else {
            t_.tokens[parent.next_sibling].next_sibling = child;
        }
        parent.next_sibling = child;
    }
    [[nodiscard]] bool open(uint32_t type) noexcept;
    void close() noexcept;

    [[nodiscard]] bool member() noexcept;
    [[nodiscard]] bool string_value() noexcept;
    [[nodiscard]] bool literal(uint32_t type, const char *rest, uint32_t length) noexcept;
    [[nodiscard, gnu::always_inline]] bool number(const uint8_t *start,
                                                  const uint8_t *end) noexcept {
        const uint32_t k = make(json_number, static_cast<uint32_t>(start - base_),
                                static_cast<uint32_t>(end - base_));
        if (k == json_none) return false;
        link_value(k);
        return true;
    }
    // A value that opens no container; false on a syntax or memory failure.
    [[nodiscard]] bool scalar(uint8_t first) noexcept;
    // The integer part of a number ends at p_: a fraction or an exponent
    // may follow when the parse takes them.
    [[nodiscard, gnu::always_inline]] bool number_end(const uint8_t *start) noexcept {
        if (reals_ && p_ < end_ && is(*p_, byte_fraction)) [[unlikely]]
            return real(start);
        return number(start, p_);
    }
    [[nodiscard, gnu::noinline]] bool real(const uint8_t *start) noexcept;

    json_token_table &t_;
    const uint8_t *base_;
    const uint8_t *p_;    // next byte to read
    const uint8_t *end_;  // the length or the first NUL byte
    error_code failure_ = JSON_SYNTAX_ERROR;
    uint32_t open_ = json_none;  // innermost open container
    uint32_t depth_ = 0;         // containers open
    bool in_object_ = false;     // the innermost open container is an object
    bool reals_;                 // fractions and exponents are taken
};

bool parser::grow() noexcept {
    if (t_.token_capacity == json_none) {
        failure_ = MEMORY_ERROR;
        return false;
    }
    if (t_.token_capacity == 0 && t_.first_capacity != 0) {
        t_.tokens = t_.first_tokens;
        t_.token_capacity = t_.first_capacity;
        return true;
    }
    uint32_t capacity = t_.token_capacity == 0              ? json_first_token_capacity
                        : t_.token_capacity > json_none / 2 ? json_none
                                                            : t_.token_capacity * 2;
    size_t bytes = 0;
    void *grown = nullptr;
    const bool lent = t_.tokens != nullptr && t_.tokens == t_.first_tokens;
    if (array_bytes(capacity, sizeof(json_token), bytes))
        grown = reader_heap::resize(lent ? nullptr : t_.tokens, bytes);
    if (grown == nullptr) {
        failure_ = MEMORY_ERROR;
        return false;
    }
    if (lent) std::memcpy(grown, t_.tokens, size_t{t_.token_count} * sizeof(json_token));
    t_.tokens = static_cast<json_token *>(grown);
    t_.token_capacity = capacity;
    return true;
}

bool parser::open(uint32_t type) noexcept {
    if (depth_ == json_max_nesting) return false;
    const uint32_t k = make(type, pos() - 1, open_);
    if (k == json_none) return false;
    if (open_ != json_none) link_value(k);
    open_ = k;
    in_object_ = type == json_object;
    depth_ += 1;
    return true;
}

void parser::close() noexcept {
    json_token &p = t_.tokens[open_];
    open_ = p.end;
    p.end = pos();
    p.next_sibling = json_none;
    depth_ -= 1;
    in_object_ = open_ != json_none && t_.tokens[open_].type == json_object;
}

bool parser::member() noexcept {
    if (!expect('"')) return false;
    const uint8_t *start = p_;
    while (p_ < end_ && is(*p_, byte_name)) ++p_;
    if (p_ >= end_ || *p_ != '"') return false;
    const uint32_t name = make(json_string, static_cast<uint32_t>(start - base_), pos());
    if (name == json_none) return false;
    ++p_;  // the closing quote
    link_child(t_.tokens[open_], name);
    skip_whitespace();
    if (!expect(':')) return false;
    skip_after_separator();
    return true;
}

bool parser::string_value() noexcept {
    const uint8_t *start = p_;
    for (;;) {
        while (p_ < end_ && *p_ != '"' && *p_ != '\\') ++p_;
        if (p_ >= end_) return false;
        if (*p_ == '"') break;
        ++p_;  // the backslash
        if (p_ >= end_) return false;
        const uint8_t e = *p_++;
        if (e == 'u') {
            for (int i = 0; i < 4; ++i) {
                if (p_ >= end_ || !json_is_hex_digit(*p_++)) return false;
            }
        } else if (e != '"' && e != '\\' && e != '/' && e != 'b' && e != 'f' && e != 'n' &&
                   e != 'r' && e != 't') {
            return false;
        }
    }
    const uint32_t k = make(json_string, static_cast<uint32_t>(start - base_), pos());
    if (k == json_none) return false;
    ++p_;  // the closing quote
    link_value(k);
    return true;
}

bool parser::literal(uint32_t type, const char *rest, uint32_t length) noexcept {
    const uint32_t start = pos() - 1;
    for (uint32_t i = 0; i < length; ++i) {
        if (!expect(static_cast<uint8_t>(rest[i]))) return false;
    }
    const uint32_t k = make(type, start, pos());
    if (k == json_none) return false;
    link_value(k);
    return true;
}

bool parser::scalar(uint8_t first) noexcept {
    const uint8_t *start = p_ - 1;
    switch (first) {
        case '"': return string_value();
        case 't': return literal(json_boolean, "rue", 3);
        case 'f': return literal(json_boolean, "alse", 4);
        case 'n': return literal(json_null, "ull", 3);
        // A leading 0 is the whole number: a digit after it is left to the
        // enclosing container, whose separator check refuses it.
        case '0': return number_end(start);
        case '-': {
            if (p_ >= end_) return false;
            const uint8_t d = *p_++;
            if (d == '0') return number_end(start);
            if (d < '1' || d > '9') return false;
            break;
        }
        default:
            if (first < '1' || first > '9') return false;
            break;
    }
    while (p_ < end_ && is(*p_, byte_digit)) ++p_;
    return number_end(start);
}

// A fraction (a point and one digit or more), then an optional exponent (e
// or E, an optional sign and one digit or more), or the exponent alone.
bool parser::real(const uint8_t *start) noexcept {
    auto digits = [this] {
        const uint8_t *from = p_;
        while (p_ < end_ && is(*p_, byte_digit)) ++p_;
        return p_ != from;
    };
    if (*p_ == '.') {
        ++p_;
        if (!digits()) return false;
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
        ++p_;
        if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
        if (!digits()) return false;
    }
    const uint32_t k = make(json_real, static_cast<uint32_t>(start - base_),
                            static_cast<uint32_t>(p_ - base_));
    if (k == json_none) return false;
    link_value(k);
    return true;
}

error_code parser::run() noexcept {
    enum class state { object_start, array_start, member, value, after_value };
    skip_whitespace();
    if (!expect('{') || !open(json_object)) return failure_;
    state s = state::object_start;
    for (;;) {
        switch (s) {
            case state::object_start:
                skip_whitespace();
                if (at_end()) return failure_;
                if (*p_ == '}') {
                    ++p_;
                    close();
                    if (open_ == json_none) return SUCCESS;
                    s = state::after_value;
                } else {
                    s = state::member;
                }
                break;
            case state::array_start:
                skip_whitespace();
                if (at_end()) return failure_;
                if (*p_ == ']') {
                    ++p_;
                    close();
                    s = state::after_value;
                } else {
                    s = state::value;
                }
                break;
            case state::member:
                if (!member()) return failure_;
                s = state::value;
                break;
            case state::value: {
                // Every way into this state has skipped the whitespace.
                if (at_end()) return failure_;
                const uint8_t b = *p_++;
                if (b == '[' || b == '{') {
                    if (!open(b == '[' ? json_array : json_object)) return failure_;
                    s = b == '[' ? state::array_start : state::object_start;
                    break;
                }
                if (!scalar(b)) return failure_;
                s = state::after_value;
                [[fallthrough]];  // most values are scalars: no trip round the loop
            }
            case state::after_value: {
                skip_whitespace();
                if (!at_end() && *p_ == ',') {
                    ++p_;
                    skip_after_separator();
                    if (in_object_ && !member()) return failure_;
                    s = state::value;
                    break;
                }
                if (!expect(in_object_ ? '}' : ']')) return failure_;
                close();
                if (open_ == json_none) return SUCCESS;
                break;
            }
        }
    }
}

}  // namespace

error_code tokenize(json_token_table &table, json_cursor &cursor, json_numbers numbers) noexcept {
    parser p(table, cursor, numbers);
    const error_code s = p.run();
    cursor.position = p.pos();
    return s;
}

void release_tokens(json_token_table &table) noexcept {
    if (table.tokens != table.first_tokens) reader_heap::release(table.tokens);
    table.tokens = nullptr;
    table.token_count = table.token_capacity = 0;
}

}  // namespace brstk::reader
