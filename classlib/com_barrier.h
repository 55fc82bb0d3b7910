// The component barrier: every component-style method and exported function runs its
// body inside it, so no C++ exception crosses the interface.
//
//   HRESULT Foo::GetThing(int32_t* out) {
//     if (!out) return E_POINTER;
//     *out = 0;                       // out values are 0 before the body runs
//     return vq::comBarrier([&] { *out = getThing(); });
//   }
//
// A vq::Exception answers its getResult(), std::bad_alloc E_OUTOFMEMORY, anything
// else E_FAIL. A body returning HRESULT answers it; a body returning void answers
// S_OK. Thread cancellation (forced unwinding) is let through, never swallowed.
// Holds no state; blocks only where the body does.
#pragma once

#include <cxxabi.h>

#include <new>
#include <type_traits>

#include "classlib/exception.h"

namespace vq {

template <class Body>
HRESULT comBarrier(Body&& body) {
  try {
    if constexpr (std::is_void_v<std::invoke_result_t<Body&>>) {
      body();
      return S_OK;
    } else {
      return static_cast<HRESULT>(body());
    }
  } catch (const Exception& e) {
    return e.getResult();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (...) {
    return E_FAIL;
  }
}

}  // namespace vq
