// Linked into every program and display test on the layer. LeakSanitizer reads it at
// exit (other builds never call it): what the toolkit's libraries keep for the
// process's life, fontconfig's caches. Nothing of the layer's own is named.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
