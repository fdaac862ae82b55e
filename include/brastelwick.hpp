// SPDX-License-Identifier: MIT
/*
 * brastelwick.hpp - describe native records in C++ and convert them with
 * typed calls.  Header-only, on top of the C interface of brastelwick.h;
 * C++17 and later, no exceptions and no RTTI needed.
 *
 * Describing records
 * ------------------
 * A grammar is built from member pointers; offsets, sizes, flags, LAST and
 * every index (nested records, pointer targets, union variants, validator
 * programs) are computed, and records are named by their C++ type:
 *
 *     brstk::grammar g = brstk::grammar_builder{}
 *         .record<sensor>("sensor")
 *             .field(&sensor::id, "id")              // scalar
 *             .field(&sensor::name, "name")          // char *: a STRING
 *             .field(&sensor::count, "count")
 *             .array(&sensor::samples, &sensor::count, "samples")
 *             .field(&sensor::next, "next", brstk::nullable)  // POINTER to sensor
 *         .build();
 *     if (!g.ok()) puts(g.report().message);
 *
 * record<T>(name) opens the record of type T; each call after it adds one
 * entry, in call order (the order of the native fields and of the JSON
 * members).  What field() makes of a member follows from its type:
 *   arithmetic or enum      scalar (BRSTK_SIGNED for a signed integer but
 *                           char, BRSTK_FLOAT for a float or double: the
 *                           entry macros' rule in brastelwick.h)
 *   char * / const char *   STRING
 *   U * (U a struct)        POINTER to U's record (described anywhere in the
 *                           builder; a U without one fails the build)
 *   U * (U a scalar)        POINTER to a one-entry record made for U
 *   struct U                the record of U, nested inline
 *   char[N]                 fixed character field (ZERO_TERMINATED,
 *                           BRSTK_TEXT)
 * Other forms: array(member, count, name) ties an array to its count member
 * (ELEMENT_COUNT is set on the count's entry, which must be described
 * before it in the same record); pointer(member, count, name) does the same
 * for a pointer to a counted array (its count stays announced for the
 * target, so another count after it in the record is a REDEFINE the build
 * reports: describe such a pointer after the record's arrays); union_(member, selector, name) ties a
 * union to its selector (SELECTOR set on the selector's entry) and to the
 * variant table described with variants<U>(name), one variant per entry in
 * selector order, whose number bounds the selector; bits(unit, name, first,
 * width) describes a bitfield of a 32-bit unit member; bytes() a raw block.
 * Options combine with |: nullable, transient, no_gap, any_target,
 * since(version[, default]) and default_value(v) (a default is converted to
 * the member's type and laid out in its native bytes), checked_by(program)
 * and role(flags) for anything else (SUB_LENGTH, TOTAL_LENGTH, REPEATED...).
 * A validator program is written as its bytes or with program::below and
 * program::between; its carrier entries are appended for it.
 *
 * build() checks every record with brstk_check_grammar (BRSTK_CHECK_STRICT
 * unless check_options(0) was given), after its own checks (a member type
 * no record describes, a count or selector not described before its use, a
 * type described twice, a record with no entry, memory); the grammar keeps
 * the first report.  A grammar that is not ok() converts nothing: every
 * typed call on it fails with the report's code (UNKNOWN_ERROR when the
 * mistake converts).  The grammar owns its entries and copies of every
 * name, so the builder and the names given to it may go away.
 *
 * A chain of calls on a temporary builder (as above) ends with build() in
 * the same statement; to describe records over several statements, keep a
 * named grammar_builder and call record<T>() on it.
 *
 * Limits of the member-pointer approach: the record types must be
 * standard-layout (checked), default-constructible and trivially
 * destructible; a member's offset is the distance from a value-initialised
 * object of the type, made once in static storage (thread-safe), to the
 * member, so no address is made up and no object is accessed outside its
 * lifetime.  A member inherited from a base class cannot be named through
 * the derived type.  Bitfields have no member pointers: describe them
 * through the member that holds them (a struct of bitfields, or the
 * 32-bit word they live in), as bits().
 *
 * Calling
 * -------
 * Every call names the root by the type of the record it is given (any
 * described type may be the root); the result is a brstk::result<T>:
 * ok() (SUCCESS or EMPTY_OUTPUT), code(), name() (brstk_get_error), error()
 * (a std::error_code of brstk::error_category()), data_version() (for
 * containers) and value(), an owning buffer: brstk::buffer (bytes),
 * brstk::json_text (a zero-terminated std::string_view) or
 * brstk::decoded<T> (the block of native records, root first).  Each frees
 * its block: with brstk_free when one of the library's allocating calls
 * returned it, otherwise (blocks this header allocates) with free().
 *
 *   encode_big_endian / encode_little_endian (g, rec[, version])   -> buffer
 *   decode_big_endian<T> / decode_little_endian<T> (g, bytes[, v]) -> decoded<T>
 *   encode_json (g, rec[, pretty[, version]])                      -> json_text
 *   decode_json<T> (g, text[, version])                            -> decoded<T>
 *   encode_container / store (g, rec, version[, grammar_version])  -> buffer
 *   decode_container<T> / load<T> (g, bytes, version)              -> decoded<T>
 *
 * The binary, JSON and container-reading calls take brstk::locate_on_failure
 * as a last argument: on failure the result's location() then holds where
 * (brstk_locate, run only then); otherwise location() is null.
 *
 * Allocation: the builder and the grammar use malloc, realloc and free
 * (a failed allocation fails the build with MEMORY_ERROR); nothing throws.
 */
#ifndef BRASTELWICK_HPP
#define BRASTELWICK_HPP

#include "brastelwick.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <new>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>

#if __cplusplus >= 202002L && __has_include(<span>)
#include <span>
#endif

#if __cplusplus < 201703L
#error "brastelwick.hpp needs C++17 or later"
#endif

