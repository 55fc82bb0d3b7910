// Interrupt request levels on the stand-in's virtual processors.
//
// Three levels exist: PASSIVE, APC and DISPATCH. Raising to DISPATCH_LEVEL takes a
// virtual processor that no other thread holds at DISPATCH (the thread's home one
// first), waiting for one if all are taken; going back below DISPATCH gives it up. So
// per-processor data used at DISPATCH is the holder's alone. Raising may block only
// when the caller is below DISPATCH. Lowering to a level above the current one, or
// raising to one below it, is recorded by the verifier and changes nothing.
#pragma once

#include "platform/ksim/kernel_types.h"

using KIRQL = UCHAR;
using PKIRQL = KIRQL*;

constexpr KIRQL PASSIVE_LEVEL = 0;
constexpr KIRQL APC_LEVEL = 1;
constexpr KIRQL DISPATCH_LEVEL = 2;

KSIM_API KIRQL KeGetCurrentIrql();
// Raises to `new_irql` and answers the level before.
KSIM_API KIRQL KfRaiseIrql(KIRQL new_irql);
inline void KeRaiseIrql(KIRQL new_irql, PKIRQL old_irql) { *old_irql = KfRaiseIrql(new_irql); }
KSIM_API KIRQL KeRaiseIrqlToDpcLevel();
KSIM_API void KeLowerIrql(KIRQL new_irql);

// At DISPATCH_LEVEL the virtual processor the caller holds; below it the caller's home
// processor (dealt round robin as threads first call the kernel).
KSIM_API ULONG KeGetCurrentProcessorNumber();
