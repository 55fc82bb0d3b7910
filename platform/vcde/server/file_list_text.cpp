/*
 * Reads the quoted, comma-separated file list of a request into names and writes the failed ones
 * back in the same quoted style, each followed by its status.
 */
#include "platform/vcde/server/file_list_text.h"

#include <algorithm>

namespace vcde::server {

bool FileListText::parse(std::span<const uint8_t> data, FileListText* out) {
  auto end = std::find(data.begin(), data.end(), uint8_t(0));
  std::string_view text(reinterpret_cast<const char*>(data.data()), size_t(end - data.begin()));
  // Filled apart from *out, so malformed text leaves the caller's value as it was.
  FileListText list;
  list.textLength = text.size();
  size_t at = 0;
  while (at < text.size()) {
    if (text[at] != '"') return false;
    size_t close = text.find('"', at + 1);
    if (close == std::string_view::npos) return false;
    list.names.emplace_back(text.substr(at + 1, close - at - 1));
    at = close + 1;
    if (at == text.size()) break;
    // A comma must have another entry behind it: "A","B" passes, "A", with nothing after the comma
    // does not.
    if (text[at] != ',' || at + 1 == text.size()) return false;
    ++at;
  }
  *out = std::move(list);
  return true;
}

std::string FileListText::reply(const std::vector<Failure>& failures) {
  std::string text;
  for (const Failure& f : failures) {
    if (!text.empty()) text += ',';
    text += '"';
    text += f.name;
    text += '"';
    text += std::to_string(f.status);
  }
  return text;
}

}  // namespace vcde::server
