// DBURI::CUri: a database URI whose parts are library strings (vq::String), used by the
// request trace through the DbUri2* functions; DBURI::QueryKey and
// DBURI::QueryKeyComparator, the case-blind keys of its query map (a
// vq::collections::pcom::HashMap of 101 buckets, load factor 0.75). Parts are kept as
// they stand in the text; getters decode on request with the lenient unescape.
//
// Counted objects: a URI is used by one thread at a time. The stored user-information
// password is wiped when the object goes. Errors raise the library's exceptions.
#pragma once

#include <cstdint>
#include <string>

#include "classlib/collections/comparator.h"
#include "classlib/collections/typed_collections.h"
#include "classlib/object.h"
#include "classlib/string.h"
#include "clcache/support/uri/uri_grammar.h"

namespace DBURI {

// A key that equals, orders and hashes by its lower-case form.
class QueryKey : public vq::String {
 public:
  explicit QueryKey(const vq::String& text);
  ~QueryKey() override;

  int32_t compareTo(const vq::Object* other) const override;
  bool equals(const vq::Object* other) const override;
  uint32_t hashCode() const override;

 private:
  vq::String m_lower;
};

class QueryKeyComparator : public vq::util::Comparator {
 public:
  ~QueryKeyComparator() override;

  // 0 and the first key's compareTo of the second; the raised exception's result
  // code (vq::CastFailedException when the first is no QueryKey), E_OUTOFMEMORY, or
  // E_FAIL.
  HRESULT Compare(const IVQUnknown* a, const IVQUnknown* b, int32_t* result) override;
  int32_t compare(const vq::Reference<vq::Object>& a, const vq::Reference<vq::Object>& b) const override;
  // True for another QueryKeyComparator.
  bool equals(const vq::Object* other) const override;
  // vq::CloneNotSupportedException.
  vq::Object* clone() const override;
};

class CUri : public vq::Object {
 public:
  using Text = grammar::Text;

  CUri();
  ~CUri() override;

  void parse(const vq::String& text);
  // Replaces a "pwd" value (any case) by its "epwd" form; raises when the encoder fails.
  void replacePassword();

  vq::String toString() const override;

  void setScheme(Text scheme);
  void setOpaque(Text opaque);
  void setUserInfo(Text user, bool hasPassword, Text password, bool escape = false);
  void setHost(Text host, bool escape = false);
  void setPort(int32_t port);
  void setPath(Text path, bool escape = false);
  void setQueryPresent();
  // The text had the "//" form (its authority may be empty).
  void setAuthorityForm() { m_authorityForm = true; }
  void putQuery(Text key, Text value, bool escape = false);

  bool containsKey(Text key) const;
  // The stored value, or null.
  vq::Reference<vq::String> get(Text key) const;
  void put(Text key, Text value, bool escape) { putQuery(key, value, escape); }
  void remove(Text key);

  vq::String getUser(bool decode) const;
  vq::String getHost(bool decode) const;
  vq::String getPath(bool decode) const;
  vq::String getAuthority(bool decode) const;
  vq::String getSchemeSpecificPart(bool decode) const;
  vq::String getQuery(bool decode) const;

  bool hasPart(int32_t part) const { return grammar::partPresent(*this, part); }
  // Raises for an absent part and, for part 11, when the password decoder fails.
  vq::String getPart(int32_t part) const;

  bool has(grammar::Flag flag) const { return m_flags[flag]; }
  bool hasAuthorityForm() const { return m_authorityForm; }
  Text part(grammar::Flag flag) const;
  int32_t port() const { return m_port; }
  std::u16string decode(Text text) const;
  bool queryValue(Text key, std::u16string* stored) const;
  std::u16string decryptPassword(const std::u16string& epwd) const;
  template <class F>
  void forEachQuery(F f) const {
    auto keys = m_query.createKeySet().createIterator();
    while (keys.hasNext()) {
      const vq::Reference<QueryKey> key = keys.next();
      const vq::Reference<vq::String> value = m_query.get(key.get());
      f(Text(key->getData(), static_cast<size_t>(key->getLength())),
        value ? Text(value->getData(), static_cast<size_t>(value->getLength())) : Text());
    }
  }

 private:
  vq::String& field(grammar::Flag flag);
  void store(grammar::Flag flag, Text text, bool escape);

  vq::String m_scheme, m_user, m_password, m_host, m_path, m_opaque;
  int32_t m_port = -1;
  bool m_flags[grammar::kFlagCount] = {};
  bool m_authorityForm = false;
  CVQObjectMap<QueryKey, vq::String> m_query;
};

}  // namespace DBURI
