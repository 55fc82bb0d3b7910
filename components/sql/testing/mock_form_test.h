// The fixture of the tests of components on a database: Form1 with Session1 ("S1") and
// Database1 ("DB") on the mock driver's data source DEMO, the script the driver reads at
// connect and its log.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "components/sql/sql_database.h"
#include "components/sql/sql_session.h"
#include "components/sql/testing/mock_log.h"
#include "components/sql/testing/mock_odbc.h"
#include "components/sql/testing/mock_script.h"
#include "components/sql/testing/package_environment.h"
#include "components/sql/vlodbc.h"
#include "platform/vcl/forms/application.h"
#include "platform/vcl/forms/form.h"
#include "platform/win32/odbc_ini_file.h"
#include "platform/win32/string_resources.h"

namespace vlsql::testing {

class MockFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vqwin::register_program_strings("");
    script_file_ = MockOdbcEnvironment::NextFile("script");
    log_ = std::make_unique<MockLog>(MockOdbcEnvironment::NextFile("log"));
    MockOdbcEnvironment::Files().add_data_source(
        "DEMO", {{"Driver", vqodbc::testing::kEngineDriver}, {"MockScript", script_file_}, {"MockLog", log_->Path()}});
    script_.Info(SQL_DBMS_VER, "7.94.253");
    form_ = vcl::New<vcl::TForm>(vcl::Application());
    form_->SetName(u"Form1");
    session_ = vcl::New<TVlSqlSession>(form_);
    session_->SetName(u"Session1");
    session_->SetSessionName("S1");
    database_ = Database(u"Database1");
  }
  void TearDown() override {
    vcl::Free(form_);
    const std::vector<vqwin::OdbcIniChange> drop = {{"DEMO", std::nullopt, std::nullopt}};
    vqwin::write_odbc_ini(MockOdbcEnvironment::Files().system_file(), drop);
    vqwin::register_program_strings("");
  }

  // A database of Form1 on DEMO in session S1, without a login prompt.
  TVlSqlDatabase* Database(const char16_t* name, const char* database_name = "DB", bool shared = false) {
    auto* database = vcl::New<TVlSqlDatabase>(form_);
    database->SetName(name);
    database->SetHandleShared(shared);
    database->SetSessionName("S1");
    database->SetDatabaseName(database_name);
    database->SetAliasName(u"DEMO");
    database->SetLoginPrompt(false);
    return database;
  }
  void WriteScript() { script_.Write(script_file_); }

  MockScript script_;
  std::string script_file_;
  std::unique_ptr<MockLog> log_;
  vcl::TForm* form_ = nullptr;
  TVlSqlSession* session_ = nullptr;
  TVlSqlDatabase* database_ = nullptr;
};

}  // namespace vlsql::testing