namespace brstk {

/* ======================================================================
 * Codes
 * ====================================================================== */

/* The library's codes as a scoped enum, usable as a std::error_code. */
enum class errc : std::uint32_t {
    success = SUCCESS,
    unknown_error = UNKNOWN_ERROR,
    unsupported = UNSUPPORTED,
    redefine = REDEFINE,
    memory_error = MEMORY_ERROR,
    invalid_enum = INVALID_ENUM,
    invalid_pointer = INVALID_POINTER,
    invalid_type = INVALID_TYPE,
    padding_mismatch = PADDING_MISMATCH,
    input_buffer_overflow = INPUT_BUFFER_OVERFLOW,
    output_buffer_overflow = OUTPUT_BUFFER_OVERFLOW,
    sub_length_overflow = SUB_LENGTH_OVERFLOW,
    total_length_overflow = TOTAL_LENGTH_OVERFLOW,
    empty_output = EMPTY_OUTPUT,
    invalid_header = INVALID_HEADER,
    higher_version = HIGHER_VERSION,
    null_size = NULL_SIZE,
    null_pointer = NULL_POINTER,
    no_zero_terminator = NO_ZERO_TERMINATOR,
    validator_failed = VALIDATOR_FAILED,
    json_syntax_error = JSON_SYNTAX_ERROR,
    json_missing_field = JSON_MISSING_FIELD,
    json_value_overflow = JSON_VALUE_OVERFLOW,
    json_size_mismatch = JSON_SIZE_MISMATCH
};

namespace detail {
class category final : public std::error_category {
  public:
    const char *name() const noexcept override { return "brastelwick"; }
    std::string message(int code) const override {
        return brstk_get_error(static_cast<std::uint32_t>(code));
    }
    /* MEMORY_ERROR is also std::errc::not_enough_memory. */
    std::error_condition default_error_condition(int code) const noexcept override {
        if (code == MEMORY_ERROR)
            return std::make_error_condition(std::errc::not_enough_memory);
        return std::error_condition(code, *this);
    }
};
} // namespace detail

/* The category of the library's codes: name "brastelwick", messages the
 * texts of brstk_get_error.  One object for the whole program. */
inline const std::error_category &error_category() noexcept {
    static const detail::category instance;
    return instance;
}

inline std::error_code make_error_code(errc code) noexcept {
    return std::error_code(static_cast<int>(code), error_category());
}

inline std::error_condition make_error_condition(errc code) noexcept {
    return std::error_condition(static_cast<int>(code), error_category());
}

/* ======================================================================
 * Views
 * ====================================================================== */

#if defined(__cpp_lib_span) && __cpp_lib_span >= 202002L
template <class T> using span = std::span<T>;
#else
/* The part of std::span the calls need, for C++17. */
template <class T> class span {
  public:
    constexpr span() noexcept = default;
    constexpr span(T *data, std::size_t size) noexcept : data_(data), size_(size) {}
    template <std::size_t N> constexpr span(T (&array)[N]) noexcept : data_(array), size_(N) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U (*)[], T (*)[]>>>
    constexpr span(const span<U> &other) noexcept : data_(other.data()), size_(other.size()) {}
    /* A contiguous container (std::vector, std::array, std::string). */
    template <class C, class = std::enable_if_t<std::is_convertible_v<
                           std::remove_pointer_t<decltype(std::declval<C &>().data())> (*)[],
                           T (*)[]>>,
              class = decltype(std::declval<C &>().size())>
    constexpr span(C &container) noexcept : data_(container.data()), size_(container.size()) {}
    constexpr T *data() const noexcept { return data_; }
    constexpr std::size_t size() const noexcept { return size_; }
    constexpr bool empty() const noexcept { return size_ == 0; }
    constexpr T *begin() const noexcept { return data_; }
    constexpr T *end() const noexcept { return data_ + size_; }
    constexpr T &operator[](std::size_t i) const noexcept { return data_[i]; }

  private:
    T *data_ = nullptr;
    std::size_t size_ = 0;
};
#endif

/* Bytes read by a call: an encoded stream or a container. */
using bytes_view = span<const std::uint8_t>;

/* ======================================================================
 * Owning blocks
 * ====================================================================== */

namespace detail {
/* Releases a block: brstk_free for what the library's allocating calls
 * returned, free for what this header (or its user) took from malloc. */
inline void free_block(void *block, bool from_library) noexcept {
    if (from_library)
        brstk_free(block);
    else
        std::free(block);
}
} // namespace detail

/* A block of bytes, from malloc (released with free) or from one of the
 * library's allocating calls (released with brstk_free).  Move-only. */
class buffer {
  public:
    buffer() noexcept = default;
    /* Takes a block that malloc returned (or null) of `size` bytes. */
    static buffer adopt(void *data, std::uint32_t size) noexcept {
        buffer b;
        b.data_ = static_cast<std::uint8_t *>(data);
        b.size_ = data ? size : 0;
        return b;
    }
    /* Takes a block that an allocating call of the library returned. */
    static buffer adopt_library(void *data, std::uint32_t size) noexcept {
        buffer b = adopt(data, size);
        b.from_library_ = true;
        return b;
    }
    /* A zeroed block of `size` bytes; empty (null) when size is 0 or the
     * allocation fails. */
    static buffer allocate(std::uint32_t size) noexcept {
        return adopt(size ? std::calloc(1, size) : nullptr, size);
    }
    buffer(buffer &&other) noexcept
        : data_(other.data_), size_(other.size_), from_library_(other.from_library_) {
        other.data_ = nullptr;
        other.size_ = 0;
    }
    buffer &operator=(buffer &&other) noexcept {
        if (this != &other) {
            detail::free_block(data_, from_library_);
            data_ = std::exchange(other.data_, nullptr);
            size_ = std::exchange(other.size_, 0);
            from_library_ = other.from_library_;
        }
        return *this;
    }
    buffer(const buffer &) = delete;
    buffer &operator=(const buffer &) = delete;
    ~buffer() { detail::free_block(data_, from_library_); }

    std::uint8_t *data() noexcept { return data_; }
    const std::uint8_t *data() const noexcept { return data_; }
    std::uint32_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    bytes_view bytes() const noexcept { return bytes_view(data_, size_); }
    operator bytes_view() const noexcept { return bytes(); }
    /* Gives the block up: the caller frees it (with brstk_free when
     * from_library(), else with free). */
    std::uint8_t *release() noexcept {
        size_ = 0;
        return std::exchange(data_, nullptr);
    }
    /* Keeps the first `size` bytes (never grows). */
    void truncate(std::uint32_t size) noexcept {
        if (size < size_)
            size_ = size;
    }

    bool from_library() const noexcept { return from_library_; }

  private:
    std::uint8_t *data_ = nullptr;
    std::uint32_t size_ = 0;
    bool from_library_ = false;
};

/* A JSON document: the text (zero-terminated) in a block from malloc. */
class json_text {
  public:
    json_text() noexcept = default;
    explicit json_text(buffer block, std::uint32_t length) noexcept
        : block_(std::move(block)), length_(length) {}
    std::string_view view() const noexcept {
        return block_.data() ? std::string_view(c_str(), length_) : std::string_view();
    }
    operator std::string_view() const noexcept { return view(); }
    const char *c_str() const noexcept {
        return block_.data() ? reinterpret_cast<const char *>(block_.data()) : "";
    }
    std::uint32_t size() const noexcept { return length_; }
    char *release() noexcept {
        length_ = 0;
        return reinterpret_cast<char *>(block_.release());
    }

