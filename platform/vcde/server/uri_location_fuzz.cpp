// Fuzz entry for the tvrn: reader: any bytes as a key buffer's location text, read
// as a location and resolved as a name the way an open resolves it. Only statuses may
// come out; a read that succeeds names an absolute file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "platform/vcde/server/client_path.h"
#include "platform/vcde/server/uri_location.h"
#include "platform/win32/testing/temp_root.h"
#include "platform/win32/utf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Drive C of a root of the run's own: the mapping makes its folder on first use.
  static const vqwin::testing::TempRoot root;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  vcde::server::UriLocation location;
  if (vcde::server::UriLocation::read(text, &location) == 0 &&
      !vcde::server::isAbsoluteWindowsPath(vqwin::to_utf16(location.file))) {
    std::abort();
  }
  // Only the name's spelling: the fuzzer never looks at the disk beyond case matching.
  vcde::server::ClientPath path;
  vcde::server::ClientPath::locate(std::span<const uint8_t>(data, size), vcde::server::ClientPath::Use::kNameOnly,
                                   &path);
  return 0;
}
