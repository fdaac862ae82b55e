// SPDX-License-Identifier: MIT
// The grammar checker: reads a grammar the way the record walk does, with
// no record and no data version, and reports the first mistake in the
// records its root reaches, with the code a conversion would give for it.
// brstk_check_grammar is its thin export; the library itself calls
// check_grammar.
//
// Relies on the rule layer of src/grammar (entries, roles, bitfields,
// validator program layout) for what each entry means.  Allocates nothing:
// the table of record summaries and the nesting recursion are bounded and
// live on the stack.
#pragma once

#include <cstdint>

#include "brastelwick.h"
#include "grammar/grammar_ref.hpp"

namespace brstk {

// Records one check summarizes (the size of its table on the stack).
inline constexpr uint32_t check_max_records = BRSTK_CHECK_MAX_RECORDS;

[[nodiscard]] brstk_grammar_report check_grammar(grammar_ref g, uint32_t options) noexcept;

}  // namespace brstk
