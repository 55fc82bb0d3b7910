// W64DACORE_API marks what libw64dacore200.so exports: the classes and functions that
// the record-level and SQL packages and applications call. The tree hides everything
// else, so the package's copies of the stand-in's and the standard library's templates
// never stand in for another module's.
#pragma once

#define W64DACORE_API __attribute__((visibility("default")))
