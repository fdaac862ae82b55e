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
// Reading: the reader's dry run gives the code; a text that is not
// well-formed is placed where the tokenizer stopped, with its line and
// column.  The reader's walk tracks no entry, so a failure past the
// tokenizer has the code and no place.
//
// Relies on the writer's side and context, the reader's tokenizer and
// document call, and the tracker.
#include <cstring>

#include "convert/location.hpp"
#include "json/reader_context.hpp"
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
    const size_result dry = reader::decode_document(grammar_index, grammar_count, grammar,
                                                    input_size, input, 0, nullptr, data_version);
    brstk_location loc = no_place(dry.error);
    if (dry.error == SUCCESS || dry.error == EMPTY_OUTPUT) return loc;
    loc.output_position = dry.size;
    if (dry.error != JSON_SYNTAX_ERROR && dry.error != MEMORY_ERROR) return loc;
    // Where the tokenizer stops: the same text is tokenized the same way.
    const auto *text = static_cast<const uint8_t *>(input);
    const uint32_t length = input == nullptr ? 0 : input_size;
    reader::json_token_table tokens{};
    reader::json_cursor cursor{text, 0, length};
    const error_code e = reader::tokenize(tokens, cursor);
    reader::release_tokens(tokens);
    if (e == dry.error) place_in_text(text, length, cursor.position, loc);
    return loc;
}

}  // namespace brstk
