// Eight threads parsing and decoding at once agree with one thread: the shared cipher
// and the lazy key load on the first codec call of several threads.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "classlib/testing/library_environment.h"
#include "clcache/support/uri/db_uri.h"
#include "clcache/support/uri/testing/uri_key_fixture.h"
#include "clcache/support/uri/uri_password_codec.h"

namespace {

const auto* const kLibrary = ::testing::AddGlobalTestEnvironment(new vq::testing::LibraryEnvironment);

// Parts 9, 11 and 1 of a parse through each class, joined.
std::u16string answersFor(int i) {
  const std::string text = "tvrn://u@srv:3351/db?table=T" + std::to_string(i) + "&pwd=pw" + std::to_string(i);
  std::u16string out;
  DBURI::CUri1* one = nullptr;
  DBURI::CUri* two = nullptr;
  if (DbUriParse(text.c_str(), nullptr, &one) < 0 || DbUri2Parse(text.c_str(), nullptr, &two) < 0) return u"failed";
  for (int32_t part : {9, 11, 1}) {
    char16_t buffer[128];
    int32_t count = 128;
    out += DbUriGetPartW(one, part, buffer, &count) == 0 ? buffer : u"?";
    count = 128;
    out += DbUri2GetPartW(two, part, buffer, &count) == 0 ? buffer : u"?";
  }
  DbUriRelease(one);
  DbUriRelease(two);
  return out;
}

class UriThreadsTest : public uri_testing::UriKeyTest {};

TEST_F(UriThreadsTest, EightThreadsAgreeWithOne) {
  std::vector<std::u16string> expected;
  for (int i = 0; i < 40; ++i) expected.push_back(answersFor(i));
  ForgetUriPasswordKeyForTesting();  // the threads race for the first load
  std::vector<std::vector<std::u16string>> got(8);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 40; ++i) got[t].push_back(answersFor((i + t * 5) % 40));
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < 8; ++t) {
    for (int i = 0; i < 40; ++i) EXPECT_EQ(got[t][i], expected[(i + t * 5) % 40]);
  }
}

}  // namespace
