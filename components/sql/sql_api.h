// VLSQL_API marks what libw64dasql200.so exports: the package's classes, functions and
// the tables of its declaration unit. The tree hides everything else.
#pragma once

#define VLSQL_API __attribute__((visibility("default")))
