// Test helper: clears the locale variables of the environment (LC_ALL, LC_MESSAGES,
// LANG) for one test and puts them back afterwards, so each test chooses the
// default locale of messages itself. Not thread-safe: make it before the test
// starts threads.
#pragma once

#include <stdlib.h>

#include <optional>
#include <string>

namespace vq::i18n::testing {

class LocaleVariables {
 public:
  LocaleVariables() {
    for (int i = 0; i < kCount; ++i) {
      if (const char* value = getenv(kNames[i])) m_saved[i] = value;
      unsetenv(kNames[i]);
    }
  }
  ~LocaleVariables() {
    for (int i = 0; i < kCount; ++i) {
      if (m_saved[i]) {
        setenv(kNames[i], m_saved[i]->c_str(), 1);
      } else {
        unsetenv(kNames[i]);
      }
    }
  }
  LocaleVariables(const LocaleVariables&) = delete;
  LocaleVariables& operator=(const LocaleVariables&) = delete;

 private:
  static constexpr int kCount = 3;
  static constexpr const char* kNames[kCount] = {"LC_ALL", "LC_MESSAGES", "LANG"};
  std::optional<std::string> m_saved[kCount];
};

}  // namespace vq::i18n::testing
