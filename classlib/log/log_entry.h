// vq::log::LogEntry: one log entry, a map from field name to value object, with a
// class face (vq::log::ILogEntry) and a component face (vq::log::pcom::ILogEntry,
// the only interface it answers to QueryInterface besides those of vq::Object).
//
// Owns one reference to each value. Not thread-safe while fields are set; once made,
// an entry may be read from several threads at once. Nothing blocks.
//
// Errors: getField of a missing field throws vq::ResultException 0x80070026;
// setField with a null value throws vq::ResultException E_POINTER and changes
// nothing. The component operations answer codes: a vq::Exception its own, an
// allocation failure E_OUTOFMEMORY, anything else E_FAIL; null names and out
// pointers E_POINTER.
#pragma once

#include "classlib/collections/string_hash_map.h"
#include "classlib/log/ilog_entry.h"
#include "classlib/log/pcom/ilog_entry.h"
#include "classlib/object.h"
#include "classlib/vqcl_api.h"

namespace vq::log {

class VQCL_API LogEntry : public Object, public ILogEntry, public pcom::ILogEntry {
 public:
  // What getField throws for a missing field.
  static constexpr HRESULT kNoSuchField = static_cast<HRESULT>(0x80070026);

  LogEntry();
  ~LogEntry() override;

  VQ_DECLARE_INTERFACE_MAP()

  // vq::log::ILogEntry.
  void setField(const String& name, Object* value) override;
  Reference<Object> getField(const String& name) const override;
  bool hasField(const String& name) const override;
  // A copy of the names: later fields do not reach it.
  Reference<collections::Set<String>> getFieldNames() const override;

  // vq::log::pcom::ILogEntry.
  HRESULT SetField(const char16_t* name, const IVQUnknown* value) override;
  HRESULT GetField(const char16_t* name, const IID& iid, void** out) override;
  HRESULT HasField(const char16_t* name) override;
  HRESULT CreateFieldIterator(pcom::IFieldIterator** out) override;

 private:
  // A member, not a separate object: the map hands out no reference to itself.
  collections::StringHashMap m_fields;
};

}  // namespace vq::log
