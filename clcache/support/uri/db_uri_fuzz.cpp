// Fuzz entry: URI text through both parses, every part getter with every count, the
// whole text, and both password decoders.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "classlib/str1.h"
#include "classlib/vqcl_init.h"
#include "clcache/support/uri/db_uri.h"
#include "clcache/support/uri/uri_password_codec.h"
#include "clcache/support/uri/uri_text_for_log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = VQCLLibInit() == 0;
  if (!started) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const char16_t* encodingName = size > 0 && (data[0] & 1) ? u"ISO-8859-1" : u"UTF-8";
  DBURI::CUri1* one = nullptr;
  if (DbUriParse(text.c_str(), encodingName, &one) == 0) {
    for (int32_t part = -1; part <= 17; ++part) {
      DbUriHasPart(one, part);
      int32_t needed = 0;
      DbUriGetPartW(one, part, nullptr, &needed);
      for (int32_t count = 0; count <= needed + 1 && count < 512; ++count) {
        std::vector<char16_t> wide(static_cast<size_t>(count) + 1);
        int32_t c = count;
        DbUriGetPartW(one, part, wide.data(), &c);
        std::vector<char> narrow(static_cast<size_t>(count) + 1);
        c = count;
        DbUriGetPartA(one, part, narrow.data(), &c, encodingName);
      }
    }
    UriTextForLog(*one);
    DbUriRelease(one);
  }
  DBURI::CUri* two = nullptr;
  if (DbUri2Parse(text.c_str(), encodingName, &two) == 0) {
    for (int32_t part = -1; part <= 17; ++part) {
      int32_t needed = 0;
      DbUri2GetPartW(two, part, nullptr, &needed);
      for (int32_t count = 0; count <= needed + 1 && count < 512; ++count) {
        std::vector<char16_t> wide(static_cast<size_t>(count) + 1);
        int32_t c = count;
        DbUri2GetPartW(two, part, wide.data(), &c);
        std::vector<char> narrow(static_cast<size_t>(count) + 1);
        c = count;
        DbUri2GetPartA(two, part, narrow.data(), &c, encodingName);
      }
    }
    int32_t count = 0;
    DbUri2GetText(two, nullptr, &count, encodingName);
    std::vector<char> whole(static_cast<size_t>(count) + 1);
    DbUri2GetText(two, whole.data(), &count, encodingName);
    DbUri2SetQueryValue(two, u"EPWD", u"NOTSHOWN");
    UriTextForLog(*two);
    DbUriRelease(two);
  }
  vq::Str1 symbols;
  if (symbols.appendA(text.c_str(), static_cast<int32_t>(text.size()), u"ISO-8859-1") == 0) {
    vq::Str1 password;
    DecryptUriPassword(password, symbols);
    try {
      DecryptUriPasswordText(vq::String(text.data(), static_cast<int32_t>(text.size()), u"ISO-8859-1"));
    } catch (...) {
    }
  }
  return 0;
}
