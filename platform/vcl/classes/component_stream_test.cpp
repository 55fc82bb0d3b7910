/*
 * Writes a small component tree to an image, reads it into another tree, and then feeds the reader
 * images with one fault each. Every test builds its own Tree, a root owning the widgets First and
 * Second, and Fill gives a tree its values. The widgets' writers count their calls and note
 * whether csReading was on, while the Loaded overrides append to one trace held by the root, so
 * both values and order can be checked. Several tests pick properties by position, so the order in
 * DescribePublished and the values set in Fill must stay in step with those numbers.
 */
#include "platform/vcl/classes/component_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/vcl/classes/collection.h"
#include "platform/vcl/classes/component.h"
#include "platform/vcl/classes/filer.h"
#include "platform/vcl/classes/property_table.h"
#include "platform/vcl/classes/stream.h"
#include "platform/vcl/classes/string_list.h"
#include "platform/vcl/rtl/ansi.h"
#include "platform/vcl/rtl/exceptions.h"

namespace vcl {
namespace {

using Trace = std::vector<std::string>;
using Bytes = std::vector<uint8_t>;

// An image carries the member's name, so the array below must list one name per enumerator in the
// same order.
enum TMode : uint8_t { mdNone, mdRead, mdWrite };
constexpr const char16_t* kModeNames[] = {u"mdNone", u"mdRead", u"mdWrite"};
enum TOption : uint8_t { opA, opB, opC };
constexpr const char16_t* kOptionNames[] = {u"opA", u"opB", u"opC"};
using TOptions = Set<TOption, 3>;

// An item with two properties of its own, which makes the image hold property lists inside a
// property.
class TColumn : public TCollectionItem {
 public:
  using inherited = TCollectionItem;
  const String& Title() const { return title_; }
  void SetTitle(const String& title) { title_ = title; }
  int32_t Width() const { return width_; }
  void SetWidth(int32_t width) { width_ = width; }
  void DescribePublished(PropertyTable& table) override {
    inherited::DescribePublished(table);
    table.AddString(u"Title", this, &TColumn::Title, &TColumn::SetTitle);
    // The 64 must match the initialiser of width_. A column left at 64 is not stored, and a
    // reader's new column then has the right width already.
    table.AddInteger(u"Width", this, &TColumn::Width, &TColumn::SetWidth, 64);
  }

 private:
  String title_;
  int32_t width_ = 64;
};

// The root of the test tree: it records the Loaded calls of the whole tree.
class TTestRoot : public TComponent {
 public:
  using inherited = TComponent;
  void Loaded() override;
  Trace loaded;
};

// Each state that is set adds its word with a leading space, so csLoading alone gives " loading"
// and an empty state gives "".
std::string StateText(TComponentState s) {
  std::string out;
  if (s.Contains(csLoading)) out += " loading";
  if (s.Contains(csReading)) out += " reading";
  if (s.Contains(csWriting)) out += " writing";
  return out;
}

void TTestRoot::Loaded() {
  // The state is recorded before the inherited call, which clears csLoading and would leave
  // nothing to see.
  loaded.push_back(ToAnsi(Name()) + StateText(ComponentState()));
  inherited::Loaded();
}

// A component that publishes one property of each kind and counts the writers that
// ran outside a read.
class TWidget : public TComponent {
 public:
  using inherited = TComponent;

  void Create(TComponent* owner) {
    inherited::Create(owner);
    // Both objects are made after the inherited step, so if that step raises, the fields are still
    // nil when Destroy runs.
    lines_ = New<TStringList>();
    columns_ = New<TOwnedCollection>(this, ItemClass<TColumn>);
  }
  // Frees in the reverse order of Create. It can also run on a half-made widget, where FreeAndNil
  // accepts the nil fields.
  void Destroy() override {
    FreeAndNil(columns_);
    FreeAndNil(lines_);
    inherited::Destroy();
  }

  bool Active() const { return active_; }
  // The comma runs Saw before the assignment. Each writer of this class does the same, so no call
  // goes uncounted.
  void SetActive(bool v) { Saw(), active_ = v; }
  int32_t Count() const { return count_; }
  void SetCount(int32_t v) { Saw(), count_ = v; }
  TMode Mode() const { return mode_; }
  void SetMode(TMode v) { Saw(), mode_ = v; }
  TOptions Options() const { return options_; }
  void SetOptions(TOptions v) { Saw(), options_ = v; }
  const String& Caption() const { return caption_; }
  void SetCaption(const String& v) { Saw(), caption_ = v; }
  const AnsiString& Code() const { return code_; }
  void SetCode(const AnsiString& v) { Saw(), code_ = v; }
  // Lines and Columns have no writers; filling the objects they answer does not pass through Saw
  // and is not counted.
  TStringList* Lines() const { return lines_; }
  TOwnedCollection* Columns() const { return columns_; }
  TWidget* Partner() const { return partner_; }
  void SetPartner(TWidget* v) { Saw(), partner_ = v; }
  int32_t Hidden() const { return hidden_; }
  void SetHidden(int32_t v) { Saw(), hidden_ = v; }
  bool IsHiddenStored() const { return false; }

