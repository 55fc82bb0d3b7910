/*
 * Holds what the mock driver's entry points share: the set of live handles, the numbered call log
 * and the per-function call counts that pick scripted answers. The state sits in function-local
 * statics and in the handles, with no locking here, so callers hold driver_lock() around it. A log
 * line gets its number when it is made and goes to a connection's file, or waits in memory until
 * set_log_file names one. The text helpers turn handles, strings and bytes into one-line log text.
 */
#include "components/sql/testing/mock_driver/state.h"

#include <cstdio>
#include <set>

namespace vqmock {
namespace {

// Allocated once and not deleted, so the set still exists while other statics are destroyed at
// process exit.
std::set<const void*>& handles() {
  static auto* set = new std::set<const void*>;
  return *set;
}

// Counts each kind apart from 1, with the enum value as index; a freed handle's number is not
// given out again.
int next_ordinal(Kind kind) {
  static int counters[3] = {0, 0, 0};
  return ++counters[int(kind)];
}

struct Log {
  long sequence = 0;
  std::string last_file;
  std::vector<std::string> waiting;
};

Log& log() {
  static auto* l = new Log;
  return *l;
}

// Opens and closes the file for each line, so a line is handed over even if the process dies in a
// later call. A file that cannot be opened drops the line.
void write_line(const std::string& file, const std::string& line) {
  if (FILE* f = std::fopen(file.c_str(), "a")) {
    std::fputs(line.c_str(), f);
    std::fputc('\n', f);
    std::fclose(f);
  }
}

}  // namespace

Handle::Handle(Kind k) : kind(k), ordinal(next_ordinal(k)) {}

std::mutex& driver_lock() {
  static auto* lock = new std::mutex;
  return *lock;
}

void add_handle(Handle* handle) { handles().insert(handle); }
void remove_handle(Handle* handle) { handles().erase(handle); }

// Looks the address up before reading through it, so a pointer the driver did not give out is not
// dereferenced.
bool is_handle(const void* handle, Kind kind) {
  if (handle == nullptr || handles().count(handle) == 0) return false;
  return static_cast<const Handle*>(handle)->kind == kind;
}

std::string name_of(const Handle* handle) {
  if (handle == nullptr) return "null";
  static const char* const kinds[] = {"env", "dbc", "stmt"};
  return kinds[int(handle->kind)] + std::to_string(handle->ordinal);
}

std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buffer[8];
          std::snprintf(buffer, sizeof buffer, "\\x%02x", c);
          out += buffer;
        } else {
          out += char(c);
        }
    }
  }
  return out + "\"";
}

// Copies the string piece by piece: "PWD={a;b};UID=u" becomes "PWD=***;UID=u". The ";" after a
// value is copied by the next round, as a piece without "=".
std::string masked(const std::string& text) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    size_t end = text.find(';', i);
    size_t eq = text.find('=', i);
    if (eq == std::string::npos || (end != std::string::npos && eq > end)) {
      size_t stop = end == std::string::npos ? text.size() : end + 1;
      out += text.substr(i, stop - i);
      i = stop;
      continue;
    }
    std::string key = text.substr(i, eq - i);
    size_t value_end;
    if (eq + 1 < text.size() && text[eq + 1] == '{') {
      // A braced value ends at a "}" that is not doubled.
      value_end = eq + 2;
      while (value_end < text.size()) {
        if (text[value_end] == '}') {
          if (value_end + 1 < text.size() && text[value_end + 1] == '}') {
            value_end += 2;
            continue;
          }
          ++value_end;
          break;
        }
        ++value_end;
      }
    } else {
      value_end = text.find(';', eq);
      if (value_end == std::string::npos) value_end = text.size();
    }
    std::string trimmed = key;
    while (!trimmed.empty() && trimmed.front() == ' ') trimmed.erase(trimmed.begin());
    while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
    bool secret = trimmed.size() == 3 && (trimmed[0] | 0x20) == 'p' && (trimmed[1] | 0x20) == 'w' &&
                  (trimmed[2] | 0x20) == 'd';
    out += key + "=" + (secret ? std::string("***") : text.substr(eq + 1, value_end - eq - 1));
    i = value_end;
  }
  return out;
}

std::string hex(const void* bytes, size_t length) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  const auto* p = static_cast<const unsigned char*>(bytes);
  for (size_t i = 0; i < length; ++i) {
    out += digits[p[i] >> 4];
    out += digits[p[i] & 15];
  }
  return out;
}

// Waiting lines take their number at once, so the file shows the order of the calls.
void log_line(const Dbc* dbc, const std::string& line) {
  Log& l = log();
  std::string text = std::to_string(++l.sequence) + " " + line;
  const std::string& file = dbc != nullptr && !dbc->log_file.empty() ? dbc->log_file : l.last_file;
  if (file.empty()) {
    l.waiting.push_back(text);
    return;
  }
  write_line(file, text);
}

void set_log_file(Dbc* dbc, const std::string& path) {
  dbc->log_file = path;
  if (path.empty()) return;
  Log& l = log();
  l.last_file = path;
  for (const std::string& waiting : l.waiting) write_line(path, waiting);
  l.waiting.clear();
}

// Counts the call even when the script has nothing for it. With answers for 0 and 2, calls 1 and 3
// get the one for 0 and call 2 its own.
const Answer* scripted_answer(Dbc* dbc, const std::string& function) {
  if (dbc == nullptr || dbc->script == nullptr) return nullptr;
  const int n = ++dbc->calls[function];
  auto found = dbc->script->answers.find(function);
  if (found == dbc->script->answers.end()) return nullptr;
  if (auto nth = found->second.find(n); nth != found->second.end()) return &nth->second;
  if (auto every = found->second.find(0); every != found->second.end()) return &every->second;
  return nullptr;
}

}  // namespace vqmock
