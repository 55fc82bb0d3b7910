/*
 * Opens a stream on a BLOB field, keeps its position and tells the dataset of a change when it is
 * destroyed. Create must run first: it binds the field, dataset and record buffer that the other
 * methods use, and settles whether the stream is opened and cached. Reading and writing belong to
 * the derived stream, which also has to supply GetBlobSize and Truncate, as the ones here only
 * raise.
 */
#include "components/core/blob_stream.h"

#include "components/core/data_set.h"
#include "components/core/db_errors.h"
#include "components/core/trace.h"
#include "components/core/vlconst.h"
#include "platform/vcl/db/blob_fields.h"
#include "platform/vcl/forms/application.h"
#include "platform/vcl/rtl/exceptions.h"
#include "platform/vcl/rtl/numbers.h"

namespace vl {

namespace {

const char16_t* Text(bool value) { return value ? u"true" : u"false"; }

}  // namespace

void TVlBlobStream::Create(vcl::TBlobField* field, vcl::TBlobStreamMode mode) {
  inherited::Create();
  DiagTrace trace_line(diagnoseBlobs, u"blob", u"TVlBlobStream.Create");
  FMode = mode;
  FField = field;
  FDataSet = dynamic_cast<TVlDataSet*>(field->DataSet());
  // A field without a dataset ends here too, because the cast of a null pointer gives null.
  if (FDataSet == nullptr) throw vcl::EInvalidCast(vcl::String(u"Invalid class typecast"));
  FFieldNo = field->FieldNo();
  // Without an active record the stream exists but stays unopened, so Destroy will not mark the
  // field modified.
  if (!FDataSet->GetActiveRecBuf(FBuffer)) return;
  if (FDataSet->State() == vcl::dsFilter) VlDatabaseErrorFmt(FDataSet, SNoFieldAccess, {field->DisplayName()});
  // A field already modified skips the read-only and editing checks, keeps its present value and
  // is never taken as cached here.
  if (!field->Modified()) {
    if (mode == vcl::bmRead) {
      // Empty cached data is ambiguous: it counts as the value only when the field is null.
      // Otherwise FCached stays false.
      FCached = FDataSet->CacheBlobs() && FBuffer == FDataSet->ActiveBuffer() &&
                (!FDataSet->GetBlobDataOf(field, FBuffer).empty() || field->IsNull());
    } else {
      if (field->ReadOnly()) VlDatabaseErrorFmt(FDataSet, vcl::SFieldReadOnly, {field->DisplayName()});
      if (FDataSet->State() != vcl::dsEdit && FDataSet->State() != vcl::dsInsert) {
        VlDatabaseError(FDataSet, vcl::SNotEditing);
      }
      // Any mode but bmRead starts from an empty value, so a writer need not truncate first.
      FDataSet->SetBlobData(field, FBuffer, {});
    }
  }
  FOpened = true;
}

// A raise while the change is reported is shown, not passed on: a destructor must not
// throw.
void TVlBlobStream::Destroy() {
  {
    DiagTrace trace_line(diagnoseBlobs, u"blob", u"TVlBlobStream.Destroy");
    // The field is marked before the event goes out, so handlers of the field change already see
    // it as modified.
    if (FOpened && FModified) FField->SetModified(true);
    if (FModified) {
      try {
        FDataSet->DataEvent(vcl::deFieldChange, reinterpret_cast<intptr_t>(FField));
      } catch (...) {
        vcl::Application()->HandleException(FDataSet);
      }
    }
  }
  inherited::Destroy();
}

// With a size of 100, origin 2 and offset 10 give 90, while offset 200 gives -100 and is raised to
// 0. There is no upper bound: a position past the end stands. An unknown origin leaves the
// position as it was.
int32_t TVlBlobStream::Seek(int32_t offset, uint16_t origin) {
  DiagTrace trace_line(diagnoseBlobs, u"blob", u"TVlBlobStream.Seek");
  if (origin <= 2 && diagnoseBlobs) DumpSeek(origin);
  switch (origin) {
    case 0:
      FPosition = offset;
      break;
    case 1:
      FPosition += offset;
      break;
    case 2:
      FPosition = GetBlobSize() - offset;
      break;
    default:
      break;
  }
  if (FPosition < 0) FPosition = 0;
  return FPosition;
}

void TVlBlobStream::DumpSeek(uint16_t origin) {
  // The count is the origin plus one, so a seek from the end is dumped as 3.
  vcl::String dump = u"<dump count=\"" + vcl::IntToStr(origin + 1) + u"\">";
  const auto state = [&](const char16_t* name, bool value) {
    dump += vcl::String(u"<state name=\"") + name + u"\">" + Text(value) + u"</state>";
  };
  const auto datum = [&](const char16_t* name, int32_t value) {
    dump += vcl::String(u"<datum name=\"") + name + u"\">" + vcl::IntToStr(value) + u"</datum>";
  };
  state(u"FCacheBlobs", FDataSet->CacheBlobs());
  state(u"(FBuffer = FDataset.ActiveBuffer)", FBuffer == FDataSet->ActiveBuffer());
  state(u"(FMode = bmRead)", FMode == vcl::bmRead);
  state(u"(FField.Modified)", FField->Modified());
  state(u"(FPosition = FCacheSize)", FPosition == FCacheSize);
  state(u"FCached", FCached);
  state(u"FIsBlobSizeFilled", FIsBlobSizeFilled);
  datum(u"FBlobSize", FBlobSize);
  datum(u"currentRecord", FDataSet->CurrentRecord());
  datum(u"activeRecord", FDataSet->ActiveRecord());
  trace(dump + u"</dump>", false);
}

// Seek with origin 2 calls this, so a derived stream without its own version raises there.
int32_t TVlBlobStream::GetBlobSize() { vcl::AbstractError(); }
void TVlBlobStream::Truncate() { vcl::AbstractError(); }

}  // namespace vl
