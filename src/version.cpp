// SPDX-License-Identifier: MIT
// The library's version as it was built, for programs that compare it with
// the header they were compiled against.  Relies only on the version
// macros of the public header, which are the one place the number is kept.
#include "brastelwick.h"

extern "C" {

unsigned brstk_version_number(void) { return BRSTK_VERSION_NUMBER; }

const char *brstk_version_string(void) { return BRSTK_VERSION_STRING; }

}  // extern "C"
