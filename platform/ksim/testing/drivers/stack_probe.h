// The stack probe: a filter that records what passes through it and in which order the
// routines run, traced (probe_support.h) with its service name as the source.
//
// Its entry traces "entry". As an upper filter of disks its AddDevice attaches a device
// above the disk ("add"); every request is traced as it passes down ("<irp>") and as
// its completion routine runs on the way up ("done <irp>"); a removal detaches and
// deletes its device. With "FollowFileSystems" = 1 in its Services key it follows
// file-system registration, attaching a device to each disk file system's control
// device ("follow"; "unfollow" at its unregistration); a mount passing through has its
// location copied to the next, then the probe overwrites its own location's device
// parameter with the real device, as a file-system filter may; at a load of the file
// system a recogniser stands for, the probe's device detaches from the recogniser and
// stays parked until the unload.
#pragma once

#include "platform/ksim/kernel.h"

NTSTATUS StackProbeDriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registry_path);
