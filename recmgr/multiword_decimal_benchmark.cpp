// A 30-digit text to a decimal (DecFromText) and back to 30 digits (DecToDigits)
// against GMP's mpz_set_str and mpz_get_str on the same texts, interleaved in one run
// (goal: at most 2 times). Reports both times and the ratio.
#include <benchmark/benchmark.h>
#include <gmp.h>

#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "recmgr/multiword_decimal.h"
#include "recmgr/testing/interleaved_benchmark.h"

namespace {

std::vector<std::string> Texts() {
  std::mt19937_64 random(30);
  std::vector<std::string> texts(64);
  for (std::string& text : texts) {
    text.assign(1, char('1' + random() % 9));
    while (text.size() < 30) text += char('0' + random() % 10);
  }
  return texts;
}

void BM_DecimalTextRoundTripAgainstGmp(benchmark::State& state) {
  const std::vector<std::string> texts = Texts();
  size_t ours = 0, theirs = 0;
  std::array<char, 40> out{};
  mpz_t z;
  mpz_init(z);
  recmgr::testing::interleaved(
      state, 200, 256,
      [&] {
        const std::string& text = texts[ours++ % texts.size()];
        RecmgrDecimal d;
        if (DecFromText(text.c_str(), &d, sizeof d, 38, 0) != 0) return 1;
        DecToDigits(&d, 30, 0, out.data());
        benchmark::DoNotOptimize(out);
        return std::memcmp(out.data(), text.data(), 30) != 0 ? 1 : 0;
      },
      [&] {
        const std::string& text = texts[theirs++ % texts.size()];
        if (mpz_set_str(z, text.c_str(), 10) != 0) return 1;
        mpz_get_str(out.data(), 10, z);
        benchmark::DoNotOptimize(out);
        return std::memcmp(out.data(), text.data(), 30) != 0 ? 1 : 0;
      });
  mpz_clear(z);
}
BENCHMARK(BM_DecimalTextRoundTripAgainstGmp);

}  // namespace

BENCHMARK_MAIN();
