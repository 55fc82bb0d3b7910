/*
 * Composes engine errors. The EVlRecmgrEngineError constructor asks the library for its extended
 * text through RecmgrApi(), keeps that text in one TVlRecmgrError entry and then builds its own
 * message from the entry, so the entry has to exist first. moreErrInfo supplies the rest of the
 * message: the fixed status text and the context of a component, which may first name another to
 * be described in its place.
 */
#include "components/rec/rec_errors.h"

#include <cstring>

#include "components/core/vlconst.h"
#include "components/rec/recmgr_api.h"
#include "components/rec/recmgr_unit.h"
#include "components/rec/session.h"
#include "platform/vcl/classes/component.h"
#include "platform/vcl/forms/application.h"
#include "platform/vcl/rtl/ansi.h"
#include "platform/vcl/rtl/format.h"
#include "platform/vcl/rtl/text.h"

namespace vlrec {
namespace {

// The room the library gets for an extended text.
constexpr int32_t kExtendedTextSize = 5120;

vcl::TComponent* FindTableIn(const vcl::TComponent* parent, std::u16string_view database_name) {
  for (int32_t i = parent->ComponentCount() - 1; i >= 0; --i) {
    vcl::TComponent* child = parent->Components(i);
    auto* subject = dynamic_cast<IRecErrorSubject*>(child);
    if (subject != nullptr && subject->IsRecTable()) {
      // A table with another database name ends this branch: the else below belongs to the outer
      // if, so components owned by a table are not searched.
      if (subject->RecDatabaseName() == database_name) return child;
    } else if (vcl::TComponent* found = FindTableIn(child, database_name)) {
      return found;
    }
  }
  return nullptr;
}

// The separator is worked out from the text so far, so the first item gets none.
void Append(vcl::String& text, const vcl::String& item) { text += vl::maybePeriod(text) + item; }

vcl::String ContextOf(vcl::TComponent* component) {
  vcl::String text;
  if (component == nullptr) return text;
  if (auto* subject = dynamic_cast<IRecErrorSubject*>(component); subject != nullptr && subject->IsRecTable()) {
    const vcl::String table_name = subject->RecTableName();
    if (!table_name.empty()) Append(text, vcl::Format(vcl::LoadResString(vl::SErrTableName), {table_name}));
  }
  if (auto* session = dynamic_cast<TVlSession*>(component); session != nullptr && !session->SessionName().empty()) {
    Append(text, vcl::Format(vcl::LoadResString(vl::SErrSessionName), {vcl::FromAnsi(session->SessionName())}));
  }
  Append(text, vl::nameAndOwnerName(component));
  return text;
}

}  // namespace

vcl::TComponent* FindRecTableOfDatabase(std::u16string_view database_name) {
  return FindTableIn(vcl::Application(), database_name);
}

vcl::String moreErrInfo(int32_t status, vcl::TComponent* component) {
  vcl::String result = errDescript(status);
  // Asked once only: the component answered is described directly, without being asked in turn.
  if (auto* subject = dynamic_cast<IRecErrorSubject*>(component)) component = subject->RecDescribedComponent();
  // The separator goes in even when the context is empty, so a nil component leaves "Illegal
  // duplicate key. " with its trailing blank.
  result += vl::maybePeriod(result) + ContextOf(component);
  return result;
}

void TVlRecmgrError::Create(vl::EVlDBEngineError* owner, int32_t error_code, int32_t native_error,
                            const char* message) {
  inherited::Create(owner, native_error, message);
  FErrorCode = error_code;
}

int32_t EVlRecmgrEngineError::ExtractTarvinErrorCode(int32_t code) {
  if (code >= -3099) return code;
  // The library folds engine statuses into ranges below -3099; each range unfolds here.
  const int32_t base = code + 4999;
  // For example, -3899 gives base 1100 and so 2000, and -3600 gives 1399 and so 3199. A base
  // outside the four ranges is itself the answer: -4991 gives 8.
  if (base >= 1100 && base <= 1199) return base + 900;
  if (base >= 1200 && base <= 1399) return base + 1800;
  if (base >= 1400 && base <= 1499) return base + 5600;
  if (base >= 1500 && base <= 1599) return base + 6500;
  return base;
}

EVlRecmgrEngineError::EVlRecmgrEngineError(vcl::TComponent* owner, int32_t error_code, int32_t ses_id, int32_t)
    : ExceptionClass(owner), FErrorCode(error_code) {
  if (ses_id == 0) ses_id = -1;
  const int32_t native = ExtractTarvinErrorCode(error_code);
  // One byte more than the size told to the library leaves room for the final zero, and the zero
  // fill makes a call that writes nothing yield an empty text.
  char buffer[kExtendedTextSize + 1] = {};
  int32_t length = 0;
  RecmgrApi().RovaGetExtErrStr(uint32_t(ses_id), error_code, buffer, kExtendedTextSize, &length);
  buffer[kExtendedTextSize] = '\0';  // whatever the library wrote, the text ends here
  const vcl::String extended = vcl::Trim(vcl::FromAnsi(buffer));
  vcl::New<TVlRecmgrError>(this, error_code, native, vcl::ToAnsi(extended).c_str());

  // A copy is cut down, so the entry keeps its periods.
  vcl::String message = vcl::FromAnsi(Errors(0)->Message());
  // Line ends, blanks and periods go; none of them is ever half of a surrogate pair.
  while (!message.empty() &&
         (message.back() == u'\n' || message.back() == u'\r' || message.back() == u' ' || message.back() == u'.')) {
    message.pop_back();
  }
  // Also reached when the library's text was nothing but blanks and periods.
  if (message.empty()) message = vcl::Format(vcl::LoadResString(vl::SVlSQLError), {error_code});
  message += vl::maybePeriod(message) + moreErrInfo(error_code, owner);
  SetMessage(message);
}

}  // namespace vlrec
