/*
 * Decides whether a published property's present value is worth writing, and finds entries by
 * name.
 */
#include "platform/vcl/classes/property_table.h"

#include "platform/vcl/classes/classes_consts.h"
#include "platform/vcl/classes/collection.h"
#include "platform/vcl/classes/component.h"
#include "platform/vcl/classes/strings.h"
#include "platform/vcl/rtl/exceptions.h"
#include "platform/vcl/rtl/text.h"

namespace vcl {

bool PublishedProperty::IsStored() const {
  // The predicate can only veto; when it answers true, the tests below still apply.
  if (stored && !stored()) return false;
  switch (kind) {
    case pkBoolean:
    case pkInteger:
    case pkEnumeration:
    case pkSet:
      // With a default of 5, a value of 5 is skipped; without a default even 0 is stored.
      return !default_ordinal || get_ordinal() != *default_ordinal;
    case pkString:
      return !get_text().empty();
    case pkAnsiString:
      return !get_ansi_text().empty();
    case pkStrings: {
      TStrings* strings = get_strings();
      return strings != nullptr && strings->Count() > 0;
    }
    case pkCollection: {
      TCollection* collection = get_collection();
      return collection != nullptr && collection->Count() > 0;
    }
    case pkComponent:
      return get_component() != nullptr;
    case pkBinary:
      break;
  }
  return false;
}

// The first match wins. The answer points into the vector, so entering another property may leave
// it dangling.
const PublishedProperty* PropertyTable::Find(std::u16string_view name) const {
  for (const PublishedProperty& p : properties_) {
    if (SameText(p.name, name)) return &p;
  }
  return nullptr;
}

void PropertyTable::InvalidValue(const String& name) { throw EReadError(SInvalidPropertyValue, {name}); }

}  // namespace vcl
