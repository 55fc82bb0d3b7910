// The grammar of database URIs, shared by both URI classes (DBURI::CUri1 over light
// strings, DBURI::CUri over library strings): the parse into a URI's setters, the
// assembly of the authority, query and scheme-specific texts from its getters, the
// escape of a component and the two unescapes (strict for CUri1, lenient for CUri).
//
// Texts are UTF-16 views of the caller's characters; results are new std::u16string
// values. Pure functions: safe from any thread. Malformed escapes raise vq::Exception
// (E_FAIL); the strict unescape raises
// vq::text::charset::InvalidCharacterException with fixed texts only, never input.
#pragma once

#include <string.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "classlib/exception.h"
#include "classlib/number.h"
#include "classlib/string.h"
#include "classlib/text/charset/charset_exceptions.h"
#include "clcache/support/utf8_tools.h"

namespace DBURI::grammar {

using Text = std::u16string_view;

// Presence flags, in the order of the data model.
enum Flag : int32_t { kScheme, kUser, kPassword, kHost, kPath, kPort, kQuery, kOpaque, kFlagCount };

inline constexpr char16_t kNotShown[] = u"NOTSHOWN";

inline int32_t find(Text text, char16_t c, int32_t start = 0) {
  if (start < 0 || static_cast<size_t>(start) > text.size()) return -1;
  const size_t at = text.find(c, static_cast<size_t>(start));
  return at == Text::npos ? -1 : static_cast<int32_t>(at);
}

// [begin, end); empty when begin is not below end; end -1 is the end of the text.
inline Text slice(Text text, int32_t begin, int32_t end = -1) {
  const auto length = static_cast<int32_t>(text.size());
  if (end < 0 || end > length) end = length;
  if (begin < 0) begin = 0;
  if (begin >= end) return Text();
  return text.substr(static_cast<size_t>(begin), static_cast<size_t>(end - begin));
}

// The authority: user information before the first "@", a bracketed host keeping
// its brackets, a port read by the library's decimal parser (text it refuses fails
// the parse).
template <class Uri>
void parseAuthority(Uri& uri, Text authority) {
  Text hostPort = authority;
  const int32_t at = find(authority, u'@');
  if (at >= 0) {
    const Text userInfo = slice(authority, 0, at);
    hostPort = slice(authority, at + 1);
    const int32_t colon = find(userInfo, u':');
    if (colon < 0) {
      uri.setUserInfo(userInfo, false, Text());
    } else {
      uri.setUserInfo(slice(userInfo, 0, colon), true, slice(userInfo, colon + 1));
    }
  }
  int32_t separator;
  if (!hostPort.empty() && hostPort[0] == u'[') {
    const int32_t bracket = find(hostPort, u']');
    separator = bracket >= 0 ? find(hostPort, u':', bracket) : find(hostPort, u':');
  } else {
    separator = find(hostPort, u':');
  }
  Text host = hostPort;
  if (separator >= 0) {
    const Text port = slice(hostPort, separator + 1);
    uri.setPort(vq::Number::parseInt32(vq::String(port.data(), static_cast<int32_t>(port.size()))));
    host = slice(hostPort, 0, separator);
  }
  if (!host.empty()) uri.setHost(host);
}

// Pieces cut at every "&", each cut at its first "=" (none: the piece is key and
// value); a trailing "&" adds nothing, two in a row add an empty key.
template <class Uri>
void parseQuery(Uri& uri, Text query) {
  uri.setQueryPresent();
  int32_t start = 0;
  for (;;) {
    const int32_t amp = find(query, u'&', start);
    const Text piece = slice(query, start, amp < 0 ? -1 : amp);
    if (amp >= 0 || !piece.empty()) {
      const int32_t equals = find(piece, u'=');
      if (equals < 0) {
        uri.putQuery(piece, piece);
      } else {
        uri.putQuery(slice(piece, 0, equals), slice(piece, equals + 1));
      }
    }
    if (amp < 0) break;
    start = amp + 1;
  }
}

// Parts are handed to the setters exactly as they stand, escapes included.
template <class Uri>
void parse(Uri& uri, Text text) {
  const int32_t colon = find(text, u':');
  Text rest = text;
  if (colon >= 0) {
    uri.setScheme(slice(text, 0, colon));
    rest = slice(text, colon + 1);
    if (rest.empty() || rest[0] != u'/') {
      uri.setOpaque(rest);
      return;
    }
  }
  const auto length = static_cast<int32_t>(rest.size());
  int32_t e;
  int32_t q;
  if (rest.size() >= 2 && rest[0] == u'/' && rest[1] == u'/') {
    // The authority runs to the first "/" even past a "?".
    const int32_t slash = find(rest, u'/', 2);
    q = find(rest, u'?', 2);
    e = slash >= 0 ? slash : (q >= 0 ? q : length);
    uri.setAuthorityForm();
    parseAuthority(uri, slice(rest, 2, e));
  } else {
    q = find(rest, u'?');
    e = !rest.empty() && rest[0] == u'/' ? 0 : -1;
  }
  if (!(q == 0 || e == length || q == e)) uri.setPath(slice(rest, e + 1, q < 0 ? length : q));
  if (q >= 0) parseQuery(uri, slice(rest, q + 1));
}

// --- escape and unescape ---------------------------------------------------------

inline bool alwaysEscaped(char16_t c) {
  return c < 33 || c == 127 || std::u16string_view(u"\"\\`#%<>[]^{|}").find(c) != std::u16string_view::npos;
}

inline bool escapedInComponent(char16_t c) { return std::u16string_view(u"$&+,/:;=?@").find(c) != std::u16string_view::npos; }

inline void appendByte(std::u16string& out, uint8_t byte, bool upper) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  out += u'%';
  out += static_cast<char16_t>(digits[byte >> 4]);
  out += static_cast<char16_t>(digits[byte & 0xF]);
}

