// Execute of the large description (about 1 MiB: a main table of 1,000 fields and 20
// indexes, 100 OCCURS and 100 REDEFINES tables of 20 fields) against caller objects
// that only count their calls, against its peer: the parse of the same file alone
// (driver, Xerces reader component with the schema, content handler). Counters:
// "ratio" is Execute's processor time over the parse's (goal: at most 1.2); "calls"
// the outside calls of one Execute.
#include <benchmark/benchmark.h>

#include <time.h>

#include <filesystem>
#include <fstream>

#include "bundles/common/testing/bundle_libraries.h"
#include "classlib/pcom/agg_object.h"
#include "classlib/reference.h"
#include "classlib/vqcl_init.h"
#include "copybook/exec/copybook_exec.h"
#include "copybook/support/logger.h"
#include "copybook/testing/executor_root.h"
#include "copybook/testing/large_description.h"
#include "copybook/xml/schema_parser.h"
#include "core/vq_registry.h"
#include "platform/win32/testing/temp_root.h"

namespace {

// Caller objects that answer 0 to everything and count the calls.
#define COUNTING_PLACEHOLDER(n) \
  int32_t Placeholder##n() override { return 0; }

// Times Execute on one prepared XML file and then a bare parse of the same file, in turn within
// each iteration, and reports both in processor time with their ratio. The counting objects play
// the caller's session, database and tables: their answers let a run go through without real
// storage, and the named table and database methods add one to a counter that the database owns.
// Placeholder methods count nothing, so a call that reaches one does not show in the total. The
// setting has to be built before the first run, and the benchmark gives up when it is not ready.
struct CountingTable final : IExecTable {
  explicit CountingTable(int64_t& calls) : m_calls(calls) {}
  COUNTING_PLACEHOLDER(0) COUNTING_PLACEHOLDER(1) COUNTING_PLACEHOLDER(2) COUNTING_PLACEHOLDER(3)
  COUNTING_PLACEHOLDER(4) COUNTING_PLACEHOLDER(5) COUNTING_PLACEHOLDER(6) COUNTING_PLACEHOLDER(7)
  int32_t Close() override { return count(); }
  COUNTING_PLACEHOLDER(9) COUNTING_PLACEHOLDER(10) COUNTING_PLACEHOLDER(11) COUNTING_PLACEHOLDER(12)
  COUNTING_PLACEHOLDER(13) COUNTING_PLACEHOLDER(14) COUNTING_PLACEHOLDER(15) COUNTING_PLACEHOLDER(16)
  COUNTING_PLACEHOLDER(17) COUNTING_PLACEHOLDER(18) COUNTING_PLACEHOLDER(19) COUNTING_PLACEHOLDER(20)
  COUNTING_PLACEHOLDER(21) COUNTING_PLACEHOLDER(22) COUNTING_PLACEHOLDER(23) COUNTING_PLACEHOLDER(24)
  COUNTING_PLACEHOLDER(25) COUNTING_PLACEHOLDER(26) COUNTING_PLACEHOLDER(27) COUNTING_PLACEHOLDER(28)
  COUNTING_PLACEHOLDER(29) COUNTING_PLACEHOLDER(30) COUNTING_PLACEHOLDER(31) COUNTING_PLACEHOLDER(32)
  COUNTING_PLACEHOLDER(33) COUNTING_PLACEHOLDER(34) COUNTING_PLACEHOLDER(35) COUNTING_PLACEHOLDER(36)
  COUNTING_PLACEHOLDER(37) COUNTING_PLACEHOLDER(38) COUNTING_PLACEHOLDER(39) COUNTING_PLACEHOLDER(40)
  COUNTING_PLACEHOLDER(41) COUNTING_PLACEHOLDER(42) COUNTING_PLACEHOLDER(43)
  int32_t SetOption(int32_t, intptr_t, intptr_t) override { return count(); }
  COUNTING_PLACEHOLDER(45) COUNTING_PLACEHOLDER(46) COUNTING_PLACEHOLDER(47) COUNTING_PLACEHOLDER(48)
  COUNTING_PLACEHOLDER(49) COUNTING_PLACEHOLDER(50) COUNTING_PLACEHOLDER(51) COUNTING_PLACEHOLDER(52)
  int32_t CreateIndex(const char*, int32_t, const char*, int32_t, int16_t) override { return count(); }
  int32_t GetIndexId(const char*, int16_t, int32_t* id) override {
    *id = 7001;
    return count();
  }
  int32_t GetTableId(int32_t* id) override {
    *id = 4242;
    return count();
  }
  int32_t SetLink(const TableLink*, intptr_t) override { return count(); }
  int32_t SetFilter(const char*, intptr_t) override { return count(); }
  int32_t AddColumn(const char*, const ColumnDefinition*, void**) override { return count(); }

