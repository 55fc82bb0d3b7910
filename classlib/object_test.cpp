// The object model: counting, owner modules, interface-map walks, the IVQComparable
// face and toString, with the library started.
#include "classlib/object.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "classlib/class.h"
#include "classlib/class_registry.h"
#include "classlib/exceptions.h"
#include "classlib/pcom/interface_data.h"
#include "classlib/pcom/module.h"
#include "classlib/reference.h"
#include "classlib/result_exception.h"
#include "classlib/string.h"
#include "classlib/testing/library_environment.h"

namespace {

// Initializing this variable registers the environment before main starts the tests. GoogleTest
// takes ownership of it, so nothing here deletes it.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new vq::testing::LibraryEnvironment);

// Copies by stored length into a string of its own, so it may be given the temporary that
// toString() returns.
std::u16string text(const vq::String& s) { return std::u16string(s.getData(), s.getLength()); }

// Builds the digits independently of Object::toString: lower case, no leading zeros, and 0 gives
// "0". Eight digits and the terminator fit the buffer.
std::u16string hex(uint32_t value) {
  char buffer[16];
  snprintf(buffer, sizeof buffer, "%x", value);
  return std::u16string(buffer, buffer + std::char_traits<char>::length(buffer));
}

// Two extra interfaces for a class with a map of its own.
struct IVQFirst : IVQUnknown {
  virtual int32_t First() = 0;
};
struct IVQSecond : IVQUnknown {
  virtual int32_t Second() = 0;
};
constexpr IID IID_IVQFirst = {0x11111111, 0x1111, 0x1111, {1, 1, 1, 1, 1, 1, 1, 1}};
constexpr IID IID_IVQSecond = {0x22222222, 0x2222, 0x2222, {2, 2, 2, 2, 2, 2, 2, 2}};
constexpr IID IID_Resolved = {0x33333333, 0x3333, 0x3333, {3, 3, 3, 3, 3, 3, 3, 3}};
constexpr IID IID_Refused = {0x44444444, 0x4444, 0x4444, {4, 4, 4, 4, 4, 4, 4, 4}};
// Has no row in Multi's map, so a query for it walks to the end.
constexpr IID IID_Unknown = {0x55555555, 0x5555, 0x5555, {5, 5, 5, 5, 5, 5, 5, 5}};

// Shared by the tests of this program. The walks of the table test raise it too, so a test that
// reads it must set it to 0 first.
int g_failingChainCalls = 0;

// A class with two more interfaces; its map exercises each kind of row.
class Multi : public vq::Object, public IVQFirst, public IVQSecond {
 public:
  VQ_DECLARE_INTERFACE_MAP()
  int32_t First() override { return 1; }
  int32_t Second() override { return 2; }
};

// Answers IID_Resolved with the IVQSecond face.
HRESULT resolveSecond(vq::ComObject* object, const IID&, void** out, uintptr_t) {
  // The downcast is unchecked; it holds because this resolver is named only in Multi's map, so the
  // object is a Multi.
  auto* multi = static_cast<Multi*>(static_cast<vq::Object*>(object));
  // The conversion moves the pointer to the IVQSecond sub-object. It must happen before the store
  // into the void pointer, which would otherwise keep the address of the whole object.
  IVQSecond* second = multi;
  // This reference belongs to the caller, who releases it.
  second->AddRef();
  *out = second;
  return S_OK;
}
// Does not touch the out pointer, so the null that the table test expects has to come from the map
// walk.
HRESULT refuse(vq::ComObject*, const IID&, void**, uintptr_t) { return E_ACCESSDENIED; }
HRESULT failingChain(vq::ComObject*, const IID&, void**, uintptr_t) {
  ++g_failingChainCalls;
  return static_cast<HRESULT>(0x8000FFFF);  // E_UNEXPECTED
}
// S_FALSE is a success code, yet nothing was stored. The walk must not take it for an answer, or
// the rows below would never be reached.
HRESULT positiveChain(vq::ComObject*, const IID&, void**, uintptr_t) { return S_FALSE; }

// Row order matters. The two rows with a null identifier stand above those for IID_Resolved and
// IID_IVQSecond and above the chain to vq::Object, so finding any of these proves that the walk
// went on past both a failure and S_FALSE.
VQ_BEGIN_INTERFACE_MAP(Multi)
  VQ_INTERFACE_ENTRY(IVQFirst, IID_IVQFirst)
  VQ_RESOLVER_ENTRY(&IID_Refused, &refuse)
  VQ_RESOLVER_ENTRY(nullptr, &failingChain)
  VQ_RESOLVER_ENTRY(nullptr, &positiveChain)
  VQ_RESOLVER_ENTRY(&IID_Resolved, &resolveSecond)
  VQ_INTERFACE_ENTRY(IVQSecond, IID_IVQSecond)
  VQ_CHAIN_TO_OBJECT()
VQ_END_INTERFACE_MAP()

TEST(InterfaceMapTest, WalksAnswerAsTheMapSays) {
  vq::Reference<Multi> multi(new Multi);
  vq::Object* object = multi.get();
  struct Case {
    const char* what;
    const IID* iid;
    HRESULT result;
    void* expected;
  } cases[] = {
      {"IUnknown is the object itself", &IID_IVQUnknown, S_OK, static_cast<IVQUnknown*>(static_cast<vq::ComObject*>(object))},
      {"offset row", &IID_IVQFirst, S_OK, static_cast<IVQFirst*>(multi.get())},
      {"row after failing and positive chains", &IID_IVQSecond, S_OK, static_cast<IVQSecond*>(multi.get())},
      {"resolver row answers", &IID_Resolved, S_OK, static_cast<IVQSecond*>(multi.get())},
      {"resolver row with its identifier fails at once", &IID_Refused, E_ACCESSDENIED, nullptr},
      {"chained to vq::Object's map", &IID_IVQComparable, S_OK, static_cast<IVQComparable*>(object)},
      {"no row answers", &IID_Unknown, E_NOINTERFACE, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int32_t before = multi->getRefCount();
    // A non-null start value: a failed query passes only if it actually cleared the pointer.
    void* out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(multi->QueryInterface(*c.iid, &out), c.result);
    EXPECT_EQ(out, c.expected);
    // Success adds exactly one reference, here 1 to 2, and a failure adds none. The release below
    // brings the count back to 1 for the next case.
    EXPECT_EQ(multi->getRefCount(), before + (c.result == S_OK ? 1 : 0));
    if (out) static_cast<IVQUnknown*>(out)->Release();
  }
}

TEST(InterfaceMapTest, EverySubObjectAnswersTheSameQuestions) {
  vq::Reference<Multi> multi(new Multi);
  // Multi holds several IVQUnknown sub-objects, so a direct conversion would be ambiguous; each
  // cast names the path to one of them.
  IVQUnknown* faces[] = {static_cast<vq::ComObject*>(multi.get()), static_cast<IVQComparable*>(multi.get()),
                         static_cast<IVQFirst*>(multi.get()), static_cast<IVQSecond*>(multi.get())};
  for (IVQUnknown* face : faces) {
    void* out = nullptr;
    ASSERT_EQ(face->QueryInterface(IID_IVQSecond, &out), S_OK);
    EXPECT_EQ(out, static_cast<IVQSecond*>(multi.get()));
    EXPECT_EQ(static_cast<IVQSecond*>(out)->Second(), 2);
    static_cast<IVQUnknown*>(out)->Release();
  }
  // The references were added and released through different faces, so a count of 1 shows that
  // they share one counter.
  EXPECT_EQ(multi->getRefCount(), 1);
}

TEST(InterfaceMapTest, AFailingChainRowIsTriedAndTheWalkGoesOn) {
  vq::Reference<Multi> multi(new Multi);
  g_failingChainCalls = 0;
  void* out = nullptr;
  EXPECT_EQ(multi->QueryInterface(IID_Unknown, &out), E_NOINTERFACE);
  // The failing row is tried once and its error is dropped: the caller sees E_NOINTERFACE, not
  // E_UNEXPECTED.
  EXPECT_EQ(g_failingChainCalls, 1);
  EXPECT_EQ(out, nullptr);
}

TEST(InterfaceMapTest, NullOutPointerAndNullObject) {
  vq::Reference<vq::Object> object(new vq::Object);
  EXPECT_EQ(object->QueryInterface(IID_IVQUnknown, nullptr), E_POINTER);
  EXPECT_EQ(object->QueryInterface(IID_IVQComparable, nullptr), E_POINTER);
  void* out = reinterpret_cast<void*>(0x1);
  // With a null object there is nothing to ask, but the out pointer is still valid and must be
  // cleared.
  EXPECT_EQ(vq::pcom::QueryInterfaceMap(vq::Object::GetComIntfMap(), nullptr, IID_IVQComparable, &out), E_POINTER);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(object->getRefCount(), 1);
}

TEST(InterfaceMapTest, ComObjectAnswersOnlyIUnknown) {
  vq::Reference<vq::ComObject> object(new vq::ComObject);
  void* out = nullptr;
  EXPECT_EQ(object->QueryInterface(IID_IVQUnknown, &out), S_OK);
  EXPECT_EQ(out, static_cast<IVQUnknown*>(object.get()));
  static_cast<IVQUnknown*>(out)->Release();
  // The out pointer still holds the address from the first query, so the null check below shows
  // that this failure cleared it.
  EXPECT_EQ(object->QueryInterface(IID_IVQComparable, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
}

TEST(InterfaceMapTest, OffsetsAreMeasuredFromTheComObjectSubObject) {
  // The extra parentheses keep the comma between the template arguments from splitting the macro's
  // arguments.
  EXPECT_EQ((vq::pcom::interfaceOffset<vq::Object, vq::ComObject>()), 0u);
  // vq::Object is Multi's first base, so its sub-objects keep the offsets they have in a plain
  // vq::Object.
  EXPECT_EQ((vq::pcom::interfaceOffset<Multi, IVQComparable>()), (vq::pcom::interfaceOffset<vq::Object, IVQComparable>()));
  EXPECT_GT((vq::pcom::interfaceOffset<Multi, IVQSecond>()), (vq::pcom::interfaceOffset<Multi, IVQFirst>()));
}

// Counts its deletions, to see who frees it.
class Counted : public vq::Object {
 public:
  // The counter must outlive the object, since the destructor writes to it.
  explicit Counted(int* deleted) : m_deleted(deleted) {}
  ~Counted() override { ++*m_deleted; }

 private:
  int* m_deleted;
};

TEST(ComObjectTest, CountsAndDeletesAtZero) {
  int deleted = 0;
  auto* object = new Counted(&deleted);
  EXPECT_EQ(object->getRefCount(), 0);
  EXPECT_EQ(object->AddRef(), 1u);
  EXPECT_EQ(static_cast<IVQComparable*>(object)->AddRef(), 2u);
  // The internal pair works on the same count as AddRef and Release: the count goes 1, 2, 3 and
  // then 2, 1, 0.
  EXPECT_EQ(object->InternalAddRef(), 3u);
  EXPECT_EQ(object->InternalRelease(), 2u);
  EXPECT_EQ(static_cast<IVQComparable*>(object)->Release(), 1u);
  EXPECT_EQ(deleted, 0);
  // Deletes the object; from here on only the counter may be read.
  EXPECT_EQ(object->Release(), 0u);
  EXPECT_EQ(deleted, 1);
}

TEST(ComObjectTest, OwnerModuleCountsObjectsWithReferences) {
  vq::pcom::Module module;
  int deleted = 0;
  auto* a = new Counted(&deleted);
  auto* b = new Counted(&deleted);
  // Set while the count is still 0, so the step from 0 to 1 is charged to this module.
  a->setOwnerModule(&module);
  b->setOwnerModule(&module);
  EXPECT_EQ(module.getLockCount(), 0);
  a->AddRef();
  EXPECT_EQ(module.getLockCount(), 1);
  a->AddRef();  // 1 -> 2 leaves the module alone
  EXPECT_EQ(module.getLockCount(), 1);
  b->AddRef();
  EXPECT_EQ(module.getLockCount(), 2);
  a->Release();
  EXPECT_EQ(module.getLockCount(), 2);
  a->Release();
  EXPECT_EQ(module.getLockCount(), 1);
  b->Release();
  EXPECT_EQ(module.getLockCount(), 0);
  EXPECT_EQ(deleted, 2);
}

TEST(ComObjectTest, CopiesAreFreshObjects) {
  vq::pcom::Module module;
  auto* source = new vq::Object;
  source->setOwnerModule(&module);
  vq::Reference<vq::Object> held(source);
  // Lives on the stack with a count of 0. It must never be given a reference, because the matching
  // Release would delete it.
  vq::Object copy(*source);
  EXPECT_EQ(copy.getRefCount(), 0);
  EXPECT_EQ(copy.getOwnerModule(), nullptr);
  copy = *source;  // assignment copies nothing either
  EXPECT_EQ(copy.getOwnerModule(), nullptr);
  EXPECT_EQ(source->getRefCount(), 1);
  held = nullptr;
  EXPECT_EQ(module.getLockCount(), 0);
}

TEST(ReferenceTest, AddsBeforeReleasingAndHandsOver) {
  int deleted = 0;
  vq::Reference<Counted> a(new Counted(&deleted));
  // Releasing before adding would take the count from 1 to 0 and delete the object in the middle
  // of the assignment.
  a = a;  // self-assignment keeps the object
  EXPECT_EQ(a->getRefCount(), 1);
  vq::Reference<vq::Object> b(a);  // converting copy
  EXPECT_EQ(a->getRefCount(), 2);
  // A move hands over the reference b held, so the count stays at 2 and b is left empty.
  vq::Reference<vq::Object> c(std::move(b));
  EXPECT_FALSE(b);
  EXPECT_EQ(a->getRefCount(), 2);
  c = nullptr;
  EXPECT_EQ(a->getRefCount(), 1);
  // Gives up the reference without releasing it; attach below takes it over without adding one, so
  // the count is 1 throughout.
  Counted* raw = a.detach();
  EXPECT_EQ(raw->getRefCount(), 1);
  vq::Reference<Counted> d;
  d.attach(raw);
  EXPECT_EQ(raw->getRefCount(), 1);
  d.reset();
  EXPECT_EQ(deleted, 1);

  vq::Reference<IVQComparable> comparable;
  vq::Reference<vq::Object> object(new vq::Object);
  // QueryInterface has already counted the reference it stores, so the smart pointer must not add
  // another: one for each of the two pointers makes 2.
  ASSERT_EQ(object->QueryInterface(IID_IVQComparable, comparable.putVoid()), S_OK);
  EXPECT_EQ(object->getRefCount(), 2);
  comparable = nullptr;
  EXPECT_EQ(object->getRefCount(), 1);
}

// A foreign component: answers IUnknown but is no vq::Object.
struct Foreign : IVQUnknown {
  // Claims every interface, so a query cannot tell it from a vq::Object; only the run-time cast in
  // CompareTo can.
  HRESULT QueryInterface(const IID&, void** out) override {
    *out = this;
    return S_OK;
  }
  uint32_t AddRef() override { return 1; }
  uint32_t Release() override { return 1; }
};

// Orders every object before every other: shows CompareTo calls the virtual slot.
class Backwards : public vq::Object {
 public:
  // The base class returns only -1, 0 or 1, so -7 can come from nowhere but this override.
  int32_t compareTo(const vq::Object*) const override { return -7; }
  uint32_t hashCode() const override { return 0xABCDEF12u; }
};

TEST(ComparableTest, CompareToTable) {
  vq::Object a;
  vq::Object b;
  Foreign foreign;
  Backwards backwards;
  // The layout of the two locals is not fixed, so their order is found at run time.
  vq::Object* low = &a < &b ? &a : &b;
  vq::Object* high = low == &a ? &b : &a;
  auto address = [](const void* p) { return reinterpret_cast<uintptr_t>(p); };
  int32_t foreignOrder = address(&a) > address(&foreign) ? 1 : -1;
  // The same-object case passes the IVQComparable face, whose address differs from the object's
  // own. It gives 0 only because CompareTo casts back to vq::Object first; the foreign and null
  // cases fail that cast and compare raw addresses.
  struct Case {
    const char* what;
    vq::Object* self;
    IVQUnknown* other;
    int32_t expected;
  } cases[] = {
      {"above", high, static_cast<IVQComparable*>(low), 1},
      {"below", low, static_cast<vq::ComObject*>(high), -1},
      {"same object through either face", &a, static_cast<IVQComparable*>(&a), 0},
      {"foreign interface by address", &a, &foreign, foreignOrder},
      {"null other is below everything", &a, nullptr, 1},
      {"subclass ordering through the virtual slot", &backwards, static_cast<vq::ComObject*>(&a), -7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // No case expects 99, so a result left unwritten would show.
    int32_t result = 99;
    EXPECT_EQ(static_cast<IVQComparable*>(c.self)->CompareTo(c.other, &result), S_OK);
    EXPECT_EQ(result, c.expected);
  }
  EXPECT_EQ(static_cast<IVQComparable*>(&a)->CompareTo(&foreign, nullptr), E_POINTER);
}

// compareTo that throws: the barrier answers and the result stays 0.
class Throwing : public vq::Object {
 public:
  explicit Throwing(int kind) : m_kind(kind) {}
  // The kinds cover a library exception, one carrying its own code, a standard exception and a
  // value that is no exception class.
  int32_t compareTo(const vq::Object*) const override {
    if (m_kind == 0) throw vq::CastFailedException();
    if (m_kind == 1) throw vq::ResultException(static_cast<HRESULT>(0x80070005));
    if (m_kind == 2) throw std::bad_alloc();
    throw 42;
  }
  uint32_t hashCode() const override { throw vq::ResultException(E_INVALIDARG); }

 private:
  int m_kind;
};

TEST(ComparableTest, BarrierCodesLeaveTheResultZero) {
  vq::Object other;
  const std::pair<int, HRESULT> cases[] = {
      {0, E_FAIL}, {1, static_cast<HRESULT>(0x80070005)}, {2, E_OUTOFMEMORY}, {3, E_FAIL}};
  for (auto [kind, code] : cases) {
    Throwing throwing(kind);
    int32_t result = 99;
    EXPECT_EQ(throwing.CompareTo(static_cast<vq::ComObject*>(&other), &result), code) << kind;
    // CompareTo stores 0 before it enters the barrier, so the 99 is gone even though compareTo
    // never returned.
    EXPECT_EQ(result, 0);
  }
  Throwing throwing(0);
  uint32_t hash = 99;
  EXPECT_EQ(throwing.HashCode(&hash), E_INVALIDARG);
  EXPECT_EQ(hash, 0u);
}

TEST(ComparableTest, HashCodeIsTheVirtualHash) {
  vq::Object plain;
  Backwards backwards;
  uint32_t hash = 0;
  EXPECT_EQ(plain.HashCode(&hash), S_OK);
  // Only the low 32 bits count: an object at 0x7ffc12345678 hashes to 0x12345678.
  EXPECT_EQ(hash, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&plain)));
  EXPECT_EQ(backwards.HashCode(&hash), S_OK);
  EXPECT_EQ(hash, 0xABCDEF12u);
  EXPECT_EQ(plain.HashCode(nullptr), E_POINTER);
}

class ZeroHash : public vq::Object {
 public:
  // Makes toString's digit loop run on 0, where it must still write one digit.
  uint32_t hashCode() const override { return 0; }
};

TEST(ObjectTest, ToStringTable) {
  vq::Object plain;
  vq::Exception exception;
  vq::ResultException result(E_FAIL);  // not in the class table
  Backwards unregistered;
  ZeroHash zero;
  // Owned by the registry, so it is not released here.
  vq::Class* cls = vq::ClassRegistry::forName(u"CVQObject");
  // A type without a registered class makes getClass throw, and toString falls back to "Object". A
  // plain vq::Object is registered as "CVQObject", so the two prefixes tell the paths apart.
  struct Case {
    const char* what;
    const vq::Object* object;
    std::u16string expected;
  } cases[] = {
      {"plain object", &plain, u"CVQObject@" + hex(plain.hashCode())},
      {"exception", &exception, u"vq::Exception@" + hex(exception.hashCode())},
      {"result exception is not registered", &result, u"Object@" + hex(result.hashCode())},
      {"class object", cls, u"vq::Class@" + hex(cls->hashCode())},
      {"unregistered subclass, lower-case digits", &unregistered, u"Object@abcdef12"},
      {"zero hash", &zero, u"Object@0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(text(c.object->toString()), c.expected);
  }
}

TEST(ObjectTest, IdentitySemantics) {
  vq::Object a;
  vq::Object b;
  EXPECT_TRUE(a.equals(&a));
  EXPECT_FALSE(a.equals(&b));
  EXPECT_FALSE(a.equals(nullptr));
  EXPECT_EQ(a.compareTo(&a), 0);
  EXPECT_EQ(a.compareTo(&b), &a > &b ? 1 : -1);
  EXPECT_EQ(a.hashCode(), static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&a)));
}

TEST(ObjectTest, CloneCopiesOnlyAPlainObject) {
  vq::Object plain;
  // clone returns an object with count 0; the Reference raises it to 1 and deletes the copy at the
  // end.
  vq::Reference<vq::Object> copy(plain.clone());
  ASSERT_TRUE(copy);
  EXPECT_NE(copy.get(), &plain);
  EXPECT_EQ(typeid(*copy), typeid(vq::Object));
  EXPECT_EQ(copy->getRefCount(), 1);
  EXPECT_EQ(copy->getOwnerModule(), nullptr);
  Backwards sub;
  // The type check comes before the allocation, so nothing is left to free.
  EXPECT_THROW(sub.clone(), vq::CloneNotSupportedException);
}

TEST(ObjectTest, GetClassOfRegisteredAndUnregisteredTypes) {
  vq::Object plain;
  vq::Class* cls = plain.getClass();
  EXPECT_EQ(std::u16string(cls->getName()), u"CVQObject");
  EXPECT_TRUE(cls->isInstance(&plain));
  Backwards sub;
  // Being a C++ subclass is not enough: isInstance answers false for the unregistered type.
  EXPECT_FALSE(cls->isInstance(&sub));
  EXPECT_THROW(sub.getClass(), vq::ClassNotFoundException);
}

}  // namespace
