// FileListText: the data buffer of a continuous-operation request (op 42, keys 0-6),
// parsed, and the per-file reply written back into it.
//
// The list is UTF-8 text of entries "path" separated by single commas, ending at the
// first zero byte or at the data length (the handler's requests carry zero bytes of
// status room behind it). Empty text is a list of no files. Anything else (an
// unterminated quote, a name without quotes, a blank or other byte between entries) is
// malformed. The reply lists only the failed entries, each name exactly as sent,
// quoted, directly followed by its decimal status, comma separated.
//
// A plain value type: no locking, never blocks.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vcde::server {

struct FileListText {
  struct Failure {
    std::string name;  // as sent, without the quotes
    uint16_t status;
  };

  std::vector<std::string> names;  // as sent, without the quotes, in list order
  size_t textLength = 0;           // bytes before the end of the text

  // False for malformed text.
  static bool parse(std::span<const uint8_t> data, FileListText* out);
  // The worst-case reply (every entry failed with a 5-digit status, and a NUL) fits
  // in `room` bytes.
  static bool replyFits(size_t textLength, size_t entries, size_t room) {
    return room >= textLength + 5 * entries + 1;
  }
  // `"A"85,"B"2` for the failures.
  static std::string reply(const std::vector<Failure>& failures);
};

}  // namespace vcde::server
