// The container functions' heap lives with the engine's in heap.hpp; this
// name is kept for the files that include it from here.
#pragma once

#include "../heap.hpp"
