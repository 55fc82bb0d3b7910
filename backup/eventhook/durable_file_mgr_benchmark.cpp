// CDurableFileMgr::addFiles of 1,000 entries into a fresh "dfl.txt", against its peer:
// the same lines written one by one with write and fdatasync to a file opened
// O_APPEND|O_DSYNC. Both open their file inside the timing and write in the same
// folder of one stand-in root, on the disk that TMPDIR names; the ratio is the time
// of the first over the second (goal: at most 1.5).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "backup/eventhook/durable_file_mgr.h"
#include "backup/eventhook/sw_registry.h"
#include "classlib/util/registry_key.h"
#include "classlib/vqcl_init.h"
#include "core/vq_registry.h"
#include "platform/win32/testing/temp_root.h"

namespace {

constexpr int kEntries = 1000;

struct Setting {
  Setting() {
    VQCLLibInit();
    vq::util::RegistryKey(VQ_REG_LOCAL_MACHINE_64, kInstallInfoKey)
        .setString(u"DataPath", u"C:\\SW\\DATA");
    std::filesystem::create_directories(folder);
    list = new CFileList();
    for (int i = 0; i < kEntries; ++i) {
      char path[64];
      std::snprintf(path, sizeof path, "C:\\DATA\\FILE%04d.DAT", i);
      list->addFile(path);
      lines.push_back(std::string(path) + "\n");
    }
  }

  vqwin::testing::TempRoot root;
  std::string folder = root.drive_c() + "/SW/DATA";
  vq::Reference<CFileList> list;
  std::vector<std::string> lines;
};

Setting& setting() {
  static Setting* const instance = new Setting();
  return *instance;
}

void BM_AddFiles(benchmark::State& state) {
  Setting& s = setting();
  vq::Reference<CDurableFileMgr> mgr = CDurableFileMgr::getInstance();
  for (auto _ : state) {
    state.PauseTiming();
    mgr->remove();
    state.ResumeTiming();
    mgr->addFiles(s.list.get());
  }
  mgr->remove();
  state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_AddFiles)->Unit(benchmark::kMillisecond);

void BM_WriteFdatasyncPerLine(benchmark::State& state) {
  Setting& s = setting();
  const std::string path = s.folder + "/peer.txt";
  for (auto _ : state) {
    state.PauseTiming();
    ::unlink(path.c_str());
    state.ResumeTiming();
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_DSYNC | O_CLOEXEC, 0600);
    if (fd < 0) {
      state.SkipWithError("cannot open the peer's file");
      break;
    }
    for (const std::string& line : s.lines) {
      if (::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()) || ::fdatasync(fd) != 0) {
        state.SkipWithError("write failed");
        break;
      }
    }
    ::close(fd);
  }
  ::unlink(path.c_str());
  state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_WriteFdatasyncPerLine)->Unit(benchmark::kMillisecond);

}  // namespace
