// vq::StrBuf1: the character storage under a light string (vq::Str1).
//
// A plain counted block of 16-bit characters outside the object model: its count is a
// plain 32-bit integer, not atomic, so a buffer and every light string sharing it are
// used by one thread at a time. The flags say where the characters come from and so
// how destruction frees them (the C heap, the core allocator, or nothing when they
// belong to someone else), and whether the buffer is static: one of its references is
// held by its owner for the owner's whole life, so a second reference is the only
// user. Nothing blocks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "classlib/vqcl_api.h"

namespace vq {

class VQCL_API StrBuf1 {
 public:
  // Low 24 bits of the flags: the capacity in characters.
  static constexpr uint32_t kCapacityMask = 0x00FFFFFF;
  // The characters were allocated with malloc and are freed with free.
  static constexpr uint32_t kCHeapData = 0x01000000;
  // The characters were allocated with vqcore::operator new and are freed with it.
  static constexpr uint32_t kCoreData = 0x02000000;
  // One reference is held by the owner for its life (see isPrivatelyHeld).
  static constexpr uint32_t kStatic = 0x04000000;
  // Counts as privately held whatever its count.
  static constexpr uint32_t kAlwaysPrivate = 0x08000000;
  // The largest capacity the flags can carry, kept a multiple of 16.
  static constexpr int32_t kMaxCapacity = 0x00FFFFF0;

  // Over `data` of `capacity` characters; `ownership` is 0, kCHeapData or kCoreData and
  // says how destruction frees the characters. The count starts at 0.
  StrBuf1(char16_t* data, int32_t capacity, uint32_t ownership);
  StrBuf1(const StrBuf1&) = delete;
  StrBuf1& operator=(const StrBuf1&) = delete;

  virtual ~StrBuf1();
  // Returns the new count.
  virtual int32_t AddRef();
  // Returns the new count; deletes the buffer when the count was 1.
  virtual int32_t Release();
  // The capacity when the count is not above the limit, else 0. The limit is
  // 0x7FFFFFFF for an always-private buffer; else 1 when the buffer is not static or
  // `exclusive` is asked; else 2 (the owner's static reference plus one user).
  virtual int32_t isPrivatelyHeld(int16_t exclusive) const;
  // The low 24 bits of the flags.
  virtual int32_t getBufCapacity() const;

  // Makes the buffer static: adds the owner's reference and sets kStatic (and
  // kAlwaysPrivate when asked).
  void initStaticInstance(bool alwaysPrivate);

  char16_t* getData() const { return m_data; }
  int32_t getRefCount() const { return m_refCount; }
  uint32_t getFlags() const { return m_flags; }
  bool isStatic() const { return (m_flags & kStatic) != 0; }

  // Light-string buffers live in the core allocator, so any module may free them.
  static void* operator new(std::size_t size);
  static void operator delete(void* block) noexcept;

 protected:
  char16_t* m_data;
  int32_t m_refCount = 0;
  uint32_t m_flags;
};

}  // namespace vq
