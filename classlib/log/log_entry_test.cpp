// Log entries through their class face and their component face, and the field-name
// iterator another module walks them with.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "classlib/integer32.h"
#include "classlib/log/field_iterator.h"
#include "classlib/log/log_entry.h"
#include "classlib/reference.h"
#include "classlib/result_exception.h"
#include "classlib/string.h"
#include "classlib/testing/library_environment.h"
#include "classlib/testing/string_text.h"

namespace vq::log {
namespace {

// Initialising this constant registers the environment before main runs; googletest then owns it
// and sets it up before the first test.
const auto* const kLibrary = ::testing::AddGlobalTestEnvironment(new vq::testing::LibraryEnvironment);

using vq::testing::text;

// Returns 0 when nothing is thrown, so a comparison with an error code fails. An exception of
// another type passes out and fails the test.
HRESULT resultThrownBy(const auto& call) {
  try {
    call();
  } catch (const ResultException& e) {
    return e.getResult();
  }
  return 0;
}

// An IVQUnknown that is no class-library object.
class ForeignObject : public IVQUnknown {
 public:
  HRESULT QueryInterface(const IID&, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // Counts without deleting, because the test keeps this object on the stack. The count starts at
  // 1 for the test itself, so a changed count reveals a reference taken or dropped.
  uint32_t AddRef() override { return ++count; }
  uint32_t Release() override { return --count; }
  uint32_t count = 1;
};

// Collects into a set so that the comparison does not depend on the order in which the hash map
// yields its names.
std::set<std::u16string> namesByIterator(pcom::ILogEntry* entry) {
  Reference<pcom::IFieldIterator> iterator;
  EXPECT_EQ(entry->CreateFieldIterator(iterator.put()), S_OK);
  std::set<std::u16string> names;
  // An error code would end this loop as well as S_FALSE does, so the check after the loop asks
  // again to tell the true end from a failure.
  while (iterator->HasNext() == S_OK) {
    Reference<String> name(new String());
    EXPECT_EQ(iterator->Next(name.get()), S_OK);
    names.insert(text(*name));
  }
  EXPECT_EQ(iterator->HasNext(), S_FALSE);
  return names;
}

TEST(LogEntry, ALaterValueReplacesAndReleasesTheEarlierOne) {
  Reference<LogEntry> entry(new LogEntry());
  Reference<Integer32> first(new Integer32(1));
  entry->setField(String(u"level"), first.get());
  // One reference is held by the test and one by the entry's map.
  EXPECT_EQ(first->getRefCount(), 2);
  entry->setField(String(u"level"), Reference<Integer32>(new Integer32(2)).get());
  EXPECT_EQ(first->getRefCount(), 1) << "the replaced value is released";
  // Compares by value: the stored object and the new one are different objects that both hold 2.
  EXPECT_EQ(entry->getField(String(u"level"))->compareTo(Reference<Integer32>(new Integer32(2)).get()), 0);
  EXPECT_TRUE(entry->hasField(String(u"level")));
  EXPECT_FALSE(entry->hasField(String(u"Level"))) << "names are case-sensitive";
}

TEST(LogEntry, AMissingFieldThrowsTheEndOfFileCodeAndANullValueIsRefused) {
  Reference<LogEntry> entry(new LogEntry());
  EXPECT_EQ(resultThrownBy([&] { entry->getField(String(u"text")); }), static_cast<HRESULT>(0x80070026));
  EXPECT_EQ(resultThrownBy([&] { entry->setField(String(u"text"), nullptr); }), E_POINTER);
  // The refused null left no field behind under that name.
  EXPECT_FALSE(entry->hasField(String(u"text")));
}

TEST(LogEntry, FieldNamesAreACopyOfTheKeys) {
  Reference<LogEntry> entry(new LogEntry());
  entry->setField(String(u"a"), Reference<String>(new String(u"x")).get());
  entry->setField(String(u"b"), Reference<String>(new String(u"y")).get());
  Reference<collections::Set<String>> names = entry->getFieldNames();
  // Set after the names were copied, so the size checked below stays 2 although the entry now has
  // three fields.
  entry->setField(String(u"c"), Reference<String>(new String(u"z")).get());
  EXPECT_EQ(names->getSize(), 2);
  EXPECT_TRUE(names->contains(Reference<String>(new String(u"a")).get()));
  EXPECT_TRUE(names->contains(Reference<String>(new String(u"b")).get()));
}

TEST(LogEntryComponent, QueryInterfaceAnswersTheEntryInterfaceAndThoseOfObject) {
  Reference<LogEntry> entry(new LogEntry());
  Reference<pcom::ILogEntry> face;
  ASSERT_EQ(entry->QueryInterface(pcom::IID_ILogEntry, face.putVoid()), S_OK);
  // The entry has several bases that each lead to IVQUnknown, at different addresses. Returning
  // the wrong one would call through the wrong slots, so the exact pointer is checked.
  EXPECT_EQ(face.get(), static_cast<pcom::ILogEntry*>(entry.get()));
  Reference<IVQComparable> comparable;
  EXPECT_EQ(entry->QueryInterface(IID_IVQComparable, comparable.putVoid()), S_OK);
  Reference<IVQUnknown> other;
  // An interface that belongs to the iterator, not to the entry.
  EXPECT_EQ(entry->QueryInterface(pcom::IID_IFieldIterator, other.putVoid()), E_NOINTERFACE);
}

TEST(LogEntryComponent, SetGetAndHasFieldAnswerCodes) {
  Reference<LogEntry> entry(new LogEntry());
  pcom::ILogEntry* face = entry.get();
  Reference<String> value(new String(u"hello"));
  EXPECT_EQ(face->HasField(u"text"), S_FALSE);
  // The cast names the path by which the String is passed as an IVQUnknown; SetField then finds
  // its way back to Object with a run-time cast.
  EXPECT_EQ(face->SetField(u"text", static_cast<ComObject*>(value.get())), S_OK);
  EXPECT_EQ(face->HasField(u"text"), S_OK);
  // Set through the component face and read through the class face, which shows that both use the
  // same map.
  EXPECT_EQ(text(entry->getField(String(u"text"))->toString()), u"hello");

  Reference<IVQCharBuffer> buffer;
  EXPECT_EQ(face->GetField(u"text", IID_IVQCharBuffer, buffer.putVoid()), S_OK);
  EXPECT_EQ(buffer.get(), static_cast<IVQCharBuffer*>(value.get()));
  // Starts as a non-null value so that the check for null below proves GetField cleared it on
  // failure.
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(face->GetField(u"missing", IID_IVQCharBuffer, &out), E_FAIL);
  EXPECT_EQ(out, nullptr);
  // The field exists, so the request reaches the String, which does not offer this interface. A
  // missing field gives E_FAIL instead.
  EXPECT_EQ(face->GetField(u"text", pcom::IID_ILogEntry, &out), E_NOINTERFACE) << "the value's own answer";
}

TEST(LogEntryComponent, BadValuesAndNullPointersAnswerCodesAndChangeNothing) {
  Reference<LogEntry> entry(new LogEntry());
  pcom::ILogEntry* face = entry.get();
  ForeignObject foreign;
  // The foreign object implements IVQUnknown but does not derive from Object, so the run-time cast
  // yields null and nothing is stored.
  EXPECT_EQ(face->SetField(u"text", &foreign), E_FAIL);
  EXPECT_EQ(face->SetField(u"text", nullptr), E_FAIL);
  // Still 1: the refused value was not kept and no reference leaked.
  EXPECT_EQ(foreign.count, 1u);
  EXPECT_EQ(face->HasField(u"text"), S_FALSE);

  Reference<String> value(new String(u"v"));
  void* out = nullptr;
  // The value is valid here, so the code can only come from the null name.
  EXPECT_EQ(face->SetField(nullptr, static_cast<ComObject*>(value.get())), E_POINTER);
  EXPECT_EQ(face->GetField(nullptr, IID_IVQUnknown, &out), E_POINTER);
  EXPECT_EQ(face->GetField(u"text", IID_IVQUnknown, nullptr), E_POINTER);
  EXPECT_EQ(face->HasField(nullptr), E_POINTER);
  EXPECT_EQ(face->CreateFieldIterator(nullptr), E_POINTER);
}

TEST(FieldIterator, WalksEveryNameOnceThenFails) {
  Reference<LogEntry> entry(new LogEntry());
  for (const char16_t* name : {u"level", u"text", u"name"})
    entry->setField(String(name), Reference<String>(new String(name)).get());
  EXPECT_EQ(namesByIterator(entry.get()), (std::set<std::u16string>{u"level", u"text", u"name"}));

  Reference<pcom::IFieldIterator> iterator;
  ASSERT_EQ(static_cast<pcom::ILogEntry*>(entry.get())->CreateFieldIterator(iterator.put()), S_OK);
  Reference<String> name(new String(u"kept"));
  // Takes the three names set above, leaving the iterator exactly at its end.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(iterator->Next(name.get()), S_OK);
  EXPECT_EQ(iterator->Next(name.get()), E_FAIL) << "past the last name";
  // The iterator is already past its end, so this also shows that the null pointer is reported
  // ahead of the E_FAIL.
  EXPECT_EQ(iterator->Next(nullptr), E_POINTER);
}

TEST(FieldIterator, AnEmptyEntryHasNoNamesAndTheIteratorAnswersItsInterface) {
  Reference<LogEntry> entry(new LogEntry());
  // HasNext answers S_FALSE at once, so the loop in namesByIterator never calls Next.
  EXPECT_TRUE(namesByIterator(entry.get()).empty());
  Reference<pcom::IFieldIterator> iterator;
  ASSERT_EQ(static_cast<pcom::ILogEntry*>(entry.get())->CreateFieldIterator(iterator.put()), S_OK);
  Reference<pcom::IFieldIterator> again;
  EXPECT_EQ(iterator->QueryInterface(pcom::IID_IFieldIterator, again.putVoid()), S_OK);
  EXPECT_EQ(again.get(), iterator.get());
}

}  // namespace
}  // namespace vq::log
