/*
 * Reads a dotted version text into four numeric words, compares them with the oldest accepted
 * engine, and formats them for display. Words that are absent or unreadable stay 0, which the
 * comparison and the formatting then take as they are.
 */
#include "components/sql/engine_version.h"

#include <string>

#include "platform/vcl/classes/string_list.h"
#include "platform/vcl/rtl/ansi.h"
#include "platform/vcl/rtl/format.h"
#include "platform/vcl/rtl/numbers.h"

namespace vlsql {

EngineVersionWords ParseEngineVersion(std::string_view dbms_version) {
  std::string text(dbms_version);
  for (char& c : text) {
    // Commas let the string list's comma-text reader do the splitting: "7.94.253" becomes
    // "7,94,253" and three entries.
    if (c == '.') c = ',';
  }
  vcl::Scoped<vcl::TStringList> words = vcl::NewScoped<vcl::TStringList>();
  words->SetCommaText(vcl::FromAnsi(text));
  EngineVersionWords version;
  int16_t* targets[] = {&version.major, &version.minor, &version.build, &version.sub};
  for (int32_t i = 0; i < 4 && i < words->GetCount(); ++i) {
    int32_t value = 0;
    // Stopping here keeps a later number from counting after an unreadable one.
    if (!vcl::TryStrToInt(words->Get(i), value)) break;
    *targets[i] = static_cast<int16_t>(value);
  }
  return version;
}

// The first differing word decides: 8.0.0 passes although its minor and build are below 94 and
// 253. The sub word plays no part.
bool EngineVersionAccepted(const EngineVersionWords& version) {
  const EngineVersionWords& least = kMinimumEngineVersion;
  if (version.major != least.major) return version.major > least.major;
  if (version.minor != least.minor) return version.minor > least.minor;
  return version.build >= least.build;
}

vcl::String FormatEngineVersion(const EngineVersionWords& version) {
  if (version.major < 1) return {};
  return vcl::Format(u"%.2d.%.2d.%.3d.%.3d", {int32_t(version.major), int32_t(version.minor), int32_t(version.build),
                                               int32_t(version.sub)});
}

}  // namespace vlsql
