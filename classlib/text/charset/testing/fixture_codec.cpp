// The fixture codec component of the adapter tests (see fixture_codec.h).
#include "classlib/text/charset/testing/fixture_codec.h"

#include <atomic>
#include <cstring>

#include "classlib/text/charset/char_codec.h"
#include "core/com_interfaces.h"

// Serves two COM-style codec classes from a shared library through one exported entry point.
// DllGetClassObject picks one of two static factories by class id, the factory's CreateInstance
// makes a codec and hands out the interface asked for, and the caller then works through that
// interface until the last Release deletes the codec. The flag given to a factory is passed on to
// its codecs and changes only what getMaxBytesPerChar answers. A shared counter follows
// construction and final release, and the second export reads it, so a test can see whether its
// references were all given back.
#define FIXTURE_EXPORT extern "C" __attribute__((visibility("default")))

namespace vq::text::charset::testing {
namespace {

std::atomic<int32_t> alive{0};

bool same(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

using vq::core::IComClassFactory;
using vq::core::IComUnknown;

class Codec final : public IVQCharCodec {
 public:
  explicit Codec(bool broken) : m_broken(broken) { ++alive; }

  HRESULT QueryInterface(const IID& iid, void** object) override {
    if (!object) return E_POINTER;
    if (same(iid, IID_IVQUnknown) || same(iid, IID_IVQCharCodec)) {
      AddRef();
      *object = static_cast<IVQCharCodec*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  uint32_t AddRef() override { return ++m_refs; }
  uint32_t Release() override {
    // Keep the new count in a local: after delete this the member can no longer be read.
    uint32_t left = --m_refs;
    if (left == 0) {
      --alive;
      delete this;
    }
    return left;
  }

  HRESULT getName(IVQCharBuffer* name) override {
    // The array size includes the closing zero, so the ten elements of the name give a length of
    // 9.
    const int32_t length = static_cast<int32_t>(std::size(kFixtureCodecName)) - 1;
    char16_t* data = nullptr;
    if (HRESULT r = name->GetWriteLock(length, &data); r < 0) return r;
    std::memcpy(data, kFixtureCodecName, sizeof(char16_t) * length);
    return name->ReleaseWriteLock(length);
  }
  HRESULT getMaxBytesPerChar(int32_t* value) override {
    // Fails after getName has already worked, and leaves the caller's value untouched.
    if (m_broken) return E_ACCESSDENIED;
    *value = 4;
    return S_OK;
  }
  HRESULT getMaxCharsPerByte(int32_t* value) override {
    *value = 1;
    return S_OK;
  }
  HRESULT decodeChar(const uint8_t* bytes, int32_t* count, uint32_t* codePoint) override {
    // count is both input and output: bytes available on entry, bytes used on return. S_OK with a
    // count of 0 means that more input is needed.
    if (*count < 1) {
      *count = 0;
      return S_OK;
    }
    if (bytes[0] < 0x80) {
      *codePoint = bytes[0];
      *count = 1;
      return S_OK;
    }
    if (bytes[0] != 0xFF) {
      *count = 1;  // undecodable: the code point stays as the adapter preset it
      return E_FAIL;
    }
    // The lead byte alone does not make a character: FF 01 F6 gives a count of 0, while FF 01 F6
    // 00 gives U+1F600 and a count of 4.
    if (*count < 4) {
      *count = 0;
      return S_OK;
    }
    *codePoint = (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | bytes[3];
    *count = 4;
    return S_OK;
  }
  HRESULT encodeChar(uint32_t codePoint, IVQByteBuffer* bytes) override {
    if (codePoint >= 0xD800 && codePoint <= 0xF8FF) return E_FAIL;  // surrogates and private use
    if (codePoint == 0xFFFF) return bytes->ReleaseWriteLock(0);
    const uint8_t form[4] = {0xFF, static_cast<uint8_t>(codePoint >> 16), static_cast<uint8_t>(codePoint >> 8),
                             static_cast<uint8_t>(codePoint)};
    // U+0041 becomes the single byte 41; U+00E9 is already past the one-byte range and becomes FF
    // 00 00 E9.
    const int32_t length = codePoint < 0x80 ? 1 : 4;
    uint8_t* data = nullptr;
    if (HRESULT r = bytes->GetWriteLock(length, &data); r < 0) return r;
    if (length == 1) {
      data[0] = static_cast<uint8_t>(codePoint);
    } else {
      std::memcpy(data, form, 4);
    }
    return bytes->ReleaseWriteLock(length);
  }

 private:
  // Starts at one, so whoever constructs the codec owns a reference and must release it.
  std::atomic<uint32_t> m_refs{1};
  bool m_broken;
};

// The factory in the form the core's activation calls it.
class Factory final : public IComClassFactory {
 public:
  explicit Factory(bool broken) : m_broken(broken) {}

  HRESULT QueryInterface(const IID& iid, void** object) override {
    if (!object) return E_POINTER;
    if (same(iid, vq::core::IID_IUnknown) || same(iid, vq::core::IID_IClassFactory)) {
      AddRef();
      *object = static_cast<IComClassFactory*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // The factories are static: the counts never free them.
  uint32_t AddRef() override { return ++m_refs; }
  uint32_t Release() override { return --m_refs; }
  HRESULT CreateInstance(IComUnknown* outer, const IID& iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (outer) return static_cast<HRESULT>(0x80040110);  // no aggregation
    auto* codec = new Codec(m_broken);
    HRESULT r = codec->QueryInterface(iid, object);
    // Drops the creator's reference. After a successful query the caller's reference remains;
    // after a failed one the count reaches zero here and the codec is deleted, so nothing leaks.
    codec->Release();
    return r;
  }
  HRESULT LockServer(int16_t) override { return S_OK; }

 private:
  std::atomic<uint32_t> m_refs{1};
  bool m_broken;
};

Factory working(false);
Factory broken(true);

}  // namespace
}  // namespace vq::text::charset::testing

using namespace vq::text::charset::testing;

FIXTURE_EXPORT HRESULT DllGetClassObject(const CLSID* clsid, const IID* iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  // The answer is a factory, not a codec: iid names the interface wanted on the factory, and the
  // codec's own interface is asked for later in CreateInstance.
  if (same(*clsid, CLSID_FixtureCodec)) return working.QueryInterface(*iid, object);
  if (same(*clsid, CLSID_FixtureBrokenCodec)) return broken.QueryInterface(*iid, object);
  return static_cast<HRESULT>(0x80040111);  // class not available
}

FIXTURE_EXPORT int32_t fixture_codec_alive() { return alive.load(); }
