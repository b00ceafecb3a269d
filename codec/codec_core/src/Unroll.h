#pragma once

// Unrolls the small fixed loops of the vector routines completely, so that the
// arrays of vectors they fill stay in registers: at -O2 the compiler keeps
// such loops and their arrays on the stack.
#define JYV_UNROLL _Pragma("GCC unroll 16")
