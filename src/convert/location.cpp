// SPDX-License-Identifier: MIT
// brstk_locate: an operation run as a dry run with the location tracker
// beside it, and the tracker itself.  The binary forms and the containers
// are walked here with locating_codec (location.hpp); the JSON forms are
// json/locate_json.cpp's.  The ordinary entry points are not involved: the
// walks made here are instantiations of their own, so the library's own
// calls keep their code.
//
// Relies on walker.hpp and resolve.inl for the walk (compiled here for the
// locating codecs), on the container headers for the containers' headers
// and their internal calls, and on location.hpp for the tracker.
#include "convert/location.hpp"

#include <cstring>

#include "container/containers.hpp"
#include "container/headers.hpp"
#include "convert/walker.hpp"
#include "convert/resolve.inl"
#include "grammar/entries.hpp"

namespace brstk {

// ---- the tracker --------------------------------------------------------

namespace {

constexpr uint32_t unknown_node = UINT32_MAX;

// Writes a path of `total` characters into the location's 256 bytes: whole
// when it fits, else its first and last characters around "...".
class path_writer {
public:
    static constexpr std::size_t room = sizeof(brstk_location{}.path) - 1;
    static constexpr std::size_t tail = (room - 3) / 2;
    static constexpr std::size_t head = room - 3 - tail;

    path_writer(char *out, std::size_t total) noexcept : out_(out), total_(total) {}

