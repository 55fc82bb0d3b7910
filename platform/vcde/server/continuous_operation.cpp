#include "platform/vcde/server/continuous_operation.h"

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "platform/vcde/server/client_path.h"
#include "platform/vcde/server/file_list_text.h"
#include "platform/vcde/store/store_status.h"
#include "platform/win32/utf.h"

namespace vcde::server {

namespace {

using Phase = ContinuousOperationControls::Phase;

enum Key : int32_t {
  kStartAllOrNothing = 0,
  kEndAll = 1,
  kEndListed = 2,
  kStart = 4,
  kEndAllGoOn = 5,
  kEndListedGoOn = 6
};

// One file a request names (or, for the keys that end all, one file in continuous
// operation).
struct Target {
  std::string name;  // as sent (or the Windows path), for the reply
  ClientPath path;
  uint16_t refused = 0;  // the name cannot be a path: its status, nothing is touched
};

// A listed name holds no zero byte (the list ends at the first); ClientPath refuses
// text that is not UTF-8.
Target targetOf(const std::string& name) {
  Target target{name, {}, 0};
  std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(name.data()), name.size());
  if (vqwin::to_utf16(name).size() > kMaxListedNameLength || !ClientPath::resolve(bytes, &target.path)) {
    target.refused = store::kStatusFileNotFound;
  }
  return target;
}

class Run {
 public:
  Run(store::OpenFileTable& files, ContinuousOperationControls& controls) : files_(files), controls_(controls) {}

  uint16_t start(const Target& t) {
    if (t.refused) return t.refused;
    if (auto fault = controls_.takeFileFault(Phase::kStart, t.path.canonical)) return *fault;
    return files_.startContinuousOperation(t.path.canonical, t.path.host,
                                           {.syncEachWrite = controls_.syncDeltaWrites()});
  }
  uint16_t end(const Target& t) {
    if (t.refused) return t.refused;
    if (auto fault = controls_.takeFileFault(Phase::kEnd, t.path.canonical)) return *fault;
    return files_.endContinuousOperation(t.path.canonical);
  }

 private:
  store::OpenFileTable& files_;
  ContinuousOperationControls& controls_;
};

bool repliesPerFile(int32_t key) { return key == kStart || key == kEndAllGoOn || key == kEndListedGoOn; }
bool endsAll(int32_t key) { return key == kEndAll || key == kEndAllGoOn; }

// Writes the failed entries into the data buffer; answers the first one's status.
uint16_t writeReply(EngineRequest& request, const std::vector<FileListText::Failure>& failures) {
  std::string text = FileListText::reply(failures);
  std::copy(text.begin(), text.end(), request.data.begin());
  if (text.size() < request.data.size()) request.data[text.size()] = 0;
  request.dataLength = uint32_t(text.size());
  return failures.front().status;
}

}  // namespace

bool isContinuousOperationKey(int32_t key) {
  return key == kStartAllOrNothing || key == kEndAll || key == kEndListed || key == kStart || key == kEndAllGoOn ||
         key == kEndListedGoOn;
}

uint16_t runContinuousOperation(EngineRequest& request, store::OpenFileTable& files,
                                ContinuousOperationControls& controls) {
  const int32_t key = request.keyNumber;
  if (!controls.supported()) return kStatusNoContinuousOperation;
  if (auto fault = controls.takeRequestFault()) return *fault;

  std::vector<Target> targets;
  if (endsAll(key)) {
    size_t textLength = 0;
    for (const auto& file : files.continuousFiles()) {
      Target t{vqwin::to_utf8_replacing(file.windowsPath), {}, 0};
      t.path.canonical = file.windowsPath;
      textLength += (targets.empty() ? 2 : 3) + t.name.size();
      targets.push_back(std::move(t));
    }
    if (key == kEndAllGoOn && !FileListText::replyFits(textLength, targets.size(), request.dataLength)) {
      return store::kStatusDataBufferTooShort;
    }
  } else {
    FileListText list;
    size_t length = std::min<size_t>(request.dataLength, request.data.size());
    if (!FileListText::parse(std::span<const uint8_t>(request.data.data(), length), &list)) {
      return store::kStatusIoError;  // 2, the engine's answer to a malformed list
    }
    if (repliesPerFile(key) && !FileListText::replyFits(list.textLength, list.names.size(), request.dataLength)) {
      return store::kStatusDataBufferTooShort;
    }
    for (const std::string& name : list.names) targets.push_back(targetOf(name));
  }

  Run run(files, controls);
  std::vector<FileListText::Failure> failures;
  switch (key) {
    case kStartAllOrNothing: {
      for (size_t i = 0; i < targets.size(); ++i) {
        if (uint16_t status = run.start(targets[i])) {
          // Undo only what this request did: every earlier entry was started (a file
          // listed twice fails at its second entry, so it was started once).
          for (size_t j = 0; j < i; ++j) files.endContinuousOperation(targets[j].path.canonical);
          return status;
        }
      }
      return store::kStatusSuccess;
    }
    case kEndAll:
    case kEndListed:
      for (const Target& t : targets) {
        if (uint16_t status = run.end(t)) return status;
      }
      return store::kStatusSuccess;
    default:
      for (const Target& t : targets) {
        uint16_t status = key == kStart ? run.start(t) : run.end(t);
        if (status) failures.push_back({t.name, status});
      }
      return failures.empty() ? store::kStatusSuccess : writeReply(request, failures);
  }
}

}  // namespace vcde::server
