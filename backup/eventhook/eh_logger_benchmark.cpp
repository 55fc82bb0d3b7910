// One handler log entry against spdlog doing the same work in the same run: our
// level logger (the synchronised logger, the line format, the UTF-8 writer and the
// rolling file, whose flush after every entry is fdatasync) against an spdlog logger
// with a similar line pattern whose file sink writes each line and calls fdatasync
// after it. The ratio is the time of our entry over spdlog's (goal: at most 1.5).
// The root is a temporary folder: point TMPDIR at a disk-backed folder when /tmp is
// tmpfs.
#include <benchmark/benchmark.h>
#include <spdlog/logger.h>
#include <spdlog/pattern_formatter.h>

#include <filesystem>
#include <memory>
#include <string>

#include "backup/eventhook/backup_logger.h"
#include "classlib/log/testing/fdatasync_file_sink.h"
#include "classlib/reference.h"
#include "classlib/string.h"
#include "classlib/vqcl_init.h"
#include "platform/win32/testing/temp_root.h"

namespace {

constexpr const char16_t* kText = u"Stashwell is now ON for this file: C:\\DATA\\ORDERS.DAT";
constexpr const char* kNarrowText = "Stashwell is now ON for this file: C:\\DATA\\ORDERS.DAT";
// Level letter, thread, date and time, text: the columns of our line.
constexpr const char* kSpdlogPattern = "%L  %-6t%D %T   %v";

// The library started and one root for the whole program.
struct Setting {
  Setting() {
    VQCLLibInit();
    std::filesystem::create_directories(root.drive_c() + "/LOGS");
  }
  vqwin::testing::TempRoot root;
};

Setting& setting() {
  static Setting instance;
  return instance;
}

using vq::log::testing::FdatasyncFileSink;

void BM_HandlerLogEntry(benchmark::State& state) {
  setting();
  vq::Reference<vlqr::backup::CLogger> logger =
      vlqr::backup::CLogger::create(vq::String(u"C:\\LOGS\\swevent"), 0x3200000, 0, 5);
  vq::String text(kText);
  for (auto _ : state) logger->log(0, text);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HandlerLogEntry)->UseRealTime();

void BM_SpdlogFdatasyncEntry(benchmark::State& state) {
  auto sink = std::make_shared<FdatasyncFileSink>(setting().root.drive_c() + "/LOGS/spdlog.log");
  spdlog::logger logger("swevent", sink);
  logger.set_formatter(
      std::make_unique<spdlog::pattern_formatter>(kSpdlogPattern, spdlog::pattern_time_type::local, "\r\n"));
  for (auto _ : state) logger.info(kNarrowText);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SpdlogFdatasyncEntry)->UseRealTime();

}  // namespace
