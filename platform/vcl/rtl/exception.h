// Exception: the root of the framework's exceptions, and ExceptionClass, the one way
// to declare a class under it.
//
// Thrown by value of the most derived class and caught by reference. A handler may
// extend the message of an exception in flight with SetMessage and rethrow it with
// `throw;` (the same object travels on). Clone copies the most derived object, so a
// caught exception can be kept past its handler; ClassName is the framework's class
// name. Every class gets both from ExceptionClass:
//
//   class EConvertError : public ExceptionClass<EConvertError, Exception> {
//    public:
//     using ExceptionClass::ExceptionClass;
//   };
//
// Messages are given as text, or as a resource string (fetched now) with Format
// arguments; a format that does not fit its arguments leaves the text unformatted
// rather than raising from inside a raise. what() is the message in UTF-8. Copyable;
// not synchronised (an exception belongs to one thread at a time).
#pragma once

#include <exception>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "platform/vcl/rtl/res_string.h"
#include "platform/vcl/rtl/type_name.h"
#include "platform/vcl/rtl/types.h"

namespace vcl {

class Exception : public std::exception {
 public:
  Exception() = default;
  explicit Exception(String message);
  Exception(std::u16string_view format, std::initializer_list<FormatArg> args);
  explicit Exception(const ResString& message);
  Exception(const ResString& format, std::initializer_list<FormatArg> args);
  ~Exception() override;

  const String& Message() const { return message_; }
  void SetMessage(String message);
  const char* what() const noexcept override { return what_.c_str(); }

  virtual String ClassName() const;
  virtual std::shared_ptr<Exception> Clone() const;

 private:
  String message_;
  std::string what_;  // message_ in UTF-8
};

template <class Self, class Base>
class ExceptionClass : public Base {
 public:
  using inherited = Base;
  using Base::Base;

  String ClassName() const override { return UnqualifiedTypeName(typeid(Self)); }
  std::shared_ptr<Exception> Clone() const override {
    return std::make_shared<Self>(static_cast<const Self&>(*this));
  }
};

}  // namespace vcl
