// SPDX-License-Identifier: MIT
// The JSON writer's exported functions: brstk_encode_json, which writes a
// whole document, and its worker __internal_encode_json, which writes one
// record object into a context the caller set up.  Both run the binary
// engine's record walk with the writer's side (writer_walk.hpp).
#include "json/writer_walk.hpp"

extern "C" {

size_result brstk_encode_json(uint32_t grammar_index, uint32_t grammar_count,
                              const grammar_entry *grammar, uint32_t input_size, const void *input,
                              uint32_t output_capacity, void *output, uint32_t data_version,
                              uint32_t pretty) {
    return brstk::encode_json_document<brstk::json_text_side>(grammar_index, grammar_count, grammar,
                                                              input_size, input, output_capacity,
                                                              output, data_version, pretty);
}

void __internal_encode_json(json_write_result *result, struct json_writer_context *context,
                            uint32_t entry_index, walk_state state, uint32_t data_version,
                            uint32_t depth) {
    if (result == nullptr) return;
    if (context == nullptr) {
        *result = json_write_result{UNKNOWN_ERROR, 0, 0};
        return;
    }
    const walk_result r =
        brstk::walker<brstk::json_text_side, brstk::mode_encode>(*context, data_version)
            .record(entry_index, state, depth);
    *result = json_write_result{r.error, r.consumed, context->output_pos};
}

}  // extern "C"
