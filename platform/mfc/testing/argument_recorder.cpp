// Stand-in for a program that the system starts (copied under the name the system
// starts, such as "keyhh.exe"): writes the arguments it got after argv[0], each ended
// by a NUL byte, to "<its own path>.<its pid>.args" (whole: written aside, then
// renamed), then exits 0.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return 2;
  self[n] = '\0';
  // Written aside and renamed, so that a test never reads a record half written.
  const std::string record = std::string(self) + "." + std::to_string(getpid()) + ".args";
  {
    std::ofstream out(record + ".part", std::ios::binary);
    for (int i = 1; i < argc; ++i) out << argv[i] << '\0';
    if (!out.flush()) return 3;
  }
  return std::rename((record + ".part").c_str(), record.c_str()) == 0 ? 0 : 3;
}
