// PropertyTable: the published properties of one object, as its DescribePublished
// enters them, for streaming.
//
// Each class enters its properties after `inherited::DescribePublished(table)`, so
// the table holds them in declaration order from the root class down. An entry binds
// the object's reader and writer (member functions, or anything std::invoke takes
// with the object), its default and its stored predicate:
//
//   void TFoo::DescribePublished(PropertyTable& table) {
//     inherited::DescribePublished(table);
//     table.AddBoolean(u"Active", this, &TFoo::Active, &TFoo::SetActive, false);
//     table.AddString(u"SessionName", this, &TFoo::SessionName, &TFoo::SetSessionName,
//                     &TFoo::IsSessionNameStored);
//   }
//
// A value is stored when its predicate (if any) says so and it differs from its
// default: Boolean, integer, enumeration and set properties without a default are
// always stored; texts when not empty; lines and collections when they hold any;
// component references when not nil. Enumerations and sets are named through the
// enumeration's name table (ordinal i is names[i]). Lines and collections are read
// into the objects their readers answer; references through the writer, once the
// whole tree is read. Not synchronised.
#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/vcl/rtl/types.h"

namespace vcl {

class TCollection;
class TComponent;
class TStrings;

enum TPropertyKind : uint8_t {
  pkBoolean,
  pkInteger,
  pkEnumeration,
  pkSet,
  pkString,
  pkAnsiString,
  pkStrings,
  pkCollection,
  pkComponent,
  pkBinary,  // entered by DefineProperties, never by the table
};

using NameTable = std::span<const char16_t* const>;

struct PublishedProperty {
  String name;
  TPropertyKind kind = pkInteger;
  NameTable names;  // enumerations and sets
  // Boolean, integer, enumeration (the ordinal) and set (the bits).
  std::function<int64_t()> get_ordinal;
  std::function<void(int64_t)> set_ordinal;
  std::optional<int64_t> default_ordinal;
  std::function<String()> get_text;
  std::function<void(const String&)> set_text;
  std::function<AnsiString()> get_ansi_text;
  std::function<void(const AnsiString&)> set_ansi_text;
  std::function<TStrings*()> get_strings;
  std::function<TCollection*()> get_collection;
  std::function<TComponent*()> get_component;
  // Raises EReadError when the component is not of the property's class.
  std::function<void(TComponent*)> set_component;
  std::function<bool()> stored;  // empty: always

  // Whether a writer writes the value as it is now.
  bool IsStored() const;
};

class PropertyTable {
 public:
  template <class C, class G, class S, class P = std::nullptr_t>
  void AddBoolean(String name, C* self, G get, S set, std::optional<bool> def = std::nullopt, P stored = nullptr) {
    PublishedProperty& p = Enter(std::move(name), pkBoolean, self, stored);
    p.get_ordinal = [self, get] { return std::invoke(get, self) ? 1 : 0; };
    p.set_ordinal = [self, set](int64_t v) { std::invoke(set, self, v != 0); };
    if (def) p.default_ordinal = *def ? 1 : 0;
  }

  template <class C, class G, class S, class P = std::nullptr_t>
  void AddInteger(String name, C* self, G get, S set, std::optional<int64_t> def = std::nullopt, P stored = nullptr) {
    using V = std::decay_t<std::invoke_result_t<G, C*>>;
    static_assert(std::is_integral_v<V>, "an integer property");
    PublishedProperty& p = Enter(std::move(name), pkInteger, self, stored);
    p.get_ordinal = [self, get] { return static_cast<int64_t>(std::invoke(get, self)); };
    p.set_ordinal = [self, set, n = p.name](int64_t v) {
      if (!std::in_range<V>(v)) InvalidValue(n);
      std::invoke(set, self, static_cast<V>(v));
    };
    p.default_ordinal = def;
  }

