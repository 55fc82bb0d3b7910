// Component streaming in memory: WriteComponent takes an image of a component tree's
// stored values, ReadComponent applies an image to an existing tree of the same shape.
//
// An image holds, for the root and each named component it owns (recursively, in
// owner order), its name, its stored published properties in table order and then
// the properties of its DefineProperties. Values: Boolean, integer, enumeration (the
// member's name), set (the members' names), String, AnsiString, lines, collection
// items (each its own property list), component reference (the path of names from
// the root, '.' between; the root itself is the empty path) and bytes. Events are not
// streamed; reading never creates components.
//
// Writing sets csWriting on each component while it is written. A reference to a
// component outside the tree, or one that cannot be named, raises EWriteError.
//
// Reading sets csLoading and csReading on each component as the image reaches it,
// finds each component by name within its owner and each property by name (ignoring
// case), and applies the values through the writers (lines and collections into the
// objects their readers answer), so that a writer sees csReading. Then references are
// resolved, csReading goes off everywhere, and Loaded runs on the root first and then
// on the others in image order, with csLoading still set (Loaded clears it). An
// unknown component, property or reference, or a value a property cannot take,
// raises EReadError naming it, and no component is left loading or reading. Not
// synchronised.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/vcl/classes/property_table.h"
#include "platform/vcl/rtl/types.h"

namespace vcl {

class TComponent;

struct PropertyImage;
using PropertyList = std::vector<PropertyImage>;

struct PropertyImage {
  String name;
  TPropertyKind kind = pkInteger;
  bool boolean = false;
  int64_t integer = 0;
  String text;                     // String, enumeration, component path
  AnsiString ansi_text;
  std::vector<String> lines;       // lines, set members
  std::vector<PropertyList> items;  // collection
  std::vector<uint8_t> bytes;      // binary
};

struct ComponentImage {
  String name;
  PropertyList properties;
  std::vector<ComponentImage> components;
};

ComponentImage WriteComponent(TComponent* root);
void ReadComponent(const ComponentImage& image, TComponent* root);

}  // namespace vcl
