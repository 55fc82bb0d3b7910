// The server-request port: the one seam through which the cache reaches the server
// engine before the request router. Each call is one server sub-code and answers the
// server's 16-bit status.
//
// Implementations say their own thread rules; callers hold the file's mutex.
#pragma once

#include <cstdint>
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

class ServerPort {
 public:
  virtual ~ServerPort() = default;
  virtual uint16_t fileInformation(uint32_t server, uint32_t fileId, FileInformation* reply) = 0;
  virtual uint16_t fetchPage(uint32_t server, uint32_t fileId, uint32_t page, uint32_t flags, uint32_t pageWord,
                             uint32_t kind, FetchedPage* reply) = 0;
};

}  // namespace clcache::server
