// Fixture library in a folder of its own: it calls the loader it is given, so that the
// load is made from inside this module and searches this module's folder first.
#define FIXTURE_API extern "C" __attribute__((visibility("default")))

using Load = void* (*)(const char16_t* name);

FIXTURE_API void* fixture_loader_load(Load load, const char16_t* name) {
  void* module = load(name);
  asm volatile("" ::: "memory");  // keeps the call a real call (no tail jump), so the caller is this module
  return module;
}
