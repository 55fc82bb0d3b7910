// The pieces of the SQL session's data-source aliases that stand on their own: the
// Boolean reading of a parameter, the port suffix of a client data source's server
// text and the installer's attribute text.
#pragma once

#include <string>
#include <string_view>

#include "components/sql/sql_api.h"
#include "platform/vcl/rtl/types.h"

namespace vcl {
class TComponent;
class TStrings;
}  // namespace vcl

namespace vlsql {

// The value of `key` in `list` as a Boolean: "True"/"False" in any case or a number (0
// false). An empty text, or with `lenient` one that does not convert, gives
// `default_value`; otherwise the conversion error is raised.
VLSQL_API bool ParamAsBoolean(vcl::TStrings* list, std::u16string_view key, bool default_value, bool lenient);

// The server text less its port suffix: cut only when it ends with the decimal separator
// and exactly `port` (not empty), so names that merely end in digits stay whole.
VLSQL_API vcl::String ServerWithoutPort(const vcl::String& server, const vcl::String& port);

// The installer's attribute text: "key=value" entries each ended by a NUL, closed by one
// more NUL. A key or value holding a NUL would split an entry and let a value add an
// attribute of its own, so it raises EVlOwnSqlInstallerEngineError(owner, -204).
class VLSQL_API DsnAttributes {
 public:
  DsnAttributes(vcl::TComponent* owner, const vcl::String& name);
  void Append(std::string_view key, const vcl::String& value);
  // The text with its closing NUL.
  std::string Finish() const { return text_ + '\0'; }

 private:
  vcl::TComponent* owner_;
  std::string text_;
};

}  // namespace vlsql
