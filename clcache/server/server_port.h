// The server-request port: the one seam through which the cache reaches the server
// engine before the request router. Each call is one server sub-code and answers the
// server's 16-bit status.
//
// Implementations say their own thread rules; callers hold the file's mutex.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace clcache::server {

// The status of a file id the server does not serve.
inline constexpr uint16_t kUnknownFile = 12;

// Sub-code 1: the file's information with its control record.
struct FileInformation {
  uint32_t lastPage = 0;
  uint32_t pagesPerSegment = 0;
  uint32_t changeNumber = 0;  // f
  uint32_t generation = 0;    // g
  std::vector<uint8_t> fcr;
};

// Sub-code 2: one page with its window.
struct FetchedPage {
  uint32_t page = 0;
  uint32_t windowLow = 0;
  uint32_t windowHigh = 0;
  std::vector<uint8_t> image;
};

// Sub-code 2's flags: a compressed image may come back, or only the plain page.
inline constexpr uint32_t kFetchCompressedAllowed = 0x10000002;
inline constexpr uint32_t kFetchPlain = 0x10000000;

// Sub-code 5: one page the server reports changed.
struct Invalidation {
  uint32_t fileId = 0;
  uint32_t page = 0;
  uint32_t kind = 0;
  bool operator==(const Invalidation&) const = default;
};

// Sub-code 6: the server's cursor and file of an open.
struct OpenedFile {
  uint32_t cursorId = 0;
  uint32_t fileId = 0;
  uint32_t generation = 0;  // g
};

// Sub-code 8: the server's two version words.
struct EngineVersion {
  uint16_t first = 0;
  uint16_t second = 0;
};

using ClientIdentity = std::array<uint8_t, 16>;

class ServerPort {
 public:
  virtual ~ServerPort() = default;
  virtual uint16_t fileInformation(uint32_t server, uint32_t fileId, FileInformation* reply) = 0;
  virtual uint16_t fetchPage(uint32_t server, uint32_t fileId, uint32_t page, uint32_t flags, uint32_t pageWord,
                             uint32_t kind, FetchedPage* reply) = 0;
  // The session's queued invalidations, at most `capacity`; the rest stay queued.
  virtual uint16_t pollInvalidations(uint32_t server, uint32_t session, uint32_t sequence, uint32_t capacity,
                                     std::vector<Invalidation>* entries) = 0;
  // Opens `pathUtf8` on the server for a caller of its own (open mode = op 0's key
  // number; owner name of 0-8 bytes).
  virtual uint16_t openFile(uint32_t server, uint32_t openMode, const std::string& ownerName,
                            const std::string& pathUtf8, OpenedFile* reply) = 0;
  // Sub-code 7: closes one server cursor, or resets the server client of `identity`.
  virtual uint16_t closeCursor(uint32_t server, uint32_t cursorId) = 0;
  virtual uint16_t resetClient(uint32_t server, const ClientIdentity& identity) = 0;
  // Sends the engine's version words 1 and 1 and answers the server's.
  virtual uint16_t checkVersion(uint32_t server, EngineVersion* reply) = 0;
};

}  // namespace clcache::server
