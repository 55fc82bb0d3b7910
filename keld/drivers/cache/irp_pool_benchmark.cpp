// Taking and giving back a pooled entry against making the same from scratch: an IRP of
// 8 locations, a 4096-byte non-paged buffer and its MDL, then freeing them.
#include <benchmark/benchmark.h>

#include "keld/drivers/cache/irp_pool.h"
#include "keld/drivers/common/keld_tables.h"
#include "platform/ksim/core/machine.h"
#include "platform/ksim/kernel.h"
#include "platform/ksim/testing/benchmark_support.h"

namespace {

constexpr ULONG kBufferTag = KeldPoolTag("kdBI");

void MakeAndFree() {
  PIRP irp = IoAllocateIrp(KC_POOLED_IRP_STACK, FALSE);
  void* buffer = ExAllocatePoolWithTag(NonPagedPool, PAGE_SIZE, kBufferTag);
  PMDL mdl = IoAllocateMdl(buffer, PAGE_SIZE, FALSE, FALSE, nullptr);
  MmBuildMdlForNonPagedPool(mdl);
  benchmark::DoNotOptimize(mdl);
  IoFreeMdl(mdl);
  ExFreePoolWithTag(buffer, kBufferTag);
  IoFreeIrp(irp);
}

void BM_PooledTakeAndGive(benchmark::State& state) {
  ksim::Machine machine(ksim::testing::BenchmarkProfile());
  KcIrpPool* pool = KcCreateIrpPool();
  if (!pool) {
    state.SkipWithError("no IRP pool");
    return;
  }
  ksim::testing::MeasureAgainst(
      state,
      [pool] {
        KeldIoRequest* entry = KcGetIrp(pool, 0, 0, 0, FALSE, 1);
        benchmark::DoNotOptimize(entry);
        KcPutIrp(pool, entry);
      },
      MakeAndFree);
  KcFreeIrpPool(pool);
}
BENCHMARK(BM_PooledTakeAndGive);

}  // namespace
