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
// The table starts with json_first_token_capacity tokens and doubles when
// full, so a document of n tokens costs O(n) copying in all; it is grown
// through the reader's allocation wrappers (reader_alloc.hpp), and a table
// that cannot grow ends the parse with memory_error.
#include "json/tokenizer.hpp"

#include "limits.hpp"

namespace brstk::reader {
inline namespace BRSTK_READER_IMPL {

namespace {

[[nodiscard]] constexpr bool is_name_byte(uint8_t b) noexcept {
    return b == '_' || (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
}

class parser {
public:
    parser(json_token_table &table, json_cursor &cursor) noexcept : t_(table), c_(cursor) {}

    [[nodiscard]] tokenize_status run() noexcept;

private:
    enum class state { object_start, array_start, member, value, after_value };

    [[nodiscard]] uint8_t peek() const noexcept { return c_.text[c_.position]; }
    uint8_t next() noexcept { return c_.text[c_.position++]; }
    [[nodiscard]] bool expect(uint8_t b) noexcept {
        if (json_at_end(c_)) return false;
        return next() == b;
    }

    // A new token, or json_none (with the reason noted) when the table
    // cannot take it.
    [[nodiscard]] uint32_t make(uint32_t type, uint32_t start, uint32_t end) noexcept;
    [[nodiscard]] bool grow() noexcept;

    void link_child(uint32_t parent, uint32_t child) noexcept;
    // Hangs a value under the open container: as the value of the object's
    // last member name, or as the array's next element.
    void link_value(uint32_t value) noexcept;
    [[nodiscard]] bool open(uint32_t type) noexcept;
    void close() noexcept;

    [[nodiscard]] bool member() noexcept;
    [[nodiscard]] bool string_value() noexcept;
    [[nodiscard]] bool literal(uint32_t type, const char *rest, uint32_t length) noexcept;
    [[nodiscard]] bool digits(uint32_t start) noexcept;
    [[nodiscard]] bool zero(uint32_t start) noexcept;
    // A value that opens no container; false on a syntax or memory failure.
    [[nodiscard]] bool scalar(uint8_t first) noexcept;

    json_token &at(uint32_t i) noexcept { return t_.tokens[i]; }

    json_token_table &t_;
    json_cursor &c_;
    tokenize_status failure_ = tokenize_status::syntax_error;
    uint32_t open_ = json_none;  // innermost open container
    uint32_t depth_ = 0;         // containers open
};

bool parser::grow() noexcept {
    if (t_.token_capacity == json_none) {
        failure_ = tokenize_status::memory_error;
        return false;
    }
    uint32_t capacity = t_.token_capacity == 0              ? json_first_token_capacity
                        : t_.token_capacity > json_none / 2 ? json_none
                                                            : t_.token_capacity * 2;
    size_t bytes = 0;
    void *grown = nullptr;
    if (array_bytes(capacity, sizeof(json_token), bytes)) grown = json_realloc(t_.tokens, bytes);
    if (grown == nullptr) {
        failure_ = tokenize_status::memory_error;
        return false;
    }
    t_.tokens = static_cast<json_token *>(grown);
    t_.token_capacity = capacity;
    return true;
}

uint32_t parser::make(uint32_t type, uint32_t start, uint32_t end) noexcept {
    // Every token starts at a byte of its own, so a text of fewer than
    // 2^32 bytes never needs index json_none; the test keeps it so anyway.
    if (t_.token_count == json_none) {
        failure_ = tokenize_status::memory_error;
        return json_none;
    }
    if (t_.token_count == t_.token_capacity && !grow()) return json_none;
    const uint32_t index = t_.token_count++;
    t_.tokens[index] = json_token{type, 0, start, end, json_none, json_none};
    return index;
}

void parser::link_child(uint32_t parent, uint32_t child) noexcept {
    json_token &p = at(parent);
    if (p.next_sibling == json_none) {
        p.first_child = child;
    } else {
        at(p.next_sibling).next_sibling = child;
    }
    p.next_sibling = child;
}

void parser::link_value(uint32_t value) noexcept {
    json_token &p = at(open_);
    if (p.type == json_object) {
        at(p.next_sibling).first_child = value;  // the member name just read
    } else {
        link_child(open_, value);
        p.count += 1;
    }
}

bool parser::open(uint32_t type) noexcept {
    if (depth_ == json_max_nesting) return false;
    const uint32_t k = make(type, c_.position - 1, open_);
    if (k == json_none) return false;
    if (open_ != json_none) link_value(k);
    open_ = k;
    depth_ += 1;
    return true;
}

void parser::close() noexcept {
    json_token &p = at(open_);
    open_ = p.end;
    p.end = c_.position;
    p.next_sibling = json_none;
    depth_ -= 1;
}

bool parser::member() noexcept {
    if (!expect('"')) return false;
    const uint32_t start = c_.position;
    for (;;) {
        if (json_at_end(c_)) return false;
        const uint8_t b = peek();
        if (b == '"') break;
        if (!is_name_byte(b)) return false;
        ++c_.position;
    }
    const uint32_t name = make(json_string, start, c_.position);
    if (name == json_none) return false;
    ++c_.position;  // the closing quote
    link_child(open_, name);
    json_skip_whitespace(c_);
    if (!expect(':')) return false;
    json_skip_whitespace(c_);
    return true;
}

bool parser::string_value() noexcept {
    const uint32_t start = c_.position;
    for (;;) {
        if (json_at_end(c_)) return false;
        if (peek() == '"') break;
        if (next() != '\\') continue;
        if (json_at_end(c_)) return false;
        const uint8_t e = next();
        if (e == 'u') {
            for (int i = 0; i < 4; ++i) {
                if (json_at_end(c_) || !json_is_hex_digit(next())) return false;
            }
        } else if (e != '"' && e != '\\' && e != '/' && e != 'b' && e != 'f' && e != 'n' &&
                   e != 'r' && e != 't') {
            return false;
        }
    }
    const uint32_t k = make(json_string, start, c_.position);
    if (k == json_none) return false;
    ++c_.position;  // the closing quote
    link_value(k);
    return true;
}

bool parser::literal(uint32_t type, const char *rest, uint32_t length) noexcept {
    const uint32_t start = c_.position - 1;
    for (uint32_t i = 0; i < length; ++i) {
        if (!expect(static_cast<uint8_t>(rest[i]))) return false;
    }
    const uint32_t k = make(type, start, c_.position);
    if (k == json_none) return false;
    link_value(k);
    return true;
}

bool parser::digits(uint32_t start) noexcept {
    while (!json_at_end(c_) && peek() >= '0' && peek() <= '9') ++c_.position;
    const uint32_t k = make(json_number, start, c_.position);
    if (k == json_none) return false;
    link_value(k);
    return true;
}

bool parser::zero(uint32_t start) noexcept {
    const uint32_t k = make(json_number, start, c_.position);
    if (k == json_none) return false;
    link_value(k);
    return true;
}

bool parser::scalar(uint8_t first) noexcept {
    switch (first) {
        case '"': return string_value();
        case 't': return literal(json_boolean, "rue", 3);
        case 'f': return literal(json_boolean, "alse", 4);
        case 'n': return literal(json_null, "ull", 3);
        // A leading 0 is the whole number: a digit after it is left to the
        // enclosing container, whose separator check refuses it.
        case '0': return zero(c_.position - 1);
        case '-': {
            if (json_at_end(c_)) return false;
            const uint8_t d = next();
            if (d == '0') return zero(c_.position - 2);
            if (d < '1' || d > '9') return false;
            return digits(c_.position - 2);
        }
        default:
            if (first >= '1' && first <= '9') return digits(c_.position - 1);
            return false;
    }
}

tokenize_status parser::run() noexcept {
    json_skip_whitespace(c_);
    if (!expect('{') || !open(json_object)) return failure_;
    state s = state::object_start;
    for (;;) {
        switch (s) {
            case state::object_start:
                json_skip_whitespace(c_);
                if (json_at_end(c_)) return failure_;
                if (peek() == '}') {
                    ++c_.position;
                    close();
                    if (open_ == json_none) return tokenize_status::ok;
                    s = state::after_value;
                } else {
                    s = state::member;
                }
                break;
            case state::array_start:
                json_skip_whitespace(c_);
                if (json_at_end(c_)) return failure_;
                if (peek() == ']') {
                    ++c_.position;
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
                json_skip_whitespace(c_);
                if (json_at_end(c_)) return failure_;
                const uint8_t b = next();
                if (b == '[' || b == '{') {
                    if (!open(b == '[' ? json_array : json_object)) return failure_;
                    s = b == '[' ? state::array_start : state::object_start;
                } else {
                    if (!scalar(b)) return failure_;
                    s = state::after_value;
                }
                break;
            }
            case state::after_value: {
                json_skip_whitespace(c_);
                const bool in_object = at(open_).type == json_object;
                if (!json_at_end(c_) && peek() == ',') {
                    ++c_.position;
                    json_skip_whitespace(c_);
                    s = in_object ? state::member : state::value;
                    break;
                }
                if (!expect(in_object ? '}' : ']')) return failure_;
                close();
                if (open_ == json_none) return tokenize_status::ok;
                break;
            }
        }
    }
}

}  // namespace

tokenize_status tokenize(json_token_table &table, json_cursor &cursor) noexcept {
    return parser(table, cursor).run();
}

void release_tokens(json_token_table &table) noexcept {
    json_free(table.tokens);
    table = json_token_table{};
}

}  // namespace BRSTK_READER_IMPL
}  // namespace brstk::reader
