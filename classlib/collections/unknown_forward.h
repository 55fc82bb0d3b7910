// A macro for classes that implement collection interfaces on top of a vq::ComObject
// or vq::Object base: each interface brings its own IVQUnknown, and all of them must
// reach the one reference count and interface map of the object. Thread-safe as the
// base's counting is; never blocks.
#pragma once

#define VQ_COLLECTION_UNKNOWN(Base)                                                     \
  HRESULT QueryInterface(const IID& iid, void** object) override {                      \
    return Base::QueryInterface(iid, object);                                           \
  }                                                                                     \
  uint32_t AddRef() override { return InternalAddRef(); }                               \
  uint32_t Release() override { return InternalRelease(); }
