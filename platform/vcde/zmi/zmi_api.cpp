#include "platform/vcde/zmi/zmi_api.h"

#include "platform/vcde/zmi/zmi_client.h"

namespace {

using vcde::zmi::ZmiClient;

constexpr int32_t kLocalHandle = -1;

// No C++ exception leaves an entry: any failure inside answers V_E_FAIL.
template <class Body>
uint16_t guarded(Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return vcde::zmi::kFail;
  }
}

}  // namespace

VL_API uint16_t VlStart(int32_t) {
  return guarded([] { return ZmiClient::instance().start(); });
}

VL_API uint16_t VlGetOpenFilesData(int32_t handle, uint32_t* count) {
  return guarded([&]() -> uint16_t {
    if (handle != kLocalHandle) return vcde::zmi::kInvalidHandle;
    if (!count) return vcde::zmi::kNullPointer;
    return ZmiClient::instance().takeSnapshot(*count);
  });
}

VL_API uint16_t VlGetOpenFileName(int32_t handle, uint32_t index, uint32_t* len, char* buf) {
  return guarded([&]() -> uint16_t {
    if (handle != kLocalHandle) return vcde::zmi::kInvalidHandle;
    if (!len) return vcde::zmi::kNullPointer;
    return ZmiClient::instance().copyName(index, *len, buf);
  });
}

VL_API uint16_t VlFreeOpenFilesData(int32_t handle) {
  return guarded([&]() -> uint16_t {
    if (handle != kLocalHandle) return vcde::zmi::kInvalidHandle;
    ZmiClient::instance().freeSnapshot();
    return vcde::zmi::kSuccess;
  });
}

VL_API uint16_t VlDisconnect(int32_t handle) {
  return guarded([&]() -> uint16_t {
    if (handle != kLocalHandle) return vcde::zmi::kInvalidHandle;
    ZmiClient::instance().reset();
    return vcde::zmi::kSuccess;
  });
}

VL_API uint16_t VlStop(int32_t) {
  return guarded([] {
    ZmiClient::instance().reset();
    return vcde::zmi::kSuccess;
  });
}
