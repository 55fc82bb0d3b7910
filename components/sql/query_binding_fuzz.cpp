// Bad input: any parameter type, described SQL type and value (texts up to 64 KiB,
// numbers as BCD texts, dates out of range, raw bytes) put into the value block a
// query binds. The block is exactly as large as the query makes it, so a write outside
// it is a sanitizer report.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>

#include "components/sql/query.h"
#include "platform/vcl/db/params.h"
#include "platform/vcl/rtl/ansi.h"
#include "platform/vcl/rtl/exception.h"

namespace {

constexpr vcl::TFieldType kTypes[] = {
    vcl::ftString,  vcl::ftSmallint, vcl::ftInteger, vcl::ftWord,   vcl::ftBoolean,   vcl::ftFloat,
    vcl::ftCurrency, vcl::ftBCD,     vcl::ftDate,    vcl::ftTime,   vcl::ftDateTime,  vcl::ftBytes,
    vcl::ftVarBytes, vcl::ftBlob,    vcl::ftMemo,    vcl::ftFixedChar, vcl::ftWideString, vcl::ftLargeint};
constexpr int16_t kSqlTypes[] = {SQL_CHAR, SQL_VARCHAR, SQL_LONGVARCHAR, SQL_INTEGER, SQL_DECIMAL, SQL_BIT, SQL_TYPE_DATE};
constexpr size_t kMaxText = 64 * 1024;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  vcl::Scoped<vcl::TParams> params = vcl::NewScoped<vcl::TParams>(nullptr);
  vcl::TParam* param = params->CreateParam(kTypes[data[0] % std::size(kTypes)], u"p", vcl::ptInput);
  const uint8_t kind = data[2];
  const std::string bytes(reinterpret_cast<const char*>(data + 3), std::min(size - 3, kMaxText));
  try {
    switch (kind % 4) {
      case 0: param->SetValue(vcl::Variant(vcl::FromAnsi(bytes))); break;  // text, also read as a number or date
      case 1: {
        double number = 0;
        std::memcpy(&number, bytes.data(), std::min(bytes.size(), sizeof number));
        param->SetValue(vcl::Variant(number));  // any double, also as a date far out of range
        break;
      }
      case 2: {
        int64_t number = 0;
        std::memcpy(&number, bytes.data(), std::min(bytes.size(), sizeof number));
        param->SetValue(vcl::Variant(number));
        break;
      }
      default: param->Clear(); break;
    }
    vlsql::TParamsDesc desc;
    desc.SqlDataType = kSqlTypes[data[1] % std::size(kSqlTypes)];
    vlsql::AllocParamBlock(param, desc);
    vlsql::FillParamValue(param, desc);
    // A text length never runs past the block.
    if (*desc.LenOrIndPtr > desc.BufferLength) __builtin_trap();
  } catch (const vcl::Exception&) {
  }
  return 0;
}
