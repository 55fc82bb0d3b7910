// libvqcsp.so: the "Velqor.VQCSP" security provider, for compatibility only (it
// protects nothing: see vqcsp.h), served through the five exports of a component
// library. No key or text is ever logged.
#include <openssl/crypto.h>

#include <array>
#include <cstring>

#include "classlib/com_object.h"
#include "classlib/object.h"
#include "classlib/pcom/agg_object.h"
#include "classlib/pcom/cached_object.h"
#include "classlib/pcom/class_data.h"
#include "classlib/pcom/dll_exports.h"
#include "classlib/pcom/dll_module.h"
#include "classlib/pcom/interface_data.h"
#include "platform/components/vqcsp/vqcsp.h"
#include "platform/components/vqcsp/vqcsp_crypto.h"

namespace velqor::vqcsp {
namespace {

// A new object of `Class` owned by `owner`'s module, handed out as interface `iid`.
template <class Class, class Interface, class Owner>
HRESULT handOut(Owner* owner, const IID& iid, Class* object, Interface** out) {
  // The new object takes over the module of the object that made it, before any interface to it
  // leaves this function.
  object->setOwnerModule(owner->getOwnerModule());
  // This temporary reference keeps the object alive through QueryInterface. Once it is dropped,
  // the caller holds the reference that a successful query added.
  object->InternalAddRef();
  HRESULT r = object->QueryInterface(iid, reinterpret_cast<void**>(out));
  object->InternalRelease();
  return r;
}

// Has no fields: Derive works from its arguments alone, so one key object can derive any number of
// keys in turn.
class KeyObject : public vq::Object, public IVqcspKey {
 public:
  VQ_DECLARE_INTERFACE_MAP()
  HRESULT Reserved3() override { return E_NOTIMPL; }
  HRESULT Reserved4() override { return E_NOTIMPL; }
  // No length comes with `work`, so the caller must provide at least 16 writable bytes. A null
  // `work` is answered before the key is looked at, and both refusals leave the buffer untouched.
  HRESULT Derive(uint32_t bits, uint8_t* work, const uint8_t* key, uint32_t keyLength) override {
    if (!work) return E_POINTER;
    if (!key || keyLength == 0) return E_INVALIDARG;
    return deriveKey(bits, {key, keyLength}, std::span<uint8_t, 16>(work, 16)) ? S_OK : E_FAIL;
  }
};

// Copies the derived key when created, so the caller may reuse its key buffer afterwards. Both
// directions run the same key stream operation, and each call starts that stream from the
// beginning.
class Cipher : public vq::Object, public IVqcspCipher {
 public:
  VQ_DECLARE_INTERFACE_MAP()
  explicit Cipher(const uint8_t* key) { std::memcpy(key_.data(), key, key_.size()); }
  // OPENSSL_cleanse is used because a plain memset on a dying object could be optimised away.
  ~Cipher() override { OPENSSL_cleanse(key_.data(), key_.size()); }

  HRESULT Encipher(uint32_t mode, uint8_t* data, uint32_t length) override { return apply(mode, kModeEncipher, data, length); }
  HRESULT Decipher(uint32_t mode, uint8_t* data, uint32_t length) override { return apply(mode, kModeDecipher, data, length); }

 private:
  // The mode is compared first, so a wrong one leaves the data unchanged. With the right mode, a
  // null pointer is accepted when the length is 0 and the call answers S_OK.
  HRESULT apply(uint32_t mode, uint32_t wanted, uint8_t* data, uint32_t length) {
    if (mode != wanted) return E_INVALIDARG;
    if (!data && length) return E_POINTER;
    return applyKeyStream(key_, {data, length}) ? S_OK : E_FAIL;
  }

  // Its size is part of the type and matches the fixed 16-byte span that applyKeyStream takes.
  std::array<uint8_t, kDerivedKeyLength> key_{};
};

class Provider : public vq::Object, public IVqcspProvider {
 public:
  VQ_DECLARE_INTERFACE_MAP()
  static const char16_t* progID() { return kProgId; }
  static const char16_t* description() { return u"Velqor security provider (compatibility only, protects nothing)"; }

  // These methods keep places in the virtual table: without them GetKeyObject and CreateCipher
  // would move from slots 6 and 7 and binary callers would reach the wrong method.
  HRESULT Reserved3() override { return E_NOTIMPL; }
  HRESULT Reserved4() override { return E_NOTIMPL; }
  HRESULT Reserved5() override { return E_NOTIMPL; }
  HRESULT GetKeyObject(IVqcspKey** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    return handOut(this, IID_IVqcspKey, new KeyObject, out);
  }
  HRESULT CreateCipher(uint32_t zero, const uint8_t* key, uint32_t keyLength, IVqcspCipher** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // The length check must precede the construction of Cipher, which copies 16 bytes whatever it
    // is given; a length of 15 is refused here. `out` is already null by then.
    if (zero != 0 || !key || keyLength != kDerivedKeyLength) return E_INVALIDARG;
    return handOut(this, IID_IVqcspCipher, new Cipher(key), out);
  }
};

// Each of these maps names the one VQCSP interface of its class. handOut asks for the key and
// cipher interfaces by the same identifiers, so entry and call must change together.
VQ_BEGIN_INTERFACE_MAP(KeyObject)
  VQ_INTERFACE_ENTRY(IVqcspKey, IID_IVqcspKey)
  VQ_CHAIN_TO_OBJECT()
VQ_END_INTERFACE_MAP()

VQ_BEGIN_INTERFACE_MAP(Cipher)
  VQ_INTERFACE_ENTRY(IVqcspCipher, IID_IVqcspCipher)
  VQ_CHAIN_TO_OBJECT()
VQ_END_INTERFACE_MAP()

VQ_BEGIN_INTERFACE_MAP(Provider)
  VQ_INTERFACE_ENTRY(IVqcspProvider, IID_IVqcspProvider)
  VQ_CHAIN_TO_OBJECT()
VQ_END_INTERFACE_MAP()

vq::pcom::ClassData g_classTable[] = {
    {&CLSID_Vqcsp, &vq::pcom::AggObject<Provider>::CreateInstance, &vq::pcom::CachedObject<>::CreateFactory,
     &Provider::progID, &Provider::description, &vq::ComObject::GetComVersionIndependentProgID,
     &vq::ComObject::GetComObjectVersion},
    {},
};

// The last static object (dll_exports.h).
vq::pcom::DllModule g_module(g_classTable);

}  // namespace
}  // namespace velqor::vqcsp

// Placed at global scope, so the module is named in full; the unnamed namespace permits this
// within the same source file.
VQ_DLL_MODULE_EXPORTS(velqor::vqcsp::g_module)
