#include "components/sql/connection_string.h"

#include "platform/vcl/classes/strings.h"
#include "platform/vcl/rtl/ansi.h"

namespace vlsql {
namespace {

constexpr char kClientDriver[] = "Velqor ODBC Client Interface";

bool NeedsBraces(std::string_view value) {
  if (value.find_first_of(";{}") != std::string_view::npos) return true;
  return !value.empty() && (value.front() == ' ' || value.back() == ' ');
}

// The end of the part that starts at `begin`: the next ";" outside a braced value.
size_t PartEnd(const std::string& text, size_t begin) {
  size_t i = begin;
  while (i < text.size() && text[i] != ';') {
    if (text[i] == '=' && i + 1 < text.size() && text[i + 1] == '{') {
      for (i += 2; i < text.size(); ++i) {
        if (text[i] != '}') continue;
        if (i + 1 < text.size() && text[i + 1] == '}') {
          ++i;
          continue;
        }
        break;
      }
      if (i >= text.size()) return text.size();
    }
    ++i;
  }
  return i;
}

// The value after "=": a braced one without its braces and with "}}" made "}".
std::string ValueOf(std::string_view value) {
  if (value.empty() || value.front() != '{') return std::string(value);
  std::string plain;
  for (size_t i = 1; i < value.size(); ++i) {
    if (value[i] == '}') {
      if (i + 1 < value.size() && value[i + 1] == '}') {
        plain += '}';
        ++i;
        continue;
      }
      break;
    }
    plain += value[i];
  }
  return plain;
}

// The parameter a login part sets ("USER NAME" or "PASSWORD"), and where its value
// starts; nullptr for any other part.
const char16_t* LoginKey(std::string_view part, size_t& value_start) {
  const char16_t* key = nullptr;
  if (part.starts_with("UID")) key = u"USER NAME";
  if (part.starts_with("PWD")) key = u"PASSWORD";
  if (key == nullptr) return nullptr;
  size_t i = 3;
  while (i < part.size() && part[i] == ' ') ++i;
  if (i >= part.size() || part[i] != '=') return nullptr;
  value_start = i + 1;
  return key;
}

}  // namespace

void AppendAttr(std::string& text, std::string_view key, std::string_view value) {
  if (!text.empty()) text += ';';
  text.append(key).append(1, '=');
  if (!NeedsBraces(value)) {
    text.append(value);
    return;
  }
  text += '{';
  for (char c : value) {
    text += c;
    if (c == '}') text += '}';
  }
  text += '}';
}

std::string LocalConnectionString(std::string_view data_source) {
  std::string text;
  AppendAttr(text, "DSN", data_source);
  return text;
}

std::string RemoteConnectionString(std::string_view server, std::string_view server_dsn) {
  std::string text;
  AppendAttr(text, "Driver", kClientDriver);
  AppendAttr(text, "ServerName", server);
  AppendAttr(text, "ServerDSN", server_dsn);
  return text;
}

void ExtractLoginFromConnectionString(std::string& text, vcl::TStrings* params) {
  size_t begin = 0;
  while (begin <= text.size()) {
    const size_t end = PartEnd(text, begin);
    const std::string_view part(text.data() + begin, end - begin);
    size_t value_start = 0;
    if (const char16_t* key = LoginKey(part, value_start)) {
      params->SetValues(key, vcl::FromAnsi(ValueOf(part.substr(value_start))));
      if (begin > 0) {
        text.erase(begin - 1, end - begin + 1);  // with the ";" before it
        --begin;
      } else {
        text.erase(0, end < text.size() ? end + 1 : end);  // with the ";" after it
      }
      if (begin >= text.size()) break;
      if (begin > 0) ++begin;  // past the ";" that now stands here
      continue;
    }
    if (end >= text.size()) break;
    begin = end + 1;
  }
}

}  // namespace vlsql
