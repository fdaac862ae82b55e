/* SPDX-License-Identifier: MIT */
/* Size, alignment and field offsets of every record of the public header,
 * listed once and expanded by a C translation unit and a C++ one, so that a
 * test can compare what the two languages make of the header.  The library is
 * C++ inside and its callers are C: both must agree on every byte. */
#ifndef BRSTK_TESTS_ABI_LAYOUT_H
#define BRSTK_TESTS_ABI_LAYOUT_H

#include <stddef.h>

#include "brastelwick.h"

/* TYPE(t) for each record or enumeration, FIELD(t, f) for each member. */
#define BRSTK_ABI_LAYOUT(TYPE, FIELD)           \
    TYPE(error_code)                            \
    TYPE(size_result)                           \
    FIELD(size_result, error)                   \
    FIELD(size_result, size)                    \
    TYPE(buffer_result)                         \
    FIELD(buffer_result, error)                 \
    FIELD(buffer_result, data_version)          \
    FIELD(buffer_result, size)                  \
    FIELD(buffer_result, data)                  \
    TYPE(grammar_entry)                         \
    FIELD(grammar_entry, flags)                 \
    FIELD(grammar_entry, version)               \
    FIELD(grammar_entry, offset)                \
    FIELD(grammar_entry, size)                  \
    FIELD(grammar_entry, count)                 \
    FIELD(grammar_entry, bit_offset)            \
    FIELD(grammar_entry, bit_width)             \
    FIELD(grammar_entry, target_offset)         \
    FIELD(grammar_entry, encoded_target_offset) \
    FIELD(grammar_entry, sub_index)             \
    FIELD(grammar_entry, program)               \
    FIELD(grammar_entry, default_value)         \
    FIELD(grammar_entry, name)                  \
    FIELD(grammar_entry, struct_name)           \
    FIELD(grammar_entry, validate)              \
    TYPE(grammar_descriptor)                    \
    FIELD(grammar_descriptor, grammar_index)    \
    FIELD(grammar_descriptor, grammar_count)    \
    FIELD(grammar_descriptor, entries)          \
    TYPE(brstk_container_info)                  \
    FIELD(brstk_container_info, error)          \
    FIELD(brstk_container_info, kind)           \
    FIELD(brstk_container_info, data_version)   \
    FIELD(brstk_container_info, grammar_version) \
    FIELD(brstk_container_info, header_size)    \
    FIELD(brstk_container_info, data_size)      \
    FIELD(brstk_container_info, grammar_count)  \
    TYPE(codec_table)                           \
    FIELD(codec_table, copy_scalar)             \
    FIELD(codec_table, zero_fill)               \
    FIELD(codec_table, copy_bytes)              \
    FIELD(codec_table, convert_u8)              \
    FIELD(codec_table, write_u16)               \
    FIELD(codec_table, write_u32)               \
    FIELD(codec_table, write_u64)               \
    FIELD(codec_table, read_u16)                \
    FIELD(codec_table, read_u32)                \
    FIELD(codec_table, read_u64)                \
    TYPE(walk_state)                            \
    FIELD(walk_state, selector)                 \
    FIELD(walk_state, element_count)            \
    FIELD(walk_state, element_size)             \
    FIELD(walk_state, sub_length)               \
    FIELD(walk_state, total_length)             \
    FIELD(walk_state, selector_state)           \
    FIELD(walk_state, count_state)              \
    FIELD(walk_state, element_size_state)       \
    FIELD(walk_state, sub_length_state)         \
    FIELD(walk_state, total_length_state)       \
    TYPE(walk_result)                           \
    FIELD(walk_result, error)                   \
    FIELD(walk_result, consumed)                \
    FIELD(walk_result, produced)                \
    TYPE(conversion_context)                    \
    FIELD(conversion_context, grammar_count)    \
    FIELD(conversion_context, grammar)          \
    FIELD(conversion_context, vm_value)         \
    FIELD(conversion_context, vm_version)       \
    FIELD(conversion_context, vm_stack)         \
    FIELD(conversion_context, vm_depth)         \
    FIELD(conversion_context, vm_entry)         \
    FIELD(conversion_context, vm_offset)        \
    FIELD(conversion_context, input)            \
    FIELD(conversion_context, input_pos)        \
    FIELD(conversion_context, input_size)       \
    FIELD(conversion_context, output)           \
    FIELD(conversion_context, output_pos)       \
    FIELD(conversion_context, output_capacity)  \
    FIELD(conversion_context, pending_cursor)   \
    FIELD(conversion_context, pending_head)     \
    FIELD(conversion_context, codec_table)      \
    TYPE(json_write_result)                     \
    FIELD(json_write_result, error)             \
    FIELD(json_write_result, consumed)          \
    FIELD(json_write_result, end_position)

/* For a TYPE row: first = size, second = alignment.
 * For a FIELD row: first = offset, second = size. */
struct brstk_abi_fact {
    const char *name;
    size_t first;
    size_t second;
};

#ifdef __cplusplus
extern "C" {
#endif

/* The table as the C compiler lays the records out (abi_layout_test.c). */
extern const struct brstk_abi_fact brstk_abi_layout_c[];
extern const size_t brstk_abi_layout_c_count;

#ifdef __cplusplus
}
#endif

#endif /* BRSTK_TESTS_ABI_LAYOUT_H */
