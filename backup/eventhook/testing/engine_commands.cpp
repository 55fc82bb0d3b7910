/*
 * Starts vcdectl as a child process, either to its end with its output collected from a file, or
 * held between two pipes. In the second case a line from the child reports that the file is open,
 * and closing the parent's end of its input lets it finish.
 */
#include "backup/eventhook/testing/engine_commands.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

namespace sweh::testing {

namespace {

std::string vcdectl() { return vqwin::testing::program_folder() + "/vcdectl"; }

}  // namespace

int runVcdectl(const vqwin::testing::TempRoot& root, const std::vector<std::string>& args, std::string* out) {
  const std::string outPath = root.path() + "/vcdectl.out";
  vqwin::testing::HostChild child(vcdectl(), args, outPath, root.path() + "/vcdectl.err");
  const int code = child.wait();
  if (out) {
    std::ifstream in(outPath);
    out->assign(std::istreambuf_iterator<char>(in), {});
  }
  return code;
}

HeldFile::HeldFile(const std::string& path) {
  // Close-on-exec, so that no other child keeps our end of the hold open.
  int input[2], output[2];
  if (::pipe2(input, O_CLOEXEC) != 0) return;
  if (::pipe2(output, O_CLOEXEC) != 0) {
    ::close(input[0]);
    ::close(input[1]);
    return;
  }
  const std::string program = vcdectl();
  child_ = std::make_unique<vqwin::testing::HostChild>([&] {
    ::dup2(input[0], 0);
    ::dup2(output[1], 1);
    ::close(input[1]);
    ::close(output[0]);
    ::execl(program.c_str(), program.c_str(), "hold", path.c_str(), static_cast<char*>(nullptr));
    // Reached only when execl fails, since a successful one does not return.
    return 127;
  });
  ::close(input[0]);
  ::close(output[1]);
  release_ = input[1];
  // vcdectl says "holding <path>" once the engine has opened the file.
  pollfd wait{output[0], POLLIN, 0};
  char line[256] = {};
  // A child that ends without printing makes read answer 0, so held_ stays false.
  held_ = ::poll(&wait, 1, 60000) == 1 && ::read(output[0], line, sizeof line - 1) > 0 &&
          std::string(line).rfind("holding ", 0) == 0;
  ::close(output[0]);
}

HeldFile::~HeldFile() {
  // The close must come before the wait, or the child would go on holding and the wait would not
  // end.
  if (release_ >= 0) ::close(release_);
  if (child_) child_->wait();
}

}  // namespace sweh::testing
