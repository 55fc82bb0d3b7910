/*
 * Opens and closes a connection through SetConnected and tells the registered clients about each
 * change. Derived classes supply the real work in DoConnect, DoDisconnect and GetConnected; this
 * code fixes the order of events around them. Datasets are kept in a list of their own as well as
 * among the clients, so both must change together.
 */
#include "platform/vcl/db/custom_connection.h"

#include <algorithm>

#include "platform/vcl/classes/list.h"
#include "platform/vcl/classes/property_table.h"
#include "platform/vcl/db/data_set.h"
#include "platform/vcl/forms/application.h"

namespace vcl {

void TCustomConnection::DescribePublished(PropertyTable& table) {
  inherited::DescribePublished(table);
  table.AddBoolean(u"Connected", this, &TCustomConnection::Connected, &TCustomConnection::SetConnected, false);
  table.AddBoolean(u"LoginPrompt", this, &TCustomConnection::LoginPrompt, &TCustomConnection::SetLoginPrompt, false);
}

void TCustomConnection::SetConnected(bool value) {
  // While properties are being read, a request to connect is only noted; Loaded carries it out
  // once the inherited loading is done.
  if (value && ComponentState().Contains(csReading)) {
    streamed_connected_ = true;
    return;
  }
  if (value == GetConnected()) return;
  if (value) {
    if (BeforeConnect.Assigned()) BeforeConnect(this);
    DoConnect();
    // Clients hear of a connect after it has succeeded and of a disconnect before it starts, so
    // they can use the connection in both events. If DoConnect raises, neither they nor
    // AfterConnect are called.
    SendConnectEvent(true);
    if (AfterConnect.Assigned()) AfterConnect(this);
  } else {
    if (BeforeDisconnect.Assigned()) BeforeDisconnect(this);
    SendConnectEvent(false);
    DoDisconnect();
    if (AfterDisconnect.Assigned()) AfterDisconnect(this);
  }
}

void TCustomConnection::Loaded() {
  inherited::Loaded();
  try {
    if (streamed_connected_) SetConnected(true);
  } catch (...) {
    // At design time a failed connect is reported and loading goes on; otherwise the error reaches
    // the caller.
    if (!ComponentState().Contains(csDesigning)) throw;
    Application()->HandleException(this);
  }
}

bool TCustomConnection::GetConnected() { return false; }

void TCustomConnection::SendConnectEvent(bool connecting) {
  // In the order of registration; a client may unregister inside its event: walk a copy.
  const std::vector<Client> clients = clients_;
  for (const Client& c : clients) {
    if (c.event.Assigned()) c.event(this, connecting);
    if (c.data_set != nullptr) c.data_set->DataEvent(deConnectChange, connecting ? 1 : 0);
  }
}

void TCustomConnection::RegisterClient(TObject* client, TConnectChangeEvent event) {
  auto* data_set = dynamic_cast<TDataSet*>(client);
  if (data_set != nullptr) data_sets_.push_back(data_set);
  clients_.push_back({client, data_set, std::move(event)});
}

void TCustomConnection::UnRegisterClient(TObject* client) {
  if (auto* data_set = dynamic_cast<TDataSet*>(client)) std::erase(data_sets_, data_set);
  std::erase_if(clients_, [client](const Client& c) { return c.client == client; });
}

int32_t TCustomConnection::ClientCount() const {
  return static_cast<int32_t>(std::count_if(clients_.begin(), clients_.end(), [](const Client& c) {
    // Only clients that are not datasets count: two datasets and one other object give 1.
    return c.data_set == nullptr;
  }));
}

TDataSet* TCustomConnection::DataSets(int32_t index) const {
  if (index < 0 || index >= DataSetCount()) ListIndexError(index);
  return data_sets_[index];
}

}  // namespace vcl