  private:
    buffer block_;
    std::uint32_t length_ = 0;
};

/* One block of decoded native records: the root T at its start, then every
 * pointer target and string; one free releases them all. */
template <class T> class decoded {
  public:
    decoded() noexcept = default;
    explicit decoded(buffer block) noexcept : block_(std::move(block)) {}
    T *get() noexcept { return block_.size() >= sizeof(T) ? as_record() : nullptr; }
    const T *get() const noexcept {
        return block_.size() >= sizeof(T) ? const_cast<decoded *>(this)->as_record() : nullptr;
    }
    T *operator->() noexcept { return get(); }
    const T *operator->() const noexcept { return get(); }
    T &operator*() noexcept { return *get(); }
    const T &operator*() const noexcept { return *get(); }
    explicit operator bool() const noexcept { return get() != nullptr; }
    bytes_view bytes() const noexcept { return block_.bytes(); }
    std::uint32_t size() const noexcept { return block_.size(); }
    T *release() noexcept {
        T *record = get();
        block_.release();
        return record;
    }

  private:
    /* The decoder wrote a T at the block's start. */
    T *as_record() noexcept { return std::launder(reinterpret_cast<T *>(block_.data())); }
    buffer block_;
};

/* ======================================================================
 * Results
 * ====================================================================== */

/* Passed as a call's last argument: on failure, run brstk_locate too and
 * keep its answer in the result. */
struct locate_on_failure_t {
    explicit constexpr locate_on_failure_t() = default;
};
inline constexpr locate_on_failure_t locate_on_failure{};

/* A code, the data version read (containers) and, on success, a value. */
template <class T> class [[nodiscard]] result {
  public:
    result() noexcept = default;
    result(error_code code, T value, std::uint32_t data_version = 0) noexcept
        : value_(std::move(value)), code_(code), data_version_(data_version) {}
    explicit result(error_code code, std::uint32_t data_version = 0) noexcept
        : code_(code), data_version_(data_version) {}

    /* SUCCESS, or EMPTY_OUTPUT (a success with nothing produced). */
    bool ok() const noexcept { return code_ == SUCCESS || code_ == EMPTY_OUTPUT; }
    explicit operator bool() const noexcept { return ok(); }
    error_code code() const noexcept { return code_; }
    const char *name() const noexcept { return brstk_get_error(code_); }
    std::error_code error() const noexcept { return make_error_code(static_cast<errc>(code_)); }
    std::uint32_t data_version() const noexcept { return data_version_; }

    /* The value; empty (no block) unless ok(). */
    T &value() & noexcept { return value_; }
    const T &value() const & noexcept { return value_; }
    T &&value() && noexcept { return std::move(value_); }
    T &operator*() & noexcept { return value_; }
    const T &operator*() const & noexcept { return value_; }
    T *operator->() noexcept { return &value_; }
    const T *operator->() const noexcept { return &value_; }

    /* Where the call failed, when it was made with locate_on_failure and
     * failed; else null. */
    const brstk_location *location() const noexcept { return located_ ? &where_ : nullptr; }
    void set_location(const brstk_location &where) noexcept {
        where_ = where;
        located_ = true;
    }

  private:
    T value_{};
    error_code code_ = UNKNOWN_ERROR;
    std::uint32_t data_version_ = 0;
    bool located_ = false;
    brstk_location where_{};
};

/* ======================================================================
 * Describing records
 * ====================================================================== */

/* Mistakes the builder finds itself, in a report's `problem`: outside the
 * range of enum brstk_grammar_problem. */
enum builder_problem : std::uint32_t {
    BRSTK_BUILDER_UNDESCRIBED_TYPE = 1001, /* a member's type has no record */
    BRSTK_BUILDER_ROLE_NOT_DESCRIBED = 1002, /* count or selector member not described before */
    BRSTK_BUILDER_TYPE_DESCRIBED_TWICE = 1003,
    BRSTK_BUILDER_EMPTY_RECORD = 1004,    /* a record with no entry */
    BRSTK_BUILDER_OUT_OF_MEMORY = 1005,   /* MEMORY_ERROR */
    BRSTK_BUILDER_PROGRAM_TOO_LONG = 1006 /* more than program::capacity bytes */
};

/* A validator program: its bytes, as the opcodes of enum validator_opcode
 * and their immediates. */
class program {
  public:
    static constexpr std::uint32_t capacity = 4 * BRSTK_PROGRAM_BYTES_PER_ENTRY;
    constexpr program() noexcept = default;
    program(std::initializer_list<std::uint8_t> bytes) noexcept {
        for (std::uint8_t b : bytes)
            push(b);
    }
    /* Accepts a value below `limit`. */
    static program below(std::uint64_t limit) noexcept {
        program p;
        p.push(OP_PUSH_VALUE);
        p.push_constant(limit);
        p.push(OP_LT);
        p.push(OP_END);
        return p;
    }
    /* Accepts a value from `low` to `high`, both included. */
    static program between(std::uint64_t low, std::uint64_t high) noexcept {
        program p;
        p.push(OP_PUSH_VALUE);
        p.push_constant(low);
        p.push(OP_GE);
        p.push(OP_PUSH_VALUE);
        p.push_constant(high);
        p.push(OP_LE);
        p.push(OP_AND);
        p.push(OP_END);
        return p;
    }
    const std::uint8_t *data() const noexcept { return bytes_; }
    std::uint32_t size() const noexcept { return size_; }
    bool overflowed() const noexcept { return overflowed_; }

