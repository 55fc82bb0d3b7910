// The database run-time's exceptions and its message texts (ids 64400 to 64499,
// registered in the resource-string registry from its first use).
//
// DatabaseError(message, component) raises EDatabaseError "Name: message" for a named
// component, else the message alone; DatabaseErrorFmt formats first. EUpdateError
// carries an update's failure: its context, the error code, the code of the error
// before it and a copy of the original exception (Clone), kept past its handler.
// Value types.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string_view>

#include "platform/vcl/rtl/exception.h"
#include "platform/vcl/rtl/res_string.h"

namespace vcl {

// Only pointers to it are used here, so the full class is needed just where the name is read.
class TComponent;

// The template takes the class itself and then its base. That is how ClassName and Clone work for
// the actual class, and why a further exception type must name itself there.
class EDatabaseError : public ExceptionClass<EDatabaseError, Exception> {
 public:
  using ExceptionClass::ExceptionClass;
};

// Derives from EDatabaseError, so a handler for that type catches it too; a handler that wants the
// codes must come first.
class EUpdateError : public ExceptionClass<EUpdateError, EDatabaseError> {
 public:
  // Gives an empty context, zero codes and no original, so that a variable can be declared first
  // and assigned later.
  EUpdateError() = default;
  // The original is only read during the call, and its ownership does not pass.
  EUpdateError(String message, String context, int32_t error_code, int32_t previous_error,
               const Exception* original);

  // The reference points into this exception, so copy the string if it must outlive the handler.
  const String& Context() const { return context_; }
  int32_t ErrorCode() const { return error_code_; }
  int32_t PreviousError() const { return previous_error_; }
  // nil when the error had no original exception.
  const Exception* OriginalException() const { return original_.get(); }

