// SPDX-License-Identifier: MIT
// brstk_locate for the JSON forms.
//
// Writing: the writer's own walk (writer_walk.hpp) in its measuring mode,
// with hooks that add the location tracker (convert/location.hpp) to the
// writer's: each record opens a level, each entry and element is noted,
// and the first failure is kept with the path standing then.  Pointer
// targets are written in place, inside their pointer's field, so their
// levels stand on the pointer's and read "->".  A document whose targets
// stand too deep for that is written again by the chain writer, which
// tracks nothing: a failure that only it meets has no place.
//
// Reading: the reader's own walk in its dry run, compiled with the
// `located` track (json/reader_track.hpp), whose hooks are defined here:
// each record object opens a level, each entry and element is noted, and
// the token being read gives the text offset of a failure, with its line
// and column.  Targets are placed after the root, as the binary decoder
// places them, so their levels start from the path kept at their pointer's
// field ("->"); a reference or target that fails once every record is read
// is placed at its pointer.  A text that is not well-formed is placed where
// the tokenizer stopped.
//
// Relies on the writer's side and context, the reader's walk and track,
// and the tracker.
#include <cstring>

#include "convert/location.hpp"
#include "json/reader_context.hpp"
#include "json/reader_track.hpp"
#include "json/writer_walk.hpp"

namespace brstk {
namespace {

using writer_hooks = json_walk<json_text, indexed_identities<writer_heap>, json_max_depth>;

struct locating_json_context : json_writer_context {
    location_tracker *tracker = nullptr;
};

// The writer's hooks with the tracker fed beside them.
struct locating_json_walk : writer_hooks {
    using base = writer_hooks;

    template <class W>
    static location_tracker &tracker(W &w) noexcept {
        return *w.ctx_.tracker;
    }
    template <class W>
    static void failed(W &w, error_code err) noexcept {
        tracker(w).fail(err, w.ctx_.input_pos, w.ctx_.output_pos);
    }

