// This computer's name in 8-bit text and the own-computer test.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "core/vq_environment.h"

namespace {

// The zeroed buffer and the spare last byte keep the text terminated.
std::string host_name() {
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  return host;
}

// The cast matters because toupper is undefined for negative char values other than EOF.
std::string upper(std::string text) {
  for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

TEST(HostNameATest, AnswersTheComputerNameAndRefusesShortBuffers) {
  char16_t wide[40];
  ASSERT_EQ(VQGetHostName(wide, 40), 0);
  // Copies unit by unit, which equals the 8-bit form as long as the computer name is ASCII.
  std::string expected(wide, wide + std::char_traits<char16_t>::length(wide));
  char buffer[64];
  ASSERT_EQ(VQGetHostNameA(buffer, sizeof buffer), 0);
  EXPECT_EQ(std::string(buffer), expected);
  // The exact fit, name plus terminator, must succeed; one byte less is refused further down.
  EXPECT_EQ(VQGetHostNameA(buffer, uint32_t(expected.size() + 1)), 0);
  // Filled with '#' so that the zero found afterwards must come from the refused call.
  std::memset(buffer, '#', sizeof buffer);
  EXPECT_EQ(VQGetHostNameA(buffer, uint32_t(expected.size())), VQ_E_BUFFER_TOO_SMALL);
  EXPECT_EQ(buffer[0], 0);
  EXPECT_EQ(VQGetHostNameA(nullptr, 64), E_INVALIDARG);
  EXPECT_EQ(VQGetHostNameA(buffer, 0), E_INVALIDARG);
}

TEST(IsThisMyComputerATest, KnowsItsNamesAndAddressesInAnyCase) {
  std::string host = host_name();
  char computer[64];
  ASSERT_EQ(VQGetHostNameA(computer, sizeof computer), 0);
  struct Case {
    std::string name;
    bool mine;
  } cases[] = {
      {host, true},
      {upper(host), true},
      {computer, true},
      {"localhost", true},
      {"LocalHost", true},
      {"127.0.0.1", true},
      {"::1", true},
      {host + "x", false},
      {"no-such-computer.invalid", false},
      {"192.0.2.1", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(VQIsThisMyComputerA(c.name.c_str()) != 0, c.mine) << c.name;
  EXPECT_EQ(VQIsThisMyComputerA(nullptr), 0);
}

TEST(IsThisMyComputerWTest, AnswersAsTheEightBitForm) {
  std::string host = host_name();
  // Widening char by char is enough for an ASCII host name.
  std::u16string wide(host.begin(), host.end());
  EXPECT_NE(VQIsThisMyComputerW(wide.c_str()), 0);
  EXPECT_NE(VQIsThisMyComputerW(u"LOCALHOST"), 0);
  EXPECT_EQ(VQIsThisMyComputerW(u"no-such-computer.invalid"), 0);
  // A high surrogate with no partner cannot be converted, so the answer is 0 and not an error.
  const char16_t unpaired[] = {u'a', char16_t(0xD800), 0};
  EXPECT_EQ(VQIsThisMyComputerW(unpaired), 0);
  EXPECT_EQ(VQIsThisMyComputerW(u""), 0);
  EXPECT_EQ(VQIsThisMyComputerW(nullptr), 0);
}

// Lists the interfaces independently and expects the function to know each IPv4 address found, in
// the text form inet_ntop gives.
TEST(IsThisMyComputerATest, KnowsEveryAddressOfItsInterfaces) {
  ifaddrs* list = nullptr;
  ASSERT_EQ(getifaddrs(&list), 0);
  for (ifaddrs* a = list; a; a = a->ifa_next) {
    // The null check comes first because an interface may have no address to read a family from.
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
    char text[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr, text, sizeof text);
    EXPECT_NE(VQIsThisMyComputerA(text), 0) << text;
  }
  freeifaddrs(list);
}

}  // namespace
