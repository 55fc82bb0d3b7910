/*
 * Builds the texts of the package's database errors and throws them. The raising helpers converge
 * on one VlDatabaseError, whose exception passes its text through WithDescription, and that joins
 * maybePeriod and nameAndOwnerName to it. Engine errors take the same route with an empty text and
 * start with an empty record list, to which a TVlDBError adds itself on creation. The
 * administrative error replaces the text its bases built, so it finishes its message in the
 * constructor body.
 */
#include "components/core/db_errors.h"

#include "components/core/vlconst.h"
#include "platform/vcl/classes/component.h"
#include "platform/vcl/classes/list.h"
#include "platform/vcl/rtl/ansi.h"
#include "platform/vcl/rtl/format.h"

namespace vl {
namespace {

// An owner that is null or no component leaves the message as it is. An empty message gets no
// separator, so the description then stands alone.
vcl::String WithDescription(vcl::TPersistent* owner, const vcl::String& message) {
  auto* component = dynamic_cast<vcl::TComponent*>(owner);
  if (component == nullptr) return message;
  return message + maybePeriod(message) + nameAndOwnerName(component);
}

}  // namespace

EVlDatabaseError::EVlDatabaseError(vcl::TPersistent* owner, const vcl::String& message)
    : ExceptionClass(WithDescription(owner, message)), owner_(owner) {}

// The exception must already be constructed, because its list is used at once. From then on the
// list owns the record and the caller must not free it.
void TVlDBError::Create(EVlDBEngineError* owner, int32_t native_error, const char* message) {
  inherited::Create();
  owner->records_->items.push_back(this);
  native_error_ = native_error;
  message_ = message == nullptr ? vcl::AnsiString() : vcl::AnsiString(message);
}

// The vector holds plain pointers, so this destructor is what releases them. Two lists with the
// same pointers would free each record twice, hence the deleted copying.
EVlDBEngineError::Records::~Records() {
  for (auto it = items.rbegin(); it != items.rend(); ++it) vcl::Free(*it);
}

EVlDBEngineError::EVlDBEngineError(vcl::TComponent* owner)
    : ExceptionClass(owner, vcl::String()), records_(std::make_shared<Records>()) {}

int32_t EVlDBEngineError::ErrorCount() const {
  return records_ == nullptr ? 0 : static_cast<int32_t>(records_->items.size());
}

TVlDBError* EVlDBEngineError::Errors(int32_t index) const {
  // The check comes before operator[], which does not check, and it covers a null list too, whose
  // count is 0.
  if (index < 0 || index >= ErrorCount()) vcl::ListIndexError(index);
  return records_->items[static_cast<size_t>(index)];
}

EVlDbAdminEngineError::EVlDbAdminEngineError(vcl::TComponent* owner) : ExceptionClass(owner) {}

EVlDbAdminEngineError::EVlDbAdminEngineError(vcl::TComponent* owner, TVlDbAdminEngineErrorTypes error_type,
                                             uint32_t error_code, const vcl::String& message)
    : ExceptionClass(owner) {
  error_type_ = error_type;
  vcl::String text = message;
  if (text.empty()) text = vcl::Format(vcl::LoadResString(SVlZMIError), {static_cast<int32_t>(error_code)});
  // The c_str() pointer lives until the end of this statement, which is enough because Create
  // copies the text.
  vcl::New<TVlDBError>(this, static_cast<int32_t>(error_code), vcl::ToAnsi(text).c_str());
  // Replaces the component's description that the base constructor put there.
  SetMessage(text);
}

vcl::String maybePeriod(std::u16string_view s) {
  if (s.size() < 2 || s.back() == u'.' || s.ends_with(u". ")) return {};
  return u". ";
}

// An unnamed owner is left out, not shown blank.
vcl::String nameAndOwnerName(const vcl::TComponent* component) {
  if (component == nullptr) return {};
  if (component->Name().empty()) return vcl::LoadResString(SDynamicallyCreatedNoOwner);
  vcl::String result = vcl::Format(vcl::LoadResString(SErrCompName), {component->Name()});
  const vcl::TComponent* owner = component->Owner();
  if (owner != nullptr && !owner->Name().empty()) {
    result += u", " + vcl::Format(vcl::LoadResString(SErrCompOwnerName), {owner->Name()});
  }
  return result;
}

void VlDatabaseError(vcl::TComponent* owner, std::u16string_view message, const vcl::TComponent* component) {
  vcl::String text(message);
  // The text goes in as an argument, so a percent sign in it is not read as a format again.
  if (component != nullptr && !component->Name().empty()) text = vcl::Format(u"%s: %s", {component->Name(), text});
  throw EVlDatabaseError(owner, text);
}

void VlDatabaseErrorFmt(vcl::TComponent* owner, std::u16string_view format, std::initializer_list<vcl::FormatArg> args,
                        const vcl::TComponent* component) {
  VlDatabaseError(owner, vcl::Format(format, args), component);
}

void VlDatabaseError(vcl::TComponent* owner, const vcl::ResString& message, const vcl::TComponent* component) {
  VlDatabaseError(owner, vcl::LoadResString(message), component);
}

void VlDatabaseErrorFmt(vcl::TComponent* owner, const vcl::ResString& format, std::initializer_list<vcl::FormatArg> args,
                        const vcl::TComponent* component) {
  VlDatabaseErrorFmt(owner, vcl::LoadResString(format), args, component);
}

}  // namespace vl
