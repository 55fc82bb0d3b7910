// Replays a fuzz entry without libFuzzer: every seed file of the folder named on the
// command line, then a fixed series of pseudo-random mutations of them (the same
// series on every run, so a failure repeats). A crash or sanitizer report ends the
// program; otherwise it answers 0.
//
//   <program> <seed folder> [mutations]   (20000 by default)
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

using Bytes = std::vector<uint8_t>;

// Mutated inputs stay below this size, so that the run stays short.
constexpr size_t kMaxSize = 1 << 16;

// Bytes that list and path parsers treat specially.
constexpr uint8_t kInteresting[] = {'"', ',', ';', '\\', '/', ':', '%', '*', '?', '0', '9', 0,
                                    '\n', '\r', ' ', 0x80, 0xC3, 0xEF, 0xBB, 0xBF, 0xFF};

void run(const Bytes& input) {
  // A copy of exactly the input's size, so that reads past it are caught.
  std::unique_ptr<uint8_t[]> copy(new uint8_t[std::max<size_t>(input.size(), 1)]);
  std::copy(input.begin(), input.end(), copy.get());
  LLVMFuzzerTestOneInput(copy.get(), input.size());
}

Bytes mutate(Bytes input, std::mt19937& random) {
  auto below = [&](size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<size_t>(0, n - 1)(random); };
  const size_t steps = 1 + below(4);
  for (size_t step = 0; step < steps; ++step) {
    switch (below(6)) {
      case 0:  // flip a bit
        if (!input.empty()) input[below(input.size())] ^= uint8_t(1u << below(8));
        break;
      case 1:  // insert a random byte
        input.insert(input.begin() + long(below(input.size() + 1)), uint8_t(below(256)));
        break;
      case 2:  // insert a special byte
        input.insert(input.begin() + long(below(input.size() + 1)), kInteresting[below(std::size(kInteresting))]);
        break;
      case 3:  // erase a range
        if (!input.empty()) {
          const size_t at = below(input.size());
          input.erase(input.begin() + long(at), input.begin() + long(at + 1 + below(input.size() - at)));
        }
        break;
      case 4:  // repeat a range
        if (!input.empty() && input.size() < kMaxSize / 2) {
          const size_t at = below(input.size());
          const Bytes chunk(input.begin() + long(at), input.begin() + long(at + 1 + below(input.size() - at)));
          const size_t times = 1 + below(8);
          for (size_t i = 0; i < times; ++i) input.insert(input.begin() + long(below(input.size() + 1)), chunk.begin(), chunk.end());
        }
        break;
      default:  // overwrite a byte with a special one
        if (!input.empty()) input[below(input.size())] = kInteresting[below(std::size(kInteresting))];
        break;
    }
  }
  if (input.size() > kMaxSize) input.resize(kMaxSize);
  return input;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <seed folder> [mutations]\n", argv[0]);
    return 2;
  }
  const long mutations = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 20000;
  std::vector<std::filesystem::path> files;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(argv[1], error)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  if (error || files.empty()) {
    std::fprintf(stderr, "%s: no seed files in %s\n", argv[0], argv[1]);
    return 2;
  }
  std::sort(files.begin(), files.end());
  std::vector<Bytes> seeds;
  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    run(seeds.back());
  }
  std::mt19937 random(20240305);
  for (long i = 0; i < mutations; ++i) run(mutate(seeds[size_t(i) % seeds.size()], random));
  std::printf("%zu seeds and %ld mutations replayed\n", seeds.size(), mutations);
  return 0;
}
