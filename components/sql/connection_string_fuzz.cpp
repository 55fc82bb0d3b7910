// Bad input: any bytes as an application's connection string (its login parts cut), and
// as a value appended after a data-source part: no crash, and an appended password is
// cut back out unchanged, with the data-source part left alone.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "components/sql/connection_string.h"
#include "platform/vcl/classes/string_list.h"
#include "platform/vcl/rtl/ansi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  {
    vcl::Scoped<vcl::TStringList> params = vcl::NewScoped<vcl::TStringList>();
    std::string text = bytes;
    vlsql::ExtractLoginFromConnectionString(text, params.get());
    if (text.size() > bytes.size()) std::abort();
  }
  // Values the parameter list holds as they are: text that reads back whole.
  if (vcl::ToAnsi(vcl::FromAnsi(bytes)) != bytes || bytes.find_first_of("\r\n") != std::string::npos) return 0;
  vcl::Scoped<vcl::TStringList> params = vcl::NewScoped<vcl::TStringList>();
  std::string text = vlsql::LocalConnectionString("A");
  vlsql::AppendAttr(text, "PWD", bytes);
  vlsql::ExtractLoginFromConnectionString(text, params.get());
  if (text != "DSN=A" || vcl::ToAnsi(params->Values(u"PASSWORD")) != bytes) std::abort();
  return 0;
}
