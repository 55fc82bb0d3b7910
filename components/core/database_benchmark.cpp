// The session's database look-up and its session aliases against their peers.
//
// FindDatabase of a name in other letter case among 100 registered databases (the last
// one matching) against a bare loop over the same 100 names with AnsiSameText. Goal: at
// most 1.3 times the loop.
//
// AddAlias and DeleteAlias of a session alias of three lines in [cfmSession] against
// SQLite ":memory:" inserting the same name and lines into an indexed table and deleting
// them by name, with prepared statements. Goal: at most the time of SQLite.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <string>
#include <vector>

#include "components/core/database.h"
#include "components/core/session.h"
#include "components/core/testing/fake_driver.h"
#include "platform/vcl/classes/string_list.h"
#include "platform/vcl/rtl/ansi.h"
#include "platform/vcl/rtl/text.h"

namespace {

constexpr int kDatabases = 100;
const char16_t* const kLines[] = {u"USER NAME=SYSADM", u"SERVER NAME=SRV1", u"DB=DEMO"};

std::string DatabaseName(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "Database%03d", i);
  return name;
}

void BM_FindDatabase(benchmark::State& state) {
  vl::testing::FakeDriver driver;
  auto* session = vcl::New<vl::testing::TFakeSession>(nullptr);
  session->SetSessionName("BENCH");
  std::vector<vl::TVlAbsDatabase*> databases;
  for (int i = 0; i < kDatabases; ++i) {
    auto* database = vcl::New<vl::testing::TFakeDatabase>(session);
    database->SetDatabaseName(DatabaseName(i));
    databases.push_back(database);
  }
  const vcl::AnsiString wanted = "DATABASE099";
  for (auto _ : state) benchmark::DoNotOptimize(session->FindDatabase(wanted));
  vcl::Free(session);  // with its databases
}
BENCHMARK(BM_FindDatabase);

void BM_AnsiSameTextLoop(benchmark::State& state) {
  std::vector<vcl::String> names;
  for (int i = 0; i < kDatabases; ++i) names.push_back(vcl::FromAnsi(DatabaseName(i)));
  const vcl::String wanted = u"DATABASE099";
  for (auto _ : state) {
    const vcl::String* found = nullptr;
    for (const vcl::String& name : names) {
      if (vcl::AnsiSameText(name, wanted)) {
        found = &name;
        break;
      }
    }
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_AnsiSameTextLoop);

void BM_SessionAliasAddDelete(benchmark::State& state) {
  vl::testing::FakeDriver driver;
  auto* session = vcl::New<vl::testing::TFakeSession>(nullptr);
  session->SetConfigMode({vl::cfmSession});
  vcl::Scoped<vcl::TStringList> params = vcl::NewScoped<vcl::TStringList>();
  for (const char16_t* line : kLines) params->Add(line);
  for (auto _ : state) {
    session->AddAlias("MYDB", params.get());
    session->DeleteAlias(u"MYDB");
    session->ClearCalls();  // the fake's log would grow without end
  }
  vcl::Free(session);
}
BENCHMARK(BM_SessionAliasAddDelete);

void BM_SqliteAliasInsertDelete(benchmark::State& state) {
  sqlite3* db = nullptr;
  sqlite3_open(":memory:", &db);
  sqlite3_exec(db, "CREATE TABLE aliases(name TEXT, line TEXT); CREATE INDEX aliases_name ON aliases(name);", nullptr,
               nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_stmt* remove = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO aliases VALUES(?, ?)", -1, &insert, nullptr);
  sqlite3_prepare_v2(db, "DELETE FROM aliases WHERE name = ?", -1, &remove, nullptr);
  std::vector<std::string> lines;
  for (const char16_t* line : kLines) lines.push_back(vcl::ToAnsi(line));
  for (auto _ : state) {
    for (const std::string& line : lines) {
      sqlite3_bind_text(insert, 1, "MYDB", 4, SQLITE_STATIC);
      sqlite3_bind_text(insert, 2, line.data(), static_cast<int>(line.size()), SQLITE_STATIC);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_bind_text(remove, 1, "MYDB", 4, SQLITE_STATIC);
    sqlite3_step(remove);
    sqlite3_reset(remove);
  }
  sqlite3_finalize(insert);
  sqlite3_finalize(remove);
  sqlite3_close(db);
}
BENCHMARK(BM_SqliteAliasInsertDelete);

}  // namespace