  template <class C, class G, class S, class P = std::nullptr_t>
  void AddEnumeration(String name, C* self, G get, S set, NameTable names, std::optional<int64_t> def = std::nullopt,
                      P stored = nullptr) {
    using E = std::decay_t<std::invoke_result_t<G, C*>>;
    static_assert(std::is_enum_v<E>, "an enumeration property");
    PublishedProperty& p = Enter(std::move(name), pkEnumeration, self, stored);
    p.names = names;
    p.get_ordinal = [self, get] { return static_cast<int64_t>(std::invoke(get, self)); };
    p.set_ordinal = [self, set](int64_t v) { std::invoke(set, self, static_cast<E>(v)); };
    p.default_ordinal = def;
  }

  template <class C, class G, class S, class P = std::nullptr_t>
  void AddSet(String name, C* self, G get, S set, NameTable names, std::optional<uint64_t> def = std::nullopt,
              P stored = nullptr) {
    using SetType = std::decay_t<std::invoke_result_t<G, C*>>;
    using Bits = typename SetType::Bits;
    PublishedProperty& p = Enter(std::move(name), pkSet, self, stored);
    p.names = names;
    p.get_ordinal = [self, get] { return static_cast<int64_t>(std::invoke(get, self).ToBits()); };
    p.set_ordinal = [self, set](int64_t v) { std::invoke(set, self, SetType::FromBits(static_cast<Bits>(v))); };
    if (def) p.default_ordinal = static_cast<int64_t>(*def);
  }

  template <class C, class G, class S, class P = std::nullptr_t>
  void AddString(String name, C* self, G get, S set, P stored = nullptr) {
    PublishedProperty& p = Enter(std::move(name), pkString, self, stored);
    p.get_text = [self, get] { return String(std::invoke(get, self)); };
    p.set_text = [self, set](const String& v) { std::invoke(set, self, v); };
  }

  template <class C, class G, class S, class P = std::nullptr_t>
  void AddAnsiString(String name, C* self, G get, S set, P stored = nullptr) {
    PublishedProperty& p = Enter(std::move(name), pkAnsiString, self, stored);
    p.get_ansi_text = [self, get] { return AnsiString(std::invoke(get, self)); };
    p.set_ansi_text = [self, set](const AnsiString& v) { std::invoke(set, self, v); };
  }

  template <class C, class G, class P = std::nullptr_t>
  void AddStrings(String name, C* self, G get, P stored = nullptr) {
    PublishedProperty& p = Enter(std::move(name), pkStrings, self, stored);
    p.get_strings = [self, get]() -> TStrings* { return std::invoke(get, self); };
  }

  template <class C, class G, class P = std::nullptr_t>
  void AddCollection(String name, C* self, G get, P stored = nullptr) {
    PublishedProperty& p = Enter(std::move(name), pkCollection, self, stored);
    p.get_collection = [self, get]() -> TCollection* { return std::invoke(get, self); };
  }

  // The reader answers a pointer to the property's component class T; the writer
  // takes one.
  template <class C, class G, class S, class P = std::nullptr_t>
  void AddComponent(String name, C* self, G get, S set, P stored = nullptr) {
    using T = std::remove_pointer_t<std::decay_t<std::invoke_result_t<G, C*>>>;
    PublishedProperty& p = Enter(std::move(name), pkComponent, self, stored);
    p.get_component = [self, get]() -> TComponent* { return std::invoke(get, self); };
    p.set_component = [self, set, n = p.name](TComponent* c) {
      T* typed = dynamic_cast<T*>(c);
      if (typed == nullptr) InvalidValue(n);
      std::invoke(set, self, typed);
    };
  }

  const std::vector<PublishedProperty>& Properties() const { return properties_; }
  // By name, ignoring case; nil when the object publishes none of that name.
  const PublishedProperty* Find(std::u16string_view name) const;

 private:
  template <class C, class P>
  PublishedProperty& Enter(String name, TPropertyKind kind, C* self, P stored) {
    PublishedProperty& p = properties_.emplace_back();
    p.name = std::move(name);
    p.kind = kind;
    if constexpr (!std::is_null_pointer_v<P>) p.stored = [self, stored] { return std::invoke(stored, self); };
    return p;
  }

  // Raises EReadError for a value the property cannot take.
  [[noreturn]] static void InvalidValue(const String& name);

  std::vector<PublishedProperty> properties_;
};

}  // namespace vcl
