// A stand-in resource module of the locale manager's test program, built once per
// language (VQ_MODULE_LANGUAGE); it only tells which one it is.
extern "C" __attribute__((visibility("default"))) int VqModuleLanguage() { return VQ_MODULE_LANGUAGE; }
