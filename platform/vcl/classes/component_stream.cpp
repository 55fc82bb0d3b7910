/*
 * Turns a component tree into a plain image of names and values, and fills an existing tree from
 * such an image. Both directions ask an object for its published property table first and then let
 * it define extra binary properties. Writing is one recursive walk. Reading goes in phases over
 * state shared in TreeReader: values are set first, references between components are resolved
 * once the whole tree is read, and Loaded runs last. Property paths are carried along for error
 * messages.
 */
#include "platform/vcl/classes/component_stream.h"

#include <algorithm>
#include <utility>

#include "platform/vcl/classes/classes_consts.h"
#include "platform/vcl/classes/collection.h"
#include "platform/vcl/classes/component.h"
#include "platform/vcl/classes/filer.h"
#include "platform/vcl/classes/memory_stream.h"
#include "platform/vcl/classes/strings.h"
#include "platform/vcl/rtl/exceptions.h"
#include "platform/vcl/rtl/text.h"

namespace vcl {
namespace {

// The name of `object`'s property for messages: "Table1.Params".
String Qualified(const String& owner_path, const String& name) {
  return owner_path.empty() ? name : owner_path + u"." + name;
}

// ---- writing

class ImageWriter : public TFiler {
 public:
  explicit ImageWriter(PropertyList& out) : out_(out) {}
  // Runs the write callback at once into a temporary stream and copies the bytes out before the
  // stream is freed. A property without data leaves no entry.
  void DefineBinaryProperty(const String& name, TStreamProc, TStreamProc write, bool has_data) override {
    if (!has_data) return;
    Scoped<TMemoryStream> stream(New<TMemoryStream>());
    write(stream.get());
    PropertyImage& p = out_.emplace_back();
    p.name = name;
    p.kind = pkBinary;
    p.bytes.assign(stream->Memory(), stream->Memory() + stream->Size());
  }

 private:
  PropertyList& out_;
};

// Builds the path by walking up the owners and putting each name in front: an Edit1 owned by
// Panel1 under the root gives "Panel1.Edit1". The root itself gives an empty path, which Resolve
// turns back into the root. A target that is null or not below the root, or an unnamed component
// on the way, raises EWriteError.
String PathOf(TComponent* target, TComponent* root, const String& property) {
  String path;
  for (TComponent* c = target; c != root; c = c->Owner()) {
    if (c == nullptr || c->Name().empty()) throw EWriteError(SOutsideReference, {property});
    path = path.empty() ? c->Name() : c->Name() + u"." + path;
  }
  return path;
}

// Declared early because the two writers call each other: a collection value writes the properties
// of its items.
PropertyList WriteProperties(TPersistent& object, TComponent* root, const String& path);

PropertyImage WriteValue(const PublishedProperty& p, TComponent* root, const String& path) {
  PropertyImage image;
  image.name = p.name;
  image.kind = p.kind;
  switch (p.kind) {
    case pkBoolean:
      image.boolean = p.get_ordinal() != 0;
      break;
    case pkInteger:
      image.integer = p.get_ordinal();
      break;
    case pkEnumeration: {
      const int64_t ordinal = p.get_ordinal();
      // The ordinal indexes the name table, so one without a name is refused before the lookup.
      if (ordinal < 0 || ordinal >= static_cast<int64_t>(p.names.size()))
        throw EWriteError(SInvalidPropertyValue, {Qualified(path, p.name)});
      image.text = p.names[static_cast<size_t>(ordinal)];
      break;
    }
    case pkSet: {
      const auto bits = static_cast<uint64_t>(p.get_ordinal());
      // Bit i stands for names[i]: the value 5 writes the first and third names. The limit of 64
      // keeps the shift within the width of the integer.
      for (size_t i = 0; i < p.names.size() && i < 64; ++i) {
        if ((bits >> i) & 1) image.lines.emplace_back(p.names[i]);
      }
      break;
    }
    case pkString:
      image.text = p.get_text();
      break;
    case pkAnsiString:
      image.ansi_text = p.get_ansi_text();
      break;
    case pkStrings: {
      TStrings* strings = p.get_strings();
      for (int32_t i = 0; i < strings->Count(); ++i) image.lines.push_back(strings->Strings(i));
      break;
    }
    case pkCollection: {
      TCollection* collection = p.get_collection();
      // Items share the collection's path without an index, so a message names the property but
      // not which item.
      const String items_path = Qualified(path, p.name);
      for (int32_t i = 0; i < collection->Count(); ++i)
        image.items.push_back(WriteProperties(*collection->GetItem(i), root, items_path));
      break;
    }
    case pkComponent:
      image.text = PathOf(p.get_component(), root, Qualified(path, p.name));
      break;
    case pkBinary:
      break;
  }
  return image;
}

PropertyList WriteProperties(TPersistent& object, TComponent* root, const String& path) {
  PropertyTable table;
  object.DescribePublished(table);
  PropertyList out;
  for (const PublishedProperty& p : table.Properties()) {
    if (p.IsStored()) out.push_back(WriteValue(p, root, path));
  }
  // The filer appends to the same list, so binary properties come after the published ones.
  ImageWriter filer(out);
  object.DefineProperties(filer);
  return out;
}

// Keeps a state flag on a component while it lives.
class StateFlag {
 public:
  // Sets the flag now and clears it in the destructor, so a throw during writing clears it as
  // well. It doesn't restore an earlier value.
  StateFlag(TComponent* c, TComponentStateFlag flag) : c_(c), flag_(flag) { c_->SetComponentState(flag_, true); }
  ~StateFlag() { c_->SetComponentState(flag_, false); }
  StateFlag(const StateFlag&) = delete;
  StateFlag& operator=(const StateFlag&) = delete;

