/*
 * Keeps a database URI as separate strings, a port and a query map, and builds its text again from
 * them. The grammar functions do the splitting and joining: parsing hands them the object to fill,
 * the text getters hand them the same object to read. A flag per part records presence, so an
 * empty part differs from an absent one. Query keys are looked up by their lower-case form. Values
 * stay in their stored spelling until a caller asks for decoding, and password copies are wiped
 * once used.
 */
#include "clcache/support/uri/curi.h"

#include <string.h>

#include <new>

#include "classlib/collections/hash_map.h"
#include "classlib/exceptions.h"
#include "clcache/support/uri/uri_password_codec.h"
#include "clcache/support/uri/uri_helpers.h"

namespace DBURI {
namespace {

vq::String stringOf(grammar::Text text) { return vq::String(text.data(), static_cast<int32_t>(text.size())); }
vq::String stringOf(const std::u16string& text) { return vq::String(text.data(), static_cast<int32_t>(text.size())); }

std::u16string u16Of(const vq::String& text) {
  return std::u16string(text.getData(), static_cast<size_t>(text.getLength()));
}

// The returned reference keeps the new key alive. Callers that pass keyOf(...).get() rely on the
// temporary lasting until the end of the full expression.
vq::Reference<QueryKey> keyOf(grammar::Text text) { return vq::Reference<QueryKey>(new QueryKey(stringOf(text))); }

// Returns a bare new map; the CUri constructor puts it into a Reference at once.
vq::collections::pcom::Map* makeQueryMap() {
  vq::Reference<IVQComparator> comparator(new QueryKeyComparator);
  return new vq::collections::pcom::HashMap(comparator.get(), nullptr, 101, 0.75f);
}

}  // namespace

// --- QueryKey ------------------------------------------------------------------------

QueryKey::QueryKey(const vq::String& text) : vq::String(text), m_lower(text) { m_lower.toLower(); }

QueryKey::~QueryKey() = default;

// Accepts any vq::String, not just a QueryKey, so the other text may still have capitals. A null
// pointer fails the cast as well and raises.
int32_t QueryKey::compareTo(const vq::Object* other) const {
  const auto* text = dynamic_cast<const vq::String*>(other);
  if (!text) throw vq::CastFailedException();
  return m_lower.compare(*text, true);
}

// Unlike compareTo, answers false for null or an object that is no string.
bool QueryKey::equals(const vq::Object* other) const {
  const auto* text = dynamic_cast<const vq::String*>(other);
  return text && m_lower.equals(*text, true);
}

// Has to use the same lower-case form as equals: "PWD" and "pwd" are equal keys, and a hash of the
// original spelling could put them into different buckets.
uint32_t QueryKey::hashCode() const { return m_lower.hashCode(false); }

// --- QueryKeyComparator ----------------------------------------------------------------

QueryKeyComparator::~QueryKeyComparator() = default;

// Wraps compare for callers that expect a result code: no exception leaves this method, and the
// result is zeroed before anything can fail.
HRESULT QueryKeyComparator::Compare(const IVQUnknown* a, const IVQUnknown* b, int32_t* result) {
  if (!result) return E_POINTER;
  *result = 0;
  try {
    *result = compare(vq::Reference<vq::Object>(dynamic_cast<vq::Object*>(const_cast<IVQUnknown*>(a))),
                      vq::Reference<vq::Object>(dynamic_cast<vq::Object*>(const_cast<IVQUnknown*>(b))));
    return S_OK;
  } catch (const vq::Exception& e) {
    return e.getResult();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

// Only the first object must be a QueryKey, since its compareTo does the work; the second may be
// any vq::String.
int32_t QueryKeyComparator::compare(const vq::Reference<vq::Object>& a, const vq::Reference<vq::Object>& b) const {
  const auto* key = dynamic_cast<const QueryKey*>(a.get());
  if (!key) throw vq::CastFailedException();
  return key->compareTo(b.get());
}

// The comparator has no state of its own, so the type alone decides.
bool QueryKeyComparator::equals(const vq::Object* other) const {
  return dynamic_cast<const QueryKeyComparator*>(other) != nullptr;
}

vq::Object* QueryKeyComparator::clone() const { throw vq::CloneNotSupportedException(); }

// --- CUri ------------------------------------------------------------------------------

CUri::CUri() : m_query(vq::Reference<vq::collections::pcom::Map>(makeQueryMap())) {}

CUri::~CUri() { WipeText(m_password); }

void CUri::parse(const vq::String& text) {
  grammar::parse(*this, Text(text.getData(), static_cast<size_t>(text.getLength())));
}

vq::String CUri::toString() const { return stringOf(grammar::wholeText(*this)); }

// kOpaque is served by the default branch. The port and the query have no string, so their flags
// must not be passed here.
vq::String& CUri::field(grammar::Flag flag) {
  switch (flag) {
    case grammar::kScheme: return m_scheme;
    case grammar::kUser: return m_user;
    case grammar::kPassword: return m_password;
    case grammar::kHost: return m_host;
    case grammar::kPath: return m_path;
    default: return m_opaque;
  }
}

// The cast only reaches the non-const field(); nothing is changed. The result is a view into the
// member, valid until that part is stored again.
grammar::Text CUri::part(grammar::Flag flag) const {
  const vq::String& text = const_cast<CUri*>(this)->field(flag);
  return Text(text.getData(), static_cast<size_t>(text.getLength()));
}

// The old password is wiped before the assignment, which may let go of its buffer. The flag is set
// last, so a raised exception does not mark a part that was not stored.
void CUri::store(grammar::Flag flag, Text text, bool escape) {
  vq::String& to = field(flag);
  if (flag == grammar::kPassword) WipeText(to);
  to = escape ? stringOf(grammar::escape(text, false, true)) : stringOf(text);
  m_flags[flag] = true;
}

void CUri::setScheme(Text scheme) { store(grammar::kScheme, scheme, false); }
void CUri::setOpaque(Text opaque) { store(grammar::kOpaque, opaque, false); }

// hasPassword tells an empty password from none. When it is false, the password part and its flag
// stay as they were.
void CUri::setUserInfo(Text user, bool hasPassword, Text password, bool escape) {
  store(grammar::kUser, user, escape);
  if (hasPassword) store(grammar::kPassword, password, escape);
}

void CUri::setHost(Text host, bool escape) { store(grammar::kHost, host, escape); }
void CUri::setPath(Text path, bool escape) { store(grammar::kPath, path, escape); }

void CUri::setPort(int32_t port) {
  m_port = port;
  m_flags[grammar::kPort] = true;
}

// Marks the query as present without adding an entry, so the flag can be set while the map is
// empty.
void CUri::setQueryPresent() { m_flags[grammar::kQuery] = true; }

// With escape the key is stored in its escaped spelling, but containsKey, get and remove do not
// escape theirs. A key with characters that need escaping must therefore be looked up in the
// escaped form.
void CUri::putQuery(Text key, Text value, bool escape) {
  const auto k = escape ? keyOf(grammar::escape(key, true, true)) : keyOf(key);
  const vq::Reference<vq::String> v(new vq::String(escape ? stringOf(grammar::escape(value, true, true)) : stringOf(value)));
  m_query.put(k.get(), v.get());
  m_flags[grammar::kQuery] = true;
}

bool CUri::containsKey(Text key) const { return m_query.containsKey(keyOf(key).get()); }

vq::Reference<vq::String> CUri::get(Text key) const { return m_query.get(keyOf(key).get()); }

void CUri::remove(Text key) {
  vq::Reference<vq::String> removed = m_query.remove(keyOf(key).get());
  // A count of 1 means this reference is the last holder. A string that a caller still holds from
  // get() is left alone, because wiping would change it under that caller.
  if (removed && removed->getRefCount() == 1) WipeText(*removed);
  // Without entries the query stops being a present part.
  if (m_query.isEmpty()) m_flags[grammar::kQuery] = false;
}

std::u16string CUri::decode(Text text) const { return u16Of(grammar::unescapeLenient(text)); }

// Copies the value as stored, still escaped. A null `stored` asks only whether the key exists, and
// a missing key leaves the output untouched.
bool CUri::queryValue(Text key, std::u16string* stored) const {
  const vq::Reference<vq::String> value = get(key);
  if (!value) return false;
  if (stored) *stored = u16Of(*value);
  return true;
}

// Wipes the library string after copying it; the returned copy is the caller's to clear. A decoder
// exception passes through.
std::u16string CUri::decryptPassword(const std::u16string& epwd) const {
  vq::String password = DecryptUriPasswordText(stringOf(epwd));
  std::u16string out = u16Of(password);
  WipeText(password);
  return out;
}

// Without a "pwd" entry nothing changes. Otherwise the value is unescaped first, so that "a%20b"
// is encrypted as "a b", and the result is escaped again when stored.
void CUri::replacePassword() {
  std::u16string stored;
  if (!queryValue(u"pwd", &stored)) return;
  vq::String plain = grammar::unescapeLenient(stored);
  // Cleared as soon as the unescaped copy exists. explicit_bzero is used because a plain memset on
  // memory that is not read again may be optimised away.
  explicit_bzero(stored.data(), stored.size() * sizeof(char16_t));
  vq::String epwd;
  // The plain text is wiped on the failing path too, before the exception goes on; the query still
  // has its "pwd" entry then.
  try {
    epwd = EncryptUriPasswordText(plain);
  } catch (...) {
    WipeText(plain);
    throw;
  }
  WipeText(plain);
  // "epwd" goes in before "pwd" comes out, so an exception while storing leaves the URI with its
  // old password.
  putQuery(u"epwd", Text(epwd.getData(), static_cast<size_t>(epwd.getLength())), true);
  remove(u"pwd");
}

vq::String CUri::getUser(bool decode) const { return decode ? grammar::unescapeLenient(part(grammar::kUser)) : m_user; }
vq::String CUri::getHost(bool decode) const { return decode ? grammar::unescapeLenient(part(grammar::kHost)) : m_host; }
vq::String CUri::getPath(bool decode) const { return decode ? grammar::unescapeLenient(part(grammar::kPath)) : m_path; }
// The composed texts leave decoding to the grammar, which gets the flag along with the object.
vq::String CUri::getAuthority(bool decode) const { return stringOf(grammar::authority(*this, decode)); }
vq::String CUri::getSchemeSpecificPart(bool decode) const { return stringOf(grammar::schemeSpecificPart(*this, decode)); }
vq::String CUri::getQuery(bool decode) const { return stringOf(grammar::queryText(*this, decode)); }

vq::String CUri::getPart(int32_t part) const { return stringOf(grammar::partText(*this, part)); }

}  // namespace DBURI
