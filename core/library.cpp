// VQLibOpen, VQLibGetSymbol, VQLibClose: the core's library loader (it keeps no state).
#include <string>

#include "core/core_state.h"
#include "core/vq_library.h"
#include "core/wide_api.h"

namespace vq::core {
namespace {

bool is_handle(VQHANDLE library) { return library && library != VQ_NO_HANDLE; }

// The entry name in the 8-bit (ANSI) text that export tables use.
std::string entry_name(const char16_t* name) {
  int bytes = WideCharToMultiByte(CP_ACP, 0, name, -1, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) throw_last_error();
  std::string out(static_cast<size_t>(bytes), '\0');
  if (WideCharToMultiByte(CP_ACP, 0, name, -1, out.data(), bytes, nullptr, nullptr) != bytes) throw_last_error();
  out.resize(static_cast<size_t>(bytes) - 1);
  return out;
}

}  // namespace
}  // namespace vq::core

VQRESULT VQLibOpen(const char16_t* path, VQHANDLE* library) {
  return vq::core::guarded([&]() -> VQRESULT {
    if (!library) return E_INVALIDARG;
    *library = VQ_NO_HANDLE;
    if (!path) return E_INVALIDARG;
    vq::core::core_state();  // the entry-point table is bound only while the core is up
    HMODULE module = vq::core::wide_api().LoadLibraryW(path);
    if (!module) vq::core::throw_last_error();
    *library = module;
    return 0;
  });
}

VQRESULT VQLibGetSymbol(VQHANDLE library, const char16_t* name, void** address) {
  return vq::core::guarded([&]() -> VQRESULT {
    if (!address) return E_INVALIDARG;
    *address = nullptr;
    if (!vq::core::is_handle(library)) return E_HANDLE;
    if (!name) return E_INVALIDARG;
    FARPROC entry = GetProcAddress(static_cast<HMODULE>(library), vq::core::entry_name(name).c_str());
    if (!entry) vq::core::throw_last_error();
    *address = reinterpret_cast<void*>(entry);
    return 0;
  });
}

VQRESULT VQLibClose(VQHANDLE library) {
  return vq::core::guarded([&]() -> VQRESULT {
    if (!vq::core::is_handle(library)) return E_HANDLE;
    if (!FreeLibrary(static_cast<HMODULE>(library))) vq::core::throw_last_error();
    return 0;
  });
}
