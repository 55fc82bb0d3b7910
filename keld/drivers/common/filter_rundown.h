// The filters' side of the connection's reference counting: every call into the cache
// is bracketed by an acquire and a release, and a disconnect clears active, then waits
// until no call is left inside the cache.
#pragma once

#include "keld/drivers/common/keld_tables.h"

// A connection just accepted: one reference of its own, active.
void KeldStartRundown(KeldFilterRundown* rundown);
// FALSE when the connection is not (or no longer) active.
BOOLEAN KeldAcquireRundown(KeldFilterRundown* rundown);
// Whether the connection is active now, read as a disconnect on another processor writes it.
BOOLEAN KeldRundownActive(KeldFilterRundown* rundown);
void KeldReleaseRundown(KeldFilterRundown* rundown);
// Clears active, drops the connection's own reference and waits for the count to drain;
// nothing for a connection that is not active.
void KeldEndRundown(KeldFilterRundown* rundown);