  private:
    void push(std::uint8_t b) noexcept {
        if (size_ < capacity)
            bytes_[size_++] = b;
        else
            overflowed_ = true;
    }
    /* The narrowest push that holds the value, little-endian. */
    void push_constant(std::uint64_t v) noexcept {
        unsigned n = v <= 0xFFu ? 1 : v <= 0xFFFFu ? 2 : v <= 0xFFFFFFFFu ? 4 : 8;
        push(n == 1 ? OP_PUSH_U8 : n == 2 ? OP_PUSH_U16 : n == 4 ? OP_PUSH_U32 : OP_PUSH_U64);
        for (unsigned i = 0; i < n; i++)
            push(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    std::uint8_t bytes_[capacity] = {};
    std::uint32_t size_ = 0;
    bool overflowed_ = false;
};

/* What an entry carries besides what its member implies. */
struct options {
    std::uint32_t flags = 0;
    std::uint32_t version = 0;
    enum class value_kind : std::uint8_t { none, signed_value, unsigned_value, float_value };
    value_kind default_kind = value_kind::none;
    std::int64_t default_signed = 0;
    std::uint64_t default_unsigned = 0;
    double default_float = 0;
    const program *check = nullptr; /* copied by the call it is given to */
};

constexpr options operator|(options a, const options &b) noexcept {
    a.flags |= b.flags;
    if (b.version)
        a.version = b.version;
    if (b.default_kind != options::value_kind::none) {
        a.default_kind = b.default_kind;
        a.default_signed = b.default_signed;
        a.default_unsigned = b.default_unsigned;
        a.default_float = b.default_float;
    }
    if (b.check)
        a.check = b.check;
    return a;
}

/* Flags given as options: roles (SUB_LENGTH, TOTAL_LENGTH, ELEMENT_SIZE,
 * REPEATED) and anything the other options do not say. */
constexpr options role(std::uint32_t flags) noexcept {
    options o;
    o.flags = flags;
    return o;
}
inline constexpr options nullable = role(NULLABLE);
inline constexpr options transient = role(TRANSIENT);
inline constexpr options no_gap = role(NO_GAP);
inline constexpr options any_target = role(ANY_TARGET);

/* Present from data version `version` on. */
constexpr options since(std::uint32_t version) noexcept {
    options o;
    o.version = version;
    return o;
}
/* Present from `version` on; older data (and TRANSIENT) decode as `value`,
 * converted to the member's type. */
template <class V> constexpr options since(std::uint32_t version, V value) noexcept {
    static_assert(std::is_arithmetic_v<V> || std::is_enum_v<V>, "a default is a number");
    options o;
    o.version = version;
    if constexpr (std::is_floating_point_v<V>) {
        o.default_kind = options::value_kind::float_value;
        o.default_float = static_cast<double>(value);
    } else if constexpr (std::is_enum_v<V>) {
        o.default_kind = options::value_kind::signed_value;
        o.default_signed = static_cast<std::int64_t>(value);
    } else if constexpr (std::is_signed_v<V>) {
        o.default_kind = options::value_kind::signed_value;
        o.default_signed = value;
    } else {
        o.default_kind = options::value_kind::unsigned_value;
        o.default_unsigned = value;
    }
    return o;
}
/* The value decoded for a TRANSIENT scalar (since(0, value)). */
template <class V> constexpr options default_value(V value) noexcept { return since(0, value); }

/* A SELECTOR or UNION value checked by `p` (copied when given). */
inline options checked_by(const program &p) noexcept {
    options o;
    o.check = &p;
    return o;
}

namespace detail {

/* One address per type, without RTTI. */
template <class T> struct type_tag {
    static constexpr char id = 0;
};
template <class T> constexpr const void *tag_of() noexcept { return &type_tag<T>::id; }

template <class T> using bare = std::remove_cv_t<T>;
template <class T>
inline constexpr bool is_scalar_v = std::is_arithmetic_v<bare<T>> || std::is_enum_v<bare<T>>;
template <class T>
inline constexpr bool is_char_v = std::is_same_v<bare<T>, char>;
template <class T>
inline constexpr bool is_record_v = std::is_class_v<bare<T>> || std::is_union_v<bare<T>>;

/* A value-initialised T in static storage, made once: member offsets are
 * measured on it. */
template <class T> struct probe {
    union holder {
        T object;
        holder() : object() {}
        ~holder() {}
    } storage;
    static const T &object() {
        static const probe instance;
        return instance.storage.object;
    }
};

template <class T, class M> std::uint32_t offset_of(M T::*member) {
    static_assert(std::is_standard_layout_v<T>,
                  "a described record type must be standard-layout (a plain C struct)");
    static_assert(std::is_default_constructible_v<T> && std::is_trivially_destructible_v<T>,
                  "a described record type must be default-constructible and trivially "
                  "destructible");
    const T &object = probe<T>::object();
    const unsigned char *start = reinterpret_cast<const unsigned char *>(std::addressof(object));
    const unsigned char *at =
        reinterpret_cast<const unsigned char *>(std::addressof(object.*member));
    return static_cast<std::uint32_t>(at - start);
}

/* A growable array of trivially copyable T on malloc; a failed growth
 * leaves it as it was and returns false. */
template <class T> class vec {
    static_assert(std::is_trivially_copyable_v<T>, "vec holds plain values");

  public:
    vec() noexcept = default;
    vec(const vec &) = delete;
    vec &operator=(const vec &) = delete;
    ~vec() { std::free(data_); }
    bool push(const T &value) noexcept {
        if (size_ == capacity_ && !grow(size_ + 1))
            return false;
        std::memcpy(static_cast<void *>(data_ + size_), &value, sizeof(T));
        size_++;
        return true;
    }
    bool append(const T *values, std::uint32_t n) noexcept {
        if (size_ + n > capacity_ && !grow(size_ + n))
            return false;
        if (n)
            std::memcpy(static_cast<void *>(data_ + size_), values, n * sizeof(T));
        size_ += n;
        return true;
    }
    T *data() noexcept { return data_; }
    const T *data() const noexcept { return data_; }
    std::uint32_t size() const noexcept { return size_; }
    T &operator[](std::uint32_t i) noexcept { return data_[i]; }
    const T &operator[](std::uint32_t i) const noexcept { return data_[i]; }

  private:
    bool grow(std::uint32_t need) noexcept {
        std::uint32_t capacity = capacity_ ? capacity_ : 8;
        while (capacity < need)
            capacity *= 2;
        void *grown = std::realloc(static_cast<void *>(data_), capacity * sizeof(T));
        if (!grown)
            return false;
        data_ = static_cast<T *>(grown);
        capacity_ = capacity;
        return true;
    }
    T *data_ = nullptr;
    std::uint32_t size_ = 0, capacity_ = 0;
};

/* How an entry's sub_index is found when the grammar is built. */
enum class ref : std::uint8_t {
    none,
    record,   /* the record of `tag` */
    variants, /* the variant table of `tag`; its size becomes `count` */
    made      /* the record made for a pointer target (element size and flags) */
};

/* One entry as the builder holds it, before indices are known. */
struct slot {
    grammar_entry entry;
    std::uint32_t name_at;    /* in the name arena */
    std::uint32_t program_at; /* in the program arena; program_size 0: none */
    std::uint32_t program_size;
    ref kind;
    const void *tag;          /* the type referred to */
    std::uint32_t made_size;  /* ref::made: element size and flags of the target entry */
    std::uint32_t made_flags;
    std::uint32_t implied;    /* the value flag the member's type added */
};

/* The value flag a member of type B adds beside the flags given, by the
 * entry macros' rule (brastelwick.h): BRSTK_SIGNED for a signed integer
 * other than char (an enumeration by its underlying type), BRSTK_FLOAT for
 * a float or double; none beside a value flag given, and no BRSTK_FLOAT or
 * BRSTK_TEXT beside a role. */
template <class B> constexpr std::uint32_t value_flag(std::uint32_t given) noexcept {
    return BRSTK_IMPL_VALUE(brstk_entry_checks::value_of<B>::flag, given);
}

struct record_info {
    const void *tag;
    std::uint32_t name_at;
    std::uint32_t first; /* first slot */
    std::uint32_t count; /* slots */
    bool variants;
    brstk_validate_fn validate;
};

/* The record types of a built grammar and where each starts. */
struct type_index {
    const void *tag;
    std::uint32_t first; /* 1-based */
    bool variants;
};

/* The member's value converted to M, in M's native bytes. */
template <class M> std::uint64_t default_bits(const options &o) noexcept {
    std::uint64_t bits = 0;
    if constexpr (is_scalar_v<M> && sizeof(M) <= sizeof(std::uint64_t)) {
        bare<M> value{};
        using number = std::conditional_t<std::is_enum_v<bare<M>>, std::int64_t, bare<M>>;
        switch (o.default_kind) {
        case options::value_kind::none: return 0;
        case options::value_kind::signed_value:
            value = static_cast<bare<M>>(static_cast<number>(o.default_signed));
            break;
        case options::value_kind::unsigned_value:
            value = static_cast<bare<M>>(static_cast<number>(o.default_unsigned));
            break;
        case options::value_kind::float_value:
            value = static_cast<bare<M>>(static_cast<number>(o.default_float));
            break;
        }
        std::memcpy(&bits, &value, sizeof value);
    }
    return bits;
}

} // namespace detail

class grammar_builder;
template <class T> class record_builder;

/* A built grammar: its entries (owned), the record of each described type,
 * and the checker's report.  Move-only. */
class grammar {
  public:
    grammar() noexcept = default;
    grammar(grammar &&other) noexcept { take(other); }
    grammar &operator=(grammar &&other) noexcept {
        if (this != &other) {
            clear();
            take(other);
        }
        return *this;
    }
    grammar(const grammar &) = delete;
    grammar &operator=(const grammar &) = delete;
    ~grammar() { clear(); }

    /* True when the build found no mistake. */
    bool ok() const noexcept {
        return entries_ != nullptr && (report_.problem == BRSTK_GRAMMAR_OK ||
                                       report_.problem == BRSTK_GRAMMAR_TOO_MANY_RECORDS);
    }
    explicit operator bool() const noexcept { return ok(); }
    /* The first mistake found (problem 0 when none). */
    const brstk_grammar_report &report() const noexcept { return report_; }
    /* The code a call on this grammar fails with when it is not ok(). */
    error_code refusal() const noexcept {
        return report_.error != SUCCESS ? report_.error : UNKNOWN_ERROR;
    }

    span<const grammar_entry> entries() const noexcept {
        return span<const grammar_entry>(entries_, count_);
    }
    const grammar_entry *data() const noexcept { return entries_; }
    std::uint32_t size() const noexcept { return count_; }
    /* 1-based index of the root record: the first described, or root<T>(). */
    std::uint32_t root() const noexcept { return root_; }

    /* 1-based index of T's record; 0 when no record describes T. */
    template <class T> std::uint32_t index_of() const noexcept {
        return find(detail::tag_of<detail::bare<T>>(), false);
    }
    /* 1-based index of the variant table of union type U; 0 when none. */
    template <class U> std::uint32_t variants_of() const noexcept {
        return find(detail::tag_of<detail::bare<U>>(), true);
    }

  private:
    friend class grammar_builder;
    std::uint32_t find(const void *tag, bool variants) const noexcept {
        for (std::uint32_t i = 0; i < type_count_; i++)
            if (types_[i].tag == tag && types_[i].variants == variants)
                return types_[i].first;
        return 0;
    }
    void take(grammar &other) noexcept {
        entries_ = std::exchange(other.entries_, nullptr);
        names_ = std::exchange(other.names_, nullptr);
        types_ = std::exchange(other.types_, nullptr);
        count_ = std::exchange(other.count_, 0);
        root_ = std::exchange(other.root_, 0);
        type_count_ = std::exchange(other.type_count_, 0);
        report_ = other.report_;
    }
    void clear() noexcept {
        std::free(entries_);
        std::free(names_);
        std::free(types_);
        entries_ = nullptr;
        names_ = nullptr;
        types_ = nullptr;
        count_ = root_ = type_count_ = 0;
    }

    grammar_entry *entries_ = nullptr;
    char *names_ = nullptr;
    detail::type_index *types_ = nullptr;
    std::uint32_t count_ = 0, root_ = 0, type_count_ = 0;
    brstk_grammar_report report_{};
};

/* Collects records; build() makes the grammar.  Each method returns the
 * builder of the record being described, so that calls chain. */
class grammar_builder {
  public:
    grammar_builder() noexcept = default;
    grammar_builder(const grammar_builder &) = delete;
    grammar_builder &operator=(const grammar_builder &) = delete;

    /* Opens the record of type T, named `name` (each entry's struct_name). */
    template <class T> record_builder<T> record(std::string_view name);
    /* Opens the variant table of union type U: each entry described after
     * it is one variant (a one-entry record), in selector order. */
    template <class U> record_builder<U> variants(std::string_view name);
    /* Makes T's record the root (default: the first record described). */
    template <class T> grammar_builder &root() noexcept {
        root_tag_ = detail::tag_of<detail::bare<T>>();
        return *this;
    }
    /* Options of the check made by build(): 0 or BRSTK_CHECK_STRICT (the
     * default). */
    grammar_builder &check_options(std::uint32_t options) noexcept {
        check_options_ = options;
        return *this;
    }
    grammar build() const;

  private:
    template <class T> friend class record_builder;

    void fail(std::uint32_t problem, error_code code, const char *what, std::uint32_t entry,
              std::string_view name) noexcept {
        if (problem_)
            return; // the first mistake is the one reported
        problem_ = problem;
        error_ = code;
        error_entry_ = entry;
        std::size_t n = 0;
        auto put = [&](std::string_view s) {
            for (char c : s)
                if (n + 1 < sizeof message_)
                    message_[n++] = c;
        };
        put("entry ");
        char digits[12];
        int d = 0;
        std::uint32_t v = entry;
        do {
            digits[d++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v);
        while (d)
            put(std::string_view(&digits[--d], 1));
        put(" \"");
        put(name);
        put("\": ");
        put(what);
        message_[n] = 0;
    }
    void out_of_memory() noexcept {
        fail(BRSTK_BUILDER_OUT_OF_MEMORY, MEMORY_ERROR, "out of memory", slots_.size() + 1, "");
    }
    std::uint32_t add_name(std::string_view name) noexcept {
        std::uint32_t at = names_.size();
        const char zero = 0;
        if (!names_.append(name.data(), static_cast<std::uint32_t>(name.size())) ||
            !names_.push(zero))
            out_of_memory();
        return at;
    }
    void open(const void *tag, std::string_view name, bool variants) noexcept {
        for (std::uint32_t i = 0; i < records_.size(); i++)
            if (records_[i].tag == tag && records_[i].variants == variants)
                fail(BRSTK_BUILDER_TYPE_DESCRIBED_TWICE, UNKNOWN_ERROR,
                     "this type already has a record", slots_.size() + 1, name);
        detail::record_info r{tag, add_name(name), slots_.size(), 0, variants, nullptr};
        if (!records_.push(r))
            out_of_memory();
    }
    /* Adds an entry to the open record; returns its slot or null. */
    detail::slot *add(std::uint32_t flags, std::uint32_t offset, std::uint32_t size,
                      std::string_view name, const options &o, std::uint64_t default_bits) {
        detail::slot s{};
        s.entry.flags = flags | o.flags;
        s.entry.version = o.version;
        s.entry.offset = offset;
        s.entry.size = size;
        s.entry.default_value = default_bits;
        s.name_at = add_name(name);
        if (o.check) {
            if (o.check->overflowed())
                fail(BRSTK_BUILDER_PROGRAM_TOO_LONG, INVALID_ENUM,
                     "validator program longer than its capacity", slots_.size() + 1, name);
            s.program_at = programs_.size();
            s.program_size = o.check->size();
            if (!programs_.append(o.check->data(), o.check->size()))
                out_of_memory();
        }
        if (!records_.size() || !slots_.push(s)) {
            out_of_memory();
            return nullptr;
        }
        records_[records_.size() - 1].count++;
        return &slots_[slots_.size() - 1];
    }
    /* Sets `flags` on the entry of the open record at `offset` and `size`,
     * described before; a role on a member not described fails the build. */
    void mark(std::uint32_t offset, std::uint32_t size, std::uint32_t flags, const char *what,
              std::string_view user) noexcept {
        const detail::record_info &r = records_[records_.size() - 1];
        for (std::uint32_t i = r.first + r.count; i-- > r.first;) {
            grammar_entry &e = slots_[i].entry;
            if (e.offset == offset && e.size == size && e.bit_width == 0) {
                // A role takes back a float or text its member's type added:
                // such a value announces nothing.
                if ((slots_[i].implied & (BRSTK_FLOAT | BRSTK_TEXT)) != 0)
                    e.flags &= ~slots_[i].implied;
                e.flags |= flags;
                return;
            }
        }
        fail(BRSTK_BUILDER_ROLE_NOT_DESCRIBED, UNKNOWN_ERROR, what, slots_.size() + 1, user);
    }

    detail::vec<detail::slot> slots_;
    detail::vec<detail::record_info> records_;
    detail::vec<char> names_;
    detail::vec<std::uint8_t> programs_;
    const void *root_tag_ = nullptr;
    std::uint32_t check_options_ = BRSTK_CHECK_STRICT;
    std::uint32_t problem_ = 0, error_entry_ = 0;
    error_code error_ = SUCCESS;
    char message_[sizeof(brstk_grammar_report::message)] = {};
};

/* Describes the record of type T; obtained from grammar_builder::record. */
template <class T> class record_builder {
    static_assert(std::is_class_v<T> || std::is_union_v<T>, "a record is a struct or union");

  public:
    explicit record_builder(grammar_builder &b) noexcept : b_(&b) {}

    /* One entry whose kind follows from the member's type (see the top of
     * this header). */
    template <class M> record_builder &field(M T::*member, std::string_view name,
                                            const options &o = {}) {
        using B = detail::bare<M>;
        const std::uint32_t offset = detail::offset_of(member);
        if constexpr (std::is_pointer_v<B>) {
            add_pointer<std::remove_pointer_t<B>>(offset, name, o, false);
        } else if constexpr (std::is_array_v<B>) {
            static_assert(std::rank_v<B> == 1 && detail::is_char_v<std::remove_extent_t<B>>,
                          "an array member needs its count: array(member, count, name), or "
                          "bytes(member, name) for a raw block");
            const std::uint32_t v = BRSTK_IMPL_VALUE(BRSTK_TEXT, o.flags);
            if (detail::slot *s = b_->add(ZERO_TERMINATED | v, offset, sizeof(B), name, o, 0))
                s->implied = v;
        } else if constexpr (std::is_union_v<B>) {
            static_assert(!std::is_union_v<B>,
                          "a union member needs its selector: union_(member, selector, name)");
        } else if constexpr (std::is_class_v<B>) {
            if (detail::slot *s = b_->add(0, offset, sizeof(B), name, o, 0)) {
                s->kind = detail::ref::record;
                s->tag = detail::tag_of<B>();
            }
        } else {
            static_assert(detail::is_scalar_v<B>, "a scalar member is a number or an enum");
            const std::uint32_t v = detail::value_flag<B>(o.flags);
            if (detail::slot *s = b_->add(v, offset, sizeof(B), name, o, detail::default_bits<B>(o)))
                s->implied = v;
        }
        return *this;
    }

    /* A char * member as a STRING (field() does the same). */
    template <class C> record_builder &string(C *T::*member, std::string_view name,
                                             const options &o = {}) {
        static_assert(detail::is_char_v<C>, "a string member is a char *");
        return field(member, name, o);
    }

    /* A pointer member (field() does the same). */
    template <class U> record_builder &pointer(U *T::*member, std::string_view name,
                                              const options &o = {}) {
        return field(member, name, o);
    }

    /* A pointer to `count` elements: ELEMENT_COUNT on the count's entry. */
    template <class U, class C>
    record_builder &pointer(U *T::*member, C T::*count, std::string_view name,
                            const options &o = {}) {
        static_assert(detail::is_scalar_v<C>, "an element count is a scalar member");
        b_->mark(detail::offset_of(count), sizeof(C), ELEMENT_COUNT,
                 "the element count member is not described before the pointer", name);
        add_pointer<U>(detail::offset_of(member), name, o, true);
        return *this;
    }

    /* An array member of which `count` elements are in use: ELEMENT_COUNT
     * on the count's entry (described before), capacity the array's extent.
     * The elements are scalars, strings, pointers or records. */
    template <class E, std::size_t N, class C>
    record_builder &array(E (T::*member)[N], C T::*count, std::string_view name,
                          const options &o = {}) {
        static_assert(detail::is_scalar_v<C>, "an element count is a scalar member");
        using B = detail::bare<E>;
        b_->mark(detail::offset_of(count), sizeof(C), ELEMENT_COUNT,
                 "the element count member is not described before the array", name);
        const std::uint32_t offset = detail::offset_of(member);
        detail::slot *s = nullptr;
        if constexpr (std::is_pointer_v<B>) {
            using U = detail::bare<std::remove_pointer_t<B>>;
            if constexpr (detail::is_char_v<U>) {
                s = b_->add(ARRAY | STRING, offset, sizeof(B), name, o, 0);
            } else {
                static_assert(std::is_class_v<U>,
                              "an array of pointers points at records or is of char *");
                if ((s = b_->add(ARRAY | POINTER, offset, sizeof(B), name, o, 0))) {
                    s->kind = detail::ref::record;
                    s->tag = detail::tag_of<U>();
                }
            }
        } else if constexpr (std::is_class_v<B>) {
            if ((s = b_->add(ARRAY, offset, sizeof(B), name, o, 0))) {
                s->kind = detail::ref::record;
                s->tag = detail::tag_of<B>();
            }
        } else {
            static_assert(detail::is_scalar_v<B>,
                          "array elements are numbers, strings, pointers or records");
            const std::uint32_t v = detail::value_flag<B>(o.flags);
            if ((s = b_->add(ARRAY | v, offset, sizeof(B), name, o, detail::default_bits<B>(o))))
                s->implied = v;
        }
        if (s)
            s->entry.count = static_cast<std::uint32_t>(N);
        return *this;
    }

    /* A fixed character field holding a zero byte (field() does the same). */
    template <std::size_t N> record_builder &chars(char (T::*member)[N], std::string_view name,
                                                   const options &o = {}) {
        return field(member, name, o);
    }

    /* Any member as a raw block of its bytes (sizes 1, 2, 4, 8 are swapped
     * as integers). */
    template <class M> record_builder &bytes(M T::*member, std::string_view name,
                                            const options &o = {}) {
        static_assert(!std::is_pointer_v<M>, "a pointer is no block of bytes");
        b_->add(0, detail::offset_of(member), sizeof(M), name, o, 0);
        return *this;
    }

    /* A bitfield: bits first .. first + width - 1 (from the least
     * significant) of the 32-bit unit `unit`. */
    template <class M> record_builder &bits(M T::*unit, std::string_view name,
                                           std::uint16_t first, std::uint16_t width,
                                           const options &o = {}) {
        static_assert(!std::is_pointer_v<M>, "a bitfield unit is no pointer");
        if (detail::slot *s = b_->add(0, detail::offset_of(unit), sizeof(M), name, o, 0)) {
            s->entry.bit_offset = first;
            s->entry.bit_width = width;
        }
        return *this;
    }

    /* A scalar with SELECTOR, for a union described by hand; union_() sets
     * it by itself. */
    template <class M> record_builder &selector(M T::*member, std::string_view name,
                                               const options &o = {}) {
        return field(member, name, o | role(SELECTOR));
    }

    /* A union member chosen by `selector` (described before; SELECTOR is set
     * on it), with the variant table of its type (variants<U>). */
    template <class U, class S>
    record_builder &union_(U T::*member, S T::*selector, std::string_view name,
                           const options &o = {}) {
        static_assert(std::is_union_v<U> || std::is_class_v<U>,
                      "union_ takes a union (or struct) member");
        static_assert(detail::is_scalar_v<S>, "a selector is a scalar member");
        b_->mark(detail::offset_of(selector), sizeof(S), SELECTOR,
                 "the selector member is not described before the union", name);
        if (detail::slot *s = b_->add(UNION, detail::offset_of(member), sizeof(U), name, o, 0)) {
            s->kind = detail::ref::variants;
            s->tag = detail::tag_of<detail::bare<U>>();
        }
        return *this;
    }

    /* The record callback (on the record's first entry). */
    record_builder &validate(brstk_validate_fn fn) noexcept {
        b_->records_[b_->records_.size() - 1].validate = fn;
        return *this;
    }

    template <class U> record_builder<U> record(std::string_view name) {
        return b_->record<U>(name);
    }
    template <class U> record_builder<U> variants(std::string_view name) {
        return b_->variants<U>(name);
    }
    template <class U> record_builder &root() noexcept {
        b_->root<U>();
        return *this;
    }
    record_builder &check_options(std::uint32_t options) noexcept {
        b_->check_options(options);
        return *this;
    }
    grammar build() const { return b_->build(); }

  private:
    /* A POINTER to U's record; to a record made for the target when U is a
     * scalar or the pointer designates an array. */
    template <class U>
    void add_pointer(std::uint32_t offset, std::string_view name, const options &o,
                     bool counted) {
        using P = detail::bare<U>;
        static_assert(!std::is_void_v<P> && !std::is_function_v<P>,
                      "a pointer member points at a record, a scalar or a char");
        if constexpr (detail::is_char_v<P>) {
            if (counted) {
                if (detail::slot *s = b_->add(POINTER, offset, sizeof(U *), name, o, 0)) {
                    s->kind = detail::ref::made;
                    s->made_size = 1;
                    s->made_flags = ARRAY;
                }
            } else {
                b_->add(STRING, offset, sizeof(U *), name, o, 0);
            }
        } else {
            static_assert(!std::is_pointer_v<P>, "a pointer to a pointer cannot be described");
            static_assert(std::is_class_v<P> || detail::is_scalar_v<P>,
                          "a pointer member points at a struct or a scalar");
            detail::slot *s = b_->add(POINTER, offset, sizeof(U *), name, o, 0);
            if (!s)
                return;
            if (std::is_class_v<P> && !counted) {
                s->kind = detail::ref::record;
            } else {
                s->kind = detail::ref::made;
                s->made_size = sizeof(P);
                s->made_flags = (counted ? static_cast<std::uint32_t>(ARRAY) : 0u) |
                                detail::value_flag<P>(0);
            }
            s->tag = std::is_class_v<P> ? detail::tag_of<P>() : nullptr;
        }
    }

    grammar_builder *b_;
};

template <class T> record_builder<T> grammar_builder::record(std::string_view name) {
    open(detail::tag_of<detail::bare<T>>(), name, false);
    return record_builder<T>(*this);
}

template <class U> record_builder<U> grammar_builder::variants(std::string_view name) {
    open(detail::tag_of<detail::bare<U>>(), name, true);
    return record_builder<U>(*this);
}

inline grammar grammar_builder::build() const {
    grammar g;
    auto refuse = [&](std::uint32_t problem, error_code code, std::uint32_t entry,
                      const char *message) {
        g.clear();
        g.report_ = brstk_grammar_report{};
        g.report_.error = code;
        g.report_.entry = entry;
        g.report_.problem = problem;
        for (std::size_t i = 0; message[i] && i + 1 < sizeof g.report_.message; i++)
            g.report_.message[i] = message[i];
        return std::move(g);
    };
    if (problem_)
        return refuse(problem_, error_, error_entry_, message_);
    if (!records_.size())
        return refuse(BRSTK_BUILDER_EMPTY_RECORD, UNKNOWN_ERROR, 0, "no record described");
    for (std::uint32_t r = 0; r < records_.size(); r++)
        if (!records_[r].count) {
            char text[sizeof message_];
            std::snprintf(text, sizeof text, "record \"%s\" has no entry",
                          names_.data() + records_[r].name_at);
            return refuse(BRSTK_BUILDER_EMPTY_RECORD, UNKNOWN_ERROR, records_[r].first + 1,
                          text);
        }

    // Records made for pointer targets: one per element size, flags and
    // target type, after the described records.
    struct made {
        const void *tag;
        std::uint32_t size, flags, slot;
    };
    detail::vec<made> mades;
    std::uint32_t carriers = 0;
    const std::uint32_t per = BRSTK_PROGRAM_BYTES_PER_ENTRY;
    for (std::uint32_t i = 0; i < slots_.size(); i++) {
        const detail::slot &s = slots_[i];
        carriers += (s.program_size + per - 1) / per;
        if (s.kind != detail::ref::made)
            continue;
        bool found = false;
        for (std::uint32_t m = 0; m < mades.size(); m++)
            found |= mades[m].tag == s.tag && mades[m].size == s.made_size &&
                     mades[m].flags == s.made_flags;
        if (!found && !mades.push(made{s.tag, s.made_size, s.made_flags, i}))
            return refuse(BRSTK_BUILDER_OUT_OF_MEMORY, MEMORY_ERROR, 0, "out of memory");
    }
    const std::uint32_t described = slots_.size();
    const std::uint32_t total = described + mades.size() + carriers;
    g.entries_ = static_cast<grammar_entry *>(std::calloc(total, sizeof(grammar_entry)));
    g.names_ = static_cast<char *>(std::malloc(names_.size() ? names_.size() : 1));
    g.types_ = static_cast<detail::type_index *>(
        std::malloc(records_.size() * sizeof(detail::type_index)));
    if (!g.entries_ || !g.names_ || !g.types_)
        return refuse(BRSTK_BUILDER_OUT_OF_MEMORY, MEMORY_ERROR, 0, "out of memory");
    g.count_ = total;
    if (names_.size())
        std::memcpy(g.names_, names_.data(), names_.size());
    for (std::uint32_t r = 0; r < records_.size(); r++)
        g.types_[r] = detail::type_index{records_[r].tag, records_[r].first + 1,
                                         records_[r].variants};
    g.type_count_ = records_.size();

    // The described records, in order; LAST ends each (every variant).
    for (std::uint32_t r = 0; r < records_.size(); r++) {
        const detail::record_info &info = records_[r];
        for (std::uint32_t i = info.first; i < info.first + info.count; i++) {
            grammar_entry &e = g.entries_[i];
            e = slots_[i].entry;
            e.name = g.names_ + slots_[i].name_at;
            e.struct_name = g.names_ + info.name_at;
            if (info.variants || i + 1 == info.first + info.count)
                e.flags |= LAST;
        }
        g.entries_[info.first].validate = info.validate;
    }
    // Made records, then carriers.
    for (std::uint32_t m = 0; m < mades.size(); m++) {
        grammar_entry &e = g.entries_[described + m];
        const detail::slot &s = slots_[mades[m].slot];
        e.flags = mades[m].flags | LAST;
        e.size = mades[m].size;
        e.name = g.names_ + s.name_at;
        e.struct_name = e.name;
        if (mades[m].tag) {
            e.sub_index = g.find(mades[m].tag, false);
            if (!e.sub_index)
                return refuse(BRSTK_BUILDER_UNDESCRIBED_TYPE, UNKNOWN_ERROR, mades[m].slot + 1,
                              "no record describes the type it points at");
        }
    }
    std::uint32_t next_carrier = described + mades.size();
    for (std::uint32_t i = 0; i < described; i++) {
        const detail::slot &s = slots_[i];
        grammar_entry &e = g.entries_[i];
        char text[sizeof message_];
        switch (s.kind) {
        case detail::ref::none: break;
        case detail::ref::record:
        case detail::ref::variants:
            e.sub_index = g.find(s.tag, s.kind == detail::ref::variants);
            if (!e.sub_index) {
                std::snprintf(text, sizeof text, "entry %u \"%s\": no %s describes its type",
                              static_cast<unsigned>(i + 1), e.name,
                              s.kind == detail::ref::variants ? "variant table" : "record");
                return refuse(BRSTK_BUILDER_UNDESCRIBED_TYPE, UNKNOWN_ERROR, i + 1, text);
            }
            if (s.kind == detail::ref::variants && e.count == 0)
                for (std::uint32_t r = 0; r < records_.size(); r++)
                    if (records_[r].variants && records_[r].first + 1 == e.sub_index)
                        e.count = records_[r].count;
            break;
        case detail::ref::made:
            for (std::uint32_t m = 0; m < mades.size(); m++)
                if (mades[m].tag == s.tag && mades[m].size == s.made_size &&
                    mades[m].flags == s.made_flags)
                    e.sub_index = described + m + 1;
            break;
        }
        if (s.program_size) {
            e.program = next_carrier + 1;
            for (std::uint32_t done = 0; done < s.program_size; done += per) {
                grammar_entry &c = g.entries_[next_carrier++];
                c.flags = PROGRAM_BYTES;
                std::uint32_t n = s.program_size - done < per ? s.program_size - done : per;
                // The program's bytes follow `flags`, in memory order.
                std::memcpy(reinterpret_cast<unsigned char *>(&c) + sizeof c.flags,
                            programs_.data() + s.program_at + done, n);
            }
        }
    }

    g.root_ = root_tag_ ? g.find(root_tag_, false) : records_[0].first + 1;
    if (!g.root_)
        return refuse(BRSTK_BUILDER_UNDESCRIBED_TYPE, UNKNOWN_ERROR, 0,
                      "the root type has no record");
    // Every record may be a call's root: check the root first, then the rest.
    g.report_ = brstk_check_grammar(g.root_, g.count_, g.entries_, check_options_);
    for (std::uint32_t r = 0; r < records_.size() && g.report_.problem == BRSTK_GRAMMAR_OK; r++)
        if (!records_[r].variants && records_[r].first + 1 != g.root_)
            g.report_ =
                brstk_check_grammar(records_[r].first + 1, g.count_, g.entries_, check_options_);
    return g;
}

/* ======================================================================
 * Typed calls
 * ====================================================================== */

namespace detail {

using convert_fn = size_result (*)(std::uint32_t, std::uint32_t, const grammar_entry *,
                                   std::uint32_t, const void *, std::uint32_t, void *,
                                   std::uint32_t);

/* Measure, allocate, convert. */
inline result<buffer> measured(convert_fn fn, std::uint32_t root, const grammar &g,
                               std::uint32_t input_size, const void *input,
                               std::uint32_t version) noexcept {
    size_result m = fn(root, g.size(), g.data(), input_size, input, 0, nullptr, version);
    if (m.error != SUCCESS)
        return result<buffer>(m.error);
    buffer out = buffer::allocate(m.size);
    if (!out.data())
        return result<buffer>(MEMORY_ERROR);
    size_result r = fn(root, g.size(), g.data(), input_size, input, m.size, out.data(), version);
    if (r.error != SUCCESS)
        return result<buffer>(r.error);
    out.truncate(r.size);
    return result<buffer>(SUCCESS, std::move(out));
}

template <class T> std::uint32_t root_of(const grammar &g) noexcept {
    return g.ok() ? g.index_of<T>() : 0;
}

template <class T> error_code refusal_for(const grammar &g) noexcept {
    return g.ok() ? UNKNOWN_ERROR : g.refusal();
}

template <class T> result<decoded<T>> as_decoded(result<buffer> r) noexcept {
    if (!r.ok())
        return result<decoded<T>>(r.code(), r.data_version());
    std::uint32_t version = r.data_version();
    return result<decoded<T>>(r.code(), decoded<T>(std::move(r).value()), version);
}

inline result<buffer> adopted(buffer_result b) noexcept {
    if (b.error != SUCCESS)
        return result<buffer>(b.error, b.data_version);
    return result<buffer>(SUCCESS, buffer::adopt_library(b.data, b.size), b.data_version);
}

template <class R>
R located(R r, brstk_operation op, std::uint32_t root, const grammar &g,
          std::uint32_t input_size, const void *input, std::uint32_t version) noexcept {
    if (!r.ok() && root)
        r.set_location(brstk_locate(op, root, g.size(), g.data(), input_size, input, version));
    return r;
}

} // namespace detail

#define BRSTK_HPP_ENCODE(call, fn, op) \
    template <class T> \
    result<buffer> call(const grammar &g, const T &record, std::uint32_t version = 0) noexcept { \
        std::uint32_t root = detail::root_of<T>(g); \
        if (!root) \
            return result<buffer>(detail::refusal_for<T>(g)); \
        return detail::measured(fn, root, g, sizeof(T), &record, version); \
    } \
    template <class T> \
    result<buffer> call(const grammar &g, const T &record, std::uint32_t version, \
                        locate_on_failure_t) noexcept { \
        return detail::located(call(g, record, version), op, detail::root_of<T>(g), g, \
                               sizeof(T), &record, version); \
    }

/* The overload of a reading call that, on failure, also says where. */
#define BRSTK_HPP_LOCATED_READ(call, op) \
    template <class T> \
    result<decoded<T>> call(const grammar &g, bytes_view bytes, std::uint32_t version, \
                            locate_on_failure_t) noexcept { \
        return detail::located(call<T>(g, bytes, version), op, detail::root_of<T>(g), g, \
                               static_cast<std::uint32_t>(bytes.size()), bytes.data(), \
                               version); \
    }

#define BRSTK_HPP_DECODE(call, fn, op) \
    template <class T> \
    result<decoded<T>> call(const grammar &g, bytes_view bytes, \
                            std::uint32_t version = 0) noexcept { \
        std::uint32_t root = detail::root_of<T>(g); \
        if (!root) \
            return result<decoded<T>>(detail::refusal_for<T>(g)); \
        return detail::as_decoded<T>(detail::measured( \
            fn, root, g, static_cast<std::uint32_t>(bytes.size()), bytes.data(), version)); \
    } \
    BRSTK_HPP_LOCATED_READ(call, op)

/* The record (and everything its pointers reach) as a big-endian stream. */
BRSTK_HPP_ENCODE(encode_big_endian, brstk_encode_big_endian, BRSTK_ENCODE_BIG_ENDIAN)
/* ... as a little-endian stream. */
BRSTK_HPP_ENCODE(encode_little_endian, brstk_encode_little_endian, BRSTK_ENCODE_LITTLE_ENDIAN)
/* A big-endian stream decoded into one block whose root is a T. */
BRSTK_HPP_DECODE(decode_big_endian, brstk_decode_big_endian, BRSTK_DECODE_BIG_ENDIAN)
/* ... from a little-endian stream. */
BRSTK_HPP_DECODE(decode_little_endian, brstk_decode_little_endian, BRSTK_DECODE_LITTLE_ENDIAN)

#undef BRSTK_HPP_ENCODE
#undef BRSTK_HPP_DECODE

/* The record as a JSON document (one line, or indented when pretty). */
template <class T>
result<json_text> encode_json(const grammar &g, const T &record, bool pretty = false,
                              std::uint32_t version = 0) noexcept {
    std::uint32_t root = detail::root_of<T>(g);
    if (!root)
        return result<json_text>(detail::refusal_for<T>(g));
    const std::uint32_t p = pretty ? 1u : 0u;
    size_result m = brstk_encode_json(root, g.size(), g.data(), sizeof(T), &record, 0, nullptr,
                                      version, p);
    if (m.error != SUCCESS)
        return result<json_text>(m.error);
    buffer out = buffer::allocate(m.size);
    if (!out.data())
        return result<json_text>(MEMORY_ERROR);
    size_result r = brstk_encode_json(root, g.size(), g.data(), sizeof(T), &record, m.size,
                                      out.data(), version, p);
    if (r.error != SUCCESS)
        return result<json_text>(r.error);
    // size counts the text and its zero byte.
    return result<json_text>(SUCCESS, json_text(std::move(out), r.size ? r.size - 1 : 0));
}
template <class T>
result<json_text> encode_json(const grammar &g, const T &record, bool pretty,
                              std::uint32_t version, locate_on_failure_t) noexcept {
    return detail::located(encode_json(g, record, pretty, version), BRSTK_ENCODE_JSON,
                           detail::root_of<T>(g), g, sizeof(T), &record, version);
}

/* A JSON document read into one block whose root is a T. */
template <class T>
result<decoded<T>> decode_json(const grammar &g, std::string_view text,
                               std::uint32_t version = 0) noexcept {
    std::uint32_t root = detail::root_of<T>(g);
    if (!root)
        return result<decoded<T>>(detail::refusal_for<T>(g));
    return detail::as_decoded<T>(detail::measured(brstk_decode_json, root, g,
                                                  static_cast<std::uint32_t>(text.size()),
                                                  text.data(), version));
}
template <class T>
result<decoded<T>> decode_json(const grammar &g, std::string_view text, std::uint32_t version,
                               locate_on_failure_t) noexcept {
    return detail::located(decode_json<T>(g, text, version), BRSTK_DECODE_JSON,
                           detail::root_of<T>(g), g, static_cast<std::uint32_t>(text.size()),
                           text.data(), version);
}

/* An encoded container ("bwkC") of the record at `version`. */
template <class T>
result<buffer> encode_container(const grammar &g, const T &record,
                                std::uint32_t version) noexcept {
    std::uint32_t root = detail::root_of<T>(g);
    if (!root)
        return result<buffer>(detail::refusal_for<T>(g));
    return detail::adopted(brstk_encode(root, g.size(), g.data(), &record, version));
}

/* A stored container ("bwkS"): the record at `version` and the grammar,
 * which describes data up to grammar_version (default: version). */
template <class T>
result<buffer> store(const grammar &g, const T &record, std::uint32_t version,
                     std::uint32_t grammar_version) noexcept {
    std::uint32_t root = detail::root_of<T>(g);
    if (!root)
        return result<buffer>(detail::refusal_for<T>(g));
    return detail::adopted(
        brstk_store(root, g.size(), g.data(), &record, version, grammar_version));
}
template <class T>
result<buffer> store(const grammar &g, const T &record, std::uint32_t version) noexcept {
    return store(g, record, version, version);
}

#define BRSTK_HPP_READ(call, fn, op) \
    template <class T> \
    result<decoded<T>> call(const grammar &g, bytes_view bytes, std::uint32_t version) noexcept { \
        std::uint32_t root = detail::root_of<T>(g); \
        if (!root) \
            return result<decoded<T>>(detail::refusal_for<T>(g)); \
        return detail::as_decoded<T>(detail::adopted(fn( \
            root, g.size(), g.data(), static_cast<std::uint32_t>(bytes.size()), bytes.data(), \
            version))); \
    } \
    BRSTK_HPP_LOCATED_READ(call, op)

/* An encoded container decoded into one block whose root is a T; data newer
 * than `version` fails with HIGHER_VERSION.  data_version() is the header's. */
BRSTK_HPP_READ(decode_container, brstk_decode, BRSTK_DECODE_CONTAINER)
/* A stored container loaded into one block whose root is a T, newer data
 * migrated through its stored grammar.  data_version() is the container's. */
BRSTK_HPP_READ(load, brstk_load, BRSTK_LOAD_CONTAINER)

#undef BRSTK_HPP_READ
#undef BRSTK_HPP_LOCATED_READ

} // namespace brstk

namespace std {
template <> struct is_error_code_enum<brstk::errc> : true_type {};
} // namespace std

#endif /* BRASTELWICK_HPP */
