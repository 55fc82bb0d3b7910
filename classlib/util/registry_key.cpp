/*
 * Gives access to the values of one registry key by handing its root code and path to the core's
 * registry calls. The constructor settles path and name once, and the later calls use them
 * unchanged. Reads meet in the raw getValue, which also checks the stored type; the buffer
 * overload runs it inside a write bracket, with one retry for a long value, and getString decodes
 * what that overload delivers. Both getValue overloads return failing codes, while the other
 * registry operations pass theirs to check.
 */
#include "classlib/util/registry_key.h"

#include <climits>

#include "classlib/exceptions.h"
#include "classlib/reference.h"
#include "classlib/result_exception.h"
#include "classlib/util/rw_byte_buffer.h"
#include "core/vq_registry.h"

namespace vq::util {

namespace {

// The first read's room; most values fit, a longer one is read again at its size.
constexpr int32_t kFirstReadSize = 1024;

// A byte buffer's write bracket that ends with the buffer's former length unless the
// read succeeded, also when a type mismatch throws through it.
class ByteWriteBracket {
 public:
  // Takes the length before any lock is held, as this is what a failed read must restore. The
  // buffer is not owned and must not be null.
  explicit ByteWriteBracket(IVQByteBuffer* buffer) : m_buffer(buffer), m_length(buffer->GetLength()) {}
  ByteWriteBracket(const ByteWriteBracket&) = delete;
  ByteWriteBracket& operator=(const ByteWriteBracket&) = delete;
  // Covers early returns and exceptions. After close, or when open failed, m_held is false and
  // nothing is released.
  ~ByteWriteBracket() {
    if (m_held) m_buffer->ReleaseWriteLock(m_length);
  }

  HRESULT open(int32_t capacity, uint8_t** data) {
    HRESULT result = m_buffer->GetWriteLock(capacity, data);
    m_held = result >= 0;
    return result;
  }
  // For use between open and close. The caller must go on with the pointer given here, not the one
  // from open.
  HRESULT grow(int32_t capacity, uint8_t** data) { return m_buffer->EnsureCapacity(capacity, data); }
  void setLength(int32_t length) { m_length = length; }
  HRESULT close() {
    // Cleared before the release, so the destructor does not release a second time even if this
    // one fails.
    m_held = false;
    return m_buffer->ReleaseWriteLock(m_length);
  }

 private:
  IVQByteBuffer* m_buffer;
  int32_t m_length;  // the length to end with
  bool m_held = false;
};

}  // namespace

RegistryKey::RegistryKey(int32_t root, const String& path) : m_root(root), m_path(path) {
  // Must come before the search, which looks for "\" only: "Software/Velqor/Test" is stored with
  // "\" and its name is "Test". Without a separator the whole path is the name.
  m_path.translate(u'/', u'\\');
  int32_t slash = m_path.lastIndexOf(u'\\');
  m_name = slash < 0 ? m_path : m_path.substring(slash + 1);
}

RegistryKey::~RegistryKey() = default;

int32_t RegistryKey::compareTo(const Object* other) const {
  if (other == this) return 0;
  // The cast gives null both for a null argument and for an object of another class, so one test
  // covers both.
  const auto* key = dynamic_cast<const RegistryKey*>(other);
  if (!key) throw CastFailedException();
  if (m_root != key->m_root) return m_root < key->m_root ? -1 : 1;
  int32_t order = m_path.compare(key->m_path, true);
  return order < 0 ? -1 : order > 0 ? 1 : 0;
}

bool RegistryKey::equals(const Object* other) const {
  if (other == this) return true;
  // The cast is tested first because compareTo would throw for anything that is not a key.
  return dynamic_cast<const RegistryKey*>(other) && compareTo(other) == 0;
}

// Leaves the root out, so equal paths under different roots share a hash; equals still tells them
// apart.
uint32_t RegistryKey::hashCode() const { return m_path.hashCode(true); }

RegistryKey RegistryKey::getSubKey(const String& relative) const {
  return RegistryKey(m_root, m_path + u'\\' + relative);
}

HRESULT RegistryKey::getValue(const String& valueName, int32_t expectedType, void* data, uint32_t* size) const {
  uint32_t type = 0;
  HRESULT result =
      VQRegistryGetValue(static_cast<uint32_t>(m_root), m_path.getData(), valueName.getData(), &type, data, size);
  if (result < 0) return result;
  // Tested only after a successful call, so a buffer that is too small is reported before any
  // mismatch. When this throws, `data` and `size` may already have been changed.
  if (type != static_cast<uint32_t>(expectedType)) throw Exception(String(u"Registry type mismatch"));
  return result;
}

HRESULT RegistryKey::getValue(const String& valueName, int32_t expectedType, IVQByteBuffer* buffer) const {
  if (!buffer) return E_POINTER;
  ByteWriteBracket bracket(buffer);
  uint8_t* data = nullptr;
  HRESULT result = bracket.open(kFirstReadSize, &data);
  if (result < 0) return result;
  uint32_t size = kFirstReadSize;
  result = getValue(valueName, expectedType, data, &size);
  if (result == VQ_E_BUFFER_TOO_SMALL) {
    // The core wrote the size needed back into `size`.
    if (size > INT32_MAX) return E_OUTOFMEMORY;
    HRESULT grown = bracket.grow(static_cast<int32_t>(size), &data);
    if (grown < 0) return grown;
    // Reads again only once: if the value has grown once more in the meantime, the caller gets the
    // code for a buffer too small.
    result = getValue(valueName, expectedType, data, &size);
  }
  // Must precede close, which ends the bracket with this length. After a failed read the former
  // length stays in place.
  if (result >= 0) bracket.setLength(static_cast<int32_t>(size));
  HRESULT released = bracket.close();
  return released < 0 ? released : result;
}

String RegistryKey::getString(const String& valueName) const {
  Reference<RWByteBuffer> bytes(new RWByteBuffer());
  check(getValue(valueName, VQ_REG_TEXT, bytes.get()));
  // Counts 16-bit units; an odd last byte is dropped by the division.
  int32_t count = bytes->getLength() / 2;
  if (count == 0) return String();
  const auto* characters = reinterpret_cast<const char16_t*>(bytes->getData());
  // Drops one zero at most: "abc" stored in 8 bytes counts 4 units and gives 3, while 6 bytes
  // without a terminator also give 3. The test for an empty value above keeps the index from going
  // below 0.
  if (characters[count - 1] == u'\0') --count;
  return String(characters, count);
}

void RegistryKey::setValue(const String& valueName, int32_t type, const void* data, uint32_t size) const {
  check(VQRegistrySetValue(static_cast<uint32_t>(m_root), m_path.getData(), valueName.getData(),
                           static_cast<uint32_t>(type), data, size));
}

void RegistryKey::setString(const String& valueName, const String& text) const {
  // Counts the terminator and converts to bytes: two characters give (2 + 1) * 2 = 6. The text's
  // data must therefore end in a zero unit.
  uint32_t size = (static_cast<uint32_t>(text.getLength()) + 1) * 2;
  setValue(valueName, VQ_REG_TEXT, text.getData(), size);
}

void RegistryKey::deleteKey() const { check(VQRegistryDeleteKey(static_cast<uint32_t>(m_root), m_path.getData())); }

void RegistryKey::deleteValue(const String& valueName) const {
  check(VQRegistryDeleteValue(static_cast<uint32_t>(m_root), m_path.getData(), valueName.getData()));
}

}  // namespace vq::util
