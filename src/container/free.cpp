// SPDX-License-Identifier: MIT
// brstk_free, the release of the blocks the allocating calls hand to their
// callers (the encode, decode, store and load families and the grammar
// loader).  Those blocks come from the container heap (heap.hpp), so they go
// back through the same seam: today that is the C heap's free, and a
// program and the library may later use different C runtimes without the
// program freeing memory its own runtime never gave out.
#include "brastelwick.h"
#include "heap.hpp"

extern "C" void brstk_free(void *block) { brstk::container_heap::release(block); }
