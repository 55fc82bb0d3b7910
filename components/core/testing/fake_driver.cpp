#include "components/core/testing/fake_driver.h"

#include <stdexcept>

#include "platform/vcl/classes/critical_section.h"
#include "platform/vcl/classes/list.h"
#include "platform/vcl/classes/strings.h"

namespace vl::testing {
namespace {

TFakeSessionList* current_list = nullptr;

}  // namespace

TFakeSessionList* FakeSessions() {
  if (current_list == nullptr) throw std::logic_error("a fake session without its FakeDriver");
  return current_list;
}

FakeDriver::FakeDriver() {
  list_ = vcl::New<TFakeSessionList>();
  current_list = list_;
}

FakeDriver::~FakeDriver() {
  vcl::Free(list_);
  current_list = nullptr;
}

void TFakeSessionList::InitCriticalSection() { lock_ = vcl::New<vcl::TCriticalSection>(); }

void TFakeSessionList::DestroyCriticalSection() { vcl::FreeAndNil(lock_); }

TVlAbsSession* TFakeSessionList::GetDefaultSession() {
  if (default_ == nullptr || FSessions->IndexOf(default_) < 0) {
    default_ = vcl::New<TFakeSession>(nullptr);
    default_->SetSessionName("FakeDefault");
  }
  return default_;
}

TVlAbsSession* TFakeSessionList::CreateSession() { return vcl::New<TFakeSession>(nullptr); }

void TFakeSession::CloseDatabaseHandle(TVlAbsDatabase*) { calls_.push_back("CloseDatabaseHandle"); }

void TFakeSession::GetSessionParams(vcl::TStrings* list) {
  calls_.push_back("GetSessionParams");
  list->Add(u"FAKE=1");
}

void TFakeSession::LockSession() {
  FakeSessions()->Lock()->Enter();
  ++lock_depth_;
  calls_.push_back("LockSession");
}

void TFakeSession::UnlockSession() {
  calls_.push_back("UnlockSession");
  --lock_depth_;
  FakeSessions()->Lock()->Leave();
}

bool TFakeSession::IsValidDataSet(vcl::TComponent*) {
  calls_.push_back("IsValidDataSet");
  return false;
}

bool TFakeSession::IsValidDatabase(vcl::TComponent*) {
  calls_.push_back("IsValidDatabase");
  return false;
}

TVlAbsDatabase* TFakeSession::CreateDatabase(TVlAbsSession*) {
  calls_.push_back("CreateDatabase");
  return nullptr;
}

TVlAbsSessionList* TFakeSession::GetSessions() { return FakeSessions(); }

TVlAbsSession* TFakeSession::GetDefaultSession() { return FakeSessions()->GetDefaultSession(); }

void TFakeSession::RealDropAlias(const vcl::String&) { calls_.push_back("RealDropAlias"); }

bool TFakeSession::DecodeAliasParams(const vcl::AnsiString&, vcl::TStrings*, bool, vcl::TStringList*) {
  calls_.push_back("DecodeAliasParams");
  return true;
}

void TFakeSession::SaveAlias(const vcl::String&, vcl::TStrings*, bool) { calls_.push_back("SaveAlias"); }

void TFakeSession::StartSession(bool value) {
  inherited::StartSession(value);
  calls_.push_back(value ? "StartSession(1)" : "StartSession(0)");
  engine_session_ = value;
}

void TFakeSession::AddStandardAlias(const vcl::String&, const vcl::String&) {
  calls_.push_back("AddStandardAlias");
}

void TFakeSession::GetAliasNames(vcl::TStrings*) { calls_.push_back("GetAliasNames"); }

void TFakeSession::GetAliasParams(const vcl::AnsiString&, vcl::TStrings*) { calls_.push_back("GetAliasParams"); }

void TFakeSession::GetTableNames(const vcl::AnsiString&, const vcl::AnsiString&, bool, bool, vcl::TStrings*) {
  calls_.push_back("GetTableNames");
}

void TFakeSession::GetStoredProcNames(const vcl::AnsiString&, vcl::TStrings*) {
  calls_.push_back("GetStoredProcNames");
}

}  // namespace vl::testing
