// DBURI::CUri1: a database URI whose parts are light strings (vq::Str1), used by the
// open path through the DbUri* functions. Parts are kept as they stand in the text,
// escapes included; getters decode on request with the strict unescape. The query is
// a light map with lower-cased keys (31 buckets, load factor 0.75).
//
// A counted object: one thread at a time. The stored user-information password is
// wiped when the object goes. Errors raise the library's exceptions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "classlib/collections/str1_hash_map_lc.h"
#include "classlib/object.h"
#include "classlib/str1.h"
#include "clcache/support/uri/uri_grammar.h"
#include "platform/win32/win_types.h"

namespace DBURI {

class CUri1 : public vq::Object {
 public:
  using Text = grammar::Text;

  CUri1();
  ~CUri1() override;

  // Parses `text` (see uri_grammar.h); raises on malformed text.
  void parse(const vq::Str1& text);
  // Replaces a "pwd" value (any case) by its "epwd" form; the encoder's status.
  HRESULT replacePassword();

  // The whole URI as stored.
  vq::String toString() const override;

  // Setters: with `escape` the text is escaped first (the parser passes false).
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

  // The query map; remove clears the query flag when the map becomes empty.
  bool containsKey(Text key) const;
  bool get(Text key, vq::Str1& value) const;
  void put(Text key, Text value, bool escape) { putQuery(key, value, escape); }
  void remove(Text key);

  // Getters, decoded when asked.
  vq::Str1 getUser(bool decode) const;
  vq::Str1 getHost(bool decode) const;
  vq::Str1 getPath(bool decode) const;
  vq::Str1 getAuthority(bool decode) const;
  vq::Str1 getSchemeSpecificPart(bool decode) const;
  vq::Str1 getQuery(bool decode) const;

  // The part table of the DbUri* functions; getPart raises for an absent part.
  bool hasPart(int32_t part) const { return grammar::partPresent(*this, part); }
  vq::Str1 getPart(int32_t part) const;

  // What the grammar's assembly reads.
  bool has(grammar::Flag flag) const { return m_flags[flag]; }
  bool hasAuthorityForm() const { return m_authorityForm; }
  Text part(grammar::Flag flag) const;
  int32_t port() const { return m_port; }
  std::u16string decode(Text text) const { return grammar::unescapeStrict(text); }
  bool queryValue(Text key, std::u16string* stored) const;
  std::u16string decryptPassword(const std::u16string& epwd) const;
  template <class F>
  void forEachQuery(F f) const {
    vq::Str1HashMapLC<vq::Str1>::Cursor cursor;
    m_query.begin(&cursor);
    while (m_query.isValid(&cursor)) {
      const vq::Str1* key = nullptr;
      vq::Str1* value = nullptr;
      m_query.next(&cursor, &key, &value);
      f(Text(key->getData(), static_cast<size_t>(key->getLength())),
        Text(value->getData(), static_cast<size_t>(value->getLength())));
    }
  }

 private:
  vq::Str1& field(grammar::Flag flag);
  void store(grammar::Flag flag, Text text, bool escape);

  vq::Str1 m_scheme, m_user, m_password, m_host, m_path, m_opaque;
  int32_t m_port = -1;
  bool m_flags[grammar::kFlagCount] = {};
  bool m_authorityForm = false;
  vq::Str1HashMapLC<vq::Str1> m_query;
};

}  // namespace DBURI
