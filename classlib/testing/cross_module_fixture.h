// Two small fixture modules that each contain the class library (through the shared
// library or a hidden static copy) and hand objects to each other through IVQUnknown:
// the "maker" makes objects, the "user" inspects, holds and releases them. Used by the
// cross-module tests only; single-threaded.
#pragma once

#include <cstddef>
#include <cstdint>

#include "classlib/unknown.h"

#define VQ_FIXTURE_API extern "C" __attribute__((visibility("default")))

// Start and stop the class library of the module.
VQ_FIXTURE_API HRESULT maker_start();
VQ_FIXTURE_API HRESULT maker_stop();
// A plain vq::Object, with one reference for the caller.
VQ_FIXTURE_API IVQUnknown* maker_new_plain();
// A vq::Object subclass owned by the maker's module object; its compareTo answers 42
// for any vq::Object and its destructor lowers maker_live().
VQ_FIXTURE_API IVQUnknown* maker_new_tracked();
VQ_FIXTURE_API int32_t maker_live();
VQ_FIXTURE_API int32_t maker_module_locks();

VQ_FIXTURE_API HRESULT user_start();
VQ_FIXTURE_API HRESULT user_stop();
VQ_FIXTURE_API IVQUnknown* user_new_plain();
// 1 when the run-time cast to vq::Object finds the object that answers IVQUnknown.
VQ_FIXTURE_API int32_t user_is_object(IVQUnknown* object);
// The object's toString through the cast, cut to `size` - 1 units; answers the length.
VQ_FIXTURE_API size_t user_to_string(IVQUnknown* object, char16_t* buffer, size_t size);
// Keeps one reference (as vq::Reference<vq::Object>) until user_drop.
VQ_FIXTURE_API int32_t user_hold(IVQUnknown* object);
VQ_FIXTURE_API void user_drop();
// Releases one reference through the vq::Object found by the cast; the new count.
VQ_FIXTURE_API uint32_t user_release(IVQUnknown* object);
