// CallbackStop: how the component leaves a Xerces parse at once: thrown from inside a
// Xerces callback (a callback of the caller that answered a failure, a refused
// document), it travels out of the Xerces parse, which cleans up as for any
// exception, and becomes the parse's result. Also the component's barrier, which adds
// Xerces' own out-of-memory exception to the class library's mapping.
#pragma once

#include <xercesc/framework/MemoryManager.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>

#include "classlib/com_barrier.h"
#include "platform/win32/win_types.h"

namespace vqsax {

struct CallbackStop {
  HRESULT result;
};

// Throws CallbackStop for a failed result.
inline void checkCallback(HRESULT result) {
  if (result < 0) throw CallbackStop{result};
}

// vq::comBarrier, with a CallbackStop answering its result and Xerces' out of memory
// answering E_OUTOFMEMORY.
template <class Body>
HRESULT saxBarrier(Body&& body) {
  return vq::comBarrier([&]() -> HRESULT {
    try {
      if constexpr (std::is_void_v<std::invoke_result_t<Body&>>) {
        body();
        return S_OK;
      } else {
        return static_cast<HRESULT>(body());
      }
    } catch (const CallbackStop& stop) {
      return stop.result;
    } catch (const xercesc::OutOfMemoryException&) {
      return E_OUTOFMEMORY;
    }
  });
}

}  // namespace vqsax