 private:
  TComponent* c_;
  TComponentStateFlag flag_;
};

ComponentImage WriteTree(TComponent* c, TComponent* root, const String& path) {
  // Lasts until the children are written, so the whole chain from the root down to the current
  // component has csWriting set.
  StateFlag writing(c, csWriting);
  ComponentImage image;
  image.name = c->Name();
  image.properties = WriteProperties(*c, root, path);
  for (int32_t i = 0; i < c->ComponentCount(); ++i) {
    TComponent* child = c->Components(i);
    // Children are found by name on reading, so an unnamed one is left out together with
    // everything it owns.
    if (!child->Name().empty()) image.components.push_back(WriteTree(child, root, Qualified(path, child->Name())));
  }
  return image;
}

// ---- reading

class ImageReader : public TFiler {
 public:
  // Only stores the callback; ReadProperties runs it if the image has an entry of that name.
  void DefineBinaryProperty(const String& name, TStreamProc read, TStreamProc, bool) override {
    readers_.emplace_back(name, std::move(read));
  }
  const TStreamProc* Find(std::u16string_view name) const {
    for (const auto& [n, read] : readers_) {
      if (SameText(n, name)) return &read;
    }
    return nullptr;
  }

 private:
  std::vector<std::pair<String, TStreamProc>> readers_;
};

// A component reference waiting for the tree to be complete: the setter to call, the path of the
// target from the root, and the property's own path for the error.
struct Fixup {
  std::function<void(TComponent*)> set;
  String path;
  String property;
};

class TreeReader {
 public:
  explicit TreeReader(TComponent* root) : root_(root) {}

  // Values set before a failure stay set; only the state flags are taken back.
  void Read(const ComponentImage& image) {
    try {
      ReadTree(image, root_, String());
      // A reference may point to a component that comes later in the image, so none is set until
      // every component has been read.
      for (const Fixup& f : fixups_) f.set(Resolve(f));
      // A separate pass, so that no component is still marked csReading when the first Loaded
      // runs.
      for (TComponent* c : loaded_) c->SetComponentState(csReading, false);
      for (TComponent* c : loaded_) c->Loaded();
    } catch (...) {
      ClearFlags();
      throw;
    }
    // The base Loaded already clears csLoading; this also covers an override that doesn't call it.
    ClearFlags();
  }

 private:
  void ClearFlags() {
    for (TComponent* c : loaded_) {
      c->SetComponentState(csReading, false);
      c->SetComponentState(csLoading, false);
    }
  }

  void ReadTree(const ComponentImage& image, TComponent* c, const String& path) {
    c->SetComponentState(csLoading, true);
    c->SetComponentState(csReading, true);
    // Listed before its properties are read, so ClearFlags reaches this component even if one of
    // them throws. Owners come before their children, and Loaded follows that order.
    loaded_.push_back(c);
    ReadProperties(image.properties, *c, path);
    for (const ComponentImage& child_image : image.components) {
      const String child_path = Qualified(path, child_image.name);
      TComponent* child = c->FindComponent(child_image.name);
      // Reading creates no components: each one in the image must already exist under its owner.
      if (child == nullptr) throw EReadError(SUnknownComponent, {child_path});
      ReadTree(child_image, child, child_path);
    }
  }

