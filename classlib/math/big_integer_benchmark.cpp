// Multiply and decimal text of vq::math::BigInteger against GMP at 64, 1,000 and
// 10,000 digits.
#include <benchmark/benchmark.h>
#include <gmp.h>

#include <random>
#include <string>
#include <vector>

#include "classlib/math/big_integer.h"
#include "classlib/string.h"

namespace {

using vq::math::BigInteger;

// The first digit comes from 1-9, so the text has exactly n digits and no leading zero. The seed
// alone fixes the sequence, so the vq and GMP benchmarks of one size work on the same numbers.
std::string digits(int n, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::string s(1, static_cast<char>('1' + rng() % 9));
  for (int i = 1; i < n; ++i) s.push_back(static_cast<char>('0' + rng() % 10));
  return s;
}

BigInteger big(const std::string& s) {
  std::u16string w(s.begin(), s.end());
  return BigInteger(vq::String(w.data(), static_cast<int32_t>(w.size())), 10);
}

void BM_MultiplyVq(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const BigInteger a = big(digits(n, 1)), b = big(digits(n, 2));
  for (auto _ : state) {
    // multiply overwrites its own object, so each pass needs a fresh copy of a; without it the
    // product would grow from pass to pass. The copy is part of the measured time.
    BigInteger p(a);
    p.multiply(b);
    benchmark::DoNotOptimize(p.getBytes());
  }
}

void BM_MultiplyGmp(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  mpz_t a, b, p;
  mpz_init_set_str(a, digits(n, 1).c_str(), 10);
  mpz_init_set_str(b, digits(n, 2).c_str(), 10);
  mpz_init(p);
  for (auto _ : state) {
    mpz_t copy;  // the vq side copies its operand too
    mpz_init_set(copy, a);
    mpz_mul(p, copy, b);
    benchmark::DoNotOptimize(p->_mp_d);
    mpz_clear(copy);
  }
  mpz_clears(a, b, p, nullptr);
}

void BM_ToStringVq(benchmark::State& state) {
  const BigInteger a = big(digits(static_cast<int>(state.range(0)), 3));
  for (auto _ : state) {
    // A new String is built and destroyed in each timed pass, while the GMP benchmark writes into
    // one buffer made before its loop.
    vq::String s = a.toString(10);
    benchmark::DoNotOptimize(s.getLength());
  }
}

void BM_ToStringGmp(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  mpz_t a;
  mpz_init_set_str(a, digits(n, 3).c_str(), 10);
  // mpz_get_str wants room for a possible minus sign and the terminating null besides the digits,
  // hence n + 2.
  std::vector<char> buffer(static_cast<size_t>(n) + 2);
  for (auto _ : state) {
    mpz_get_str(buffer.data(), 10, a);
    benchmark::DoNotOptimize(buffer.data());
  }
  mpz_clear(a);
}

BENCHMARK(BM_MultiplyVq)->Arg(64)->Arg(1000)->Arg(10000);
BENCHMARK(BM_MultiplyGmp)->Arg(64)->Arg(1000)->Arg(10000);
BENCHMARK(BM_ToStringVq)->Arg(64)->Arg(1000)->Arg(10000);
BENCHMARK(BM_ToStringGmp)->Arg(64)->Arg(1000)->Arg(10000);

}  // namespace

BENCHMARK_MAIN();
