// VQ_DLL_EXPORT: declares a library's export, a C name with default visibility; the
// library's version script then decides what it exports.
#pragma once

#define VQ_DLL_EXPORT extern "C" __attribute__((visibility("default")))