// Characters from 128 on become their UTF-8 bytes in lower-case hex. With
// `combinePairs` a surrogate pair is one character (the whole text's UTF-8 form);
// without it each unit stands alone and a surrogate unit is U+FFFD.
inline std::u16string escape(Text text, bool component, bool combinePairs) {
  std::u16string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c < 128) {
      if (alwaysEscaped(c) || (component && escapedInComponent(c))) {
        appendByte(out, static_cast<uint8_t>(c), true);
      } else {
        out += c;
      }
      continue;
    }
    uint32_t codePoint = c;
    if (c >= 0xD800 && c <= 0xDFFF) {
      codePoint = 0xFFFD;
      if (combinePairs && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
        codePoint = 0x10000 + ((uint32_t{c} - 0xD800) << 10) + (uint32_t{text[i + 1]} - 0xDC00);
        ++i;
      }
    }
    uint8_t bytes[4] = {};
    Utf8EncodeChar(codePoint, bytes, bytes + 4);
    const int32_t n = codePoint < 0x800 ? 2 : (codePoint < 0x10000 ? 3 : 4);
    for (int32_t k = 0; k < n; ++k) appendByte(out, bytes[k], false);
  }
  return out;
}

inline int hexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// The byte of the escape at `text[i]` ("%" and two hexadecimal digits), advancing i
// past it; vq::Exception when it is cut short or not hexadecimal.
inline uint8_t escapedByte(Text text, size_t& i) {
  if (i + 2 >= text.size()) throw vq::Exception();
  const int high = hexDigit(text[i + 1]), low = hexDigit(text[i + 2]);
  if (high < 0 || low < 0) throw vq::Exception();
  i += 3;
  return static_cast<uint8_t>(high << 4 | low);
}

inline void appendCodePoint(std::u16string& out, uint32_t codePoint) {
  if (codePoint > 0xFFFF) {
    codePoint -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (codePoint >> 10));
    out += static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF));
  } else {
    out += static_cast<char16_t>(codePoint);
  }
}

