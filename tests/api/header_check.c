/* Compiled, never run: the public header must build as strict C (see the
 * header_check targets in tests/CMakeLists.txt for the flags), alone, and
 * when included twice. */
#include "brastelwick.h"

const char *brstk_header_check(void);

const char *brstk_header_check(void) {
    grammar_entry entry = {0};
    entry.flags = LAST | NULLABLE | PROGRAM_BYTES;
    entry.default_value = BRSTK_UNBOUNDED;
    return entry.flags == 0 ? NULL : brstk_get_error(SUCCESS);
}
