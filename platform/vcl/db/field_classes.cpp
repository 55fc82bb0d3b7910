/*
 * Maps a field type to a function that makes the matching field object. The lookup hands back a
 * plain function pointer, which the caller then calls with an owner.
 */
#include "platform/vcl/db/field_classes.h"

#include "platform/vcl/db/binary_fields.h"
#include "platform/vcl/db/blob_fields.h"
#include "platform/vcl/db/date_time_fields.h"
#include "platform/vcl/db/numeric_fields.h"
#include "platform/vcl/db/string_fields.h"

namespace vcl {
namespace {

// Gives each class a function of the one signature TFieldClass, returning the base pointer.
template <class T>
TField* Make(TComponent* owner) {
  return New<T>(owner);
}

struct Entry {
  TFieldType type;
  TFieldClass make;
};

// Some types share a class, such as ftMemo and ftFmtMemo, so the maker alone does not fix the
// type; the caller sets DataType afterwards.
constexpr Entry kClasses[] = {
    {ftString, Make<TStringField>},       {ftFixedChar, Make<TStringField>},   {ftWideString, Make<TWideStringField>},
    {ftSmallint, Make<TSmallintField>},   {ftInteger, Make<TIntegerField>},    {ftWord, Make<TWordField>},
    {ftAutoInc, Make<TAutoIncField>},     {ftLargeint, Make<TLargeintField>},  {ftBoolean, Make<TBooleanField>},
    {ftFloat, Make<TFloatField>},         {ftCurrency, Make<TCurrencyField>},  {ftBCD, Make<TBCDField>},
    {ftDate, Make<TDateField>},           {ftTime, Make<TTimeField>},          {ftDateTime, Make<TDateTimeField>},
    {ftBytes, Make<TBytesField>},         {ftVarBytes, Make<TVarBytesField>},  {ftBlob, Make<TBlobField>},
    {ftMemo, Make<TMemoField>},           {ftGraphic, Make<TGraphicField>},    {ftFmtMemo, Make<TMemoField>},
    {ftTypedBinary, Make<TBlobField>},
};

}  // namespace

// Callers must test for nil before calling the result: ftCursor, for one, has no entry.
TFieldClass DefaultFieldClass(TFieldType type) {
  for (const Entry& e : kClasses) {
    if (e.type == type) return e.make;
  }
  return nullptr;
}

}  // namespace vcl