// The light strings' unescape: each escaped sequence must be whole and well formed.
inline std::u16string unescapeStrict(Text text) {
  using vq::text::charset::InvalidCharacterException;
  std::u16string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    if (text[i] != u'%') {
      out += text[i++];
      continue;
    }
    uint8_t bytes[4];
    bytes[0] = escapedByte(text, i);
    const uint8_t length = Utf8SequenceLength(bytes[0]);
    if (length < 1 || length > 4) throw InvalidCharacterException(vq::String(u"Invalid UTF-8 byte sequence"));
    if (length == 1) {
      out += static_cast<char16_t>(bytes[0]);
      continue;
    }
    for (uint8_t k = 1; k < length; ++k) {
      if (i >= text.size() || text[i] != u'%') throw vq::Exception();
      bytes[k] = escapedByte(text, i);
    }
    const uint32_t codePoint = Utf8DecodeChar(bytes, bytes + length - 1);
    // A well-formed sequence of two bytes or more never decodes to 0.
    if (codePoint == 0) throw InvalidCharacterException(vq::String(u"Invalid UTF-8 byte sequence"));
    if (codePoint >= 0xD800 && codePoint <= 0xDFFF) {
      throw InvalidCharacterException(vq::String(u"Invalid byte sequence (decoded chars in surrogate range)"));
    }
    appendCodePoint(out, codePoint);
  }
  return out;
}

// The library strings' unescape: the text as UTF-8 bytes with each escape one byte,
// read back as UTF-8 by the library (undecodable bytes become U+FFFD).
inline vq::String unescapeLenient(Text text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    if (text[i] == u'%') {
      bytes += static_cast<char>(escapedByte(text, i));
      continue;
    }
    uint32_t codePoint = text[i++];
    if (codePoint >= 0xD800 && codePoint < 0xDC00 && i < text.size() && text[i] >= 0xDC00 && text[i] <= 0xDFFF) {
      codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (uint32_t{text[i++]} - 0xDC00);
    } else if (codePoint >= 0xD800 && codePoint <= 0xDFFF) {
      codePoint = 0xFFFD;
    }
    uint8_t encoded[4] = {};
    Utf8EncodeChar(codePoint, encoded, encoded + 4);
    const int32_t n = codePoint < 0x80 ? 1 : codePoint < 0x800 ? 2 : (codePoint < 0x10000 ? 3 : 4);
    bytes.append(reinterpret_cast<const char*>(encoded), static_cast<size_t>(n));
  }
  vq::String decoded(bytes.data(), static_cast<int32_t>(bytes.size()), u"UTF-8");
  explicit_bzero(bytes.data(), bytes.size());
  return decoded;
}

// --- assembly ----------------------------------------------------------------------

// What the assembly asks of a URI class: its flags (and whether the text had the "//"
// form, hasAuthorityForm) and stored parts as UTF-16 views,
// its port, its query pairs in the map's order, and its unescape.
//   bool has(Flag); Text part(Flag); int32_t port(); std::u16string decode(Text);
//   template <class F> void forEachQuery(F f) const;  // f(Text key, Text value)

// User (decoded), ":" and the stored password, "@"; host (decoded); ":" and the port.
template <class Uri>
std::u16string authority(const Uri& uri, bool decode) {
  std::u16string out;
  auto add = [&](Flag flag) { out += decode ? uri.decode(uri.part(flag)) : std::u16string(uri.part(flag)); };
  if (uri.has(kUser)) {
    add(kUser);
    if (uri.has(kPassword)) {
      out += u':';
      out += uri.part(kPassword);
    }
    out += u'@';
  }
  if (uri.has(kHost)) add(kHost);
  if (uri.has(kPort)) {
    out += u':';
    const vq::String port = vq::String::valueOf(uri.port());
    out.append(port.getData(), static_cast<size_t>(port.getLength()));
  }
  return out;
}

