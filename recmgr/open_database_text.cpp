/*
 * Splits the text at its first TAB and passes the parts to the two callables, which do the
 * resolving and opening.
 */
#include "recmgr/open_database_text.h"

#include <cstring>

namespace {

void copyCut(char* out, const char* from) {
  size_t length = strnlen(from, kOpenTextChars);
  std::memcpy(out, from, length);
  out[length] = '\0';
}

}  // namespace

int32_t RecmgrOpenDatabaseText(const char* text, const RecmgrResolveCall& resolve, const RecmgrOpenCall& open) {
  const char* whole = text ? text : "";
  char server[kOpenTextChars + 1];
  char database[kOpenTextChars + 1];
  copyCut(server, whole);
  const char* part = whole;
  if (char* tab = std::strchr(server, '\t')) {
    *tab = '\0';
    // Searches the uncut text, so the 255-character limit applies to the database part by itself.
    // A TAB beyond the first 255 characters is not seen as a separator.
    part = std::strchr(whole, '\t') + 1;
  } else {
    server[0] = '\0';
  }
  copyCut(database, part);
  if (server[0] != '\0') return open(server, database);
  char area[kOpenResolverArea];
  RecmgrResolvedLocation resolved;
  resolved.area = area;
  resolved.areaSize = kOpenResolverArea;
  // A resolved location without a server is opened with "".
  if (resolve(database, &resolved) == 0 && open(resolved.server ? resolved.server : "", database) == 0) return 0;
  return open("", database);
}
