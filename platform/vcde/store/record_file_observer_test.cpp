/*
 * Checks what a RecordFile tells a registered observer about changes to its records and header.
 * Recorder turns each call into a line of text, and a test makes a change, then compares and
 * empties the list with take. Slots, images and the order of calls are thus checked together, and
 * an unexpected extra call fails the comparison. The fixture registers the recorder before the
 * first insert and removes it in TearDown.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/vcde/store/record_file.h"
#include "platform/vcde/store/testing/spec_maker.h"
#include "platform/win32/testing/temp_root.h"

namespace vcde::store {
namespace {

using Image = RecordFileObserver::Image;
using HeaderChange = RecordFileObserver::HeaderChange;

// What an observer saw, one line per call, with the images as text.
class Recorder : public RecordFileObserver {
 public:
  void recordChanged(uint32_t slot, const std::optional<Image>& before, const std::optional<Image>& after) override {
    calls.push_back("record " + std::to_string(slot) + " " + text(before) + " -> " + text(after));
  }
  void headerChanged(HeaderChange what, const FileHeader& header) override {
    // The line holds the numeric value of the change and the size of the security record in the
    // header passed along, which shows whether that header already includes the change.
    calls.push_back("header " + std::to_string(int(what)) + " " + std::to_string(header.securityRecord.size()));
  }
  void fileReplaced() override { calls.push_back("replaced"); }

  static std::string text(const std::optional<Image>& image) {
    if (!image) return "none";
    return std::string(image->fixed.begin(), image->fixed.end()) + "+" +
           std::string(image->variable.begin(), image->variable.end());
  }
  std::vector<std::string> take() { return std::exchange(calls, {}); }
  std::vector<std::string> calls;
};

std::vector<uint8_t> bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

class RecordFileObserverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = root_.path() + "/observed.dat";
    // Variable records with a fixed part of 4 bytes, key 0 on the first 2.
    FileSpec spec = testing::makeSpec(4, 512, {{testing::bytewiseSegment(1, 2)}}, {true});
    spec.fileFlags = kFileVariableRecords;
    ASSERT_EQ(RecordFile::create(path_, spec, CreateMode::kKeepExisting), kStatusSuccess);
    ASSERT_EQ(RecordFile::open(path_, &file_), kStatusSuccess);
    file_->addObserver(&recorder_);
  }
  void TearDown() override {
    // recorder_ is declared after file_ and so destroyed before it. Removing it here keeps the
    // file from holding a pointer to a dead observer. One test has already removed it by then, so
    // a second removal must do no harm.
    if (file_) file_->removeObserver(&recorder_);
  }

  RecordPosition insert(const std::string& record) {
    RecordPosition at;
    EXPECT_EQ(file_->insert(bytes(record), -1, &at), kStatusSuccess);
    return at;
  }

  vqwin::testing::TempRoot root_;
  std::string path_;
  std::unique_ptr<RecordFile> file_;
  Recorder recorder_;
};

TEST_F(RecordFileObserverTest, EveryRecordChangeNotifiesOnceWithBothImages) {
  RecordPosition a = insert("AAaaxyz");
  EXPECT_EQ(recorder_.take(), std::vector<std::string>{"record 0 none -> AAaa+xyz"});
  // `a` goes in as the position to change and comes back renewed. The next call needs the renewed
  // one, because a position from before a write is refused as a conflict.
  ASSERT_EQ(file_->update(a, bytes("ABaa"), -1, &a), kStatusSuccess);
  EXPECT_EQ(recorder_.take(), std::vector<std::string>{"record 0 AAaa+xyz -> ABaa+"});
  // Offset 4 is the end of the record at this point, so the chunk is appended; the cut to 6 bytes
  // then leaves "ta" of "tail" behind the fixed part of 4.
  ASSERT_EQ(file_->writeChunk(a, 4, bytes("tail"), -1, &a), kStatusSuccess);
  EXPECT_EQ(recorder_.take(), std::vector<std::string>{"record 0 ABaa+ -> ABaa+tail"});
  ASSERT_EQ(file_->truncateChunk(a, 6, -1, &a), kStatusSuccess);
  EXPECT_EQ(recorder_.take(), std::vector<std::string>{"record 0 ABaa+tail -> ABaa+ta"});
  // The serial is read while the record still exists, because restore needs it to bring back the
  // same record and not a new one.
  uint64_t serial = file_->serialAt(a.address);
  ASSERT_EQ(file_->remove(a), kStatusSuccess);
  EXPECT_EQ(recorder_.take(), std::vector<std::string>{"record 0 ABaa+ta -> none"});
  // An abort's undo puts the record back into its slot.
  ASSERT_EQ(file_->restore(a.address, serial, bytes("ABaata")), kStatusSuccess);
  EXPECT_EQ(recorder_.take(), std::vector<std::string>{"record 0 none -> ABaa+ta"});
  ASSERT_EQ(file_->update(a.address, bytes("ACaa"), -1, nullptr), kStatusSuccess);
  ASSERT_EQ(file_->remove(a.address), kStatusSuccess);
  EXPECT_EQ(recorder_.take(), (std::vector<std::string>{"record 0 ABaa+ta -> ACaa+", "record 0 ACaa+ -> none"}));
}

TEST_F(RecordFileObserverTest, RefusedChangesNotifyNothing) {
  RecordPosition a = insert("AAaa");
  recorder_.take();
  EXPECT_NE(file_->insert(bytes("AA"), -1, nullptr), kStatusSuccess);  // shorter than the fixed part
  EXPECT_NE(file_->remove(RecordAddress(7)), kStatusSuccess);
  file_->truncateChunk(a, 4, -1, nullptr);  // a cut at the end changes nothing
  EXPECT_NE(file_->dropIndex(5), kStatusSuccess);
  EXPECT_TRUE(recorder_.take().empty());
}

TEST_F(RecordFileObserverTest, HeaderChangesAndRollInNotify) {
  OwnerName name;
  name.fill(' ');
  name[0] = 'O';
  ASSERT_EQ(file_->setOwner(name, 1), kStatusSuccess);
  ASSERT_EQ(file_->setSecurityRecord(bytes("secret")), kStatusSuccess);
  ASSERT_EQ(file_->createIndex(1, {testing::bytewiseSegment(3, 2)}, {}), kStatusSuccess);
  ASSERT_EQ(file_->dropIndex(1), kStatusSuccess);
  // The security record's 6 bytes show from the second line on, so each call carries the header as
  // it stands after its change.
  EXPECT_EQ(recorder_.take(), (std::vector<std::string>{"header 0 0", "header 1 6", "header 2 6", "header 3 6"}));
  ASSERT_EQ(file_->startContinuousOperation({}), kStatusSuccess);
  insert("CCcc");
  ASSERT_EQ(file_->endContinuousOperation(), kStatusSuccess);
  // The insert is reported when it is made, during continuous operation. The end reports one
  // header change and doesn't repeat the record.
  EXPECT_EQ(recorder_.take(), (std::vector<std::string>{"record 0 none -> CCcc+", "header 4 6"}));
  file_->removeObserver(&recorder_);
  insert("DDdd");
  EXPECT_TRUE(recorder_.take().empty());
}

TEST_F(RecordFileObserverTest, VisitRecordsSeesEveryLiveRecordInSlotOrder) {
  insert("AAaa1");
  RecordPosition b = insert("BBbb22");
  insert("CCcc");
  ASSERT_EQ(file_->remove(b), kStatusSuccess);
  std::vector<std::string> seen;
  FileHeader header = file_->visitRecords([&](uint32_t slot, const Image& image) {
    seen.push_back(std::to_string(slot) + " " + Recorder::text(image));
  });
  EXPECT_EQ(header.spec.recordLength, 4);
  // The removed record leaves a gap: the third keeps slot 2 and isn't renumbered.
  EXPECT_EQ(seen, (std::vector<std::string>{"0 AAaa+1", "2 CCcc+"}));
}

}  // namespace
}  // namespace vcde::store
