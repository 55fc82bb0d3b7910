// The client program of the component-module tests: creates a bundle object by
// program identifier through the core runtime alone, as a process outside the
// component library does, and reports what it sees, one line each:
//
//   vqcl_pcom_fixture_client PROGID KEY LIBRARY
//
//   text <the key's text through IVQResourceBundle::LoadStringW>
//   count <GetCount>
//   held <DllCanUnloadNow of LIBRARY while the object is held>
//   released <DllCanUnloadNow after the object's release>
//
// LIBRARY is the library's path as registered. The program contains the class
// library, as the system's programs do, and starts it. Exit status 0 when every step
// answered, else 1 with the failing step on stderr.
#include <cstdio>
#include <string>

#include "classlib/i18n/resource_bundle.h"
#include "classlib/vqcl_init.h"
#include "core/vq_com.h"
#include "core/vq_library.h"
#include "platform/win32/utf.h"

namespace {

int fail(const char* step, HRESULT result) {
  std::fprintf(stderr, "%s failed with 0x%08X\n", step, static_cast<unsigned>(result));
  return 1;
}

// Holds one reference until it goes.
class Held {
 public:
  explicit Held(IVQResourceBundle* bundle) : m_bundle(bundle) {}
  ~Held() { release(); }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  IVQResourceBundle* operator->() const { return m_bundle; }
  void release() {
    if (m_bundle) m_bundle->Release();
    m_bundle = nullptr;
  }

 private:
  IVQResourceBundle* m_bundle;
};

// The library stays open (one more load) while the object lives.
class Library {
 public:
  ~Library() {
    if (m_handle != VQ_NO_HANDLE) VQLibClose(m_handle);
  }
  VQHANDLE* out() { return &m_handle; }
  VQHANDLE get() const { return m_handle; }

 private:
  VQHANDLE m_handle = VQ_NO_HANDLE;
};

int run(const std::u16string& progID, const std::u16string& key, const std::u16string& path) {
  CLSID clsid{};
  if (HRESULT r = VQComClassIDFromProgID(progID.c_str(), &clsid); r < 0) return fail("VQComClassIDFromProgID", r);
  void* object = nullptr;
  if (HRESULT r = VQComCreateObject(&clsid, nullptr, &IID_IVQResourceBundle, &object); r < 0) {
    return fail("VQComCreateObject", r);
  }
  Held bundle(static_cast<IVQResourceBundle*>(object));

  char16_t text[256];
  uint32_t length = 256;
  if (HRESULT r = bundle->LoadStringW(key.c_str(), text, &length); r < 0) return fail("LoadStringW", r);
  std::printf("text %s\n", vqwin::to_utf8_replacing(text).c_str());
  int32_t count = 0;
  if (HRESULT r = bundle->GetCount(&count); r < 0) return fail("GetCount", r);
  std::printf("count %d\n", count);

  Library library;
  if (HRESULT r = VQLibOpen(path.c_str(), library.out()); r < 0) return fail("VQLibOpen", r);
  void* entry = nullptr;
  if (HRESULT r = VQLibGetSymbol(library.get(), u"DllCanUnloadNow", &entry); r < 0) return fail("VQLibGetSymbol", r);
  auto canUnloadNow = reinterpret_cast<HRESULT (*)()>(entry);
  std::printf("held %d\n", static_cast<int>(canUnloadNow()));
  bundle.release();
  std::printf("released %d\n", static_cast<int>(canUnloadNow()));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: vqcl_pcom_fixture_client PROGID KEY LIBRARY\n");
    return 2;
  }
  if (HRESULT r = VQCLLibInit(); r < 0) return fail("VQCLLibInit", r);
  int status = run(vqwin::to_utf16(argv[1]), vqwin::to_utf16(argv[2]), vqwin::to_utf16(argv[3]));
  if (HRESULT r = VQCLLibUninit(); r < 0) return fail("VQCLLibUninit", r);
  // The core runtime still caches the class factory; it goes at exit, after the
  // library's own module.
  return status;
}
