/*
 * Checks the order in which a connection runs its events, its driver hooks and its clients'
 * notices. The recording connection and dataset write each step as a string into one trace shared
 * with the fixture, so a single comparison covers the whole sequence across objects. The tests
 * drive it by writing the property directly and by reading a component image, and clear the trace
 * between phases to see only the newest steps.
 */
#include "platform/vcl/db/custom_connection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/vcl/classes/component_stream.h"
#include "platform/vcl/db/db_errors.h"
#include "platform/vcl/forms/application.h"
#include "platform/vcl/rtl/ansi.h"
#include "platform/vcl/testing/field_host.h"

namespace vcl {
namespace {

using Trace = std::vector<std::string>;

// A connection that records its steps into a shared trace.
class TRecordingConnection : public TCustomConnection {
 public:
  using inherited = TCustomConnection;

  // Sets the four events to handlers that look up trace_ when they fire, so the trace has to
  // outlive the connection; the fixture frees the connection while its trace is still there.
  void Create(TComponent* owner, Trace* trace) {
    inherited::Create(owner);
    trace_ = trace;
    BeforeConnect = [this](TObject*) { trace_->push_back("BeforeConnect"); };
    AfterConnect = [this](TObject*) { trace_->push_back("AfterConnect"); };
    BeforeDisconnect = [this](TObject*) { trace_->push_back("BeforeDisconnect"); };
    AfterDisconnect = [this](TObject*) { trace_->push_back("AfterDisconnect"); };
  }
  bool fail_connect = false;

 protected:
  bool GetConnected() override { return connected_; }
  void DoConnect() override {
    trace_->push_back("DoConnect");
    // Raises before connected_ is set, so a failed attempt leaves GetConnected false and a later
    // write of true tries again instead of counting as no change.
    if (fail_connect) throw EDatabaseError(String(u"cannot connect"));
    connected_ = true;
  }
  void DoDisconnect() override {
    trace_->push_back("DoDisconnect");
    connected_ = false;
  }

 private:
  Trace* trace_ = nullptr;
  bool connected_ = false;
};

// A dataset that records its connect-change events.
class TRecordingDataSet : public testing::FieldHost {
 public:
  using inherited = testing::FieldHost;
  void DataEvent(TDataEvent event, intptr_t info) override {
    if (event == deConnectChange) trace->push_back(std::string("DataSet ") + (info != 0 ? "connect" : "disconnect"));
    inherited::DataEvent(event, info);
  }
  Trace* trace = nullptr;
};

class CustomConnectionTest : public ::testing::Test {
 protected:
  // The plain client is registered before the dataset, and the expected traces rely on that order.
  // The name Db is what the stream tests use to find this connection.
  void SetUp() override {
    root_ = New<TComponent>(nullptr);
    connection_ = New<TRecordingConnection>(root_, &trace_);
    connection_->SetName(u"Db");
    data_set_ = New<TRecordingDataSet>(root_);
    data_set_->trace = &trace_;
    connection_->RegisterClient(&client_, [this](TObject* sender, bool connecting) {
      EXPECT_EQ(sender, connection_);
      trace_.push_back(std::string("Client ") + (connecting ? "connect" : "disconnect"));
    });
    connection_->RegisterClient(data_set_);
  }
  void TearDown() override {
    Free(root_);
    // The application object outlives a test, and the last test's handler captures its locals by
    // reference, so it must not stay installed.
    Application()->OnException = nullptr;
  }

  Trace trace_;
  TObject client_;
  TComponent* root_ = nullptr;
  TRecordingConnection* connection_ = nullptr;
  TRecordingDataSet* data_set_ = nullptr;
};

TEST_F(CustomConnectionTest, ConnectAndDisconnectRunTheirStepsInOrder) {
  connection_->SetConnected(true);
  EXPECT_EQ(trace_, (Trace{"BeforeConnect", "DoConnect", "Client connect", "DataSet connect", "AfterConnect"}));
  EXPECT_TRUE(connection_->Connected());
  trace_.clear();
  connection_->SetConnected(true);
  EXPECT_TRUE(trace_.empty());
  connection_->Close();
  // Clients hear of the closing before DoDisconnect and of the opening after DoConnect, so both
  // times the connection is open when they are told.
  EXPECT_EQ(trace_,
            (Trace{"BeforeDisconnect", "Client disconnect", "DataSet disconnect", "DoDisconnect", "AfterDisconnect"}));
  trace_.clear();
  connection_->Close();
  EXPECT_TRUE(trace_.empty());
}

TEST_F(CustomConnectionTest, RegisterClientSortsDatasetsFromOtherClients) {
  EXPECT_EQ(connection_->DataSetCount(), 1);
  EXPECT_EQ(connection_->DataSets(0), data_set_);
  EXPECT_EQ(connection_->ClientCount(), 1);
  connection_->UnRegisterClient(data_set_);
  connection_->UnRegisterClient(&client_);
  EXPECT_EQ(connection_->DataSetCount(), 0);
  EXPECT_EQ(connection_->ClientCount(), 0);
  connection_->Open();
  // With both clients gone the connection still opens, and no notice stands between DoConnect and
  // AfterConnect.
  EXPECT_EQ(trace_, (Trace{"BeforeConnect", "DoConnect", "AfterConnect"}));
}

TEST_F(CustomConnectionTest, ConnectedReadFromAStreamIsAppliedByLoaded) {
  ComponentImage image;
  image.components.push_back({u"Db", {}, {}});
  PropertyImage connected;
  connected.name = u"Connected";
  connected.kind = pkBoolean;
  connected.boolean = true;
  image.components[0].properties.push_back(connected);
  // The image sets only Connected; the trace shows one complete connect by the time reading
  // returns.
  ReadComponent(image, root_);
  EXPECT_EQ(trace_, (Trace{"BeforeConnect", "DoConnect", "Client connect", "DataSet connect", "AfterConnect"}));
  EXPECT_TRUE(connection_->Connected());
}

TEST_F(CustomConnectionTest, AFailedConnectInLoadedGoesOnAtRunTimeAndToTheApplicationWhenDesigning) {
  ComponentImage image;
  image.components.push_back({u"Db", {}, {}});
  PropertyImage connected;
  connected.name = u"Connected";
  connected.kind = pkBoolean;
  connected.boolean = true;
  image.components[0].properties.push_back(connected);
  connection_->fail_connect = true;
  EXPECT_THROW(ReadComponent(image, root_), EDatabaseError);

  Trace handled;
  Application()->OnException = [&](TObject* sender, Exception& e) {
    EXPECT_EQ(sender, connection_);
    handled.push_back(ToAnsi(e.Message()));
  };
  // The same image is read again, now in design state. The first failure left the connection
  // closed, so this read attempts the connect once more.
  connection_->SetComponentState(csDesigning, true);
  EXPECT_NO_THROW(ReadComponent(image, root_));
  EXPECT_EQ(handled, Trace{"cannot connect"});
  EXPECT_FALSE(connection_->Connected());
}

}  // namespace
}  // namespace vcl
