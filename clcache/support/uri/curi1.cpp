/*
 * Keeps a database URI in light strings (vq::Str1), with the same grammar functions as CUri for
 * parsing and for building text. Each part has a presence flag, and the query entries live in a
 * map that hands values out through output arguments. It differs from CUri in how it reports
 * trouble: a password that cannot be encrypted gives a status, and one that cannot be decrypted
 * gives a fixed text. Its own decoding uses the strict unescape.
 */
#include "clcache/support/uri/curi1.h"

#include <string.h>

#include "classlib/str1_local.h"
#include "clcache/support/uri/uri_password_codec.h"
#include "clcache/support/uri/uri_helpers.h"

namespace DBURI {
namespace {

// Copies by length, so the result does not depend on the source's buffer.
vq::Str1 lightOf(const std::u16string& text) {
  vq::Str1 out;
  out.copy(text.data(), static_cast<int32_t>(text.size()));
  return out;
}

vq::Str1 lightOf(grammar::Text text) {
  vq::Str1 out;
  out.copy(text.data(), static_cast<int32_t>(text.size()));
  return out;
}

}  // namespace

CUri1::CUri1() : m_query(31, 0.75f) {}

CUri1::~CUri1() { WipeText(m_password); }

void CUri1::parse(const vq::Str1& text) {
  grammar::parse(*this, Text(text.getData(), static_cast<size_t>(text.getLength())));
}

// The other text getters in this class return vq::Str1; this one returns the library string.
vq::String CUri1::toString() const {
  const std::u16string text = grammar::wholeText(*this);
  return vq::String(text.data(), static_cast<int32_t>(text.size()));
}

// kOpaque is served by the default branch; the port and query flags have no string and must not be
// passed.
vq::Str1& CUri1::field(grammar::Flag flag) {
  switch (flag) {
    case grammar::kScheme: return m_scheme;
    case grammar::kUser: return m_user;
    case grammar::kPassword: return m_password;
    case grammar::kHost: return m_host;
    case grammar::kPath: return m_path;
    default: return m_opaque;
  }
}

grammar::Text CUri1::part(grammar::Flag flag) const {
  const vq::Str1& text = const_cast<CUri1*>(this)->field(flag);
  return Text(text.getData(), static_cast<size_t>(text.getLength()));
}

// Wipes the old password before replacing it. The last argument of grammar::escape is false
// throughout this class and true in CUri, so code moved between the two must keep its own value.
void CUri1::store(grammar::Flag flag, Text text, bool escape) {
  vq::Str1& to = field(flag);
  if (flag == grammar::kPassword) WipeText(to);
  if (escape) {
    to = lightOf(grammar::escape(text, false, false));
  } else {
    to = lightOf(text);
  }
  m_flags[flag] = true;
}

void CUri1::setScheme(Text scheme) { store(grammar::kScheme, scheme, false); }
void CUri1::setOpaque(Text opaque) { store(grammar::kOpaque, opaque, false); }

void CUri1::setUserInfo(Text user, bool hasPassword, Text password, bool escape) {
  store(grammar::kUser, user, escape);
  if (hasPassword) store(grammar::kPassword, password, escape);
}

void CUri1::setHost(Text host, bool escape) { store(grammar::kHost, host, escape); }
void CUri1::setPath(Text path, bool escape) { store(grammar::kPath, path, escape); }

void CUri1::setPort(int32_t port) {
  m_port = port;
  m_flags[grammar::kPort] = true;
}

void CUri1::setQueryPresent() { m_flags[grammar::kQuery] = true; }

// k and v end with this call, so the map cannot go on using their addresses. As the key is stored
// escaped, later lookups must pass it in that spelling.
void CUri1::putQuery(Text key, Text value, bool escape) {
  const vq::Str1 k = escape ? lightOf(grammar::escape(key, true, false)) : lightOf(key);
  const vq::Str1 v = escape ? lightOf(grammar::escape(value, true, false)) : lightOf(value);
  m_query.put(k, &v, nullptr);
  m_flags[grammar::kQuery] = true;
}

bool CUri1::containsKey(Text key) const { return m_query.containsKey(lightOf(key)); }

// Appends to `value` and does not replace it: with "ab" in it and "cd" found, the caller gets
// "abcd". A missing key leaves it unchanged.
bool CUri1::get(Text key, vq::Str1& value) const {
  vq::Str1 found;
  if (!m_query.get(lightOf(key), &found)) return false;
  value.append(found.getData(), found.getLength());
  return true;
}

// The map hands the old value to a local so that it can be wiped. The query flag falls when no
// entry is left.
void CUri1::remove(Text key) {
  vq::Str1 removed;
  m_query.remove(lightOf(key), &removed);
  WipeText(removed);
  if (m_query.isEmpty()) m_flags[grammar::kQuery] = false;
}

// Replaces the content of `stored`, unlike get, which appends; null asks only for presence.
bool CUri1::queryValue(Text key, std::u16string* stored) const {
  vq::Str1 found;
  if (!m_query.get(lightOf(key), &found)) return false;
  if (stored) stored->assign(found.getData(), static_cast<size_t>(found.getLength()));
  return true;
}

std::u16string CUri1::decryptPassword(const std::u16string& epwd) const {
  vq::Str1 password;
  // A negative status becomes this text and not an exception, so a caller composing a URI gets a
  // string either way.
  if (DecryptUriPassword(password, lightOf(epwd)) < 0) return u"DECRYPTION_ERROR";
  std::u16string out(password.getData(), static_cast<size_t>(password.getLength()));
  WipeText(password);
  return out;
}

// Returns 0 when there is no "pwd" entry, as there is nothing to replace. On a failed encryption
// the status goes back and the query is left as it was.
HRESULT CUri1::replacePassword() {
  std::u16string stored;
  if (!queryValue(u"pwd", &stored)) return 0;
  std::u16string plain = grammar::unescapeStrict(stored);
  char16_t room[257];
  HRESULT status;
  vq::Str1 epwd;
  {
    // The password string is built on the stack buffer `room`. The inner block ends its life
    // before the buffer is cleared below.
    vq::Str1Local password(room, 257);
    password.copy(plain.data(), static_cast<int32_t>(plain.size()));
    status = EncryptUriPassword(epwd, password);
    WipeText(password);
  }
  // All three plain copies are cleared before the status is looked at, so the failing return
  // passes through here too.
  explicit_bzero(room, sizeof room);
  explicit_bzero(plain.data(), plain.size() * sizeof(char16_t));
  explicit_bzero(stored.data(), stored.size() * sizeof(char16_t));
  if (status < 0) return status;
  // Stores the encrypted entry before removing the plain one, so the query does not become empty
  // in between and keeps its flag.
  putQuery(u"epwd", Text(epwd.getData(), static_cast<size_t>(epwd.getLength())), true);
  remove(u"pwd");
  return 0;
}

// Without decoding, the stored spelling is returned as a copy; the host and path getters work the
// same way.
vq::Str1 CUri1::getUser(bool decode) const {
  return decode ? lightOf(grammar::unescapeStrict(part(grammar::kUser))) : m_user;
}
vq::Str1 CUri1::getHost(bool decode) const {
  return decode ? lightOf(grammar::unescapeStrict(part(grammar::kHost))) : m_host;
}
vq::Str1 CUri1::getPath(bool decode) const {
  return decode ? lightOf(grammar::unescapeStrict(part(grammar::kPath))) : m_path;
}
// The grammar joins the parts and decodes them if asked, so no unescape is applied to the joined
// text here.
vq::Str1 CUri1::getAuthority(bool decode) const { return lightOf(grammar::authority(*this, decode)); }
vq::Str1 CUri1::getSchemeSpecificPart(bool decode) const {
  return lightOf(grammar::schemeSpecificPart(*this, decode));
}
vq::Str1 CUri1::getQuery(bool decode) const { return lightOf(grammar::queryText(*this, decode)); }

vq::Str1 CUri1::getPart(int32_t part) const { return lightOf(grammar::partText(*this, part)); }

}  // namespace DBURI
