/*
 * Lays fields out in two flat byte buffers and moves raw values in and out of them. Prepare has to
 * run first: it fills slots_, through which Stored, Put, GetFieldData and SetFieldData find a
 * field's null byte, with the value right behind it. BLOB bytes sit in blobs_ instead, and the
 * record holds no more than their null flag. A BLOB stream works on its own copy and hands it to
 * SetBlob when destroyed.
 */
#include "platform/vcl/testing/field_host.h"

#include <cstring>

#include "platform/vcl/classes/memory_stream.h"
#include "platform/vcl/db/blob_fields.h"
#include "platform/vcl/db/field.h"
#include "platform/vcl/db/fields.h"
#include "platform/vcl/rtl/exceptions.h"

namespace vcl::testing {
namespace {

// A BLOB value in memory: loaded from the host when made, stored back when a stream
// that may write goes.
class HostBlobStream : public TMemoryStream {
 public:
  using inherited = TMemoryStream;

  // In bmWrite the stream starts empty, so what is written replaces the old value as a whole;
  // other modes load it and rewind to the start.
  void Create(FieldHost* host, TField* field, TBlobStreamMode mode) {
    inherited::Create();
    host_ = host;
    field_ = field;
    mode_ = mode;
    if (mode != bmWrite) {
      const TBytes& bytes = host->Blob(field);
      if (!bytes.empty()) Write(bytes.data(), static_cast<int32_t>(bytes.size()));
      SetPosition(0);
    }
  }
  void Destroy() override {
    // Storing comes before the inherited Destroy because it still reads Memory(). A writing stream
    // left empty makes the field null.
    if (host_ != nullptr && mode_ != bmRead) {
      host_->SetBlob(field_, TBytes(Memory(), Memory() + Size()));
      if (auto* blob = dynamic_cast<TBlobField*>(field_)) blob->SetModified(true);
    }
    inherited::Destroy();
  }

 private:
  FieldHost* host_ = nullptr;
  TField* field_ = nullptr;
  TBlobStreamMode mode_ = bmRead;
};

}  // namespace

void FieldHost::Create(TComponent* owner) {
  inherited::Create(owner);
  SetName(u"Table1");
}

void FieldHost::Prepare() {
  // Binding comes first, since the calculated fields' Offset and CalcFieldsSize used below are
  // settled by it.
  BindFields(true);
  slots_.clear();
  size_t offset = 0;
  for (int32_t i = 0; i < Fields()->Count(); ++i) {
    TField* field = Fields()->Fields(i);
    if (field->FieldKind() == fkCalculated || field->FieldKind() == fkLookup) continue;
    slots_[field] = offset;
    // One null byte goes before each value: data sizes 4 and 21 put the null bytes at 0 and 5, and
    // the calculated area at 27.
    offset += 1 + static_cast<size_t>(field->DataSize());
  }
  const size_t calc_start = offset;
  for (int32_t i = 0; i < Fields()->Count(); ++i) {
    TField* field = Fields()->Fields(i);
    if (field->FieldKind() == fkCalculated || field->FieldKind() == fkLookup) {
      slots_[field] = calc_start + static_cast<size_t>(field->Offset());
    }
  }
  record_.assign(calc_start + static_cast<size_t>(CalcFieldsSize()), 0);
  old_record_ = record_;
}

int64_t FieldHost::SlotOf(const TField* field) const {
  auto it = slots_.find(field);
  return it == slots_.end() ? -1 : static_cast<int64_t>(it->second);
}

TBytes FieldHost::Stored(TField* field, bool old) const {
  const int64_t slot = SlotOf(field);
  const std::vector<uint8_t>& buffer = Buffer(old);
  // A field without a slot reads as null here, while Put throws for it.
  if (slot < 0 || buffer[slot] == 0) return {};
  return TBytes(buffer.begin() + slot + 1, buffer.begin() + slot + 1 + field->DataSize());
}

void FieldHost::Put(TField* field, const TBytes* bytes, bool old) {
  const int64_t slot = SlotOf(field);
  if (slot < 0) throw EListError(u"The host has no place for field %s", {field->FieldName()});
  std::vector<uint8_t>& buffer = Buffer(old);
  buffer[slot] = bytes != nullptr ? 1 : 0;
  // Zeroing first leaves no old bytes behind a shorter value; a longer one is cut to DataSize.
  std::fill_n(buffer.begin() + slot + 1, field->DataSize(), 0);
  if (bytes != nullptr) {
    std::copy_n(bytes->begin(), std::min(bytes->size(), static_cast<size_t>(field->DataSize())),
                buffer.begin() + slot + 1);
  }
}

void FieldHost::SetBlob(TField* field, const TBytes& bytes) {
  blobs_[field] = bytes;
  // An empty but non-null pointer sets the null byte to 1 and copies nothing, so the record says
  // "has a value" while the bytes stay in blobs_.
  const TBytes none;
  Put(field, bytes.empty() ? nullptr : &none);
}

bool FieldHost::GetFieldData(TField* field, void* buffer) {
  const int64_t slot = SlotOf(field);
  if (slot < 0) return false;
  const std::vector<uint8_t>& data = Buffer(State() == dsOldValue);
  if (data[slot] == 0) return false;
  // A null buffer turns the call into a plain test for a value.
  if (buffer != nullptr) std::memcpy(buffer, data.data() + slot + 1, static_cast<size_t>(field->DataSize()));
  return true;
}

void FieldHost::SetFieldData(TField* field, const void* buffer) {
  Write write{field->FieldName(), State(), buffer == nullptr, {}};
  if (buffer != nullptr) {
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    write.bytes.assign(bytes, bytes + field->DataSize());
  }
  // Logged before Validate, so a value it rejects by throwing still shows in Writes while the
  // record is unchanged.
  writes_.push_back(write);
  field->Validate(buffer);
  Put(field, buffer == nullptr ? nullptr : &writes_.back().bytes, State() == dsOldValue);
  if (State() != dsCalcFields && State() != dsFilter && State() != dsNewValue) {
    DataEvent(deFieldChange, reinterpret_cast<intptr_t>(field));
  }
}

TStream* FieldHost::CreateBlobStream(TField* field, TBlobStreamMode mode) {
  ++blob_streams;
  return New<HostBlobStream>(this, field, mode);
}

}  // namespace vcl::testing
