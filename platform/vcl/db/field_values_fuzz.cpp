// Fuzz entry for reading fields over record bytes that a driver copied from outside:
// the first byte picks a field class and its size, the rest is the field's stored
// native value (cut or padded to its DataSize). Every reader of the field must give a
// value or one of the framework's exceptions, and a value written back from AsString
// must store without error or raise one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/vcl/db/field.h"
#include "platform/vcl/db/field_defs.h"
#include "platform/vcl/rtl/exception.h"
#include "platform/vcl/testing/field_host.h"

namespace vcl {
namespace {

constexpr TFieldType kTypes[] = {ftString,  ftFixedChar, ftWideString, ftSmallint, ftWord,     ftInteger,
                                 ftAutoInc, ftLargeint,  ftBoolean,    ftFloat,    ftCurrency, ftBCD,
                                 ftDate,    ftTime,      ftDateTime,   ftBytes,    ftVarBytes};

template <class Use>
void Try(Use&& use) {
  try {
    use();
  } catch (const Exception&) {
  }
}

}  // namespace
}  // namespace vcl

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vcl;
  if (size == 0) return 0;
  const TFieldType type = kTypes[data[0] % std::size(kTypes)];
  const bool sized = type == ftString || type == ftFixedChar || type == ftWideString || type == ftBytes ||
                     type == ftVarBytes;
  const int32_t field_size = type == ftBCD ? (data[0] >> 3) % 33 : sized ? (data[0] >> 5) * 3 : 0;
  Scoped<testing::FieldHost> host(New<testing::FieldHost>(nullptr));
  host->FieldDefs()->Add(u"F", type, field_size);
  host->CreateFields();
  host->Prepare();
  TField* field = host->FieldByName(u"F");
  const TBytes stored(data + 1, data + size);
  host->Put(field, &stored);
  String text;
  Try([&] { text = field->AsString(); });
  Try([&] { field->Value(); });
  Try([&] { field->AsInteger(); });
  Try([&] { field->AsFloat(); });
  Try([&] { field->AsBoolean(); });
  Try([&] { field->AsDateTime(); });
  Try([&] { field->AsCurrency(); });
  Try([&] { field->OldValue(); });
  Try([&] { field->SetAsString(text); });
  if (host->State() != dsInactive) std::abort();
  return 0;
}
