#include "clcache/support/uri/db_uri.h"

#include <string.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "classlib/reference.h"
#include "classlib/str1.h"
#include "classlib/text/charset/char_to_byte_converter.h"
#include "clcache/support/uri/uri_helpers.h"
#include "core/vq_string.h"

namespace {

// The wide-text rules shared by DbUriGetPartW and DbUri2GetPartW.
HRESULT copyWide(const std::u16string& text, char16_t* buffer, int32_t* count) {
  if (!count) return E_POINTER;
  const auto needed = static_cast<int32_t>(text.size()) + 1;
  HRESULT status = 0;
  if (buffer) {
    if (*count >= needed) {
      std::copy(text.begin(), text.end(), buffer);
      buffer[text.size()] = 0;
    } else {
      status = DBURI_E_BUFFER_TOO_SMALL;
    }
  }
  *count = needed;
  return status;
}

// The bytes of `text` in `encoding`, copied with a terminator when they are fewer
// than the count.
HRESULT copyBytes(const vq::String& text, char* buffer, int32_t* count, const char16_t* encoding) {
  if (!count) return E_POINTER;
  vq::Reference<vq::text::charset::CharToByteConverter> encoder(
      vq::text::charset::CharToByteConverter::getConverter(encoding));
  const int64_t room = int64_t{std::max(encoder->getMaxBytesPerChar(), 1)} * text.getLength() +
                       vq::text::charset::CharToByteConverter::kSubstitutionRoom + 1;
  if (room > INT32_MAX) throw std::bad_alloc();
  std::vector<char> bytes(static_cast<size_t>(room));
  int32_t length = text.toBytes(bytes.data(), static_cast<int32_t>(room), encoding);
  if (length > 0 && bytes[static_cast<size_t>(length) - 1] == 0) --length;
  HRESULT status = 0;
  if (buffer) {
    if (length < *count) {
      std::memcpy(buffer, bytes.data(), static_cast<size_t>(length));
      buffer[length] = 0;
    } else {
      status = DBURI_E_BUFFER_TOO_SMALL;
    }
  }
  explicit_bzero(bytes.data(), bytes.size());
  *count = length + 1;
  return status;
}

HRESULT parseAndReplace(DBURI::CUri1& uri, const vq::Str1& text) {
  uri.parse(text);
  return uri.replacePassword();
}

HRESULT parseAndReplace(DBURI::CUri& uri, const vq::String& text) {
  uri.parse(text);
  uri.replacePassword();
  return 0;
}

template <class Uri, class Text, class Convert>
HRESULT parseInto(const char* text, const char16_t* encoding, Uri** out, Convert convert) {
  return DBURI::StatusOf([&]() -> HRESULT {
    if (!text || !out) return E_POINTER;
    vq::Reference<Uri> uri(new Uri);
    Text wide = convert(text, encoding);
    HRESULT status = 0;
    try {
      status = parseAndReplace(*uri, wide);
    } catch (...) {
      DBURI::WipeText(wide);
      throw;
    }
    DBURI::WipeText(wide);
    if (status < 0) return status;
    uri->AddRef();
    *out = uri.get();
    return 0;
  });
}

}  // namespace

HRESULT DbUriParse(const char* text, const char16_t* encoding, DBURI::CUri1** uri) {
  return parseInto<DBURI::CUri1, vq::Str1>(text, encoding, uri, [](const char* t, const char16_t* e) {
    vq::Str1 wide;
    const HRESULT status = wide.appendA(t, -1, e);
    if (status < 0) throw vq::Exception();
    return wide;
  });
}

HRESULT DbUri2Parse(const char* text, const char16_t* encoding, DBURI::CUri** uri) {
  return parseInto<DBURI::CUri, vq::String>(text, encoding, uri,
                                           [](const char* t, const char16_t* e) { return vq::String(t, -1, e); });
}

HRESULT DbUriRelease(vq::Object* uri) {
  if (uri) uri->Release();
  return 0;
}

