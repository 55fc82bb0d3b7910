// One log entry through the library's path, against spdlog doing the same work in
// the same run:
//   Null:  logger (name, timestamp, level and text fields), the fixed-format line
//          writer and a UTF-8 output-stream writer over a null output stream, against
//          an spdlog logger with a null sink;
//   File:  the same over a file output stream, whose flush after every entry is
//          fdatasync, against an spdlog logger whose file sink writes each line and
//          calls fdatasync after it.
// Both format "[03/05/24 17:08:09] [vq.bench] [<level>] <text>\n". The ratio is the
// time of the library's entry over spdlog's.
#include <benchmark/benchmark.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/null_sink.h>

#include <memory>
#include <string>

#include "classlib/io/file_output_stream.h"
#include "classlib/io/null_output_stream.h"
#include "classlib/io/output_stream.h"
#include "classlib/io/output_stream_writer.h"
#include "classlib/log/logger.h"
#include "classlib/log/testing/fdatasync_file_sink.h"
#include "classlib/log/testing/line_log_writer.h"
#include "classlib/reference.h"
#include "classlib/string.h"
#include "classlib/vqcl_init.h"
#include "platform/win32/testing/temp_root.h"

namespace {

constexpr const char16_t* kText = u"backup mode switched on for 42 files";
constexpr const char* kNarrowText = "backup mode switched on for 42 files";
constexpr const char* kSpdlogPattern = "[%D %T] [%n] [%l] %v";

// The library started (its start-up registers the converters), once for the whole
// program.
struct Setting {
  Setting() { VQCLLibInit(); }
  vqwin::testing::TempRoot root;
};

Setting& setting() {
  static Setting instance;
  return instance;
}

vq::Reference<vq::log::Logger> libraryLogger(vq::io::OutputStream* stream) {
  vq::Reference<vq::io::OutputStreamWriter> utf8(new vq::io::OutputStreamWriter(stream, u"UTF-8", 2048));
  vq::Reference<vq::log::Logger> logger = vq::log::Logger::create(vq::String(u"vq.bench"));
  logger->setProcessor(
      vq::Reference<vq::log::testing::LineLogWriter>(new vq::log::testing::LineLogWriter(utf8.get())).get());
  logger->setFieldEnabled(vq::String(u"timestamp"), true);
  return logger;
}

void runLibrary(benchmark::State& state, vq::io::OutputStream* stream) {
  vq::Reference<vq::log::Logger> logger = libraryLogger(stream);
  vq::String text(kText);
  for (auto _ : state) logger->log(0, text);
  state.SetItemsProcessed(state.iterations());
}

void runSpdlog(benchmark::State& state, std::shared_ptr<spdlog::sinks::sink> sink) {
  spdlog::logger logger("vq.bench", std::move(sink));
  logger.set_pattern(kSpdlogPattern);
  for (auto _ : state) logger.info(kNarrowText);
  state.SetItemsProcessed(state.iterations());
}

using vq::log::testing::FdatasyncFileSink;

void BM_LibraryNull(benchmark::State& state) {
  setting();
  runLibrary(state, vq::Reference<vq::io::NullOutputStream>(new vq::io::NullOutputStream()).get());
}
BENCHMARK(BM_LibraryNull);

void BM_SpdlogNull(benchmark::State& state) { runSpdlog(state, std::make_shared<spdlog::sinks::null_sink_mt>()); }
BENCHMARK(BM_SpdlogNull);

void BM_LibraryFile(benchmark::State& state) {
  setting();
  vq::Reference<vq::io::FileOutputStream> file(new vq::io::FileOutputStream(vq::String(u"C:\\library.log"), true));
  runLibrary(state, file.get());
}
BENCHMARK(BM_LibraryFile)->UseRealTime();

void BM_SpdlogFile(benchmark::State& state) {
  runSpdlog(state, std::make_shared<FdatasyncFileSink>(setting().root.drive_c() + "/spdlog.log"));
}
BENCHMARK(BM_SpdlogFile)->UseRealTime();

}  // namespace
