// The hand-shake, the binding of the engine's services, the start-up state check and
// the clean-up at engine shut-down.
#include "backup/eventhook/hook_entry_points.h"

#include <cxxabi.h>

#include <cstring>
#include <span>

#include "backup/eventhook/durable_file_mgr.h"
#include "backup/eventhook/eh_logger.h"
#include "backup/eventhook/engine_services.h"
#include "backup/eventhook/handler_errors.h"
#include "backup/eventhook/handler_message.h"
#include "backup/eventhook/hook_event_callback.h"
#include "backup/eventhook/module_objects.h"
#include "backup/eventhook/on_off_lock.h"
#include "backup/eventhook/post_crash_thread.h"
#include "backup/eventhook/state_mgr.h"
#include "classlib/com_barrier.h"
#include "classlib/exception.h"

using vcde::hook::HookItem;

namespace {

constexpr int32_t kHookStartupNoQuery = -1;

// 1 once hookEventCallback is registered; never cleared.
uint16_t g_callbackRegistered = 0;

// The first entry among the first `count` with `id` and an address; null when none.
void* findItem(const HookItem* items, uint32_t count, uint32_t id) {
  if (items == nullptr) return nullptr;
  for (uint32_t i = 0; i < count; ++i) {
    const HookItem item = items[i];
    if (item.id == id && item.fn != nullptr) return item.fn;
  }
  return nullptr;
}

template <class Fn>
Fn findService(const HookItem* items, uint32_t count, uint32_t id) {
  return reinterpret_cast<Fn>(findItem(items, count, id));
}

// The eight services bound after the start-up query, found before any is bound so
// that a table lacking one leaves every binding as it was.
struct StartupServices {
  vcde::hook::HookRunRequestFn pass;
  vcde::hook::HookCallbackServiceFn registerCallback;
  vcde::hook::HookCallbackServiceFn unregisterCallback;
  vcde::hook::HookRunRequestFn execute;
  vcde::hook::HookBuildRequestFn build;
  vcde::hook::HookBuildRequestFn buildClient;
  vcde::hook::HookReleaseRequestFn release;
  vcde::hook::HookGetCodePageFn codePage;

  StartupServices(const HookItem* items, uint32_t count)
      : pass(findService<vcde::hook::HookRunRequestFn>(items, count, vcde::hook::HOOK_PASS_REQUEST)),
        registerCallback(
            findService<vcde::hook::HookCallbackServiceFn>(items, count, vcde::hook::HOOK_REGISTER_CALLBACK)),
        unregisterCallback(
            findService<vcde::hook::HookCallbackServiceFn>(items, count, vcde::hook::HOOK_UNREGISTER_CALLBACK)),
        execute(findService<vcde::hook::HookRunRequestFn>(items, count, vcde::hook::HOOK_EXECUTE_REQUEST)),
        build(findService<vcde::hook::HookBuildRequestFn>(items, count, vcde::hook::HOOK_BUILD_REQUEST)),
        buildClient(findService<vcde::hook::HookBuildRequestFn>(items, count, vcde::hook::HOOK_BUILD_CLIENT_REQUEST)),
        release(findService<vcde::hook::HookReleaseRequestFn>(items, count, vcde::hook::HOOK_RELEASE_REQUEST)),
        codePage(findService<vcde::hook::HookGetCodePageFn>(items, count, vcde::hook::HOOK_GET_CODE_PAGE)) {}

  bool complete() const {
    return pass && registerCallback && unregisterCallback && execute && build && buildClient && release && codePage;
  }

