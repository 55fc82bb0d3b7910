// The filter parser and writer against SQLite's statement preparation of the same
// conditions (goal: at most 2 times), and the evaluator over 100,000 rows put into the
// dataset one by one against SQLite counting the same rows in memory (goal: at most 4
// times; the counts must agree).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "components/core/expr_parser.h"
#include "components/core/parse_verifier.h"
#include "components/core/testing/expr_host.h"
#include "platform/vcl/db/field.h"
#include "platform/vcl/rtl/ansi.h"

namespace {

using vl::testing::ExprHost;

// Each text is parsed by the filter parser and also put after WHERE for SQLite, so it must be
// valid for both and use only the columns of MakeHost and OpenTable.
const char* const kTexts[] = {"Qty > 5",
                              "Name = 'r42'",
                              "Id IN (1, 2, 3)",
                              "Active AND (Qty > 5)",
                              "NOT Active",
                              "Name LIKE 'a%'",
                              "Name IS NULL",
                              "Name IS NOT NULL",
                              "(Qty > 5) AND (Price < 100.0)",
                              "(Qty >= 1) OR (Price <= 2)",
                              "5 < Qty",
                              "[Order Date] > '2020-01-01'"};

// Restricted to columns that RowAt fills. Over the 100,000 rows these match 20,000, 1,000 and 3
// rows.
const char* const kConditions[] = {"(Qty > 5) AND (Price < 100.0)", "Name = 'r42'", "Id IN (1, 2, 3)"};

constexpr int kRows = 100000;

// Names must agree with the table in OpenTable, as the same conditions run against both.
ExprHost MakeHost() {
  return ExprHost({{u"Name", vcl::ftString, 20},
                   {u"Qty", vcl::ftInteger},
                   {u"Active", vcl::ftBoolean},
                   {u"Id", vcl::ftInteger},
                   {u"Price", vcl::ftFloat},
                   {u"Order Date", vcl::ftDateTime}});
}

struct Row {
  std::string name;
  int32_t qty;
  int32_t id;
  double price;
};

// Depends on the index alone, so the dataset and SQLite see identical rows without sharing
// storage: row 142 is r42 with quantity 2, id 142 and price 142.
Row RowAt(int i) { return {"r" + std::to_string(i % 100), i % 10, i, static_cast<double>(i % 200)}; }

// The caller closes the returned handle. Active and Order Date are not in the insert, so they stay
// NULL.
sqlite3* OpenTable(bool fill) {
  sqlite3* db = nullptr;
  sqlite3_open(":memory:", &db);
  sqlite3_exec(db,
               "CREATE TABLE t (Name TEXT, Qty INTEGER, Active INTEGER, Id INTEGER, Price REAL, "
               "\"Order Date\" TEXT)",
               nullptr, nullptr, nullptr);
  if (!fill) return db;
  // One transaction around all inserts spares a commit for each row.
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO t (Name, Qty, Id, Price) VALUES (?, ?, ?, ?)", -1, &insert, nullptr);
  for (int i = 0; i < kRows; ++i) {
    const Row row = RowAt(i);
    // SQLITE_TRANSIENT makes SQLite copy the text, as the row ends with this pass of the loop.
    sqlite3_bind_text(insert, 1, row.name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(insert, 2, row.qty);
    sqlite3_bind_int(insert, 3, row.id);
    sqlite3_bind_double(insert, 4, row.price);
    sqlite3_step(insert);
    // A stepped statement must be reset before it can take new bindings for the next row.
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  return db;
}

// The texts are converted before the timed loop; each iteration then builds and frees one parser
// per text. Reading DataSize keeps the work from being optimised away.
void BM_ParseFilters(benchmark::State& state) {
  const ExprHost host = MakeHost();
  std::vector<vcl::String> texts;
  for (const char* t : kTexts) texts.push_back(vcl::FromAnsi(t));
  for (auto _ : state) {
    for (const vcl::String& text : texts) {
      vcl::Scoped<vl::TExprParser> parser(
          vcl::New<vl::TExprParser>(host.Host(), text, vcl::TFilterOptions{}, vl::TParserOptions{}, u"", nullptr));
      benchmark::DoNotOptimize(parser->DataSize());
    }
  }
}
BENCHMARK(BM_ParseFilters);

// Only preparation is timed and nothing is stepped, so an empty table is enough.
void BM_SqlitePrepareFilters(benchmark::State& state) {
  sqlite3* db = OpenTable(false);
  std::vector<std::string> statements;
  for (const char* t : kTexts) statements.push_back(std::string("SELECT 1 FROM t WHERE ") + t);
  for (auto _ : state) {
    for (const std::string& sql : statements) {
      sqlite3_stmt* statement = nullptr;
      sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr);
      benchmark::DoNotOptimize(statement);
      sqlite3_finalize(statement);
    }
  }
  sqlite3_close(db);
}
BENCHMARK(BM_SqlitePrepareFilters);

// Copies the value's bytes as they lie in memory; the size must not exceed the object.
vcl::TBytes Native(const void* value, size_t size) {
  const auto* p = static_cast<const uint8_t*>(value);
  return vcl::TBytes(p, p + size);
}

// COUNT(*) without grouping yields exactly one row, so a single step is enough. Preparing happens
// on every call and is therefore part of the time in BM_SqliteCountRows.
int64_t SqliteCount(sqlite3* db, const char* condition) {
  sqlite3_stmt* statement = nullptr;
  sqlite3_prepare_v2(db, (std::string("SELECT COUNT(*) FROM t WHERE ") + condition).c_str(), -1, &statement, nullptr);
  sqlite3_step(statement);
  const int64_t count = sqlite3_column_int64(statement, 0);
  sqlite3_finalize(statement);
  return count;
}

// Loads one row into the dataset and runs every verifier on it before moving on. The fields array
// must keep the order of the byte arrays in each row, and the counts follow the order of the
// verifiers.
std::vector<int64_t> VerifyCounts(const ExprHost& host, const std::vector<std::array<vcl::TBytes, 4>>& rows,
                                  const std::vector<vl::TParseVerifier*>& verifiers) {
  vcl::TField* fields[] = {host.F(u"Name"), host.F(u"Qty"), host.F(u"Id"), host.F(u"Price")};
  std::vector<int64_t> counts(verifiers.size());
  for (const auto& row : rows) {
    for (size_t f = 0; f < 4; ++f) host.Host()->Put(fields[f], &row[f]);
    for (size_t v = 0; v < verifiers.size(); ++v) counts[v] += verifiers[v]->Verify() ? 1 : 0;
  }
  return counts;
}

void BM_VerifyRows(benchmark::State& state) {
  const ExprHost host = MakeHost();
  std::vector<std::array<vcl::TBytes, 4>> rows;
  for (int i = 0; i < kRows; ++i) {
    const Row row = RowAt(i);
    // The extra byte takes the string's terminator along.
    rows.push_back({Native(row.name.c_str(), row.name.size() + 1), Native(&row.qty, 4), Native(&row.id, 4),
                    Native(&row.price, 8)});
  }
  // Declared before the verifiers, so destroyed after them: each verifier is built from the filter
  // data of its parser, which stays alive throughout.
  std::vector<vcl::Scoped<vl::TExprParser>> parsers;
  std::vector<vcl::Scoped<vl::TParseVerifier>> owned;
  std::vector<vl::TParseVerifier*> verifiers;
  for (const char* condition : kConditions) {
    parsers.emplace_back(vcl::New<vl::TExprParser>(host.Host(), vcl::FromAnsi(condition), vcl::TFilterOptions{},
                                                   vl::TParserOptions{}, u"", nullptr));
    owned.emplace_back(vcl::New<vl::TParseVerifier>(host.Host(), parsers.back()->FilterData()));
    verifiers.push_back(owned.back().get());
  }
  // The expected counts are taken once, outside the timed loop and in the order of kConditions, so
  // they compare position by position with those of VerifyCounts.
  sqlite3* db = OpenTable(true);
  std::vector<int64_t> expected;
  for (const char* condition : kConditions) expected.push_back(SqliteCount(db, condition));
  sqlite3_close(db);
  for (auto _ : state) {
    const std::vector<int64_t> counts = VerifyCounts(host, rows, verifiers);
    // A mismatch marks the benchmark as failed, so a fast but wrong evaluator yields no valid
    // timing.
    if (counts != expected) state.SkipWithError("the counts differ from SQLite's");
  }
}
BENCHMARK(BM_VerifyRows)->Unit(benchmark::kMillisecond);

// Filling the table lies outside the timing. Each iteration scans once per condition, whereas
// VerifyCounts makes one pass for all conditions.
void BM_SqliteCountRows(benchmark::State& state) {
  sqlite3* db = OpenTable(true);
  for (auto _ : state) {
    for (const char* condition : kConditions) benchmark::DoNotOptimize(SqliteCount(db, condition));
  }
  sqlite3_close(db);
}
BENCHMARK(BM_SqliteCountRows)->Unit(benchmark::kMillisecond);

}  // namespace
