/*
 * Keeps the fields of one entry in a hash map and serves them through two faces: C++ callers get
 * exceptions, component callers get HRESULTs. The component operations check their pointers first,
 * then do the work inside comBarrier, which turns exceptions into codes. Both faces share the one
 * map, so a field set through either is seen through the other.
 */
#include "classlib/log/log_entry.h"

#include "classlib/com_barrier.h"
#include "classlib/log/field_iterator.h"
#include "classlib/result_exception.h"

namespace vq::log {

namespace {

// The sizes every entry's map starts with.
constexpr int32_t kInitialCapacity = 101;
constexpr float kLoadFactor = 0.75f;

}  // namespace

VQ_BEGIN_INTERFACE_MAP(LogEntry)
  VQ_INTERFACE_ENTRY(pcom::ILogEntry, pcom::IID_ILogEntry)
  VQ_CHAIN_TO_OBJECT()
VQ_END_INTERFACE_MAP()

LogEntry::LogEntry() : m_fields(kInitialCapacity, kLoadFactor) {}

LogEntry::~LogEntry() = default;

void LogEntry::setField(const String& name, Object* value) {
  // Refused before the map is touched, so an earlier value under this name stays.
  if (!value) throw ResultException(E_POINTER);
  m_fields.put(name, value);
}

Reference<Object> LogEntry::getField(const String& name) const {
  Reference<Object> value = m_fields.get(name);
  // Null can only mean a missing name, because setField stores no null.
  if (!value) throw ResultException(kNoSuchField);
  return value;
}

bool LogEntry::hasField(const String& name) const { return m_fields.containsKey(name); }

Reference<collections::Set<String>> LogEntry::getFieldNames() const { return m_fields.createKeySet(); }

HRESULT LogEntry::SetField(const char16_t* name, const IVQUnknown* value) {
  if (!name) return E_POINTER;
  return comBarrier([&]() -> HRESULT {
    // Works across modules: the run-time cast compares type names.
    const auto* object = value ? dynamic_cast<const Object*>(value) : nullptr;
    // A null value ends here too, so it answers E_FAIL and not setField's E_POINTER.
    if (!object) return E_FAIL;
    setField(String(name), const_cast<Object*>(object));
    return S_OK;
  });
}

HRESULT LogEntry::GetField(const char16_t* name, const IID& iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!name) return E_POINTER;
  return comBarrier([&]() -> HRESULT {
    // Asks the map directly: getField would throw, and the code would be 0x80070026 instead of
    // E_FAIL.
    Reference<Object> value = m_fields.get(String(name));
    if (!value) return E_FAIL;
    return value->QueryInterface(iid, out);
  });
}

HRESULT LogEntry::HasField(const char16_t* name) {
  if (!name) return E_POINTER;
  // S_FALSE is a success code, so callers must compare with S_OK.
  return comBarrier([&]() -> HRESULT { return hasField(String(name)) ? S_OK : S_FALSE; });
}

HRESULT LogEntry::CreateFieldIterator(pcom::IFieldIterator** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  return comBarrier([&] {
    Reference<FieldIterator> iterator(new FieldIterator(getFieldNames()));
    *out = iterator.detach();
  });
}

}  // namespace vq::log