  void bind() const {
    g_enginePassRequest = pass;
    g_engineRegisterCallback = registerCallback;
    g_engineUnregisterCallback = unregisterCallback;
    g_engineExecuteRequest = execute;
    g_engineBuildRequest = build;
    g_engineBuildClientRequest = buildClient;
    g_engineReleaseRequest = release;
    g_engineGetCodePage = codePage;
  }
};

int32_t startUp(const HookItem* items, uint32_t count) {
  g_engineStartupQuery = findService<vcde::hook::HookStartupQueryFn>(items, count, vcde::hook::HOOK_STARTUP_QUERY);
  if (g_engineStartupQuery == nullptr) return kHookStartupNoQuery;
  uint32_t engineWord = 0;
  const int32_t query = g_engineStartupQuery(1, &engineWord);
  if (query != 0) return query;

  // Refused like the two cases above, before the log is opened: nothing of the
  // handler runs in this engine.
  const StartupServices services(items, count);
  if (!services.complete()) return kHookStartupMissingService;

  if (vq::Reference<CEHLogger> logger = CEHLogger::getInstance()) logger->init();
  services.bind();
  g_engineRegisterCallback(&hookEventCallback);
  g_callbackRegistered = 1;
  logHandlerMessage(CEHLogger::kInformation, u"STR_SWEH_LOADED");
  checkDurableListAtStartup();
  return 0;
}

// Whether the durable list of an earlier run is there; a vq::Exception with a result
// that is not a failure counts as there. Other exceptions pass on.
bool durableListExists() {
  try {
    return requireInstance(CDurableFileMgr::getInstance())->exists();
  } catch (vq::Exception& exception) {
    if (exception.getResult() >= 0) return true;
    throw;
  }
}

}  // namespace

VQ_DLL_EXPORT int32_t lpHookInit(uint32_t version, const void* request, void* response, uint32_t* out) {
  if (out != nullptr) *out = vcde::hook::kHookInitOutWord;
  if (version != vcde::hook::kHookInitVersion || request == nullptr || response == nullptr) return 1;
  const auto* bytes = static_cast<const uint8_t*>(request);
  int16_t kind = 0;
  std::memcpy(&kind, bytes + vcde::hook::kHookInitKindOffset, sizeof kind);
  if (kind != vcde::hook::kHookInitKind) return 1;
  // The request is as long as its own length byte says.
  const size_t length = vcde::hook::kHookInitVariableOffset + bytes[vcde::hook::kHookInitLengthOffset];
  vcde::hook::HookInitResponse computed{};
  if (!vcde::hook::expectedHookInitResponse(std::span<const uint8_t>(bytes, length), computed)) return 1;
  std::memcpy(response, computed.data(), computed.size());
  return 0;
}

VQ_DLL_EXPORT int32_t hookStartup(const HookItem* items, uint32_t count) {
  return vq::comBarrier([&] { return startUp(items, count); });
}

VQ_DLL_EXPORT int32_t hookClnUp(uint32_t) {
  vq::comBarrier([] {
    // The roll-in uses the module's objects and the engine's services: it ends first.
    CPostCrashThread::stop(kRollInStopWaitMs);
    if (g_callbackRegistered == 1 && g_engineUnregisterCallback != nullptr) {
      g_engineUnregisterCallback(&hookEventCallback);
    }
    destroyOnOffLock();
    // The engine calls nothing of the handler after this: its objects go while the
    // libraries whose objects they hold are still loaded.
    releaseModuleObjects();
  });
  return 0;
}

void checkDurableListAtStartup() {
  vq::Reference<CStateMgr> state = CStateMgr::getInstance();
  bool exists = false;
  try {
    exists = durableListExists();
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (...) {
    logHandlerMessage(CEHLogger::kError, u"STR_ERR_DFLLOC_MISSING");
    return;
  }
  try {
    if (!exists) {
      requireInstance(state)->setState(BackupState::kOff);
      return;
    }
    requireInstance(state)->setState(BackupState::kRecovery);
    logHandlerMessage(CEHLogger::kInformation, u"STR_STATE_POSTCRASH");
    CPostCrashThread::start();
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (...) {
    logHandlerMessage(CEHLogger::kError, u"STR_POSTCRASH_UNKNOWN_EXC");
  }
}
