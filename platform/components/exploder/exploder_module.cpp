// libvqexploder.so: the "Velqor.Exploder.1" component over the page codec, served
// through the five exports of a component library.
#include <cstring>
#include <vector>

#include "classlib/com_object.h"
#include "classlib/object.h"
#include "classlib/pcom/agg_object.h"
#include "classlib/pcom/cached_object.h"
#include "classlib/pcom/class_data.h"
#include "classlib/pcom/dll_exports.h"
#include "classlib/pcom/dll_module.h"
#include "classlib/pcom/interface_data.h"
#include "platform/components/exploder/exploder.h"
#include "platform/components/exploder/page_codec.h"

namespace velqor::exploder {
namespace {

// As a literal the value is an unsigned int, hence the explicit cast to HRESULT.
constexpr HRESULT kOutputTooSmall = static_cast<HRESULT>(0x80004009);

// Has no fields: both calls work on their arguments and on locals alone. A field added here would
// be shared by the threads that use one object and would need a lock.
class Exploder : public vq::Object, public IVqExploder {
 public:
  VQ_DECLARE_INTERFACE_MAP()
  static const char16_t* progID() { return kProgId; }
  static const char16_t* description() { return u"Velqor page compressor"; }

  HRESULT Compress(const void* source, uint32_t sourceLength, void* destination,
                   uint32_t* destinationLength) override {
    // A null source is accepted with length 0, as an empty input. The destination is required even
    // then, because an empty input still makes a short stream.
    if ((!source && sourceLength) || !destination || !destinationLength) return E_POINTER;
    // Packs into a vector first because pageCompress wants room for the worst case, which can
    // exceed what the caller offers even when the result fits. It also leaves the destination
    // untouched on failure.
    std::vector<uint8_t> packed;
    if (!vq::exploder::pageCompress({static_cast<const uint8_t*>(source), sourceLength}, &packed)) return E_FAIL;
    // A result exactly as large as the room fits. The test must stay ahead of the copy, which has
    // no bound of its own.
    if (packed.size() > *destinationLength) return kOutputTooSmall;
    std::memcpy(destination, packed.data(), packed.size());
    *destinationLength = uint32_t(packed.size());
    return S_OK;
  }

  HRESULT Decompress(const void* source, uint32_t sourceLength, void* destination,
                     uint32_t* destinationLength) override {
    if ((!source && sourceLength) || !destination || !destinationLength) return E_POINTER;
    // A separate variable, since pageInflateInto sets its length to 0 on failure and the caller's
    // must then keep its value.
    size_t length = 0;
    // Inflates straight into the caller's buffer, without a copy; after a failure the destination
    // may therefore hold part of the output.
    switch (vq::exploder::pageInflateInto({static_cast<const uint8_t*>(source), sourceLength},
                                          {static_cast<uint8_t*>(destination), *destinationLength}, &length)) {
      case vq::exploder::InflateResult::kDone:
        *destinationLength = uint32_t(length);
        return S_OK;
      case vq::exploder::InflateResult::kTooSmall:
        return kOutputTooSmall;
      // Leaves the switch for the E_FAIL below. Without a default label, the compiler can warn
      // when InflateResult gains a value that has no case.
      case vq::exploder::InflateResult::kCorrupt:
        break;
    }
    return E_FAIL;
  }
};

VQ_BEGIN_INTERFACE_MAP(Exploder)
  VQ_INTERFACE_ENTRY(IVqExploder, IID_IVqExploder)
  VQ_CHAIN_TO_OBJECT()
VQ_END_INTERFACE_MAP()

vq::pcom::ClassData g_classTable[] = {
    {&CLSID_VqExploder, &vq::pcom::AggObject<Exploder>::CreateInstance, &vq::pcom::CachedObject<>::CreateFactory,
     &Exploder::progID, &Exploder::description, &vq::ComObject::GetComVersionIndependentProgID,
     &vq::ComObject::GetComObjectVersion},
    {},
};

// The last static object (dll_exports.h).
vq::pcom::DllModule g_module(g_classTable);

}  // namespace
}  // namespace velqor::exploder

// Stands at global scope, hence the qualified name; g_module lies in an unnamed namespace and can
// be named from this source file alone.
VQ_DLL_MODULE_EXPORTS(velqor::exploder::g_module)