  int32_t count() {
    ++m_calls;
    return 0;
  }
  // A reference, not a count of its own: the database that holds the table owns the number, so
  // calls on the database and on its tables add up in one place. The owner must outlive the table.
  int64_t& m_calls;
};

// Hands out its single table object for every OpenTable and CreateTable, so a run that works on
// several tables reaches the same object each time. Nothing is allocated, and Close leaves the
// object usable for the next call.
struct CountingDatabase final : IExecDatabase {
  COUNTING_PLACEHOLDER(0) COUNTING_PLACEHOLDER(1) COUNTING_PLACEHOLDER(2)
  int32_t OpenTable(IExecSession*, const char*, intptr_t, int32_t, IExecTable** table, int32_t, intptr_t, intptr_t,
                    intptr_t) override {
    *table = &m_table;
    return m_table.count();
  }
  COUNTING_PLACEHOLDER(4) COUNTING_PLACEHOLDER(5) COUNTING_PLACEHOLDER(6) COUNTING_PLACEHOLDER(7)
  COUNTING_PLACEHOLDER(8) COUNTING_PLACEHOLDER(9) COUNTING_PLACEHOLDER(10) COUNTING_PLACEHOLDER(11)
  const char* GetLocation() override {
    m_table.count();
    // The folder where Setting writes BIG.DAT; a run that does not find its data file at this
    // location fails.
    return "C:\\data";
  }
  COUNTING_PLACEHOLDER(13) COUNTING_PLACEHOLDER(14) COUNTING_PLACEHOLDER(15) COUNTING_PLACEHOLDER(16)
  COUNTING_PLACEHOLDER(17) COUNTING_PLACEHOLDER(18) COUNTING_PLACEHOLDER(19) COUNTING_PLACEHOLDER(20)
  COUNTING_PLACEHOLDER(21) COUNTING_PLACEHOLDER(22) COUNTING_PLACEHOLDER(23)
  int32_t CreateTable(IExecSession*, const char*, IExecTable** table, intptr_t, intptr_t, intptr_t,
                      intptr_t) override {
    *table = &m_table;
    return m_table.count();
  }
  int32_t PrepareDelete(intptr_t, int32_t) override { return m_table.count(); }
  COUNTING_PLACEHOLDER(26) COUNTING_PLACEHOLDER(27) COUNTING_PLACEHOLDER(28) COUNTING_PLACEHOLDER(29)
  COUNTING_PLACEHOLDER(30) COUNTING_PLACEHOLDER(31) COUNTING_PLACEHOLDER(32) COUNTING_PLACEHOLDER(33)
  COUNTING_PLACEHOLDER(34) COUNTING_PLACEHOLDER(35) COUNTING_PLACEHOLDER(36) COUNTING_PLACEHOLDER(37)
  int32_t DeleteTable(IExecSession*, const char*, int32_t, intptr_t, intptr_t, intptr_t, intptr_t) override {
    return m_table.count();
  }

