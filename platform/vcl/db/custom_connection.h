// TCustomConnection: the base of the database connection components.
//
// Connected: true opens the connection as BeforeConnect, DoConnect, the connect event
// (each registered dataset gets DataEvent(deConnectChange, true), each other client
// its event), AfterConnect; false closes it as BeforeDisconnect, the event (false),
// DoDisconnect, AfterDisconnect. Setting the value it has does nothing. A true written
// while the component is being read is kept and applied by Loaded; a raise there goes
// to the application's HandleException while designing and on to the caller
// otherwise. Whether it is connected is the virtual GetConnected (false in the base).
//
// RegisterClient puts a dataset in DataSets and anything else, with its event, in the
// clients; UnRegisterClient takes it out. Not synchronised.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/vcl/classes/component.h"

namespace vcl {

class TDataSet;

using TConnectChangeEvent = Event<void(TObject* sender, bool connecting)>;

class TCustomConnection : public TComponent {
 public:
  using inherited = TComponent;

  void Loaded() override;
  void DescribePublished(PropertyTable& table) override;

  bool Connected() { return GetConnected(); }
  void SetConnected(bool value);
  void Open() { SetConnected(true); }
  void Close() { SetConnected(false); }
  bool LoginPrompt() const { return login_prompt_; }
  void SetLoginPrompt(bool value) { login_prompt_ = value; }

  virtual void RegisterClient(TObject* client, TConnectChangeEvent event = nullptr);
  virtual void UnRegisterClient(TObject* client);
  int32_t DataSetCount() const { return static_cast<int32_t>(data_sets_.size()); }
  TDataSet* DataSets(int32_t index) const;
  // The registered clients that are not datasets.
  int32_t ClientCount() const;

  Event<void(TObject* sender)> BeforeConnect;
  Event<void(TObject* sender)> AfterConnect;
  Event<void(TObject* sender)> BeforeDisconnect;
  Event<void(TObject* sender)> AfterDisconnect;

 protected:
  virtual bool GetConnected();
  virtual void DoConnect() {}
  virtual void DoDisconnect() {}
  virtual void SendConnectEvent(bool connecting);
  bool StreamedConnected() const { return streamed_connected_; }

 private:
  struct Client {
    TObject* client;
    TDataSet* data_set;  // the client, when it is a dataset
    TConnectChangeEvent event;
  };

  bool login_prompt_ = false;
  bool streamed_connected_ = false;
  std::vector<TDataSet*> data_sets_;
  std::vector<Client> clients_;  // all of them, datasets too, in registration order
};

}  // namespace vcl
