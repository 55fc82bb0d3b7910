/*
 * Passes each record-manager call straight to the process-wide VcdeInterface, arguments in the
 * same order and the status returned as it comes; the interface is fetched anew on every call, and
 * binding() hands every caller the same forwarding object.
 */
#include "recmgr/record_call.h"

#include "backup/api/vcde_interface.h"

namespace {

class BindingCall final : public RecordCall {
 public:
  uint16_t call(uint32_t operation, void* positionBlock, void* dataBuffer, uint32_t* dataLength,
                uint32_t dataBufferSize, void* keyBuffer, uint32_t* keyLength, uint32_t keyBufferSize,
                int32_t keyNumber, void* clientRecord) override {
    return VcdeInterface::process().call(operation, positionBlock, dataBuffer, dataLength, dataBufferSize, keyBuffer,
                                         keyLength, keyBufferSize, keyNumber, clientRecord);
  }
};

}  // namespace

RecordCall& RecordCall::binding() {
  static BindingCall call;  // no state: nothing to tear down
  return call;
}
