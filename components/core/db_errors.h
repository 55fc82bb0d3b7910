// The packages' database errors and the helpers that raise them.
//
// EVlDatabaseError remembers the component an error concerns and, when that owner is
// a component, ends its message with the component's description ("Component is
// Table1, owned by Form1"). EVlDBEngineError carries the native error records of an
// engine call, in the order they were made; EVlDbAdminEngineError adds the kind of
// the administrative call that failed. Texts come from vlconst.h, fetched when the
// error is raised.
//
// Exceptions are thrown by value and copied: the copies of an engine error share its
// records, which are freed (last first) with the last copy. Not synchronised: an
// exception belongs to one thread at a time.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <vector>

#include "components/core/dacore_api.h"
#include "platform/vcl/classes/object.h"
#include "platform/vcl/db/db_errors.h"
#include "platform/vcl/rtl/res_string.h"
#include "platform/vcl/rtl/types.h"

namespace vcl {
class TComponent;
class TPersistent;
}  // namespace vcl

namespace vl {

class W64DACORE_API EVlDatabaseError : public vcl::ExceptionClass<EVlDatabaseError, vcl::EDatabaseError> {
 public:
  EVlDatabaseError(vcl::TPersistent* owner, const vcl::String& message);

  vcl::TPersistent* Owner() const { return owner_; }

 private:
  vcl::TPersistent* owner_ = nullptr;
};

// A dataset got no result set or cursor handle.
class W64DACORE_API ENoResultSet : public vcl::ExceptionClass<ENoResultSet, vcl::EDatabaseError> {
 public:
  using ExceptionClass::ExceptionClass;
};

class EVlDBEngineError;

// One native error of an engine call; its exception owns it.
class W64DACORE_API TVlDBError : public vcl::TObject {
 public:
  using inherited = vcl::TObject;

  // Appends the record to `owner`'s list; a null `message` is the empty text.
  void Create(EVlDBEngineError* owner, int32_t native_error, const char* message);

  int32_t NativeError() const { return native_error_; }
  const vcl::AnsiString& Message() const { return message_; }

 private:
  int32_t native_error_ = 0;
  vcl::AnsiString message_;
};

class W64DACORE_API EVlDBEngineError : public vcl::ExceptionClass<EVlDBEngineError, EVlDatabaseError> {
 public:
  explicit EVlDBEngineError(vcl::TComponent* owner);

  int32_t ErrorCount() const;
  // vcl::EListError for an index outside 0 .. ErrorCount - 1.
  TVlDBError* Errors(int32_t index) const;
  TVlDBError* GetError(int32_t index) const { return Errors(index); }

 private:
  friend class TVlDBError;
  // Frees its records from the last to the first.
  struct Records {
    Records() = default;
    Records(const Records&) = delete;
    Records& operator=(const Records&) = delete;
    ~Records();
    std::vector<TVlDBError*> items;
  };

  std::shared_ptr<Records> records_;
};

enum TVlDbAdminEngineErrorTypes : uint8_t { dbmeLocal, dbmeZMI, dbmeLocalSql };

class W64DACORE_API EVlDbAdminEngineError : public vcl::ExceptionClass<EVlDbAdminEngineError, EVlDBEngineError> {
 public:
  // Kind dbmeLocal; for subclasses that set their own kind and message.
  explicit EVlDbAdminEngineError(vcl::TComponent* owner);
  // One record with `error_code`; the message is `message`, or "ZMI error <code>"
  // when that is empty, without the component's description.
  EVlDbAdminEngineError(vcl::TComponent* owner, TVlDbAdminEngineErrorTypes error_type, uint32_t error_code,
                        const vcl::String& message);

  TVlDbAdminEngineErrorTypes ErrorType() const { return error_type_; }

 protected:
  TVlDbAdminEngineErrorTypes error_type_ = dbmeLocal;
};

// The separator to put after `s` before more text: ". ", or "" when `s` is shorter
// than two characters or already ends in "." or ". ".
W64DACORE_API vcl::String maybePeriod(std::u16string_view s);
// "Component is <name>[, owned by <owner>]", or "Cannot name the component" for an
// unnamed one; "" for nil.
W64DACORE_API vcl::String nameAndOwnerName(const vcl::TComponent* component);

// Raise EVlDatabaseError owned by `owner`, the message prefixed "<name>: " when
// `component` is given and named.
[[noreturn]] W64DACORE_API void VlDatabaseError(vcl::TComponent* owner, std::u16string_view message,
                                                const vcl::TComponent* component = nullptr);
[[noreturn]] W64DACORE_API void VlDatabaseErrorFmt(vcl::TComponent* owner, std::u16string_view format,
                                                   std::initializer_list<vcl::FormatArg> args,
                                                   const vcl::TComponent* component = nullptr);
// The same with a message-table row, fetched now.
[[noreturn]] W64DACORE_API void VlDatabaseError(vcl::TComponent* owner, const vcl::ResString& message,
                                                const vcl::TComponent* component = nullptr);
[[noreturn]] W64DACORE_API void VlDatabaseErrorFmt(vcl::TComponent* owner, const vcl::ResString& format,
                                                   std::initializer_list<vcl::FormatArg> args,
                                                   const vcl::TComponent* component = nullptr);

}  // namespace vl