    template <class W>
    static error_code open_record(W &w, typename W::record_frame &f, uint32_t depth) {
        tracker(w).open_record(nullptr);
        const error_code err = base::open_record(w, f, depth);
        if (err != SUCCESS) failed(w, err);
        return err;
    }
    template <class W>
    static error_code close_record(W &w, typename W::record_frame &f, uint32_t depth) {
        const error_code err = base::close_record(w, f, depth);
        if (err != SUCCESS) {
            failed(w, err);
        } else {
            tracker(w).close_record();
        }
        return err;
    }
    template <class W>
    static void at_entry(W &w, typename W::record_frame &f, uint32_t index) noexcept {
        tracker(w).at(index, run_in_progress(f.st) ? f.run_elements + 1 : 0);
    }
    template <class W>
    static lane_end plain_lane(W &w, typename W::record_frame &f, uint32_t &index,
                               uint32_t depth, error_code &err) {
        const lane_end end = base::plain_lane(w, f, index, depth, err);
        if (end == lane_end::failed) {
            tracker(w).at(index, 0);
            failed(w, err);
        }
        return end;
    }
    template <class W>
    static error_code field(W &w, typename W::record_frame &f, walk_result &acc,
                            const grammar_entry &e, uint32_t index, uint32_t depth, bool in_run) {
        tracker(w).at(index, in_run ? f.run_elements : 0);
        const error_code err = base::field(w, f, acc, e, index, depth, in_run);
        if (err != SUCCESS) failed(w, err);
        return err;
    }
    template <class W>
    static error_code before_object(W &w, typename W::record_frame &f, const grammar_entry &e,
                                    uint32_t depth, uint32_t &child_depth) {
        const error_code err = base::before_object(w, f, e, depth, child_depth);
        if (err != SUCCESS) {
            failed(w, err);
        } else {
            tracker(w).nested_next();
        }
        return err;
    }
};

struct locating_json_side : json_side<json_text, indexed_identities<writer_heap>> {
    using context = locating_json_context;
    using side_hooks = locating_json_walk;
};

brstk_location no_place(error_code error) noexcept {
    brstk_location loc{};
    loc.error = error;
    return loc;
}

// Line and column (1-based) of byte `at` of the text.
void place_in_text(const uint8_t *text, uint32_t length, uint32_t at,
                   brstk_location &loc) noexcept {
    uint32_t line = 1;
    uint32_t column = 1;
    for (uint32_t i = 0; i < at && i < length; ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    loc.input_position = at;
    loc.line = line;
    loc.column = column;
}

}  // namespace

// encode_json_document's measuring run (writer_walk.hpp), with the tracker.
brstk_location locate_json_encode(uint32_t grammar_index, uint32_t grammar_count,
                                  const grammar_entry *grammar, uint32_t input_size,
                                  const void *input, uint32_t data_version) noexcept {
    location_tracker tracker(grammar, grammar_count);
    locating_json_context c{};
    c.tracker = &tracker;
    identity_tables_guard<locating_json_side::identities> tables(c);
    c.grammar_count = grammar_count;
    c.grammar = grammar;
    c.input = static_cast<const uint8_t *>(input);
    c.input_size = input_size;
    c.output = nullptr;
    c.pretty = 0;
    uint8_t name_sizes[json_name_sizes_kept];
    c.name_size_count = grammar_count < json_name_sizes_kept ? grammar_count : json_name_sizes_kept;
    c.name_sizes = name_sizes;
    std::memset(name_sizes, 0, c.name_size_count);
    c.output_limit = BRSTK_UNBOUNDED - 1;

    walker<locating_json_side, mode_encode> w(c, data_version);
    uint64_t idle = 0;
    walk_result r = locating_json_walk::walk_fragment(w, grammar_index, walk_state{}, idle);
    if (r.error != SUCCESS)
        tracker.fail(r.error, c.input_pos, c.output_pos);
    uint32_t end = c.output_pos;
    const error_code first = r.error;
    if (c.chains_needed != 0)
        r.error = write_json_chains<json_text_side>(c, grammar_index, input, input_size,
                                                    data_version, end);
    if (r.error == SUCCESS && end == 0) r.error = EMPTY_OUTPUT;
    if (r.error != first) return no_place(r.error);
    brstk_location loc = tracker.result(r.error);
    if (r.error != SUCCESS && r.error != EMPTY_OUTPUT) loc.output_position = end + 1;
    return loc;
}

brstk_location locate_json_decode(uint32_t grammar_index, uint32_t grammar_count,
                                  const grammar_entry *grammar, uint32_t input_size,
                                  const void *input, uint32_t data_version) noexcept {
    location_tracker tracker(grammar, grammar == nullptr ? 0 : grammar_count);
    const size_result dry =
        reader::decode_document(grammar_index, grammar_count, grammar, input_size, input, 0,
                                nullptr, data_version, reader::located{&tracker});
    brstk_location loc = tracker.result(dry.error);
    if (dry.error == SUCCESS || dry.error == EMPTY_OUTPUT) return loc;
    loc.output_position = dry.size;
    if (tracker.found()) {
        const auto *text = static_cast<const uint8_t *>(input);
        place_in_text(text, input == nullptr ? 0 : input_size, loc.input_position, loc);
    }
    return loc;
}

// ---- the reader's track -------------------------------------------------

namespace reader {

namespace {

located_context &located_of(json_reader_context &ctx) noexcept {
    return static_cast<located_context &>(ctx);
}

// Where a token starts in the text: a string at its opening quote.
uint32_t text_offset(const json_reader_context &ctx, uint32_t token) noexcept {
    const json_token *t = token_at(ctx.tokens, token);
    if (t == nullptr) return ctx.cursor.position;
    return t->type == json_string && t->start > 0 ? t->start - 1 : t->start;
}

}  // namespace

void located::attach(context &c) const noexcept {
    c.tracker = tracker;
    c.reading = json_none;
}

void located::open_record(json_reader_context &ctx, uint32_t) noexcept {
    located_context &c = located_of(ctx);
    c.reading = json_none;
    if (c.target_next) {
        c.target_next = false;
        c.tracker->open_target(c.target_slot);
    } else {
        c.tracker->open_record(nullptr);
    }
}

void located::close_record(json_reader_context &ctx) noexcept {
    located_context &c = located_of(ctx);
    c.reading = json_none;
    c.tracker->close_record();
}

void located::nested_next(json_reader_context &ctx) noexcept {
    located_of(ctx).tracker->nested_next();
}

void located::target_next(json_reader_context &ctx, uint32_t slot) noexcept {
    located_context &c = located_of(ctx);
    c.target_next = true;
    c.target_slot = slot;
}

void located::entry(json_reader_context &ctx, uint32_t index) noexcept {
    located_context &c = located_of(ctx);
    c.reading = json_none;
    c.tracker->at(index, 0);
}

void located::element(json_reader_context &ctx, uint32_t index) noexcept {
    located_of(ctx).tracker->next_element(index);
}

void located::reading(json_reader_context &ctx, uint32_t token) noexcept {
    located_of(ctx).reading = token;
}

void located::pointer(json_reader_context &ctx, uint32_t slot) noexcept {
    located_context &c = located_of(ctx);
    c.tracker->pointer_met(slot, text_offset(ctx, c.reading));
}

void located::failed(json_reader_context &ctx, error_code err, uint32_t object) noexcept {
    located_context &c = located_of(ctx);
    const uint32_t token = c.reading != json_none ? c.reading : object;
    c.tracker->fail(err, text_offset(ctx, token), ctx.output_pos);
}

void located::pointer_failed(json_reader_context &ctx, error_code err, uint32_t slot,
                             uint32_t entry, bool replace) noexcept {
    located_of(ctx).tracker->fail_pointer(err, slot, entry, ctx.output_pos, replace);
}

void located::text_failed(json_reader_context &ctx, error_code err) noexcept {
    located_of(ctx).tracker->fail(err, ctx.cursor.position, 0);
}

}  // namespace reader

}  // namespace brstk
