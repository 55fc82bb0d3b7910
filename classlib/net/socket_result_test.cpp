/*
 * Checks the mapping from sockets error numbers to result codes and on to texts. A table of number
 * and name pairs goes through resultFromSocketError, and the code it gives is fed to
 * socketResultText, so a mistake in either function shows against the same row. Other tests quote
 * whole texts, probe numbers next to the recognised ones and start from literal codes for the
 * address-resolution texts. The tests share only constant data, so they can run in any order.
 */
#include "classlib/net/socket_result.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using vq::net::resultFromSocketError;
using vq::net::socketResultText;

struct Known {
  int32_t error;
  const char16_t* name;
};

const Known kKnown[] = {
    {10004, u"EINTR"}, {10009, u"EBADF"}, {10013, u"EACCES"}, {10014, u"EFAULT"}, {10022, u"EINVAL"},
    {10024, u"EMFILE"}, {10035, u"EWOULDBLOCK"}, {10036, u"EINPROGRESS"}, {10037, u"EALREADY"},
    {10038, u"ENOTSOCK"}, {10039, u"EDESTADDRREQ"}, {10040, u"EMSGSIZE"}, {10041, u"EPROTOTYPE"},
    {10042, u"ENOPROTOOPT"}, {10043, u"EPROTONOSUPPORT"}, {10044, u"ESOCKTNOSUPPORT"}, {10045, u"EOPNOTSUPP"},
    {10046, u"EPFNOSUPPORT"}, {10047, u"EAFNOSUPPORT"}, {10048, u"EADDRINUSE"}, {10049, u"EADDRNOTAVAIL"},
    {10050, u"ENETDOWN"}, {10051, u"ENETUNREACH"}, {10052, u"ENETRESET"}, {10053, u"ECONNABORTED"},
    {10054, u"ECONNRESET"}, {10055, u"ENOBUFS"}, {10056, u"EISCONN"}, {10057, u"ENOTCONN"},
    {10058, u"ESHUTDOWN"}, {10059, u"ETOOMANYREFS"}, {10060, u"ETIMEDOUT"}, {10061, u"ECONNREFUSED"},
    {10062, u"ELOOP"}, {10063, u"ENAMETOOLONG"}, {10064, u"EHOSTDOWN"}, {10065, u"EHOSTUNREACH"},
    {10066, u"ENOTEMPTY"}, {10067, u"EPROCLIM"}, {10068, u"EUSERS"}, {10069, u"EDQUOT"}, {10070, u"ESTALE"},
    {10071, u"EREMOTE"}, {10091, u"SYSNOTREADY"}, {10092, u"VERNOTSUPPORTED"}, {10093, u"NOTINITIALISED"},
    {10101, u"EDISCON"}, {10102, u"ENOMORE"}, {10103, u"ECANCELLED"}, {10104, u"EINVALIDPROCTABLE"},
    {10105, u"EINVALIDPROVIDER"}, {10106, u"EPROVIDERFAILEDINIT"}, {10107, u"SYSCALLFAILURE"},
    {10108, u"SERVICE_NOT_FOUND"}, {10109, u"TYPE_NOT_FOUND"}, {10110, u"_E_NO_MORE"},
    {10111, u"_E_CANCELLED"}, {10112, u"EREFUSED"}, {11001, u"HOST_NOT_FOUND"}, {11002, u"TRY_AGAIN"},
    {11003, u"NO_RECOVERY"}, {11004, u"NO_DATA"},
};

TEST(SocketResultTest, EveryKnownErrorHasItsCodeAndName) {
  // Without this count a row lost from the table would go unnoticed, since the loop checks only
  // the rows it finds.
  ASSERT_EQ(std::size(kKnown), 62u);
  for (const Known& k : kKnown) {
    const HRESULT code = resultFromSocketError(k.error);
    // Compared as unsigned because these codes have the top bit set and are negative as HRESULT.
    EXPECT_EQ(static_cast<uint32_t>(code), 0x8BE30000u + static_cast<uint32_t>(k.error)) << k.error;
    const std::u16string text = socketResultText(code);
    // The blank closes the name: without it the row EINVAL would also accept a text that starts
    // with EINVALIDPROCTABLE.
    const std::u16string prefix = std::u16string(k.name) + u" ";
    EXPECT_EQ(text.substr(0, prefix.size()), prefix) << k.error;
    // At least six characters must follow the blank, so a name with an empty description fails.
    EXPECT_GT(text.size(), prefix.size() + 5) << k.error;
  }
}

TEST(SocketResultTest, QuotedTextsAndEdges) {
  EXPECT_EQ(static_cast<uint32_t>(resultFromSocketError(10054)), 0x8BE32746u);
  EXPECT_EQ(std::u16string(socketResultText(resultFromSocketError(10004))),
            u"EINTR A blocking operation was interrupted by a call to WSACancelBlockingCall.");
  EXPECT_EQ(std::u16string(socketResultText(resultFromSocketError(10061))),
            u"ECONNREFUSED No connection could be made because the target machine actively refused it. ");
  EXPECT_EQ(resultFromSocketError(0), 0);
  EXPECT_EQ(std::u16string(socketResultText(0)), u"OK");
  // 10072, 10090, 11000 and 11005 are neighbours of recognised numbers, so a range drawn too wide
  // fails here. 2008 is 0x7D8: the code 0x8BE307D8 has a text, yet the number itself is refused.
  for (int32_t unknown : {10000, 1, -1, 10072, 10090, 11000, 11005, 2008}) {
    EXPECT_EQ(resultFromSocketError(unknown), E_FAIL) << unknown;
  }
  EXPECT_EQ(std::u16string(socketResultText(E_FAIL)), u"FAIL");
  EXPECT_EQ(std::u16string(socketResultText(static_cast<HRESULT>(0x8BE30000u + 10000))), u"FAIL");
  EXPECT_EQ(std::u16string(socketResultText(static_cast<HRESULT>(0x8BE30000u))), u"FAIL");
  EXPECT_EQ(std::u16string(socketResultText(static_cast<HRESULT>(0x12345678))), u"FAIL");
}

TEST(SocketResultTest, AddressResolutionTexts) {
  struct Case {
    uint32_t code;
    const char16_t* text;
  };
  // Written as whole codes because their low halves, such as 0x2EF6 = 12022, are not among the
  // numbers in kKnown.
  const Case cases[] = {
      {0x8BE307D8u, u"EAI_MEMORY Memory allocation failure."},
      {0x8BE32EF6u, u"EAI_BADFLAGS Invalid value for 'ai_flags' field."},
      {0x8BE32F0Cu, u"EAI_SOCKTYPE 'ai_socktype' not supported."},
      {0x8BE32F0Fu, u"EAI_FAMILY 'ai_family' not supported."},
      {0x8BE32F4Du, u"EAI_SERVICE SERVICE not supported for 'ai_socktype'."},
      {0x8BE332C9u, u"EAI_NONAME NAME or SERVICE is unknown."},
      {0x8BE332CAu, u"EAI_AGAIN Temporary failure in name resolution."},
      {0x8BE332CBu, u"EAI_FAIL Non-recoverable failure in name res."},
      {0x8BE336B1u, u"EAI_NODATA No address associated with NAME."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(std::u16string(socketResultText(static_cast<HRESULT>(c.code))), c.text) << std::hex << c.code;
  }
}

TEST(SocketResultTest, ShutdownWithNothingStartedSucceeds) {
  EXPECT_EQ(vq::net::shutdownSockets(), 0);
  // The second call shows that a shutdown can be repeated and still answers 0.
  EXPECT_EQ(vq::net::shutdownSockets(), 0);
}

}  // namespace
