// The session's aliases: its own (FSessionAliases) and the configuration changes that
// wait for the driver's SaveAlias (FModifiedAliases), and the order of the driver's
// alias operations.
#include "components/core/alias_list.h"
#include "components/core/db_errors.h"
#include "components/core/session.h"
#include "components/core/vlconst.h"
#include "platform/vcl/classes/string_list.h"
#include "platform/vcl/rtl/ansi.h"

namespace vl {
namespace {

// Puts the remembered mode back when the operation ends, also by an exception.
class ModeRestorer {
 public:
  // The mode is read here, so a restorer must be built before anything changes FConfigMode. With
  // restore false the destructor does nothing and the new mode stays.
  ModeRestorer(TVlAbsSession* session, bool restore) : session_(session), mode_(session->ConfigMode()),
                                                       restore_(restore) {}
  ~ModeRestorer() {
    if (restore_) session_->SetConfigMode(mode_);
  }
  ModeRestorer(const ModeRestorer&) = delete;
  ModeRestorer& operator=(const ModeRestorer&) = delete;

 private:
  TVlAbsSession* session_;
  TConfigMode mode_;
  bool restore_;
};

const TConfigMode kAllModes{cfmVirtual, cfmPersistent, cfmSession};

}  // namespace

// Whole sets are compared, not members: {cfmVirtual, cfmPersistent} matches none of the three and
// so addresses the session's own aliases.
bool TVlAbsSession::ConfigurationAddressed() const {
  return FConfigMode == TConfigMode{cfmVirtual} || FConfigMode == TConfigMode{cfmPersistent} ||
         FConfigMode == kAllModes;
}

void TVlAbsSession::CheckConfigMode(TConfigMode mode) {
  FConfigMode = mode == kAllModes ? TConfigMode{cfmPersistent} : mode;
}

void TVlAbsSession::AddAlias(const vcl::AnsiString& name, vcl::TStrings* params) {
  InternalAddAlias(name, params, FConfigMode, true);
}

void TVlAbsSession::ModifyAlias(const vcl::AnsiString& name, vcl::TStrings* params) {
  InternalModifyAlias(name, params, false);
}

void TVlAbsSession::DeleteAlias(const vcl::String& name) { InternalDeleteAlias(vcl::ToAnsi(name), FConfigMode, true); }

void TVlAbsSession::InternalAddAlias(const vcl::AnsiString& name, vcl::TStrings* params, TConfigMode mode,
                                     bool restore) {
  {
    // The inner block ends the restorer's life before the notification, so a handler of dbAddAlias
    // already sees the restored mode. An exception leaves through the block and skips the
    // notification.
    ModeRestorer restorer(this, restore);
    CheckConfigMode(mode);
    InternalModifyAlias(name, params, true);
  }
  DBNotification(dbAddAlias, &name);
}

void TVlAbsSession::InternalModifyAlias(const vcl::AnsiString& name, vcl::TStrings* params, bool is_add) {
  if (params->GetCount() == 0) VlDatabaseError(this, SVlDBNamesInvalidParameter);
  vcl::Scoped<vcl::TStringList> decoded = vcl::NewScoped<vcl::TStringList>();
  if (!DecodeAliasParams(name, params, is_add, decoded.get())) return;
  // Read once, so the choice of list and the decision to save below agree even if the mode changes
  // meanwhile.
  const bool configuration = ConfigurationAddressed();
  TAliasList* target = configuration ? FModifiedAliases : FSessionAliases;
  // An existing entry only gets new lines and keeps its IsAdd. The lookup minds letter case, so
  // "DEMO" and "demo" become two entries.
  if (target->GetParams(name) != nullptr) {
    target->SetParams(name, decoded.get());
  } else {
    vcl::Scoped<TAliasItem> item = vcl::NewScoped<TAliasItem>();
    item->Name = name;
    item->Params->Assign(decoded.get());
    item->IsAdd = is_add;
    target->AddObject(vcl::String(), item.get());
    // The list owns the item from here. Releasing only after AddObject returns lets the scope free
    // the item if Assign or AddObject raises.
    item.release();
  }
  if (configuration) SaveConfigFile();
}

void TVlAbsSession::SaveConfigFile() {
  // Each round removes entry 0, so the next change moves up and the loop ends when the list is
  // empty. The item is deleted only after SaveAlias returns, because the call still uses its
  // Params.
  while (FModifiedAliases->GetCount() > 0) {
    TAliasItem* item = FModifiedAliases->GetObject(0);
    try {
      SaveAlias(vcl::FromAnsi(item->Name), item->Params, item->IsAdd);
    } catch (...) {
      // The change that failed is dropped all the same; the later ones stay pending.
      FModifiedAliases->Delete(0);
      throw;
    }
    FModifiedAliases->Delete(0);
  }
}

void TVlAbsSession::InternalDeleteAlias(const vcl::AnsiString& name, TConfigMode mode, bool restore) {
  // Sent before the mode changes: a handler sees the caller's mode, and one that raises leaves
  // both the mode and the alias as they were.
  DBNotification(dbDeleteAlias, &name);
  ModeRestorer restorer(this, restore);
  CheckConfigMode(mode);
  if (ConfigurationAddressed()) {
    RealDropAlias(vcl::FromAnsi(name));
  } else {
    const int32_t index = FSessionAliases->IndexOfAlias(name);
    // IndexOfAlias gives -1 for an unknown name, and Delete raises EListError for an index outside
    // the list.
    if (index >= 0) FSessionAliases->Delete(index);
  }
}

bool TVlAbsSession::IsAlias(const vcl::String& name) {
  ModeRestorer restorer(this, true);
  // Set before GetAliasNames so that the driver lists names under the persistent mode, whatever
  // mode the caller had chosen.
  FConfigMode = {cfmPersistent};
  vcl::Scoped<vcl::TStringList> names = vcl::NewScoped<vcl::TStringList>();
  GetAliasNames(names.get());
  return names->IndexOf(name) >= 0;
}

}  // namespace vl
