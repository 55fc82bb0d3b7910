// The script of the security manager stand-in, KORDB_ROOT/csi/script.ini: one statement
// a line, words separated by blanks; other lines are ignored.
//
//   user <database> <user> <password>        a login that is granted
//   refuse <object> <item> <mode> <result>   a check that answers <result> (decimal or 0x hex)
//   no-second-interface                      the manager lacks its second interface
//   creation-fails                           the proxy creator cannot make the manager
//
// Databases compare without regard to ASCII case, users and passwords exactly. No
// script grants everything: a login not listed is refused. A plain value type.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <tuple>

namespace velqor::dbsecurity {

struct SecurityScript {
  std::set<std::tuple<std::string, std::string, std::string>> logins;  // lower-case database, user, password
  std::map<std::tuple<int32_t, int32_t, uint32_t>, uint32_t> refusals;
  bool noSecondInterface = false;
  bool creationFails = false;

  bool grants(const std::string& database, const std::string& user, const std::string& password) const;
};

SecurityScript parseSecurityScript(std::string_view text);
// The script of the current stand-in root (empty when there is none).
SecurityScript readSecurityScript();

}  // namespace velqor::dbsecurity
