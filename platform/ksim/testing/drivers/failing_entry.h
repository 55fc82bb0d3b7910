// The failing-entry driver: its entry makes a device "\Device\KsimFailing", its link and
// a pool block, then answers the status its Services key's "EntryStatus" value names
// (STATUS_SUCCESS without one). Answering a failure, it first undoes all of it, as a
// driver must.
#pragma once

#include "platform/ksim/kernel.h"

NTSTATUS FailingEntryDriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registry_path);
