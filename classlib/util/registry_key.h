// vq::util::RegistryKey: one registry key, named by a core root code and a path below
// it, whose values are read, written and deleted through the core's registry calls.
//
// The path keeps Windows form: every "/" becomes "\"; the name is the last component.
// Keys order by root code, then by path ignoring case (as the registry compares
// names), and hash by the path ignoring case, so equal keys hash alike.
//
// Errors: the raw and byte-buffer reads answer the core's code (a missing key or value
// 0x80070002, a path beyond 255 characters E_INVALIDARG); a stored type other than the
// expected one throws vq::Exception "Registry type mismatch". getString, the writes
// and the deletes throw vq::ResultException with the core's code.
//
// Immutable after construction; may be shared between threads. Each call may block
// while another process writes the registry.
#pragma once

#include <cstdint>

#include "classlib/object.h"
#include "classlib/string.h"
#include "classlib/util/byte_buffer.h"
#include "classlib/vqcl_api.h"

namespace vq::util {

class VQCL_API RegistryKey : public Object {
 public:
  RegistryKey(int32_t root, const String& path);
  ~RegistryKey() override;

  // 0 for the same object, else by root code, then by path ignoring case;
  // vq::CastFailedException for an object that is not a key (null included).
  int32_t compareTo(const Object* other) const override;
  // True for the same object or a key that compares equal; false for any other
  // object.
  bool equals(const Object* other) const override;
  // The path's hash, ignoring case.
  uint32_t hashCode() const override;

  int32_t getRoot() const { return m_root; }
  const String& getPath() const { return m_path; }
  const String& getName() const { return m_name; }

  // The key below this one: the same root, the path, "\" and `relative`.
  RegistryKey getSubKey(const String& relative) const;

  // Reads `valueName` (empty: the default value) into `data` of `*size` bytes; on
  // success `*size` is the value's length. A buffer too small answers 0x80004009
  // with the size needed in `*size`; a null `data` only asks for the size.
  HRESULT getValue(const String& valueName, int32_t expectedType, void* data, uint32_t* size) const;
  // The same into a byte buffer, which grows to the value's size; its length is then
  // the value's length, or stays as it was when the read fails. A null buffer answers
  // E_POINTER.
  HRESULT getValue(const String& valueName, int32_t expectedType, IVQByteBuffer* buffer) const;
  // A text value (type 0) without its terminating zero.
  String getString(const String& valueName) const;

  // Writes the value, creating the key and the keys above it when missing.
  void setValue(const String& valueName, int32_t type, const void* data, uint32_t size) const;
  // A text value (type 0) with its terminating zero.
  void setString(const String& valueName, const String& text) const;

  // Deletes the key with everything below it.
  void deleteKey() const;
  void deleteValue(const String& valueName) const;

 private:
  int32_t m_root;
  String m_path;  // "\" the only separator
  String m_name;
};

}  // namespace vq::util
