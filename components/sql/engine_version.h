// The engine version of a connection: read from the driver's SQL_DBMS_VER answer,
// checked against the oldest engine the package works with, and shown.
#pragma once

#include <cstdint>
#include <string_view>

#include "components/sql/sql_api.h"
#include "platform/vcl/rtl/types.h"

namespace vlsql {

struct EngineVersionWords {
  int16_t major = 0;
  int16_t minor = 0;
  int16_t build = 0;
  int16_t sub = 0;
};

// The oldest engine accepted: 7.94, build 253.
inline constexpr EngineVersionWords kMinimumEngineVersion{7, 94, 253, 0};

// The words of "major.minor.build.sub" in order; the first word that does not convert
// ends the reading, it and the rest keeping 0.
VLSQL_API EngineVersionWords ParseEngineVersion(std::string_view dbms_version);
VLSQL_API bool EngineVersionAccepted(const EngineVersionWords& version);
// "%.2d.%.2d.%.3d.%.3d"; empty when the major word is below 1.
VLSQL_API vcl::String FormatEngineVersion(const EngineVersionWords& version);

}  // namespace vlsql
