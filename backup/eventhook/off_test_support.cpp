/*
 * Puts the handler's singletons into a known state for a test and plays the engine's part on
 * request blocks. The fixture drops the singletons before and after each test, so that nothing
 * carries over between tests. The free functions write answers into a request's data buffer or
 * pick recorded host calls by operation and key.
 */
#include "backup/eventhook/off_test_support.h"

#include <algorithm>
#include <cstring>

#include "backup/eventhook/durable_file_mgr.h"
#include "backup/eventhook/eh_logger.h"
#include "backup/eventhook/exclude_file_list.h"
#include "backup/eventhook/file_list.h"
#include "backup/eventhook/hash_table_mgr.h"
#include "backup/eventhook/include_file_list.h"
#include "backup/eventhook/on_off_lock.h"
#include "backup/eventhook/state_mgr.h"
#include "backup/eventhook/sw_registry.h"
#include "core/vq_registry.h"
#include "platform/win32/testing/host_files.h"

namespace sweh::testing {

namespace {

void releaseAll() {
  CStateMgr::release();
  CEHLogger::release();
  CHashTableMgr::release();
  CDurableFileMgr::release();
  CExcludeFileList::release();
  CIncludeFileList::release();
  destroyOnOffLock();
}

// Copying the bytes works at any alignment and stores the word in the host's byte order.
void putWord(uint8_t* at, uint32_t value) { std::memcpy(at, &value, 4); }

}  // namespace

// root_ and host_ exist before this body runs and are destroyed only after the destructor's body,
// so the singletons are released while the test's root is still there.
OffTest::OffTest() { releaseAll(); }
OffTest::~OffTest() { releaseAll(); }

void OffTest::startWith(const std::vector<std::string>& names) {
  vq::Reference<CFileList> files = new CFileList;
  for (const std::string& name : names) files->addFile(name.c_str());
  // Both managers receive the same list, so the table and the durable file start from the same
  // names.
  CDurableFileMgr::getInstance()->addFiles(files.get());
  CHashTableMgr::getInstance()->add(files.get());
  setState(0);
}

void OffTest::setState(int32_t state) { CStateMgr::getInstance()->setState(static_cast<BackupState>(state)); }
int32_t OffTest::state() { return static_cast<int32_t>(CStateMgr::getInstance()->getState()); }
uint16_t OffTest::errorFlag() { return CStateMgr::getInstance()->getErrorFlag(); }

std::set<std::string> OffTest::table() {
  vq::Reference<CFileList> files = CHashTableMgr::getInstance()->getFiles();
  // A set makes comparisons independent of the iterator's order; a name met twice appears once.
  std::set<std::string> names;
  vq::Reference<CFileList::CBytesIter> entries = files->createIterator();
  while (entries->next()) names.emplace(entries->getName(), size_t(entries->getNameLength()));
  return names;
}

std::string OffTest::dfl() {
  // The manager keeps the file open without sharing; its stream goes first.
  CDurableFileMgr::release();
  const std::string path = root_.dataFolder() + "/dfl.txt";
  // The marker tells a missing file from an empty one, which gives an empty string.
  return vqwin::testing::host_exists(path) ? vqwin::testing::read_file(path) : "<none>";
}

std::vector<LogEntry> OffTest::log() { return root_.log(); }

void OffTest::setArchivalLogging() {
  const std::u16string version = u"11";
  const std::u16string yes = u"YES";
  // The size is in bytes and includes the terminating zero: "11" gives (2 + 1) * 2 = 6, "YES"
  // gives 8. A failed assertion returns from here, leaving the second value unset.
  ASSERT_EQ(VQRegistrySetValue(VQ_REG_LOCAL_MACHINE_64, kServerInstallInfoKey, u"VersionLevel", VQ_REG_TEXT,
                               version.c_str(), uint32_t((version.size() + 1) * 2)),
            S_OK);
  ASSERT_EQ(VQRegistrySetValue(VQ_REG_LOCAL_MACHINE_64,
                               u"SOFTWARE\\Velqor Software\\Vaultcore Server Engine\\Version 11\\Settings", u"Logging",
                               VQ_REG_TEXT, yes.c_str(), uint32_t((yes.size() + 1) * 2)),
            S_OK);
}

std::vector<uint8_t> commandBytes(char letter) { return {uint8_t(letter), 0, 0x5A, 0x5A}; }

// The data buffer must hold at least 13 bytes plus the name. For a 5-byte name, the length 5 goes
// to offset 8, the name to offsets 12 to 16, the zero to 17, and *dataLen becomes 18.
uint16_t answerName(vcde::hook::EngineRequestBlock* block, const std::string& name) {
  putWord(block->data + 4, 1);
  putWord(block->data + 8, uint32_t(name.size()));
  std::memcpy(block->data + 12, name.data(), name.size());
  block->data[12 + name.size()] = 0;
  *block->dataLen = uint32_t(12 + name.size() + 1);
  return 0;
}

bool isNameQuery(const vcde::hook::EngineRequestBlock* block) { return block->op == 65; }

bool isContinuousOperation(const vcde::hook::EngineRequestBlock* block, int32_t key) {
  return block->op == 42 && block->keyNumber == key;
}

void writeAnswer(vcde::hook::EngineRequestBlock* block, const std::string& answer) {
  // The extra byte is the terminating zero; *dataLen is not changed.
  std::memcpy(block->data, answer.c_str(), answer.size() + 1);
}

std::string dataText(const HostCall& call) {
  // Without a zero, the search ends at data.end() and the whole buffer becomes the text.
  const auto zero = std::find(call.data.begin(), call.data.end(), uint8_t(0));
  return std::string(call.data.begin(), zero);
}

// The matches keep the order in which host.calls returns them.
std::vector<HostCall> coCalls(const FakeEngineHost& host, int32_t key) {
  std::vector<HostCall> found;
  for (const HostCall& call : host.calls(vcde::hook::HOOK_EXECUTE_REQUEST)) {
    if (call.op == 42 && call.keyNumber == key) found.push_back(call);
  }
  return found;
}

}  // namespace sweh::testing
