// The echo driver: a control device that answers buffered device controls (internal or
// not) as a script says, for tests of the I/O manager and the user path.
//
// Devices: "\Device\KsimEcho" and, exclusive, "\Device\KsimEchoExclusive", each with a
// "\DosDevices\" link of the same name. kEchoScript (input: an EchoScript) sets how
// every later request is answered: its status, its Information (which may lie), and how
// many output bytes it fills with `fill`; with `pend`, requests are marked pending and
// held for the test (in-process only) to complete. Before any script, a request echoes
// its input. kEchoLoads answers the driver's count of loads (a ULONG), kept in a global
// so a fresh image starts from 0. The major functions the devices saw are kept for
// in-process tests.
#pragma once

#include "platform/ksim/kernel.h"

constexpr ULONG kEchoScript = 0x00222000;
constexpr ULONG kEchoLoads = 0x00222004;
constexpr ULONG kEchoAnswer = 0x00222008;
constexpr ULONG kEchoNeither = 0x0022200F;  // METHOD_NEITHER: user mode never reaches the driver with it

struct EchoScript {
  NTSTATUS status;
  ULONG information;
  ULONG fill_bytes;
  UCHAR fill;
  UCHAR pend;
  UCHAR reserved[2];
};

NTSTATUS EchoDriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registry_path);

// In-process tests only.
// The next request the driver holds pending (waits up to 10 s of machine time; null).
PIRP EchoTakePending();
// The major functions seen since the last call (up to 64), in order.
int EchoTakeTrace(UCHAR* majors, int capacity);