bool DbUriHasPart(DBURI::CUri1* uri, DbUriPart part) {
  if (!uri) return false;
  try {
    vq::Reference<DBURI::CUri1> hold(uri);
    return hold->hasPart(part);
  } catch (...) {
    return false;
  }
}

HRESULT DbUriGetPartW(DBURI::CUri1* uri, DbUriPart part, char16_t* buffer, int32_t* count) {
  return DBURI::StatusOf([&]() -> HRESULT {
    if (!uri) return E_POINTER;
    vq::Reference<DBURI::CUri1> hold(uri);
    if (!hold->hasPart(part)) return DBURI_E_PART_ABSENT;
    std::u16string text = DBURI::grammar::partText(*hold, part);
    const HRESULT status = copyWide(text, buffer, count);
    explicit_bzero(text.data(), text.size() * sizeof(char16_t));
    return status;
  });
}

HRESULT DbUriGetPartA(DBURI::CUri1* uri, DbUriPart part, char* buffer, int32_t* count, const char16_t* encoding) {
  return DBURI::StatusOf([&]() -> HRESULT {
    if (!uri || !count) return E_POINTER;
    vq::Reference<DBURI::CUri1> hold(uri);
    if (!hold->hasPart(part)) return DBURI_E_PART_ABSENT;
    vq::Str1 text = hold->getPart(part);
    int32_t written = 0, position = 0;
    HRESULT status = text.convertToAZ(buffer, *count, encoding, &written, &position);
    if (status == DBURI_E_BUFFER_TOO_SMALL || buffer == nullptr) {
      int32_t rest = 0;
      const HRESULT measured = text.getLengthA(&rest, encoding, position);
      if (measured < 0) {
        status = measured;
      } else {
        *count = written + rest + 1;
        if (buffer == nullptr) status = 0;
      }
    } else if (status == 0) {
      *count = written + 1;
    }
    DBURI::WipeText(text);
    return status;
  });
}

HRESULT DbUri2GetPartW(DBURI::CUri* uri, DbUriPart part, char16_t* buffer, int32_t* count) {
  return DBURI::StatusOf([&]() -> HRESULT {
    if (!uri) return E_POINTER;
    vq::Reference<DBURI::CUri> hold(uri);
    if (!hold->hasPart(part)) return DBURI_E_PART_ABSENT;
    std::u16string text = DBURI::grammar::partText(*hold, part);
    const HRESULT status = copyWide(text, buffer, count);
    explicit_bzero(text.data(), text.size() * sizeof(char16_t));
    return status;
  });
}

HRESULT DbUri2GetPartA(DBURI::CUri* uri, DbUriPart part, char* buffer, int32_t* count, const char16_t* encoding) {
  return DBURI::StatusOf([&]() -> HRESULT {
    if (!uri) return E_POINTER;
    vq::Reference<DBURI::CUri> hold(uri);
    if (!hold->hasPart(part)) return DBURI_E_PART_ABSENT;
    vq::String text = hold->getPart(part);
    const HRESULT status = copyBytes(text, buffer, count, encoding);
    DBURI::WipeText(text);
    return status;
  });
}

HRESULT DbUri2GetText(DBURI::CUri* uri, char* buffer, int32_t* count, const char16_t* encoding) {
  return DBURI::StatusOf([&]() -> HRESULT {
    if (!uri) return E_POINTER;
    vq::Reference<DBURI::CUri> hold(uri);
    return copyBytes(hold->toString(), buffer, count, encoding);
  });
}

HRESULT DbUri2SetQueryValue(DBURI::CUri* uri, const char16_t* key, const char16_t* value) {
  return DBURI::StatusOf([&]() -> HRESULT {
    if (!uri || !key || !value) return E_POINTER;
    vq::Reference<DBURI::CUri> hold(uri);
    hold->putQuery(DBURI::grammar::Text(key, VQStrLenW(key)), DBURI::grammar::Text(value, VQStrLenW(value)), true);
    return 0;
  });
}
