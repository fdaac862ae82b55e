// SPDX-License-Identifier: MIT
// The second, prefixed name of an exported function.  Each brstk_ name of a
// container or byte-helper call is the same function as the call it stands
// for: one body, two symbols at one address, made with an alias in the file
// that defines the body (an alias must sit beside its target).  The
// library's own code calls neither name: it calls the brstk:: functions
// behind them, so no program can capture a call the library makes to itself.
//
// Relies on ELF symbol aliases (GCC and Clang), as the export map already
// relies on an ELF linker.  The library is built without exceptions, so GCC
// takes every target as nothrow and wants its alias to say so; Clang reads
// nothrow as an exception specification the header's declaration lacks.
#pragma once

#include "brastelwick.h"

#if defined(__clang__)
#define BRSTK_SECOND_NAME(name, original) \
    extern "C" decltype(original) name __attribute__((alias(#original)))
#else
#define BRSTK_SECOND_NAME(name, original) \
    extern "C" decltype(original) name __attribute__((alias(#original), nothrow))
#endif
