// A stand-in root of its own with the test key 00 01 ... 37 as the "PasswordKey"
// setting, the codec made to read it again, and a recorder of the URI diagnostics.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "clcache/support/uri/uri_password_key.h"
#include "core/vq_registry.h"
#include "platform/win32/testing/temp_root.h"

namespace uri_testing {

inline std::mutex g_recordedMutex;
inline std::vector<std::string> g_recorded;

inline void record(const char* message) {
  std::lock_guard<std::mutex> lock(g_recordedMutex);
  g_recorded.emplace_back(message);
}

// The test key as the setting's text.
inline std::u16string testKeyText() {
  std::u16string text;
  const char16_t* digits = u"0123456789ABCDEF";
  for (int i = 0; i < 56; ++i) {
    text += digits[i >> 4];
    text += digits[i & 15];
  }
  return text;
}

inline void setKeySetting(const std::u16string& text) {
  ASSERT_EQ(VQRegistrySetValue(VQ_REG_LOCAL_MACHINE, u"Software\\Velqor Software\\Database URIs\\Settings",
                               u"PasswordKey", VQ_REG_TEXT, text.c_str(),
                               static_cast<uint32_t>((text.size() + 1) * sizeof(char16_t))),
            0);
  ForgetUriPasswordKeyForTesting();
}

class UriKeyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_recorded.clear();
    SetUriDiagnostics(record);
    setKeySetting(testKeyText());
  }
  void TearDown() override {
    SetUriDiagnostics(nullptr);
    ForgetUriPasswordKeyForTesting();
  }

  vqwin::testing::TempRoot m_root;
};

}  // namespace uri_testing
