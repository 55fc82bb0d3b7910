/*
 * Raises the database exceptions and lists their message texts. The ResString overloads load the
 * text and call the string overloads, which put the component's name in front and throw.
 */
#include "platform/vcl/db/db_errors.h"

#include <utility>

#include "platform/vcl/classes/component.h"
#include "platform/vcl/rtl/format.h"

namespace vcl {
namespace {

String Prefixed(String message, const TComponent* component) {
  if (component == nullptr || component->Name().empty()) return message;
  return component->Name() + u": " + message;
}

}  // namespace

// The original is cloned, so the caller keeps its own object and may let it go; nullptr stays
// nullptr.
EUpdateError::EUpdateError(String message, String context, int32_t error_code, int32_t previous_error,
                           const Exception* original)
    : ExceptionClass(std::move(message)),
      context_(std::move(context)),
      error_code_(error_code),
      previous_error_(previous_error),
      original_(original != nullptr ? original->Clone() : nullptr) {}

void DatabaseError(std::u16string_view message, const TComponent* component) {
  throw EDatabaseError(Prefixed(String(message), component));
}

// The name is added after formatting, so a percent sign in a component's name is never read as a
// placeholder.
void DatabaseErrorFmt(std::u16string_view format, std::initializer_list<FormatArg> args,
                      const TComponent* component) {
  // A text that does not fit its arguments is raised as it stands, as every message is.
  throw EDatabaseError(Prefixed(Exception(format, args).Message(), component));
}

void DatabaseError(const ResString& message, const TComponent* component) {
  // The loaded string lives until the call ends, which is long enough because the callee copies
  // the text into the exception.
  DatabaseError(LoadResString(message), component);
}

void DatabaseErrorFmt(const ResString& format, std::initializer_list<FormatArg> args, const TComponent* component) {
  DatabaseErrorFmt(LoadResString(format), args, component);
}

// The span views a static table, so it stays valid after the return. The table is kept by hand: a
// text added to the header must be added here as well.
std::span<const ResString> DbResStrings() {
  static constexpr ResString kTable[] = {
      SFieldNotFound, SFieldIndexError, SFieldReadOnly, SFieldRangeError, SFieldAccessError, SInvalidFieldSize,
      SFieldTypeUnsupported, SDuplicateFieldName, SFieldValueError, SDataSetMissing, SFieldTypeMismatch,
      SDataSetClosed, SDataSetOpen, SNotEditing, SDataSetReadOnly, SDataSetEmpty, SRecordNotFound, SCircularDataLink,
      SIndexNotFound, SIndexFieldMissing, SNotIndexField, SNoFieldIndexes, SNoIndexForFields, SParameterNotFound, SLoginError, STextTrue,
      STextFalse, SExprStringError, SExprNameError, SInvalidKeywordUse, SExprNoLParen, SExprNoRParen,
      SExprNoRParenOrComma, SExprEmptyInList, SExprExpected, SExprTypeMis, SExprBadScope, SExprNothing,
      SExprBadNullTest,
  };
  return kTable;
}

}  // namespace vcl
