// The service bindings, the client identification records, the client's encoding and
// the backup command's reply.
#include "backup/eventhook/engine_services.h"

using vcde::hook::EngineRequestBlock;

vcde::hook::HookStartupQueryFn g_engineStartupQuery = nullptr;
vcde::hook::HookRunRequestFn g_enginePassRequest = nullptr;
vcde::hook::HookCallbackServiceFn g_engineRegisterCallback = nullptr;
vcde::hook::HookCallbackServiceFn g_engineUnregisterCallback = nullptr;
vcde::hook::HookRunRequestFn g_engineExecuteRequest = nullptr;
vcde::hook::HookBuildRequestFn g_engineBuildRequest = nullptr;
vcde::hook::HookBuildRequestFn g_engineBuildClientRequest = nullptr;
vcde::hook::HookReleaseRequestFn g_engineReleaseRequest = nullptr;
vcde::hook::HookGetCodePageFn g_engineGetCodePage = nullptr;

uint8_t g_contextClientId[kClientIdSize] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'S', 'W', 0x00, 0x03};
uint8_t g_ownClientId[kClientIdSize] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'S', 'W', 0x00, 0x02};
uint16_t g_ownClientIdFilled = 0;

const char16_t* getEngineEncodingName(const EngineRequestBlock* request) {
  uint32_t codePage = 0;
  if (g_engineGetCodePage(request, &codePage) != 0) return nullptr;
  switch (codePage) {
    case 8: return u"UTF-8";
    case 16: return u"UTF-16LE";
    case 17: return u"UTF-16BE";
    case 32: return u"UTF-32LE";
    case 33: return u"UTF-32BE";
    case 437: return u"CP437";
    case 932: return u"CP932";
    case 1252: return u"CP1252";
    default: return nullptr;
  }
}

uint16_t writeBackupReply(EngineRequestBlock* command, BackupReplyChar reply) {
  uint32_t* dataLen = command->dataLen;
  uint8_t* data = command->data;
  if (*dataLen < kBackupCommandDataLength) return 22;
  data[0] = uint8_t(reply);
  data[1] = 0;
  *dataLen = kBackupCommandDataLength;
  return 0;
}
