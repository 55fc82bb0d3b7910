// Device stacks: attaching above the top, detaching, and deleting a device.
//
// An attachment holds a reference to the device below, so a deleted device that is
// still attached to stays allocated until it is detached. Deleting a device with one
// still attached above calls the attached driver's FastIoDetachDevice (outside the
// stack lock, so it may detach and delete its own device).
#pragma once

#include "platform/ksim/objects.h"
