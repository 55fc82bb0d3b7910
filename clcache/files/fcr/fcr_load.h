// FcrLoad: loads or refreshes an open file's control record over the server-request
// port and sets the file's geometry, owner fields, size limits and page map from it.
// An unchanged record (the same CRC-32 of its first 512 bytes) skips the key parse.
//
// The caller holds the file's mutex.
#pragma once

#include <cstdint>
#include <functional>

#include "clcache/files/fcr/file_geometry.h"
#include "clcache/files/page_map/page_map.h"
#include "clcache/server/server_port.h"

namespace clcache::fcr {

struct FcrLoadContext {
  server::ServerPort* port = nullptr;
  uint32_t server = 0;
  uint32_t fileId = 0;
  VcdeOpenFile* file = nullptr;
  VcdePageMap* map = nullptr;  // made by the caller, set up here
  GeometrySettings settings;
  // Parses the key definitions of a changed record; 0 or its status.
  std::function<uint16_t(VcdeOpenFile&)> parseKeys;
};

// 0, the server's status, 30 for a record FcrApply refuses, or the key parse's status.
// On an error the kept record is released.
uint16_t FcrLoad(FcrLoadContext& context, bool reread);

}  // namespace clcache::fcr
