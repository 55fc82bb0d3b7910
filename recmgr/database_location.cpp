/*
 * Sorts a database text into local path, name or path by its characters and length alone. A null
 * text counts as empty, and one leading @ is dropped first. The order of the tests matters: local
 * paths are taken out before short texts without a drive or double backslash become names. What
 * remains is a path, from which a prefix and a server are cut.
 */
#include "recmgr/database_location.h"

#include <algorithm>

#include "recmgr/server_locations.h"

namespace {

// The part after a leading "\\" (if any) up to the next "\".
std::string serverPart(const std::string& text) {
  size_t from = text.starts_with("\\\\") ? 2 : 0;
  size_t to = text.find('\\', from);
  return text.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

}  // namespace

DatabaseTextClass RecmgrClassifyDatabaseText(const char* text, const char* server) {
  DatabaseTextClass out;
  const char* from = text ? text : "";
  if (*from == '@') ++from;
  out.text = from;
  out.name = out.text;
  out.server = std::string(server ? server : "").substr(0, kDatabaseServerChars);
  const std::string& d = out.text;
  if (d.starts_with('.') || (d.starts_with('\\') && !d.starts_with("\\\\"))) {
    out.kind = DatabaseTextKind::kLocalPath;
    out.server = std::string(ThisComputerName()).substr(0, kDatabaseServerChars);
    out.name.clear();
    return out;
  }
  if (!d.starts_with("\\\\") && !(d.size() > 1 && d[1] == ':') && d.size() <= kDatabaseNameChars) {
    out.kind = DatabaseTextKind::kName;
    return out;
  }
  out.kind = DatabaseTextKind::kPath;
  // The dollar goes before the colon: \\SRV\C$\DB gives prefix \\SRV\C$ and server SRV.
  if (size_t dollar = d.find('$'); dollar != std::string::npos) {
    out.prefix = d.substr(0, dollar + 1);
    out.pathServer = serverPart(d);
  } else if (size_t colon = d.find(':'); colon != std::string::npos) {
    out.prefix = d.substr(0, colon + 1);
  } else if (!d.starts_with("\\\\")) {
    size_t slash = d.find('\\');
    out.prefix = slash == std::string::npos ? std::string() : d.substr(0, slash);
  } else {
    out.pathServer = serverPart(d);
  }
  out.pathServer.resize(std::min(out.pathServer.size(), kDatabaseServerChars));
  return out;
}