  Bytes data;
  // Passed on as has_data: while it is false no Data entry is written, whatever data holds.
  bool store_data = false;
  int writes_outside_reading = 0;
  int writes = 0;
  // Not owned. Tree points it at the root's trace; Loaded records nothing while it is null.
  Trace* loaded = nullptr;

  // These calls fix the order of entries in an image. A property that is not stored takes no slot,
  // so Mode is entry 2, Columns 7 and Partner 8 only because Fill sets everything declared ahead
  // of them.
  void DescribePublished(PropertyTable& table) override {
    inherited::DescribePublished(table);
    table.AddBoolean(u"Active", this, &TWidget::Active, &TWidget::SetActive, false);
    table.AddInteger(u"Count", this, &TWidget::Count, &TWidget::SetCount, 0);
    table.AddEnumeration(u"Mode", this, &TWidget::Mode, &TWidget::SetMode, kModeNames, mdNone);
    table.AddSet(u"Options", this, &TWidget::Options, &TWidget::SetOptions, kOptionNames, 0);
    table.AddString(u"Caption", this, &TWidget::Caption, &TWidget::SetCaption);
    table.AddAnsiString(u"Code", this, &TWidget::Code, &TWidget::SetCode);
    table.AddStrings(u"Lines", this, &TWidget::Lines);
    table.AddCollection(u"Columns", this, &TWidget::Columns);
    table.AddComponent(u"Partner", this, &TWidget::Partner, &TWidget::SetPartner);
    table.AddInteger(u"Hidden", this, &TWidget::Hidden, &TWidget::SetHidden, 0, &TWidget::IsHiddenStored);
  }
  void DefineProperties(TFiler& filer) override {
    inherited::DefineProperties(filer);
    filer.DefineBinaryProperty(
        u"Data",
        [this](TStream* s) {
          // Counts the binary read like a writer call, so it too must happen while csReading is
          // set.
          Saw();
          // Takes the stream's size exactly, so bytes held before the read do not survive behind
          // shorter data.
          data.resize(static_cast<size_t>(s->Size()));
          s->ReadBuffer(data.data(), s->Size());
        },
        [this](TStream* s) { s->WriteBuffer(data.data(), static_cast<int32_t>(data.size())); }, store_data);
  }
  void Loaded() override {
    if (loaded != nullptr) loaded->push_back(ToAnsi(Name()) + StateText(ComponentState()));
    inherited::Loaded();
  }

 private:
  // Adds to both counters when csReading is off. Direct calls such as those in Fill therefore
  // count as outside reading, and the second counter tells something only about a tree that was
  // filled by ReadComponent alone.
  void Saw() {
    ++writes;
    if (!ComponentState().Contains(csReading)) ++writes_outside_reading;
  }