// key "=" value joined by "&", keys as stored, values decoded when asked for.
template <class Uri>
std::u16string queryText(const Uri& uri, bool decode) {
  std::u16string out;
  bool first = true;
  uri.forEachQuery([&](Text key, Text value) {
    if (!first) out += u'&';
    first = false;
    out += key;
    out += u'=';
    out += decode ? uri.decode(value) : std::u16string(value);
  });
  return out;
}

template <class Uri>
std::u16string schemeSpecificPart(const Uri& uri, bool decode) {
  if (uri.has(kOpaque)) return std::u16string(uri.part(kOpaque));
  std::u16string out;
  // The "//" of an empty authority stays too: without it a port would be lost and a
  // path beginning with "/" would read as an authority.
  if (uri.has(kHost) || uri.has(kUser) || uri.hasAuthorityForm()) {
    out += u"//";
    out += authority(uri, decode);
  }
  if (uri.has(kPath)) {
    out += u'/';
    out += decode ? uri.decode(uri.part(kPath)) : std::u16string(uri.part(kPath));
  }
  if (uri.has(kQuery)) {
    out += u'?';
    out += queryText(uri, decode);
  }
  return out;
}

// The whole URI as stored.
template <class Uri>
std::u16string wholeText(const Uri& uri) {
  std::u16string out;
  if (uri.has(kScheme)) {
    out += uri.part(kScheme);
    out += u':';
  }
  return out + schemeSpecificPart(uri, false);
}

}  // namespace DBURI::grammar

namespace DBURI::grammar {

// The query key that answers a part from 9 on, or null.
inline const char16_t* queryKeyOfPart(int32_t part) {
  switch (part) {
    case 9: return u"table";
    case 10: return u"file";
    case 11: return u"epwd";
    case 12: return u"dbfile";
    case 13: return u"oemid";
    case 14: return u"appid";
    case 16: return u"prompt";
    default: return nullptr;
  }
}

// Whether `part` is present (the part table): besides has(), the URI answers
//   bool queryValue(Text key, std::u16string* stored) const;  // key matched without case
template <class Uri>
bool partPresent(const Uri& uri, int32_t part) {
  switch (part) {
    case 0: return uri.has(kScheme);
    case 1: return uri.has(kHost) || uri.has(kUser) || uri.has(kPath) || uri.has(kQuery) || uri.has(kOpaque);
    case 2: return uri.has(kHost) || uri.has(kUser);
    case 3: return uri.has(kHost);
    case 4: return uri.has(kUser);
    case 5: return uri.has(kPort);
    case 6:
    case 8: return uri.has(kPath);
    case 7: return uri.has(kQuery);
    default: break;
  }
  const char16_t* key = queryKeyOfPart(part);
  return key != nullptr && uri.queryValue(key, nullptr);
}

// The text of a present part, decoded as the flat functions give it; part 11 goes
// through the URI's own password decoder:
//   std::u16string decryptPassword(const std::u16string& epwd) const;
// vq::Exception when the part is absent.
template <class Uri>
std::u16string partText(const Uri& uri, int32_t part) {
  if (!partPresent(uri, part)) throw vq::Exception();
  switch (part) {
    case 0: return std::u16string(uri.part(kScheme));
    case 1: return schemeSpecificPart(uri, true);
    case 2: return authority(uri, true);
    case 3: return uri.decode(uri.part(kHost));
    case 4: return uri.decode(uri.part(kUser));
    case 5: {
      const vq::String port = vq::String::valueOf(uri.port());
      return std::u16string(port.getData(), static_cast<size_t>(port.getLength()));
    }
    case 6:
    case 8: return uri.decode(uri.part(kPath));
    case 7: return queryText(uri, true);
    default: break;
  }
  std::u16string stored;
  uri.queryValue(queryKeyOfPart(part), &stored);
  std::u16string value = uri.decode(stored);
  if (part != 11) return value;
  std::u16string password = uri.decryptPassword(value);
  return password;
}

}  // namespace DBURI::grammar