 private:
  String context_;
  int32_t error_code_ = 0;
  int32_t previous_error_ = 0;
  // Copies of this exception share one clone instead of cloning again. It is const, so no holder
  // can change it through this pointer for the others.
  std::shared_ptr<const Exception> original_;
};

// Being noreturn, it can end a branch of a function that returns a value. The component serves
// only for its name, and nullptr is allowed.
[[noreturn]] void DatabaseError(std::u16string_view message, const TComponent* component = nullptr);
// The arguments fill the placeholders in order, and the list need only last for the call.
[[noreturn]] void DatabaseErrorFmt(std::u16string_view format, std::initializer_list<FormatArg> args,
                                   const TComponent* component = nullptr);
// Takes the constants below directly, and the text is loaded when the error is raised, not before.
[[noreturn]] void DatabaseError(const ResString& message, const TComponent* component = nullptr);
[[noreturn]] void DatabaseErrorFmt(const ResString& format, std::initializer_list<FormatArg> args,
                                   const TComponent* component = nullptr);

// Fields and field lists.
inline constexpr ResString SFieldNotFound{64400, "SFieldNotFound", u"Field '%s' not found"};
// Has no placeholder, so it needs only DatabaseError, with no argument list.
inline constexpr ResString SFieldIndexError{64401, "SFieldIndexError", u"Field index out of range"};
inline constexpr ResString SFieldReadOnly{64402, "SFieldReadOnly", u"Field '%s' cannot be modified"};
// Takes four arguments in this order: value, field name, lowest, highest. With 300, Age, 0 and 255
// it reads "300 is not a valid value for field 'Age'. The allowed range is 0 to 255".
inline constexpr ResString SFieldRangeError{64403, "SFieldRangeError", u"%s is not a valid value for field '%s'. The allowed range is %s to %s"};
inline constexpr ResString SFieldAccessError{64404, "SFieldAccessError", u"Cannot access field '%s' as type %s"};
inline constexpr ResString SInvalidFieldSize{64405, "SInvalidFieldSize", u"Invalid field size"};
// The field name comes first and the type second; both are %s, so swapped arguments would go
// unnoticed.
inline constexpr ResString SFieldTypeUnsupported{64406, "SFieldTypeUnsupported", u"Field '%s' is of an unsupported type (%s)"};
inline constexpr ResString SDuplicateFieldName{64407, "SDuplicateFieldName", u"Duplicate field name '%s'"};
inline constexpr ResString SFieldValueError{64408, "SFieldValueError", u"Invalid value for field '%s'"};
inline constexpr ResString SDataSetMissing{64409, "SDataSetMissing", u"Field '%s' has no dataset"};
// Three arguments: the field name, the expected type, then the type found.
inline constexpr ResString SFieldTypeMismatch{64410, "SFieldTypeMismatch", u"Type mismatch for field '%s', expecting: %s actual: %s"};
// Datasets.
inline constexpr ResString SDataSetClosed{64420, "SDataSetClosed", u"Cannot perform this operation on a closed dataset"};
inline constexpr ResString SDataSetOpen{64421, "SDataSetOpen", u"Cannot perform this operation on an open dataset"};
inline constexpr ResString SNotEditing{64422, "SNotEditing", u"Dataset not in edit or insert mode"};
inline constexpr ResString SDataSetReadOnly{64423, "SDataSetReadOnly", u"Cannot modify a read-only dataset"};
inline constexpr ResString SDataSetEmpty{64424, "SDataSetEmpty", u"Cannot perform this operation on an empty dataset"};
inline constexpr ResString SRecordNotFound{64425, "SRecordNotFound", u"Record not found"};
// Raised by TDataSource::SetDataSet with the source as component, so a named source's name stands
// in front of it.
inline constexpr ResString SCircularDataLink{64426, "SCircularDataLink", u"Circular datalinks are not allowed"};
// Indexes.
inline constexpr ResString SIndexNotFound{64440, "SIndexNotFound", u"Index '%s' not found"};
inline constexpr ResString SIndexFieldMissing{64441, "SIndexFieldMissing", u"Cannot access index field '%s'"};
inline constexpr ResString SNotIndexField{64442, "SNotIndexField", u"Field '%s' is not indexed and cannot be modified"};
inline constexpr ResString SNoFieldIndexes{64443, "SNoFieldIndexes", u"No index currently active"};
// The quotes enclose a single argument, so several field names must be joined into one string
// first.
inline constexpr ResString SNoIndexForFields{64444, "SNoIndexForFields", u"No index for fields '%s'"};
// Parameters.
inline constexpr ResString SParameterNotFound{64450, "SParameterNotFound", u"Parameter '%s' not found"};
// Connections.
inline constexpr ResString SLoginError{64460, "SLoginError", u"Cannot connect to database '%s'"};
// Boolean texts.
inline constexpr ResString STextTrue{64480, "STextTrue", u"True"};
// Has the id straight after STextTrue, and the parser texts go on from 64482, so no id is free
// between them.
inline constexpr ResString STextFalse{64481, "STextFalse", u"False"};

// Filter and constraint expression parsing.
inline constexpr ResString SExprStringError{64482, "SExprStringError", u"String literal not terminated"};
inline constexpr ResString SExprNameError{64483, "SExprNameError", u"Bracketed name not terminated"};
inline constexpr ResString SInvalidKeywordUse{64484, "SInvalidKeywordUse", u"Keyword used in the wrong place"};
// The placeholder has no quotes around it, so the argument brings its own when it is a symbol. The
// next two texts and SExprExpected work the same way.
inline constexpr ResString SExprNoLParen{64485, "SExprNoLParen", u"Expected '(' but found %s"};
inline constexpr ResString SExprNoRParen{64486, "SExprNoRParen", u"Expected ')' but found %s"};
inline constexpr ResString SExprNoRParenOrComma{64487, "SExprNoRParenOrComma", u"Expected ')' or ',' but found %s"};
inline constexpr ResString SExprEmptyInList{64488, "SExprEmptyInList", u"The list after IN is empty"};
inline constexpr ResString SExprExpected{64489, "SExprExpected", u"Expected an expression but found %s"};
inline constexpr ResString SExprTypeMis{64490, "SExprTypeMis", u"Operand types do not match"};
inline constexpr ResString SExprBadScope{64491, "SExprBadScope", u"An aggregate cannot be combined with a field value"};
// A fragment, not a sentence, hence the small letter: put into SExprNoLParen it gives "Expected
// '(' but found the end of the text".
inline constexpr ResString SExprNothing{64492, "SExprNothing", u"the end of the text"};
// Holds the highest id in use, which leaves 64494 to 64499 free in the range.
inline constexpr ResString SExprBadNullTest{64493, "SExprBadNullTest", u"NULL can be compared only with = or <>"};

// Every text above, for the registry.
std::span<const ResString> DbResStrings();

}  // namespace vcl
