#include "platform/mfc/wx_loop.h"

#include <utility>

#include <wx/app.h>

namespace vqmfc {
namespace {

class WxLoop : public UiLoop {
 public:
  void post(std::function<void()> task) override {
    // CallAfter queues an event on the application object, which is thread-safe and
    // wakes the loop.
    if (wxTheApp) wxTheApp->CallAfter(std::move(task));
  }
};

}  // namespace

UiLoop& toolkit_loop() {
  static WxLoop* loop = new WxLoop;  // never destroyed: worker threads may post at exit
  return *loop;
}

}  // namespace vqmfc
