// SPDX-License-Identifier: MIT
// Compiled, never run: the public header must build as C++ (see the
// header_check targets in tests/CMakeLists.txt for the flags), alone, and
// when included twice, with its short names and, with BRSTK_NO_SHORT_NAMES,
// without them.  Without them `using namespace std;` must leave error_code
// unambiguous and a program's own SUCCESS, LAST and convert must compile.
#include "brastelwick.h"
#include "brastelwick.h"

#ifdef BRSTK_NO_SHORT_NAMES
#include <system_error>
#endif

namespace {

struct point {
    uint32_t id;
    char *label;
    point *next;
};

const brstk_grammar_entry point_grammar[] = {
    BRSTK_SCALAR(point, id, 0),
    BRSTK_SCALAR(point, label, BRSTK_NULLABLE),  // a char * is a string by itself
    BRSTK_POINTER(point, next, 1, BRSTK_NULLABLE | BRSTK_LAST),
    BRSTK_PROGRAM(BRSTK_OP_PUSH_VALUE, BRSTK_OP_PUSH_U8, 3, BRSTK_OP_LT, BRSTK_OP_END),
};

}  // namespace

const char *brstk_header_check();

#ifdef BRSTK_NO_SHORT_NAMES
using namespace std;

// A program's own names, which the header no longer takes.
enum header_check_status { SUCCESS, LAST, STRING, OP_END };
int convert(int value);
int convert(int value) { return value + SUCCESS + LAST + STRING + OP_END; }

const char *brstk_header_check() {
    const error_code own = make_error_code(errc::invalid_argument);
    brstk_size_result r = {BRSTK_SUCCESS, 0};
    r.size = point_grammar[1].flags & (BRSTK_STRING | BRSTK_NULLABLE) ? 1u : 0u;
    return r.size == 0 || !own || convert(0) != 6 ? nullptr : brstk_get_error(r.error);
}
#else
const char *brstk_header_check() {
    grammar_entry entry = {};
    brstk_grammar_entry *same = &entry;
    entry.flags = LAST | NULLABLE | PROGRAM_BYTES | BRSTK_ANY_TARGET;
    entry.default_value = BRSTK_UNBOUNDED;
    same->size = point_grammar[0].size;
    return entry.flags == 0 ? nullptr : brstk_get_error(SUCCESS);
}
#endif
