// A fresh folder made the current one for a test that reads the trace file
// "VlAudit.xml" (written to the current folder); the previous folder comes back and the
// folder goes when the object does. One thread.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace vl::testing {

class TraceFolder {
 public:
  TraceFolder() : previous_(std::filesystem::current_path()) {
    char folder[] = "/tmp/dacore_trace_XXXXXX";
    if (mkdtemp(folder) != nullptr) folder_ = folder;
    std::filesystem::current_path(folder_);
  }
  ~TraceFolder() {
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(folder_);
  }
  TraceFolder(const TraceFolder&) = delete;
  TraceFolder& operator=(const TraceFolder&) = delete;

  std::string Text() const {
    std::ifstream in(folder_ / "VlAudit.xml", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  std::filesystem::path previous_;
  std::filesystem::path folder_;
};

}  // namespace vl::testing