    void put(char c) noexcept {
        if (out_ != nullptr) {
            if (total_ <= room) {
                out_[at_] = c;
            } else if (at_ < head) {
                out_[at_] = c;
            } else if (at_ >= total_ - tail) {
                out_[head + 3 + (at_ - (total_ - tail))] = c;
            }
        }
        ++at_;
    }
    void put(const char *s) noexcept {
        while (*s != '\0') put(*s++);
    }
    void number(uint64_t v) noexcept {
        char digits[24];
        int n = 0;
        do {
            digits[n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v != 0);
        while (n > 0) put(digits[--n]);
    }
    [[nodiscard]] std::size_t length() const noexcept { return at_; }
    void finish() noexcept {
        if (out_ == nullptr) return;
        if (total_ <= room) {
            out_[total_] = '\0';
            return;
        }
        std::memcpy(out_ + head, "...", 3);
        out_[room] = '\0';
    }

private:
    char *out_;
    std::size_t total_;
    std::size_t at_ = 0;
};

}  // namespace

void location_tracker::open_record(const pending_pointer *resolving) noexcept {
    open_level(held_ == 0 && root_seen_, held_ == 0 && root_seen_ ? node_of(resolving) : 0);
}

void location_tracker::open_target(uint32_t slot) noexcept {
    open_level(held_ == 0, held_ == 0 ? node_at(slot) : 0);
}

void location_tracker::open_level(bool target, uint32_t node_plus_one) noexcept {
    path_step s{};
    if (held_ > 0) {
        s.through_pointer = !inline_next_;
    } else if (target) {
        // The walk after the root record: a pointer's target.
        current_node_ = node_plus_one;
        root_seen_ = true;
        s.through_pointer = true;
    } else {
        root_seen_ = true;
        current_node_ = 0;
    }
    inline_next_ = false;
    if (held_ == levels_.size()) levels_.push(s);
    ++held_;
}

void location_tracker::pointer_met(uint32_t slot, uint32_t input_position) noexcept {
    if (nodes_.lost() || steps_.lost()) return;
    const std::size_t levels = held_ < levels_.size() ? held_ : levels_.size();
    const node n{slot, current_node_, static_cast<uint32_t>(steps_.size()),
                 static_cast<uint32_t>(levels), input_position};
    for (std::size_t i = 0; i < levels; ++i) {
        if (!steps_.push(levels_[i])) return;
    }
    // Slots grow through the whole walk; a slot met again (never, as each
    // takes bytes of its own) would leave the first node in force.
    if (nodes_.size() > 0 && nodes_.back().slot >= slot) return;
    nodes_.push(n);
}

uint32_t location_tracker::node_of(const pending_pointer *r) const noexcept {
    return r == nullptr ? unknown_node : node_at(r->slot_position);
}

uint32_t location_tracker::node_at(uint32_t slot) const noexcept {
    if (nodes_.lost() || steps_.lost()) return unknown_node;
    std::size_t lo = 0;
    std::size_t hi = nodes_.size();
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (nodes_[mid].slot < slot) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    if (lo < nodes_.size() && nodes_[lo].slot == slot)
        return static_cast<uint32_t>(lo + 1);
    return unknown_node;
}

uint32_t location_tracker::top_entry() const noexcept {
    for (std::size_t i = levels_.size(); i > 0; --i) {
        if (levels_[i - 1].entry != 0) return levels_[i - 1].entry;
    }
    return 0;
}

void location_tracker::render(uint32_t node_plus_one, bool with_levels) noexcept {
    // The nodes from the root's side to this one.
    loc_vec<uint32_t> chain;
    bool unknown = node_plus_one == unknown_node || levels_.lost() || held_ > levels_.size();
    for (uint32_t n = node_plus_one; n != 0 && n != unknown_node;) {
        if (!chain.push(n)) {
            unknown = true;
            break;
        }
        n = nodes_[n - 1].parent;
        if (n == unknown_node) unknown = true;
    }

    auto emit = [&](path_writer &w) {
        bool first = true;
        if (unknown) {
            w.put('?');
            first = false;
        }
        auto step = [&](const path_step &s) {
            if (!first) w.put(s.through_pointer ? "->" : ".");
            first = false;
            const grammar_entry *e = entry_at(grammar_, count_, s.entry);
            if (e != nullptr && e->name != nullptr) {
                w.put(e->name);
            } else {
                w.put('#');
                w.number(s.entry);
            }
            if (s.element != 0) {
                w.put('[');
                w.number(s.element - 1);
                w.put(']');
            }
        };
        if (!unknown) {
            for (std::size_t i = chain.size(); i > 0; --i) {
                const node &n = nodes_[chain[i - 1] - 1];
                for (uint32_t k = 0; k < n.count; ++k) step(steps_[n.first + k]);
            }
        }
        if (with_levels) {
            for (std::size_t i = 0; i < levels_.size(); ++i) {
                // A level whose record failed before its first entry has no
                // step of its own: the entry that nested it says where.
                if (levels_[i].entry == 0) continue;
                step(levels_[i]);
            }
        }
    };
    path_writer measure(nullptr, 0);
    emit(measure);
    path_writer out(found_.path, measure.length());
    emit(out);
    out.finish();
}

void location_tracker::fail(error_code error, uint32_t input_position,
                            uint32_t output_position) noexcept {
    if (noted_) return;
    noted_ = true;
    found_.error = error;
    found_.entry = top_entry();
    // Inline depth: the levels since the record a pointer led to.
    uint32_t depth = 0;
    for (std::size_t i = levels_.size(); i > 1 && !levels_[i - 1].through_pointer; --i) ++depth;
    found_.depth = depth;
    found_.input_position = input_position + input_shift_;
    found_.output_position = output_position;
    render(current_node_, true);
}

void location_tracker::fail_resolving(error_code error, const pending_pointer *resolving,
                                      uint32_t input_position,
                                      uint32_t output_position) noexcept {
    if (noted_) return;
    if (held_ > 0) {
        fail(error, input_position, output_position);
        return;
    }
    // Between targets: the pointer being resolved is the place; after the
    // last one (the passes over the whole list) there is none.
    noted_ = true;
    found_.error = error;
    found_.entry = resolving != nullptr ? resolving->field_index : 0;
    found_.depth = 0;
    found_.input_position = input_position + input_shift_;
    found_.output_position = output_position;
    if (resolving != nullptr) {
        render(node_of(resolving), false);
    } else {
        found_.path[0] = '\0';
    }
}

void location_tracker::fail_pointer(error_code error, uint32_t slot, uint32_t entry,
                                    uint32_t output_position, bool replace) noexcept {
    if (noted_ && !replace) return;
    noted_ = true;
    const uint32_t n = node_at(slot);
    found_.error = error;
    found_.entry = entry;
    found_.output_position = output_position;
    found_.input_position = 0;
    found_.depth = 0;
    if (n != unknown_node) {
        // The levels standing when the pointer was read: inline ones since
        // the record a pointer led to.
        const node &at = nodes_[n - 1];
        found_.input_position = at.input + input_shift_;
        for (uint32_t k = at.count; k > 1 && !steps_[at.first + k - 1].through_pointer; --k)
            ++found_.depth;
    }
    render(n, false);
}

brstk_location location_tracker::result(error_code error) const noexcept {
    brstk_location loc{};
    if (noted_ && error != SUCCESS && error != EMPTY_OUTPUT) loc = found_;
    loc.error = error;
    if (error == SUCCESS || error == EMPTY_OUTPUT) loc.path[0] = '\0';
    return loc;
}

// ---- the binary forms ---------------------------------------------------

namespace {

brstk_location no_place(error_code error) noexcept {
    brstk_location loc{};
    loc.error = error;
    return loc;
}

// The dry run of one binary conversion, located.  `shift` is where the
// stream starts in the caller's input (a container's header).
template <bool Big, uint32_t Mode>
brstk_location locate_binary(uint32_t grammar_index, uint32_t grammar_count,
                             const grammar_entry *grammar, uint32_t input_size, const void *input,
                             uint32_t data_version, uint32_t shift = 0) noexcept {
    location_tracker tracker(grammar, grammar_count);
    tracker.shift_input(shift);
    locating_context ctx{};
    ctx.grammar_count = grammar_count;
    ctx.grammar = grammar;
    ctx.input = static_cast<const uint8_t *>(input);
    ctx.input_size = input_size;
    ctx.output = nullptr;
    ctx.output_capacity = BRSTK_UNBOUNDED;
    ctx.codec_table = Big ? table_dry_big_endian : table_dry_little_endian;
    ctx.tracker = &tracker;
    walker<locating_codec<Big>, Mode> w(ctx, data_version);
    // run_root's steps (pending.hpp), with the failure noted while the
    // pending list, and the pointer being resolved, are still there.
    walk_result r{};
    {
        root_pending_list list(ctx);
        r.error = w.register_root(grammar_index);
        if (r.error == SUCCESS) r = w.record(grammar_index, walk_state{}, 0);
        if (r.error == SUCCESS) r.error = w.resolve_pending();
        if (r.error != SUCCESS)
            tracker.fail_resolving(r.error, ctx.pending_cursor, ctx.input_pos, ctx.output_pos);
    }
    if (r.error == SUCCESS && ctx.output_pos == 0) r.error = EMPTY_OUTPUT;
    brstk_location loc = tracker.result(r.error);
    if (r.error != SUCCESS && r.error != EMPTY_OUTPUT) loc.output_position = ctx.output_pos;
    return loc;
}

// An encoded container: its header, then the little-endian stream decoded
// at the version the header names.
brstk_location locate_encoded_container(grammar_ref g, uint32_t input_size, const void *input,
                                        uint32_t data_version) noexcept {
    encoded_header h;
    if (error_code e = read_encoded_header(input_size, input, h); e != SUCCESS) return no_place(e);
    if (h.version > data_version) return no_place(HIGHER_VERSION);
    return locate_binary<false, mode_decode>(
        g.index, g.count, g.entries, input_size - encoded_header_size,
        static_cast<const uint8_t *>(input) + encoded_header_size, h.version,
        encoded_header_size);
}

// A stored container.  Data no newer than the caller's is decoded directly
// and located like any stream.  Newer data is migrated; a migration that
// fails while reading the data with the stored grammar is located in that
// grammar (whose entries and names are the writer's), any later failure
// has no place of its own.
brstk_location locate_stored_container(grammar_ref g, uint32_t input_size, const void *input,
                                       uint32_t data_version) noexcept {
    const auto *bytes = static_cast<const uint8_t *>(input);
    stored_header h;
    const bool readable = read_stored_header(input_size, input, h) == SUCCESS &&
                          uint64_t{stored_header_size} + h.data_size +
                                  uint64_t{serialized_entry_size} * h.grammar_count <=
                              input_size;
    if (readable && h.data_version <= data_version) {
        return locate_binary<false, mode_decode>(g.index, g.count, g.entries, h.data_size,
                                                 bytes + stored_header_size, h.data_version,
                                                 stored_header_size);
    }
    const size_result loaded = get_loaded_size(g, input_size, input, data_version);
    if (loaded.error == SUCCESS || loaded.error == EMPTY_OUTPUT || !readable ||
        h.grammar_count == 0)
        return no_place(loaded.error);
    const grammar_descriptor d =
        load_grammar(bytes + stored_header_size + h.data_size, h.grammar_count);
    if (d.entries == nullptr) return no_place(loaded.error);
    brstk_location loc = locate_binary<false, mode_decode>(
        h.grammar_index, h.grammar_count, d.entries, h.data_size, bytes + stored_header_size,
        h.grammar_version, stored_header_size);
    container_heap::release(d.entries);
    if (loc.error != loaded.error) return no_place(loaded.error);
    return loc;
}

}  // namespace

}  // namespace brstk

extern "C" {

brstk_location brstk_locate(brstk_operation op, uint32_t grammar_index, uint32_t grammar_count,
                            const grammar_entry *grammar, uint32_t input_size, const void *input,
                            uint32_t data_version) {
    using namespace brstk;
    switch (op) {
        case BRSTK_ENCODE_BIG_ENDIAN:
            return locate_binary<true, mode_encode>(grammar_index, grammar_count, grammar,
                                                    input_size, input, data_version);
        case BRSTK_DECODE_BIG_ENDIAN:
            return locate_binary<true, mode_decode>(grammar_index, grammar_count, grammar,
                                                    input_size, input, data_version);
        case BRSTK_ENCODE_LITTLE_ENDIAN:
            return locate_binary<false, mode_encode>(grammar_index, grammar_count, grammar,
                                                     input_size, input, data_version);
        case BRSTK_DECODE_LITTLE_ENDIAN:
            return locate_binary<false, mode_decode>(grammar_index, grammar_count, grammar,
                                                     input_size, input, data_version);
        case BRSTK_ENCODE_JSON:
            return locate_json_encode(grammar_index, grammar_count, grammar, input_size, input,
                                      data_version);
        case BRSTK_DECODE_JSON:
            return locate_json_decode(grammar_index, grammar_count, grammar, input_size, input,
                                      data_version);
        case BRSTK_DECODE_CONTAINER:
            return locate_encoded_container({grammar_index, grammar_count, grammar}, input_size,
                                            input, data_version);
        case BRSTK_LOAD_CONTAINER:
            return locate_stored_container({grammar_index, grammar_count, grammar}, input_size,
                                           input, data_version);
    }
    return no_place(UNSUPPORTED);
}

}  // extern "C"
