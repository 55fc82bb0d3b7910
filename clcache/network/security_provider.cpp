/*
 * Enciphers or deciphers a caller's block in place through a COM-style component. The two entry
 * points check their arguments and go through Guarded, which turns exceptions into statuses, to
 * Run, which does the work. Run goes from class id to provider, key object, derived key and
 * cipher, and stops at the first negative status.
 */
#include "clcache/network/security_provider.h"

#include <new>

#include "core/vq_com.h"
#include "core/vq_module.h"
#include "platform/components/vqcsp/vqcsp.h"

namespace {

namespace csp = velqor::vqcsp;

constexpr uint32_t kDeriveBits = 128;
constexpr uint32_t kWorkBytes = 1024;

// Releases the object it holds.
template <typename T>
struct Held {
  // Null until a call fills it, so an early return releases just what was obtained by then.
  T* object = nullptr;
  ~Held() {
    if (object) object->Release();
  }
};

VQRESULT Run(const void* module, bool encipher, uint8_t* data, uint32_t length, const uint8_t* key,
             uint32_t keyLength) {
  CLSID clsid{};
  if (VQRESULT r = VQComClassIDFromProgID(csp::kProgId, &clsid); r < 0) return r;
  // The holders are destroyed in reverse order of declaration: cipher, then key object, then
  // provider.
  Held<csp::IVqcspProvider> provider;
  void* object = nullptr;
  if (VQRESULT r = VQModuleComCreateObject(module, &clsid, nullptr, &csp::IID_IVqcspProvider, &object); r < 0)
    return r;
  provider.object = static_cast<csp::IVqcspProvider*>(object);
  Held<csp::IVqcspKey> keyObject;
  if (VQRESULT r = provider.object->GetKeyObject(&keyObject.object); r < 0) return r;
  // Derive writes the derived key here, and CreateCipher below reads the first kDerivedKeyLength
  // bytes of it.
  uint8_t work[kWorkBytes] = {};
  if (VQRESULT r = keyObject.object->Derive(kDeriveBits, work, key, keyLength); r < 0) return r;
  Held<csp::IVqcspCipher> cipher;
  if (VQRESULT r = provider.object->CreateCipher(0, work, csp::kDerivedKeyLength, &cipher.object); r < 0) return r;
  return encipher ? cipher.object->Encipher(csp::kModeEncipher, data, length)
                  : cipher.object->Decipher(csp::kModeDecipher, data, length);
}

// By the time a handler runs, unwinding has already released the objects Run held.
VQRESULT Guarded(const void* module, bool encipher, uint8_t* data, uint32_t length, const uint8_t* key,
                 uint32_t keyLength) {
  try {
    return Run(module, encipher, data, length, key, keyLength);
  } catch (const std::bad_alloc&) {
    return static_cast<VQRESULT>(0x8007000E);
  } catch (...) {
    return static_cast<VQRESULT>(0x80004005);
  }
}

constexpr VQRESULT kInvalidArgument = static_cast<VQRESULT>(0x80070057);

}  // namespace

VQRESULT VcdeEncipher(const void* module, uint8_t* data, uint32_t length, uint32_t bufferSize, const uint8_t* key,
                      uint32_t keyLength) {
  if (length > bufferSize) return VQ_E_BUFFER_TOO_SMALL;
  if (!key || keyLength == 0) return kInvalidArgument;
  return Guarded(module, true, data, length, key, keyLength);
}

VQRESULT VcdeDecipher(const void* module, uint8_t* data, uint32_t length, uint32_t bufferSize, const uint8_t* key,
                      uint32_t keyLength) {
  if (length > bufferSize) return VQ_E_BUFFER_TOO_SMALL;
  // A key length of 0 is not stopped here, unlike in VcdeEncipher; the component's status decides.
  if (!key) return kInvalidArgument;
  return Guarded(module, false, data, length, key, keyLength);
}
