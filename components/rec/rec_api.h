// VLREC_API marks what libw64darec200.so exports: the package's classes, functions and
// the constants of its import unit, which applications and later units call. The tree
// hides everything else, so the package's copies of templates never stand in for
// another module's.
#pragma once

#define VLREC_API __attribute__((visibility("default")))
