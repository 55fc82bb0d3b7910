// Client records: creation, lookup and binding, release and removal. Every record is
// counted by references; the table holds one while the record is in its bucket, and
// walks hold one across the gaps in which they let the list mutex go.
#pragma once

#include <cstdint>

#include "clcache/clients/client_table.h"

class WaitEvent;

// Creates a record with the list mutex held: 0, 162 (pool exhausted), 101 (no mutex)
// or 109 (no wait event); on failure the record is back in the pool.
uint16_t VcdeCreateClient(VcdeClients& clients, VcdeClient** result, uint32_t marks);
uint16_t VcdeCreateClientLocked(VcdeClients& clients, VcdeClient** result, uint32_t marks);
// Finds or creates the record of the frame's identity and binds it busy. A busy record
// of the same identity is waited for, except by kinds 5 and 7 and unbound requests.
uint16_t VcdeFindClient(VcdeClients& clients, VcdeRequestFrame& frame, bool reconnecting);
// Binds `client` to the frame, or with null detaches the frame's client.
void VcdeBindClient(VcdeRequestFrame& frame, VcdeClient* client);
// Drops one reference (list mutex held); the last one destroys the record.
void VcdeReleaseClient(VcdeClients& clients, VcdeClient* client);
void VcdeReleaseClientLocked(VcdeClients& clients, VcdeClient* client);
// State 0 under the record's mutex, then the reference dropped (list mutex held).
void VcdeRetireClient(VcdeClients& clients, VcdeClient* client);
// Unlinks the record from its bucket and releases it (list mutex held): 0, or 1 with
// message 157 when it is not in its bucket.
uint16_t VcdeRemoveClient(VcdeClients& clients, VcdeRequestFrame* frame, VcdeClient* client);
// Sets the state under the record's mutex and wakes the walks that wait for it.
void VcdeSetClientState(VcdeClients& clients, VcdeClient* client, int16_t state);

WaitEvent& VcdeClientEvent(VcdeClient* client);
bool VcdeIdentityIsZero(const uint8_t* identity);
