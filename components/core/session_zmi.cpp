// The session's admin connection: its login data, the login dialog and CheckZMI.
#include "components/core/database.h"
#include "components/core/db_errors.h"
#include "components/core/session.h"
#include "components/core/vlconst.h"
#include "components/core/zmi_connection_holder.h"
#include "components/core/zmi_login_dialog.h"
#include "platform/vcl/rtl/ansi.h"
#include "platform/vcl/rtl/format.h"
#include "platform/vcl/rtl/text.h"

namespace vl {
namespace {

// The text of each management status that has one of its own.
const vcl::ResString* ZmiStatusText(int32_t status) {
  // The status minus 7001 is the index, so the order of this table is the numbering of the
  // statuses: its 21 texts cover 7001 to 7021, and 7003 takes index 2, the text for
  // BUFFER_TOO_SMALL. A text put in the middle would shift all those after it, and the range test
  // below has to grow with the table.
  static const vcl::ResString* const kTexts[] = {
      &SVlZMIErrorINVALID_HANDLE,    &SVlZMIErrorNULL_PTR,          &SVlZMIErrorBUFFER_TOO_SMALL,
      &SVlZMIErrorFAIL,              &SVlZMIErrorINVALID_DATA_TYPE, &SVlZMIErrorOUT_OF_RANGE,
      &SVlZMIErrorINVALID_SELECTION, &SVlZMIErrorINVALID_SEQUENCE,  &SVlZMIErrorDATA_UNAVAILABLE,
      &SVlZMIErrorINVALID_CLIENT,    &SVlZMIErrorACCESS_RIGHT,      &SVlZMIErrorDUPLICATE_NAME,
      &SVlZMIErrorNOT_EXIST,         &SVlZMIErrorINVALID_VERSION,   &SVlZMIErrorFILE_NOT_OPEN,
      &SVlZMIErrorDICTIONARY_ALREADY_EXISTS, &SVlZMIErrorSHARED_DDF_EXIST, &SVlZMIErrorINVALID_NAME,
      &SVlZMIErrorDSN_ALREADY_EXIST, &SVlZMIErrorDSN_DOES_NOT_EXIST, &SVlZMIErrorINVALID_OPEN_MODE,
  };
  if (status >= 7001 && status <= 7021) return kTexts[status - 7001];
  if (status == 7590) return &SVlZMIErrorPROBLEM_TO_LOAD_DLL;
  if (status == 7591) return &SVlZMIErrorCALL_NOT_SUPPORTED;
  // A null answer makes CheckZMI fall back to the general text with the number in it.
  return nullptr;
}

}  // namespace

// While the component is being read from its stream, only the name is stored. Otherwise everything
// tied to the former server goes first, and FServerName changes last, so the session closes and
// the management connection ends under the old name.
void TVlAbsSession::SetServerName(const vcl::AnsiString& value) {
  if (value == FServerName) return;
  if (!ComponentState().Contains(vcl::csReading)) {
    FGotLoginData = false;
    if (Designing()) {
      // ZmiLogin works on the design-time copies in the designer. Resetting them to the properties
      // keeps a login for the former server from being offered for the new one.
      FZmiUserNameDesign = FZmiUserName;
      FZmiPasswordDesign = FZmiPassword;
    }
    SetActive(false);
    // A connection to the former server must not serve the new one.
    if (FZmiConnectionHolder->Connected()) FZmiConnectionHolder->Disconnect();
  }
  FServerName = value;
}

// The login data counts as unconfirmed again and a connection made under the former user name is
// dropped. The comparison is with the property, not with the design-time copy that the dialog
// gets.
void TVlAbsSession::SetZmiUserName(const vcl::AnsiString& value) {
  if (value == FZmiUserName) return;
  FZmiUserName = value;
  FGotLoginData = false;
  if (Designing()) FZmiUserNameDesign = value;
  if (FZmiConnectionHolder->Connected()) FZmiConnectionHolder->Disconnect();
}

void TVlAbsSession::SetZmiPassword(const vcl::AnsiString& value) {
  if (value == FZmiPassword) return;
  FZmiPassword = value;
  FGotLoginData = false;
  if (Designing()) FZmiPasswordDesign = value;
  if (FZmiConnectionHolder->Connected()) FZmiConnectionHolder->Disconnect();
}

// Changing the prompt leaves an open management connection alone, unlike a change of user name or
// password. It only forgets that login data was obtained and, in the designer, puts the copies
// back to the property values.
void TVlAbsSession::SetZmiLoginPrompt(bool value) {
  if (value == FZmiLoginPrompt) return;
  FZmiLoginPrompt = value;
  FGotLoginData = false;
  if (Designing()) {
    FZmiUserNameDesign = FZmiUserName;
    FZmiPasswordDesign = FZmiPassword;
  }
}

int32_t TVlAbsSession::ZmiHandle() { return FZmiConnectionHolder->Handle(); }

// No server name means the local machine. A name is compared with the computer's own without
// regard to case.
bool TVlAbsSession::LocalSystem() const {
  if (FServerName.empty()) return true;
  return vcl::AnsiSameText(vcl::FromAnsi(FServerName), ComputerName());
}

// The references choose which pair of fields the dialog gets: in the designer the copies, so that
// the properties themselves stay out of it, and at run time the properties' own fields.
// FGotLoginData is cleared first and not set again here, so it is false also when a refused dialog
// raises.
void TVlAbsSession::ZmiLogin() {
  FGotLoginData = false;
  const bool designing = Designing();
  vcl::AnsiString& user = designing ? FZmiUserNameDesign : FZmiUserName;
  vcl::AnsiString& password = designing ? FZmiPasswordDesign : FZmiPassword;
  if (!ZmiLoginDialog(FServerName, user, password)) VlDatabaseErrorFmt(this, SVlZmiLoginError, {FServerName});
}

// Returns only for status 0. Status 7013 raises with its own text, while 7022, just past the
// table, gets the general one with the number. The status also travels in the exception, so
// callers need not parse the message.
void TVlAbsSession::CheckZMI(const vcl::AnsiString& alias_name, int32_t status) {
  if (status == 0) return;
  const vcl::ResString* text = ZmiStatusText(status);
  vcl::String message =
      text != nullptr ? vcl::LoadResString(*text) : vcl::Format(vcl::LoadResString(SVlZMIError), {status});
  if (!alias_name.empty()) message += vcl::LoadResString(SVlAliasSuffix) + vcl::FromAnsi(alias_name);
  throw EVlDbAdminEngineError(this, dbmeZMI, static_cast<uint32_t>(status), message);
}

void TVlAbsSession::CheckZMI(const vcl::AnsiString& alias_name, int32_t status, const vcl::AnsiString& server_name,
                             const vcl::AnsiString& database_name, TVlAbsDatabase* database) {
  CheckZmiWithContext(alias_name, status, server_name, database_name, {}, database);
}

// A null session is allowed: it gives an empty name, which the message then leaves out.
void TVlAbsSession::CheckZMI(const vcl::AnsiString& alias_name, int32_t status, const vcl::AnsiString& server_name,
                             const vcl::AnsiString& database_name, TVlAbsSession* session) {
  CheckZmiWithContext(alias_name, status, server_name, database_name,
                      session != nullptr ? session->SessionName() : vcl::AnsiString(), session);
}

// Lets the plain CheckZMI raise, then adds the context to that same exception. Catching by
// reference and rethrowing with a bare throw keeps its type and status; throwing a copy as
// vcl::Exception would lose both.
void TVlAbsSession::CheckZmiWithContext(const vcl::AnsiString& alias_name, int32_t status,
                                        const vcl::AnsiString& server_name, const vcl::AnsiString& database_name,
                                        const vcl::AnsiString& session_name, vcl::TComponent* component) {
  try {
    CheckZMI(alias_name, status);
  } catch (vcl::Exception& error) {
    vcl::String message = error.Message();
    message += maybePeriod(message);
    if (!server_name.empty()) message += vcl::Format(vcl::LoadResString(SServerNameIs), {server_name}) + u". ";
    if (!database_name.empty()) message += vcl::Format(vcl::LoadResString(SDbNameIs), {database_name}) + u". ";
    if (!session_name.empty()) message += vcl::Format(vcl::LoadResString(SErrSessionName), {session_name}) + u". ";
    const vcl::String description = nameAndOwnerName(component);
    // A component with neither a name nor an owner has only this stock description, which would
    // tell the reader nothing.
    if (description != vcl::LoadResString(SDynamicallyCreatedNoOwner)) message += description;
    error.SetMessage(message);
    throw;
  }
}

}  // namespace vl
