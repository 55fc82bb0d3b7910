// "L2 Check Usage Thread": each round it waits on the level 2's gate for setting 1014
// milliseconds (through the engine clock, so tests step it), then raises the pool's
// limit by one acre while free memory and the engine's ceiling leave room for two and
// the pool is nearly full, or cuts it by the deficit; a store refused for want of
// memory opens the gate for a forced cut of a fifth of the pool in use. Arithmetic is
// in signed 64 bits.
#pragma once

// Starts the thread: false when it cannot start.
bool L2StartUsageThread();
// One round after the wait; `timedOut` when the gate stayed shut.
void L2UsageRound(bool timedOut);