  void ReadProperties(const PropertyList& properties, TPersistent& object, const String& path) {
    PropertyTable table;
    object.DescribePublished(table);
    ImageReader filer;
    object.DefineProperties(filer);
    for (const PropertyImage& image : properties) {
      const String name = Qualified(path, image.name);
      // The name alone isn't enough: an entry whose kind differs from the published one is tried
      // as a binary property and otherwise refused.
      if (const PublishedProperty* p = table.Find(image.name); p != nullptr && p->kind == image.kind) {
        ReadValue(*p, image, name);
      } else if (const TStreamProc* read = filer.Find(image.name); read != nullptr && image.kind == pkBinary) {
        Scoped<TMemoryStream> stream(New<TMemoryStream>());
        stream->WriteBuffer(image.bytes.data(), static_cast<int32_t>(image.bytes.size()));
        // Writing left the position at the end; the callback has to start at the first byte.
        stream->SetPosition(0);
        (*read)(stream.get());
      } else {
        throw EReadError(SUnknownProperty, {name});
      }
    }
  }

  void ReadValue(const PublishedProperty& p, const PropertyImage& image, const String& name) {
    switch (p.kind) {
      case pkBoolean:
        p.set_ordinal(image.boolean ? 1 : 0);
        break;
      case pkInteger:
        p.set_ordinal(image.integer);
        break;
      case pkEnumeration:
        p.set_ordinal(OrdinalOf(p.names, image.text, name));
        break;
      case pkSet: {
        uint64_t bits = 0;
        // OrdinalOf returns at most 63, so the shift is valid. Order and repeats in the list don't
        // matter, since the bits are combined with OR.
        for (const String& member : image.lines) bits |= uint64_t{1} << OrdinalOf(p.names, member, name);
        p.set_ordinal(static_cast<int64_t>(bits));
        break;
      }
      case pkString:
        p.set_text(image.text);
        break;
      case pkAnsiString:
        p.set_ansi_text(image.ansi_text);
        break;
      case pkStrings: {
        TStrings* strings = p.get_strings();
        if (strings == nullptr) throw EReadError(SInvalidPropertyValue, {name});
        ReadLines(*strings, image.lines);
        break;
      }
      case pkCollection: {
        TCollection* collection = p.get_collection();
        if (collection == nullptr) throw EReadError(SInvalidPropertyValue, {name});
        ReadItems(*collection, image.items, name);
        break;
      }
      case pkComponent:
        // Only recorded here, for items inside collections too; Read calls the setter later.
        fixups_.push_back(Fixup{p.set_component, image.text, name});
        break;
      case pkBinary:
        break;
    }
  }

  static int64_t OrdinalOf(NameTable names, const String& member, const String& name) {
    for (size_t i = 0; i < names.size() && i < 64; ++i) {
      // Compared exactly, so case counts here, unlike the property names that ImageReader::Find
      // looks up.
      if (member == names[i]) return static_cast<int64_t>(i);
    }
    throw EReadError(SInvalidPropertyValue, {name});
  }

  static void ReadLines(TStrings& strings, const std::vector<String>& lines) {
    strings.BeginUpdate();
    try {
      strings.Clear();
      for (const String& line : lines) strings.Add(line);
    } catch (...) {
      // Closes the update before the error goes on, so the list isn't left in an open update.
      strings.EndUpdate();
      throw;
    }
    strings.EndUpdate();
  }

  void ReadItems(TCollection& collection, const std::vector<PropertyList>& items, const String& name) {
    collection.BeginUpdate();
    try {
      // The items in the image replace those already there; each new one is added first and then
      // filled.
      collection.Clear();
      for (const PropertyList& item : items) ReadProperties(item, *collection.Add(), name);
    } catch (...) {
      collection.EndUpdate();
      throw;
    }
    collection.EndUpdate();
  }

  // Follows the path one owner at a time: "Panel1.Edit1" finds Panel1 in the root, then Edit1 in
  // Panel1. An empty path skips the loop and gives the root. The lookup ignores case, as
  // FindComponent does.
  TComponent* Resolve(const Fixup& f) const {
    TComponent* c = root_;
    std::u16string_view rest = f.path;
    while (!rest.empty()) {
      const size_t dot = rest.find(u'.');
      c = c->FindComponent(rest.substr(0, dot));
      if (c == nullptr) throw EReadError(SUnresolvedReference, {f.path, f.property});
      // Without a further dot the name just found was the last one, and the empty rest ends the
      // loop.
      rest = dot == std::u16string_view::npos ? std::u16string_view() : rest.substr(dot + 1);
    }
    return c;
  }

  TComponent* root_;
  std::vector<TComponent*> loaded_;
  std::vector<Fixup> fixups_;
};

}  // namespace

// The path starts empty, so error messages name properties from below the root, without the root's
// own name.
ComponentImage WriteComponent(TComponent* root) { return WriteTree(root, root, String()); }

// The reader lives for this one call, so its lists start empty. The root's name in the image isn't
// compared with or given to `root`.
void ReadComponent(const ComponentImage& image, TComponent* root) { TreeReader(root).Read(image); }

}  // namespace vcl
