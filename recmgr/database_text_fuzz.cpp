// Bad input for the texts of opening a database: random texts of any length through
// the classification (with a random server text), the "___" split, the export's TAB
// split (its callables check what they are handed) and the column-sequence name
// parser. Each text lives in a heap block of exactly its length and terminator, so
// that a read past it is caught; answers outside the documented ones abort.
//
// Input: byte 0 picks the call; the rest is the text (for the classification, two
// texts split at the first 0x00).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "classlib/vqcl_init.h"
#include "platform/win32/testing/temp_root.h"
#include "recmgr/column_sequence_name.h"
#include "recmgr/database_location.h"
#include "recmgr/login_split.h"
#include "recmgr/open_database_text.h"

namespace {

struct Setting {
  Setting() { VQCLLibInit(); }
  vqwin::testing::TempRoot root;
};

// A terminated heap copy of exactly the text.
std::unique_ptr<char[]> exact(const std::string& text) {
  std::unique_ptr<char[]> copy(new char[text.size() + 1]);
  std::memcpy(copy.get(), text.data(), text.size());
  copy[text.size()] = '\0';
  return copy;
}

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Setting setting;
  if (size == 0) return 0;
  const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 4) {
    case 0: {
      const size_t split = rest.find('\0');
      auto text = exact(rest.substr(0, split));
      auto server = exact(split == std::string::npos ? std::string() : rest.substr(split + 1));
      DatabaseTextClass out = RecmgrClassifyDatabaseText(text.get(), server.get());
      check(out.server.size() <= kDatabaseServerChars && out.pathServer.size() <= kDatabaseServerChars);
      check(out.prefix.size() <= out.text.size() && out.text.size() <= std::strlen(text.get()));
      check(out.kind != DatabaseTextKind::kName || out.text.size() <= kDatabaseNameChars);
      break;
    }
    case 1: {
      auto text = exact(rest);
      char first[kLoginTextChars + 1], second[kLoginTextChars + 1];
      RecmgrSplitLogin(text.get(), first, second);
      check(std::strlen(first) <= kLoginTextChars && std::strlen(second) <= kLoginTextChars);
      break;
    }
    case 2: {
      auto text = exact(rest);
      int opens = 0;
      RecmgrOpenDatabaseText(
          text.get(),
          [](const char* location, RecmgrResolvedLocation* result) {
            check(std::strlen(location) <= kOpenTextChars && result->areaSize == kOpenResolverArea);
            return int32_t(-6);
          },
          [&](const char* server, const char* database) {
            check(std::strlen(server) <= kOpenTextChars && std::strlen(database) <= kOpenTextChars);
            ++opens;
            return int32_t(-1);
          });
      check(opens == 1);
      break;
    }
    default: {
      auto text = exact(rest);
      char table[kColumnSequencePartChars + 1], column[kColumnSequencePartChars + 1];
      if (RecmgrParseColumnSequenceName(text.get(), table, column))
        check(table[0] != '\0' && column[0] != '\0' && std::strlen(table) + std::strlen(column) + 2 == std::strlen(text.get()));
      break;
    }
  }
  return 0;
}
