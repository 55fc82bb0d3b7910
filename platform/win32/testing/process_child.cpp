// Child program of the process tests. Its first argument says what to do:
//   exit N               end with exit status N
//   args FILE A...       write the arguments after FILE to FILE, each ended by a NUL
//   env NAME FILE        write the variable's value to FILE; status 3 when it is unset
//   cwd FILE             write the working directory to FILE
//   fd N                 status 0 when descriptor N is open, 1 when not
//   sleep                sleep until killed (at most 10 minutes)
//   abort                die by SIGABRT
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool write_file(const char* path, const std::string& data) {
  FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 100;
  std::string what = argv[1];
  if (what == "exit" && argc == 3) return std::atoi(argv[2]);
  if (what == "args" && argc >= 3) {
    std::string data;
    for (int i = 3; i < argc; ++i) {
      data += argv[i];
      data += '\0';
    }
    return write_file(argv[2], data) ? 0 : 101;
  }
  if (what == "env" && argc == 4) {
    const char* value = std::getenv(argv[2]);
    if (!value) return 3;
    return write_file(argv[3], value) ? 0 : 101;
  }
  if (what == "cwd" && argc == 3) {
    char buffer[4096];
    if (!getcwd(buffer, sizeof buffer)) return 102;
    return write_file(argv[2], buffer) ? 0 : 101;
  }
  if (what == "fd" && argc == 3) return fcntl(std::atoi(argv[2]), F_GETFD) != -1 ? 0 : 1;
  if (what == "sleep") {
    sleep(600);
    return 0;
  }
  if (what == "abort") std::abort();
  return 100;
}
