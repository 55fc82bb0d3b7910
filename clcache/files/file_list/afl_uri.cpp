/*
 * Takes the first part of a database URI that the caller's flags allow and the URI has, in the
 * order file, table, dbfile. A file part becomes a local path through the list's I/O layer; the
 * other two leave a mark in the frame and, for a server session, the given name as output. The
 * branches set a status rather than return, so that the parsed URI reaches its single release.
 */
#include "clcache/files/file_list/afl_uri.h"

#include <cstring>

#include "clcache/files/file_list/afl.h"
#include "clcache/files/io/io_layer.h"
#include "clcache/request/request_frame.h"
#include "clcache/request/status.h"
#include "clcache/support/uri/db_uri.h"

namespace {
constexpr int32_t kFilePartBytes = 262;  // 261 and the terminator

bool wants(uint32_t flags, uint32_t flag, DBURI::CUri1* uri, DbUriPart part) {
  return (flags & flag) != 0 && DbUriHasPart(uri, part);
}

void copyGivenName(const VcdeRequestFrame& frame, const char* name, char* out) {
  if (frame.serverOpenFlag == 0 || out == nullptr) return;
  // strncpy adds no terminator when the name fills the space, so the last byte is set by hand.
  std::strncpy(out, name, clcache::io::kIoPathBytes - 1);
  out[clcache::io::kIoPathBytes - 1] = 0;
}
}  // namespace

uint16_t AflResolveUriName(VcdeFileList& list, VcdeRequestFrame& frame, const char* name, char* out, uint32_t flags) {
  if (flags == 0) return 0;
  const uint16_t bad = VcdeStatusValue(VcdeStatus::kBadTavrinName);
  DBURI::CUri1* uri = nullptr;
  if (DbUriParse(name, u"UTF-8", &uri) < 0) return bad;
  frame.openFlags |= kAflOpenedByUri;
  if (out != nullptr) out[0] = 0;
  uint16_t status = 0;
  if (out != nullptr && wants(flags, kAflUriFile, uri, DBURI_PART_FILE)) {
    char part[kFilePartBytes];
    int32_t count = kFilePartBytes;
    frame.openFlags |= kAflUriNamedFile;
    if (DbUriGetPartA(uri, DBURI_PART_FILE, part, &count, u"UTF-8") < 0) status = bad;
    else if (list.io == nullptr) status = VcdeStatusValue(VcdeStatus::kBadPathName);
    else status = list.io->MapToLocalPath(part, out);
    // Drops anything a failed mapping left, so the check below also marks the name as empty.
    if (status != 0) out[0] = 0;
  } else if (wants(flags, kAflUriTable, uri, DBURI_PART_TABLE)) {
    int32_t count = VcdeRequestFrame::kTextUnits;
    if (DbUriGetPartW(uri, DBURI_PART_TABLE, frame.tableName, &count) < 0) frame.tableName[0] = 0;
    frame.openFlags |= kAflUriNamedTable;
    copyGivenName(frame, name, out);
  } else if (wants(flags, kAflUriDbFile, uri, DBURI_PART_DBFILE)) {
    frame.openFlags |= kAflUriNamedDbFile;
    copyGivenName(frame, name, out);
  }
  DbUriRelease(uri);
  if (out == nullptr || out[0] == 0) {
    frame.openFlags |= kAflUriEmptyName;
    // An earlier failure keeps its own status.
    if (status == 0) status = bad;
  }
  return status;
}
