// Readers of the registry's ODBC keys on threads beside a writer of both files: every
// read is a value written whole.
#include <atomic>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/win32/registry.h"
#include "platform/win32/testing/temp_root.h"

namespace {

constexpr int kRounds = 1000;

// The round number changes both the text and its length: round 0 gives 48 units, round 1000 gives
// 51. The fixed head and tail let a reader recognise a whole value without knowing its round.
std::u16string value_of(int round) {
  std::string text = "value-" + std::to_string(round) + "-" + std::string(40, 'x');
  return std::u16string(text.begin(), text.end());
}

// The head takes 6 units and the tail 41, so a size above 46 keeps them from overlapping. That
// check must come before substr, whose start would wrap around for a shorter text.
bool written_whole(const std::u16string& v) {
  return v.rfind(u"value-", 0) == 0 && v.size() > 46 && v.substr(v.size() - 41) == u"-" + std::u16string(40, u'x');
}

LSTATUS set(HKEY key, const std::u16string& text) {
  return RegSetValueExW(key, u"Description", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                        static_cast<DWORD>((text.size() + 1) * 2));
}

TEST(OdbcIniViewThreadsTest, ReadsOfBothHivesAreAlwaysAValueWrittenWhole) {
  vqwin::testing::TempRoot root;
  HKEY system = nullptr, user = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\ODBC\\ODBC.INI\\DS", 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &system, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\ODBC\\ODBC.INI\\DS", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &user, nullptr),
            ERROR_SUCCESS);
  // Both values exist before the threads start, so a reader has no excuse for finding none.
  ASSERT_EQ(set(system, value_of(0)), ERROR_SUCCESS);
  ASSERT_EQ(set(user, value_of(0)), ERROR_SUCCESS);

  std::atomic<int> bad{0};
  auto reader = [&](HKEY key) {
    for (int i = 0; i < kRounds; ++i) {
      WCHAR text[128] = {};
      // Reset for each read, since the call overwrites it with the size of the data.
      DWORD size = sizeof text, type = 0;
      if (RegQueryValueExW(key, u"Description", nullptr, &type, reinterpret_cast<BYTE*>(text), &size) !=
              ERROR_SUCCESS ||
          type != REG_SZ || !written_whole(text)) {
        ++bad;
      }
    }
  };
  std::thread system_reader(reader, system);
  std::thread user_reader(reader, user);
  std::thread writer([&] {
    for (int i = 1; i <= kRounds; ++i) {
      // Each round rewrites both files, so each reader has a writer at work on its own hive's
      // file.
      if (set(system, value_of(i)) != ERROR_SUCCESS || set(user, value_of(i)) != ERROR_SUCCESS) ++bad;
    }
  });
  // All threads must end before the count is judged and the handles they use are closed.
  system_reader.join();
  user_reader.join();
  writer.join();
  EXPECT_EQ(bad, 0) << "reads that saw a part of a value, or calls that failed";
  RegCloseKey(system);
  RegCloseKey(user);
}

}  // namespace
