// Stand-in for a program that the system starts (copied under the name the system
// starts, such as "keyhh.exe"): writes the arguments it got after argv[0], each ended
// by a NUL byte, to "<its own path>.<its pid>.args", then exits 0.
#include <unistd.h>

#include <fstream>
#include <string>

int main(int argc, char** argv) {
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return 2;
  self[n] = '\0';
  std::ofstream out(std::string(self) + "." + std::to_string(getpid()) + ".args", std::ios::binary);
  for (int i = 1; i < argc; ++i) out << argv[i] << '\0';
  return out ? 0 : 3;
}
