// The two exclusive rights of an open file: the open right (opens and closes) and the
// refresh right (the control-record refresh). A caller that finds another client
// owning the right is put on its blocker list, runs the gate deadlock test and waits
// without a time-out; an owner or a caller that finds it free takes it at once. Holds
// are counted; the last release clears the blocked-by links of the blocker list and
// wakes every waiter.
//
// The caller holds the frame's open file; the blocker lists change under the clients'
// "vcde::InternalWaitingFor List Mutex".
#pragma once

#include <cstdint>

class VcdeFileList;
struct VcdeFileRight;
struct VcdeRequestFrame;

// 0, or 0xFFBD (-67) when waiting would close a cycle.
uint16_t AflAcquireOpenRight(VcdeFileList& list, VcdeRequestFrame& frame);
void AflReleaseOpenRight(VcdeFileList& list, VcdeRequestFrame& frame);
uint16_t AflAcquireRefreshRight(VcdeFileList& list, VcdeRequestFrame& frame);
void AflReleaseRefreshRight(VcdeFileList& list, VcdeRequestFrame& frame);
