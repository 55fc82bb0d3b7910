// TVlDataSet: matching key values against the current record, Locate and Lookup.
#include <cmath>

#include "components/core/data_set.h"
#include "components/core/database.h"
#include "components/core/session.h"
#include "components/core/trace.h"
#include "platform/vcl/classes/list.h"
#include "platform/vcl/db/field.h"
#include "platform/vcl/rtl/ansi.h"
#include "platform/vcl/rtl/date_time.h"
#include "platform/vcl/rtl/text.h"
#include "platform/win32/text.h"

namespace vl {

namespace {

// Compares key values with the fields of the current record and builds Locate and Lookup on that
// test. IsMatchCurrentRecord resolves the key names once, keeps the fields in FMatchFields, and
// requires every one to match. LocateRecord here tests the current record without moving. Locate
// tries the current record first and calls LocateRecord only if that fails; Lookup reads its
// result from TempBuffer instead of the active buffer.
bool IsText(vcl::TFieldType type) {
  return type == vcl::ftString || type == vcl::ftMemo || type == vcl::ftFmtMemo || type == vcl::ftFixedChar ||
         type == vcl::ftWideString;
}

// The leading Length(key) characters of `text` equal `key` by the locale's comparison.
bool MatchesPrefix(const vcl::String& key, const vcl::String& text, bool ignore_case) {
  // An empty key matches nothing, and a key longer than the text cannot be its prefix. For "Ber"
  // against "Berlin" three characters of each are compared.
  if (key.empty() || key.size() > text.size()) return false;
  const auto length = static_cast<int>(key.size());
  return ::CompareStringW(LOCALE_USER_DEFAULT, ignore_case ? NORM_IGNORECASE : 0,
                               reinterpret_cast<LPCWSTR>(text.data()), length,
                               reinterpret_cast<LPCWSTR>(key.data()), length) == CSTR_EQUAL;
}

}  // namespace

// Nulls are settled by IsMatchCurrentRecord before it calls this, so the conversions there see
// real values on both sides.
bool TVlDataSet::VariantMatchField(const vcl::Variant& value, vcl::TField* field) {
  switch (field->DataType()) {
    case vcl::ftSmallint:
    case vcl::ftInteger:
    case vcl::ftWord:
    case vcl::ftLargeint:
      return vcl::VarToInt32(value) == field->AsInteger();
    case vcl::ftBoolean:
      return vcl::VarToBool(value) == field->AsBoolean();
    case vcl::ftFloat:
    case vcl::ftBCD:
      // Floats match within a tolerance: key 1.25 accepts 1.2500003, off by 0.0000003, but not
      // 1.250001, off by 0.000001.
      return std::fabs(vcl::VarToDouble(value) - field->AsFloat()) <= 0.0000005;
    case vcl::ftCurrency:
      return vcl::VarToCurrency(value) == field->AsCurrency();
    case vcl::ftDate:
    case vcl::ftTime:
    case vcl::ftDateTime: {
      // Text goes through the locale's format; a date value keeps its milliseconds.
      const vcl::TVarType type = vcl::VarType(value);
      const bool text = type == vcl::varOleStr || type == vcl::varString || type == vcl::varUString;
      const vcl::TDateTime key = text ? vcl::StrToDateTime(vcl::VarToStr(value)) : vcl::VarToDateTime(value);
      return key == field->AsDateTime();
    }
    default:
      // Only the field's side is trimmed, so a padded "AB   " matches the key "AB".
      return vcl::VarToStr(value) == vcl::TrimRight(field->AsString());
  }
}

bool TVlDataSet::IsMatchCurrentRecord(const vcl::AnsiString& key_fields, const vcl::Variant& key_values,
                                      vcl::TLocateOptions options) {
  // The list holds bare field pointers, so InternalOpen and InternalClose mark it invalid; closing
  // may destroy the fields.
  if (!FMatchFieldsValid || FMatchKeyFields != key_fields) {
    vcl::Scoped<vcl::TList> list(vcl::New<vcl::TList>());
    GetFieldList(list.get(), vcl::FromAnsi(key_fields));
    // Cleared only after GetFieldList has succeeded, so a bad field name leaves the earlier list
    // as it was.
    FMatchFields.clear();
    for (int32_t i = 0; i < list->Count(); ++i) FMatchFields.push_back(static_cast<vcl::TField*>(list->Items(i)));
    FMatchKeyFields = key_fields;
    // A list resolved while the dataset is closed serves this call only and is resolved again next
    // time.
    FMatchFieldsValid = Active();
  }
  const bool many = vcl::VarIsArray(key_values);
  for (size_t i = 0; i < FMatchFields.size(); ++i) {
    vcl::TField* field = FMatchFields[i];
    // A single value is compared with every key field; an array supplies element i for field i,
    // counting from zero.
    const vcl::Variant& value = many ? key_values[static_cast<int32_t>(i)] : key_values;
    bool match;
    // A null key matches only a null field, and a null field matches no other key.
    if (vcl::VarIsNull(value)) {
      match = field->IsNull();
    } else if (field->IsNull()) {
      match = false;
    } else if (options.Contains(vcl::loPartialKey) && IsText(field->DataType())) {
      match = MatchesPrefix(vcl::VarToStr(value), field->AsString(), options.Contains(vcl::loCaseInsensitive));
    } else {
      match = VariantMatchField(value, field);
    }
    if (!match) return false;
  }
  return true;
}

bool TVlDataSet::LocateRecord(const vcl::AnsiString& key_fields, const vcl::Variant& key_values,
                              vcl::TLocateOptions options, bool) {
  CheckBrowseMode();
  CursorPosChanged();
  return IsMatchCurrentRecord(key_fields, key_values, options);
}

bool TVlDataSet::Locate(const vcl::String& key_fields, const vcl::Variant& key_values,
                        vcl::TLocateOptions options) {
  DiagTrace locate(diagnoseLocate, u"locate", u"TVlDataSet.Locate");
  if (FRefreshOnLocate) {
    if (diagnoseLocate) trace(u"<path refreshing=\"true\">", false);
    Refresh();
    if (diagnoseLocate) trace(u"</path>", false);
  }
  if (FShouldCheckForEmpty && IsEmpty()) return false;
  CheckBrowseMode();
  const vcl::AnsiString fields = vcl::ToAnsi(key_fields);
  // When the current record already matches, no search runs and no scroll events are raised here.
  if (IsMatchCurrentRecord(fields, key_values, options)) {
    if (State() == vcl::dsBrowse || State() == vcl::dsEdit || State() == vcl::dsInsert) {
      SetBookmarkFlag(ActiveBuffer(), vcl::bfCurrent);
      Refresh();
    }
    if (AreBookMarksEnabled()) {
      const vcl::TBookmark bookmark = GetBookmark();
      // Tested because the record may have gone with the Refresh above.
      if (BookmarkValid(bookmark)) GotoBookmark(bookmark);
    } else {
      UpdateCursorPos();
    }
    return true;
  }
  DoBeforeScroll();
  TVlAbsSession* session = DBSession();
  // Every path from here on must restore the hour-glass, which is why the exception path does so
  // too.
  session->SetSQLHourGlassOnScreen();
  bool result;
  try {
    FCurrentChecked = true;
    result = LocateRecord(fields, key_values, options, true);
    // The journal has to catch up with the new position before Resync, which reads records back
    // through GetRecord.
    if (result && FCacheUpdateList != nullptr) CachedFollowCursor();
    // For an SQL-based database, Resync and DoAfterScroll are not run here, although
    // DoBeforeScroll has been.
    if (result && !Database()->IsSQLBased()) {
      Resync({vcl::rmExact, vcl::rmCenter});
      DoAfterScroll();
    }
  } catch (...) {
    session->RestoreFromSQLHourGlassOnScreen();
    throw;
  }
  session->RestoreFromSQLHourGlassOnScreen();
  return result;
}

vcl::Variant TVlDataSet::Lookup(const vcl::String& key_fields, const vcl::Variant& key_values,
                                const vcl::String& result_fields) {
  CheckBrowseMode();
  // No options are passed, so text keys must match in full; without a match the result is Null.
  if (!LocateRecord(vcl::ToAnsi(key_fields), key_values, {}, false)) return vcl::Null();
  if (FCacheUpdateList != nullptr) CachedFollowCursor();
  GetRecord(TempBuffer(), vcl::gmCurrent, true);
  const vcl::TDataSetState saved = SetTempState(vcl::dsCalcFields);
  // Undoes the temporary state even if calculating or reading a field throws. The return value is
  // built before this destructor runs, so the fields are still read in the temporary state.
  struct Reading {
    TVlDataSet& data_set;
    vcl::TDataSetState saved;
    ~Reading() {
      data_set.FLookupReading = false;
      data_set.RestoreState(saved);
    }
  } reading{*this, saved};
  FLookupReading = true;
  if (!FGettingRecord) CalculateFields(TempBuffer());
  return FieldValues(result_fields);
}

}  // namespace vl
