/*
 * Checks that exceptions keep their class, text and identity while they are raised, caught, cloned
 * and rethrown. Most tests throw a derived class and look at it through a base reference or
 * pointer, because that is where slicing or a missing override would show. The rest cover how
 * messages are built and what the raising helpers throw.
 */
#include "platform/vcl/rtl/exception.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <typeinfo>

#include "platform/vcl/rtl/exceptions.h"
#include "platform/vcl/rtl/rtl_consts.h"
#include "platform/win32/win_types.h"

namespace vcl {
namespace {

// Each class raised and caught as Exception: its clone must be of the same class.
struct ClassCase {
  const char* name;
  std::function<void()> raise;
  // A reference is enough: type_info objects live until the program ends.
  const std::type_info& type;
};

// Captures the class at compile time in both the lambda and the typeid, so the table can hold
// different classes in one array. E must be constructible from text alone.
template <class E>
ClassCase Of(const char* name) {
  return {name, [] { throw E(u"text"); }, typeid(E)};
}

TEST(ExceptionTest, EveryClassClonesAsItselfAndKnowsItsName) {
  const ClassCase cases[] = {
      Of<Exception>("Exception"),
      Of<EAbort>("EAbort"),
      Of<EConvertError>("EConvertError"),
      Of<EListError>("EListError"),
      Of<EInvalidCast>("EInvalidCast"),
      Of<EAbstractError>("EAbstractError"),
      Of<EOSError>("EOSError"),
      Of<EInOutError>("EInOutError"),
      Of<EComponentError>("EComponentError"),
      Of<EReadError>("EReadError"),
      Of<EWriteError>("EWriteError"),
      Of<EVariantTypeCastError>("EVariantTypeCastError"),
      Of<EZeroDivide>("EZeroDivide"),
      Of<EDivByZero>("EDivByZero"),
      Of<EOverflow>("EOverflow"),
      Of<EBcdException>("EBcdException"),
  };
  for (const auto& c : cases) {
    try {
      c.raise();
      ADD_FAILURE() << c.name << " was not raised";
    } catch (const Exception& e) {
      // The name is widened character by character to UTF-16, which is correct only because class
      // names are plain ASCII.
      EXPECT_EQ(e.ClassName(), std::u16string(c.name, c.name + std::char_traits<char>::length(c.name))) << c.name;
      std::shared_ptr<Exception> copy = e.Clone();
      // typeid on a dereferenced polymorphic pointer gives the dynamic type, so a clone sliced
      // down to Exception fails here.
      EXPECT_EQ(typeid(*copy), c.type) << c.name;
      EXPECT_EQ(copy->Message(), u"text") << c.name;
      EXPECT_EQ(copy->ClassName(), e.ClassName()) << c.name;
    }
  }
}

TEST(ExceptionTest, CloneOutlivesTheHandler) {
  std::shared_ptr<Exception> kept;
  try {
    throw EConvertError(u"'x' is bad");
  } catch (const Exception& e) {
    kept = e.Clone();
  }
  // Also stops the test if kept is still null, before the lines below dereference it.
  ASSERT_NE(dynamic_cast<EConvertError*>(kept.get()), nullptr);
  EXPECT_EQ(kept->Message(), u"'x' is bad");
  EXPECT_STREQ(kept->what(), "'x' is bad");
}

TEST(ExceptionTest, HandlerExtendsTheMessageOfTheSameObject) {
  const Exception* inner_object = nullptr;
  try {
    try {
      throw EConvertError(u"Failed");
    } catch (Exception& e) {
      // Kept only to compare addresses in the outer handler.
      inner_object = &e;
      e.SetMessage(e.Message() + u". Server name is S1");
      // A bare throw sends the same object on. Writing throw e would copy it as a plain Exception,
      // and the EConvertError handler below would not match.
      throw;
    }
  } catch (const EConvertError& e) {
    EXPECT_EQ(&e, inner_object);
    EXPECT_EQ(e.Message(), u"Failed. Server name is S1");
    EXPECT_STREQ(e.what(), "Failed. Server name is S1");
  }
}

TEST(ExceptionTest, WhatIsTheUtf8FormOfTheMessage) {
  EConvertError e(u"\u00c9mile \u65e5");
  EXPECT_STREQ(e.what(), "\xc3\x89mile \xe6\x97\xa5");
  // Half of a surrogate pair has no UTF-8 form of its own. Setting it on an existing exception
  // also shows that what() follows a changed message.
  e.SetMessage(std::u16string(1, char16_t(0xD800)));
  EXPECT_STREQ(e.what(), "\xef\xbf\xbd") << "a lone surrogate is shown as U+FFFD";
}

TEST(ExceptionTest, MessagesFromFormatsAndResourceStrings) {
  EXPECT_EQ(EConvertError(u"%s_%d", {u"Session", 1}).Message(), u"Session_1");
  EXPECT_EQ(EConvertError(SInvalidInteger, {u"x"}).Message(), u"'x' is not a valid integer value");
  EXPECT_EQ(EAbort(SOperationAborted).Message(), u"Operation aborted");
  // A text that does not fit its arguments stays as it is: the error being raised
  // must not turn into a formatting error.
  EXPECT_EQ(EConvertError(u"%d items", {u"x"}).Message(), u"%d items");
  // The first %s has its argument, but the missing second one leaves the whole text raw instead of
  // giving "one and %s".
  EXPECT_EQ(EConvertError(u"%s and %s", {u"one"}).Message(), u"%s and %s");
}

TEST(ExceptionTest, AbortRaisesTheSilentException) {
  EXPECT_THROW(Abort(), EAbort);
  try {
    Abort();
    ADD_FAILURE() << "nothing raised";
  } catch (const Exception& e) {
    EXPECT_EQ(e.ClassName(), u"EAbort");
  }
}

class TestBase {
 public:
  virtual ~TestBase() = default;
  // Needs no return statement because AbstractError is declared noreturn.
  virtual int Compute() { AbstractError(); }
};

class TestDerived : public TestBase {
 public:
  int Compute() override { return 5; }
};

TEST(ExceptionTest, AbstractOperationOfABaseRaises) {
  TestBase base;
  EXPECT_THROW(base.Compute(), EAbstractError);
  TestDerived derived;
  TestBase& as_base = derived;
  EXPECT_EQ(as_base.Compute(), 5);
}

TEST(ExceptionTest, RaiseLastOSErrorCarriesTheLastError) {
  // Set directly before the call, since any API call in between could replace it.
  // ERROR_ACCESS_DENIED is 5, the number expected in the message.
  SetLastError(ERROR_ACCESS_DENIED);
  try {
    RaiseLastOSError();
    ADD_FAILURE() << "nothing raised";
  } catch (const EOSError& e) {
    EXPECT_EQ(e.ErrorCode(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(e.Message(), u"A call to an operating system function failed with error 5");
  }
  // Clears the error left from the first half, so that the branch for code 0 is taken and the
  // message carries no number.
  SetLastError(0);
  try {
    RaiseLastOSError();
    ADD_FAILURE() << "nothing raised";
  } catch (const EOSError& e) {
    EXPECT_EQ(e.ErrorCode(), 0u);
    EXPECT_EQ(e.Message(), u"A call to an operating system function failed");
  }
}

}  // namespace
}  // namespace vcl