  bool active_ = false;
  int32_t count_ = 0;
  TMode mode_ = mdNone;
  TOptions options_;
  String caption_;
  AnsiString code_;
  TStringList* lines_ = nullptr;
  TOwnedCollection* columns_ = nullptr;
  TWidget* partner_ = nullptr;
  int32_t hidden_ = 0;
};

// The scoped root owns both widgets and frees them with itself, so first and second are plain
// pointers that must not be freed here or used after the Tree is gone.
struct Tree {
  Tree() {
    root = NewScoped<TTestRoot>(nullptr);
    root->SetName(u"Root");
    first = New<TWidget>(root.get());
    first->SetName(u"First");
    second = New<TWidget>(root.get());
    second->SetName(u"Second");
    for (TWidget* w : {first, second}) {
      w->loaded = &root->loaded;
      // Starts both counts at zero once building and naming are done, so that later numbers come
      // from the test's own steps.
      w->writes = w->writes_outside_reading = 0;
    }
  }
  Scoped<TTestRoot> root;
  TWidget* first = nullptr;
  TWidget* second = nullptr;
};

// Gives First a value for each property and Second only two. The partners point at each other, so
// the image holds one reference forward and one back.
void Fill(Tree& t) {
  TWidget& w = *t.first;
  w.SetActive(true);
  w.SetCount(-7);
  w.SetMode(mdWrite);
  w.SetOptions({opA, opC});
  w.SetCaption(u"Bücher");
  w.SetCode("SYS");
  w.Lines()->SetText(u"a=1\r\nb=2");
  auto* column = static_cast<TColumn*>(w.Columns()->Add());
  column->SetTitle(u"Name");
  // The first column keeps the default width and the second an empty title, so each item stores a
  // single, different entry.
  static_cast<TColumn*>(w.Columns()->Add())->SetWidth(10);
  w.SetPartner(t.second);
  w.SetHidden(9);
  w.data = {1, 2, 3};
  w.store_data = true;
  t.second->SetCaption(u"Other");
  t.second->SetPartner(t.first);
}

std::vector<std::string> NamesOf(const PropertyList& list) {
  std::vector<std::string> out;
  for (const PropertyImage& p : list) out.push_back(ToAnsi(p.name));
  return out;
}

TEST(ComponentStreamTest, TheImageHoldsOnlyStoredNonDefaultValuesInDeclarationOrder) {
  Tree t;
  Fill(t);
  const ComponentImage image = WriteComponent(t.root.get());
  EXPECT_EQ(image.name, u"Root");
  // Only the root's name was set, and the image keeps that apart from the property list.
  EXPECT_TRUE(image.properties.empty());
  ASSERT_EQ(image.components.size(), 2u);
  const ComponentImage& first = image.components[0];
  EXPECT_EQ(first.name, u"First");
  // Hidden is absent although Fill set it to 9, because IsHiddenStored answers false. Data is last
  // because it comes from DefineProperties.
  EXPECT_EQ(NamesOf(first.properties), (std::vector<std::string>{"Active", "Count", "Mode", "Options", "Caption",
                                                                  "Code", "Lines", "Columns", "Partner", "Data"}));
  EXPECT_EQ(first.properties[2].text, u"mdWrite");
  EXPECT_EQ(first.properties[3].lines, (std::vector<String>{u"opA", u"opC"}));
  EXPECT_EQ(first.properties[8].text, u"Second");
  ASSERT_EQ(first.properties[7].items.size(), 2u);
  EXPECT_EQ(NamesOf(first.properties[7].items[0]), std::vector<std::string>{"Title"});
  EXPECT_EQ(NamesOf(first.properties[7].items[1]), std::vector<std::string>{"Width"});
  // Second has no Data because its store_data stayed false, and its empty Lines and Columns are
  // not stored either.
  EXPECT_EQ(NamesOf(image.components[1].properties), (std::vector<std::string>{"Caption", "Partner"}));
  // An empty state shows that csWriting was taken off again after the write.
  EXPECT_TRUE(t.root->ComponentState().Empty());
  EXPECT_TRUE(t.first->ComponentState().Empty());
}

TEST(ComponentStreamTest, ReadingRestoresEveryValueThroughTheWritersAndThenRunsLoaded) {
  Tree source;
  Fill(source);
  const ComponentImage image = WriteComponent(source.root.get());

  Tree t;
  ReadComponent(image, t.root.get());
  TWidget& w = *t.first;
  EXPECT_TRUE(w.Active());
  EXPECT_EQ(w.Count(), -7);
  EXPECT_EQ(w.Mode(), mdWrite);
  EXPECT_EQ(w.Options(), (TOptions{opA, opC}));
  EXPECT_EQ(w.Caption(), u"Bücher");
  EXPECT_EQ(w.Code(), "SYS");
  // Fill gave no line break after the last line; Text puts one after every line.
  EXPECT_EQ(w.Lines()->Text(), u"a=1\r\nb=2\r\n");
  ASSERT_EQ(w.Columns()->Count(), 2);
  EXPECT_EQ(static_cast<TColumn*>(w.Columns()->GetItem(0))->Title(), u"Name");
  EXPECT_EQ(static_cast<TColumn*>(w.Columns()->GetItem(1))->Width(), 10);
  EXPECT_EQ(w.Partner(), t.second);
  // The source's 9 never reached the image, so the target keeps its initial 0.
  EXPECT_EQ(w.Hidden(), 0);
  EXPECT_EQ(w.data, (Bytes{1, 2, 3}));
  EXPECT_EQ(t.second->Caption(), u"Other");
  EXPECT_EQ(t.second->Partner(), t.first);

  // Without this check, the zero expected next would also pass if no writer had run at all.
  EXPECT_GT(w.writes, 0);
  EXPECT_EQ(w.writes_outside_reading, 0);
  EXPECT_EQ(t.second->writes_outside_reading, 0);
  EXPECT_EQ(t.root->loaded, (Trace{"Root loading", "First loading", "Second loading"}));
  // The casts give the braced list a single element type, which the loop needs to deduce it.
  for (TComponent* c : {static_cast<TComponent*>(t.root.get()), static_cast<TComponent*>(t.first),
                        static_cast<TComponent*>(t.second)}) {
    EXPECT_TRUE(c->ComponentState().Empty()) << ToAnsi(c->Name());
  }
}

TEST(ComponentStreamTest, BinaryPropertiesReadBackByteForByte) {
  // With size 0 the entry is still stored, since store_data is true, and must replace the two
  // bytes the target starts with. The other size is 1,048,576 bytes.
  for (size_t size : {size_t{0}, size_t{1} << 20}) {
    Tree source;
    source.first->store_data = true;
    source.first->data.resize(size);
    // i * 7 alone repeats every 256 bytes. Adding i / 256 shifts each block: index 0 gives 0,
    // while index 256 gives 1792 + 1, which is 1 as a byte. A block put in the wrong place
    // therefore shows.
    for (size_t i = 0; i < size; ++i) source.first->data[i] = static_cast<uint8_t>(i * 7 + i / 256);
    const ComponentImage image = WriteComponent(source.root.get());
    Tree t;
    t.first->data = {9, 9};
    ReadComponent(image, t.root.get());
    EXPECT_EQ(t.first->data, source.first->data) << size;
  }
}

// The value stays 0, as the tests use this only with names that no property has.
PropertyImage IntegerNamed(const String& name) {
  PropertyImage p;
  p.name = name;
  p.kind = pkInteger;
  return p;
}

// What a failed read leaves: no component loading or reading.
void ExpectReadError(const ComponentImage& image, const std::u16string& named) {
  // A new tree for each image keeps a partly applied read from affecting the next case.
  Tree t;
  try {
    ReadComponent(image, t.root.get());
    ADD_FAILURE() << "no raise for " << ToAnsi(named);
  } catch (const EReadError& e) {
    EXPECT_NE(e.Message().find(named), String::npos) << ToAnsi(e.Message());
  }
  for (TComponent* c : {static_cast<TComponent*>(t.root.get()), static_cast<TComponent*>(t.first),
                        static_cast<TComponent*>(t.second)}) {
    EXPECT_TRUE(c->ComponentState().Empty()) << ToAnsi(named);
  }
  // Even a reference that fails to resolve, the latest of these errors, comes before the first
  // Loaded.
  EXPECT_TRUE(t.root->loaded.empty());
}

TEST(ComponentStreamTest, WhatTheTreeDoesNotHoldRaisesAndLeavesNoLoadingBehind) {
  Tree source;
  Fill(source);
  const ComponentImage good = WriteComponent(source.root.get());

  // Each case alters its own copy in one place, so good stays intact for the next one.
  ComponentImage ghost = good;
  ghost.components.push_back(ComponentImage{u"Ghost", {}, {}});
  ExpectReadError(ghost, u"Ghost");

  ComponentImage bogus = good;
  // Entry 1 is Second, and the message must give the component as well as the property.
  bogus.components[1].properties.push_back(IntegerNamed(u"Bogus"));
  ExpectReadError(bogus, u"Second.Bogus");

  ComponentImage bad_column = good;
  // Property 7 is Columns. The unknown name sits in the first item's own list, so the error arises
  // inside a nested read.
  bad_column.components[0].properties[7].items[0].push_back(IntegerNamed(u"Colour"));
  ExpectReadError(bad_column, u"Colour");

  ComponentImage dangling = good;
  // Property 8 is Partner. The entry itself is well formed and fails only when references are
  // resolved.
  dangling.components[0].properties[8].text = u"Nobody";
  ExpectReadError(dangling, u"Nobody");

  ComponentImage bad_mode = good;
  // Property 2 is Mode: the kind fits, but the text is not one of kModeNames.
  bad_mode.components[0].properties[2].text = u"mdSideways";
  ExpectReadError(bad_mode, u"First.Mode");

  ComponentImage wrong_kind = good;
  // Property 1 is Count: the name is known, but the kind no longer matches the table.
  wrong_kind.components[0].properties[1].kind = pkString;
  ExpectReadError(wrong_kind, u"First.Count");
}

TEST(ComponentStreamTest, AReferenceOutsideTheTreeCannotBeWritten) {
  Tree t;
  Tree other;
  // Both trees have a widget named First, so a check by name alone would wrongly find a match in
  // t.
  t.first->SetPartner(other.first);
  EXPECT_THROW(WriteComponent(t.root.get()), EWriteError);
  // The raise comes in the middle of writing, so csWriting has to be cleared on that way out too.
  EXPECT_TRUE(t.first->ComponentState().Empty());
  EXPECT_TRUE(t.root->ComponentState().Empty());
}

}  // namespace
}  // namespace vcl