  int64_t calls = 0;
  CountingTable m_table{calls};
};

struct CountingSession final : IExecSession {
  COUNTING_PLACEHOLDER(0) COUNTING_PLACEHOLDER(1) COUNTING_PLACEHOLDER(2) COUNTING_PLACEHOLDER(3)
  int32_t OpenDatabase(const char*, intptr_t, const char*, intptr_t, IExecDatabase**) override { return -1; }
};

#undef COUNTING_PLACEHOLDER

struct Setting {
  // root is a member, so the temporary drive exists before this body runs. The calls that create
  // folders and copy the schema throw on failure; ready covers only the registry value and the two
  // registrations.
  Setting() {
    VQCLLibInit();
    const std::string data = root.drive_c() + "/KORDB/DATA";
    std::filesystem::create_directories(data + "/schemas");
    std::filesystem::create_directories(data + "/logs");
    std::filesystem::copy_file(std::string(VQ_COPYBOOK_DIR) + "/schemas/copybookexec.xsd",
                               data + "/schemas/copybookexec.xsd");
    std::filesystem::create_directories(root.drive_c() + "/data");
    std::ofstream(root.drive_c() + "/data/BIG.DAT") << "data";
    std::ofstream(root.drive_c() + "/data/large.xml") << copybook::testing::largeDescription(1000, 20, 100, 20);
    ready = VQRegistrySetValue(VQ_REG_LOCAL_MACHINE, copybook::testing::kWorkgroupKey, u"InstallData", VQ_REG_TEXT,
                               copybook::testing::kInstallData, sizeof(copybook::testing::kInstallData)) == 0 &&
            vq::bundles::testing::registerInProcess(copybook::testing::kSaxReaderLibrary) == S_OK &&
            vq::bundles::testing::registerInProcess(copybook::testing::kMessageBundleLibrary) == S_OK;
    CLogger::getInstance()->setLogPath(vq::String(u"C:\\KORDB\\DATA\\logs\\copybookexec.log"));
  }
  vqwin::testing::TempRoot root;
  bool ready = false;
};

Setting& setting() {
  static Setting* s = new Setting;  // lives to the end: objects point into the libraries
  return *s;
}

// Must name the file that Setting writes as data/large.xml on drive C, and the same one as the
// parser's wide literal below, or the ratio would compare two different inputs.
constexpr char kPath[] = "C:\\data\\large.xml";

// Counts the processor time of all threads in the process and leaves out time spent waiting.
// Seconds and nanoseconds are joined into one number: 2 s and 500,000,000 ns give 2.5.
double processorSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void BM_ExecuteAgainstParseAlone(benchmark::State& state) {
  if (!setting().ready) {
    state.SkipWithError("the setting could not be made");
    return;
  }
  vq::Reference<ICopybookExecutor> executor;
  vq::pcom::AggObject<CopybookExec>::CreateInstance(nullptr, nullptr, IID_ICopybookExecutor, executor.putVoid());
  double own = 0;
  double peer = 0;
  int64_t calls = 0;
  for (auto _ : state) {
    // New objects for each iteration start the counter at 0, so calls ends up as the count of one
    // Execute, the last, and not as a sum over 20.
    CountingSession session;
    CountingDatabase database;
    // Starts as a failure value, so an Execute that did not write its status would not pass for a
    // success.
    int32_t status = -1;
    double start = processorSeconds();
    executor->Execute(&session, &database, kPath, &status, nullptr);
    own += processorSeconds() - start;
    if (status != 0) state.SkipWithError("Execute failed");
    calls = database.calls;

    start = processorSeconds();
    vq::String message;
    // The parser's construction is timed with the parse, while its destruction at the end of the
    // iteration falls after the clock is read.
    CSchemaParser parser(vq::String(u"C:\\data\\large.xml"));
    benchmark::DoNotOptimize(parser.parse(message));
    peer += processorSeconds() - start;
  }
  // Both sums cover the same iterations, so the ratio needs no division by their number. With own
  // at 0.72 s and peer at 0.60 s over 20 iterations, execute_ms is 36, parse_ms is 30 and ratio is
  // 1.2.
  state.counters["execute_ms"] = 1000 * own / static_cast<double>(state.iterations());
  state.counters["parse_ms"] = 1000 * peer / static_cast<double>(state.iterations());
  state.counters["ratio"] = own / peer;
  state.counters["calls"] = static_cast<double>(calls);
}
BENCHMARK(BM_ExecuteAgainstParseAlone)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
