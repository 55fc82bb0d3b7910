/*
 * Answers string look-ups from a text table that is parsed once and then searched by number. Both
 * LoadString forms go through find_string, which refuses the handles of other modules and takes
 * the table from program_strings; that reads the file on the first call. register_program_strings
 * fills the same slot, so once it has run the file is no longer consulted. Entries are held in
 * UTF-16, and the A form converts at each call before it cuts.
 */
#include "platform/win32/string_resources.h"

#include <charconv>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>

#include "platform/win32/api_barrier.h"
#include "platform/win32/library.h"
#include "platform/win32/utf.h"

namespace vqwin {
namespace {

std::mutex tables_mutex;
std::optional<StringTable> program_table;  // guarded by tables_mutex

// A file that cannot be opened gives an empty table, which is kept like any other, so a file that
// appears later is not noticed.
const StringTable& program_strings() {
  std::lock_guard lock(tables_mutex);
  if (!program_table) {
    std::ifstream file(main_program_path() + ".strings", std::ios::binary);
    std::stringstream text;
    if (file) text << file.rdbuf();
    program_table = parse_string_table(text.str());
  }
  return *program_table;
}

// The kept text of `id`, or null with the last error set.
const std::u16string* find_string(HINSTANCE instance, UINT id) {
  if (instance && instance != GetModuleHandleW(nullptr)) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  const StringTable& table = program_strings();
  auto it = table.find(id);
  if (it == table.end()) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  return &it->second;
}

}  // namespace

StringTable parse_string_table(std::string_view text) {
  StringTable table;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    size_t tab = line.find('\t');
    if (tab == std::string_view::npos) continue;
    UINT id = 0;
    // The whole field before the tab must be a decimal number that fits a UINT: "x1", "1x", an
    // empty field and an overflow each skip the line.
    auto [stop, error] = std::from_chars(line.data(), line.data() + tab, id);
    if (error != std::errc() || stop != line.data() + tab) continue;
    table.emplace(id, to_utf16(line.substr(tab + 1)));
  }
  return table;
}

void register_program_strings(std::string_view text) {
  StringTable table = parse_string_table(text);
  // Parsing is done before the lock is taken, so the lock covers just the move.
  std::lock_guard lock(tables_mutex);
  program_table = std::move(table);
}

}  // namespace vqwin

int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int max) {
  return vqwin::api_barrier<int>(0, [&]() -> int {
    if (!buffer || max < 0) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    const std::u16string* text = vqwin::find_string(instance, id);
    if (!text) return 0;
    if (max == 0) {
      *reinterpret_cast<const char16_t**>(buffer) = text->data();
      return int(text->size());
    }
    // One unit is kept back for the terminator: a text of 18 units with max 8 copies 7 and returns
    // 7.
    size_t n = std::min(text->size(), size_t(max - 1));
    text->copy(buffer, n);
    buffer[n] = 0;
    return int(n);
  });
}

int LoadStringA(HINSTANCE instance, UINT id, char* buffer, int max) {
  return vqwin::api_barrier<int>(0, [&]() -> int {
    if (!buffer || max <= 0) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    const std::u16string* text = vqwin::find_string(instance, id);
    if (!text) return 0;
    std::string narrow = vqwin::to_utf8_replacing(*text);
    // "Données" is 8 bytes; with max 6 the cut falls at 5, where byte 5 is the second half of "é",
    // so n steps back to 4 and "Donn" remains.
    size_t n = std::min(narrow.size(), size_t(max - 1));
    // Back to the start of a character the cut would split.
    while (n > 0 && n < narrow.size() && (static_cast<unsigned char>(narrow[n]) & 0xC0) == 0x80) --n;
    narrow.copy(buffer, n);
    buffer[n] = 0;
    return int(n);
  });
}
