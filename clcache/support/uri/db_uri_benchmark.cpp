// Database URIs against liburiparser, and the password codec against nettle's
// Blowfish with a plain base-32 loop, interleaved in one run; each reports both times
// and their ratio. Parses of a typical "tvrn:" text by both classes against
// uriParseSingleUriA with its query split (goal: at most 3); the light-string encoder
// of 8- and 64-byte passwords against the same work done directly (goal: at most 2).
#include <benchmark/benchmark.h>
#include <nettle/blowfish.h>
#include <uriparser/Uri.h>

#include <cstring>
#include <string>

#include "classlib/str1.h"
#include "classlib/vqcl_init.h"
#include "clcache/support/paired_timing.h"
#include "clcache/support/uri/db_uri.h"
#include "clcache/support/uri/uri_password_codec.h"
#include "clcache/support/uri/uri_password_key.h"
#include "core/vq_registry.h"
#include "platform/win32/testing/temp_root.h"

namespace {

constexpr const char* kText = "tvrn://u@srv:3351/db?table=T&file=C%3A%5Cdata%5Corders.dat";

uint8_t g_key[56];

// A root of its own with a known key, made once.
void setUp() {
  static vqwin::testing::TempRoot* root = [] {
    VQCLLibInit();
    auto* made = new vqwin::testing::TempRoot;
    std::u16string text;
    const char16_t* digits = u"0123456789ABCDEF";
    for (int i = 0; i < 56; ++i) {
      g_key[i] = static_cast<uint8_t>(i);
      text += digits[i >> 4];
      text += digits[i & 15];
    }
    VQRegistrySetValue(VQ_REG_LOCAL_MACHINE, u"Software\\Velqor Software\\Database URIs\\Settings", u"PasswordKey",
                       VQ_REG_TEXT, text.c_str(), static_cast<uint32_t>((text.size() + 1) * sizeof(char16_t)));
    ForgetUriPasswordKeyForTesting();
    return made;
  }();
  benchmark::DoNotOptimize(root);
}

void uriparserParse() {
  UriUriA uri;
  const char* error = nullptr;
  if (uriParseSingleUriA(&uri, kText, &error) == URI_SUCCESS) {
    UriQueryListA* list = nullptr;
    int count = 0;
    if (uriDissectQueryMallocA(&list, &count, uri.query.first, uri.query.afterLast) == URI_SUCCESS) {
      benchmark::DoNotOptimize(list);
      uriFreeQueryListA(list);
    }
    uriFreeUriMembersA(&uri);
  }
}

void BM_DbUri2ParseAgainstUriparser(benchmark::State& state) {
  setUp();
  vq::benchmarking::timePair(
      state, 1000, 1,
      [] {
        DBURI::CUri* uri = nullptr;
        DbUri2Parse(kText, nullptr, &uri);
        benchmark::DoNotOptimize(uri);
        DbUriRelease(uri);
      },
      uriparserParse);
}
BENCHMARK(BM_DbUri2ParseAgainstUriparser);

void BM_DbUriParseAgainstUriparser(benchmark::State& state) {
  setUp();
  vq::benchmarking::timePair(
      state, 1000, 1,
      [] {
        DBURI::CUri1* uri = nullptr;
        DbUriParse(kText, nullptr, &uri);
        benchmark::DoNotOptimize(uri);
        DbUriRelease(uri);
      },
      uriparserParse);
}
BENCHMARK(BM_DbUriParseAgainstUriparser);

// The peer: pad, nettle's cipher, and a plain base-32 loop over the same alphabet.
void directEncode(blowfish_ctx& ctx, const std::string& password, char* symbols) {
  uint8_t bytes[264];
  size_t length = password.size();
  std::memcpy(bytes, password.data(), length);
  const size_t pad = 8 - length % 8;
  std::memset(bytes + length, static_cast<int>(pad), pad);
  length += pad;
  blowfish_encrypt(&ctx, length, bytes, bytes);
  uint32_t bits = 0;
  int pending = 0;
  size_t n = 0;
  for (size_t i = 0; i < length; ++i) {
    bits = bits << 8 | bytes[i];
    pending += 8;
    while (pending >= 5) symbols[n++] = kUriPasswordAlphabet[(bits >> (pending -= 5)) & 31];
    bits &= (1u << pending) - 1;
  }
  if (pending > 0) symbols[n++] = kUriPasswordAlphabet[(bits << (5 - pending)) & 31];
  symbols[n] = 0;
}

void BM_EncryptUriPasswordAgainstNettle(benchmark::State& state) {
  setUp();
  const std::string password(static_cast<size_t>(state.range(0)), 'p');
  vq::Str1 in;
  in.appendA(password.data(), static_cast<int32_t>(password.size()), u"UTF-8");
  vq::Str1 out;
  blowfish_ctx ctx;
  blowfish_set_key(&ctx, sizeof g_key, g_key);
  char symbols[512];
  vq::benchmarking::timePair(
      state, 1000, 1,
      [&] {
        EncryptUriPassword(out, in);
        benchmark::DoNotOptimize(out.getData());
      },
      [&] {
        directEncode(ctx, password, symbols);
        benchmark::DoNotOptimize(symbols);
      });
}
BENCHMARK(BM_EncryptUriPasswordAgainstNettle)->Arg(8)->Arg(64);

}  // namespace
