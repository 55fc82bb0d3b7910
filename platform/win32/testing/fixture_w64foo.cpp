// Fixture library libw64foo.so: loaded by the library tests under its Windows name.
#define FIXTURE_API extern "C" __attribute__((visibility("default")))

FIXTURE_API int w64foo_answer() { return 42; }

extern "C" {
__attribute__((visibility("default"))) int w64foo_counter = 7;
}
