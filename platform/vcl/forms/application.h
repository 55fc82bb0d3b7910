// TApplication and Application(): the process's application object, the owner of its
// forms and data modules, its exception handler and its message pump.
//
// HandleException(sender) reports the exception being handled (call it inside a
// catch; elsewhere it does nothing): EAbort is silent; OnException, when assigned,
// gets the sender and the exception as thrown; without it the message goes to the
// stand-in's MessageBoxW titled "Error", which never blocks.
//
// There are no posted messages: ProcessMessages fires the calling thread's due
// timers; HandleMessage fires one due timer or, with none due, runs Idle once (which
// calls OnIdle with Done true); neither ever waits.
//
// Application() is made on first use and never destroyed. Not synchronised: it is used
// from the thread that owns the components, as the framework's is.
#pragma once

#include <exception>

#include "platform/vcl/classes/component.h"
#include "platform/vcl/rtl/exception.h"

namespace vcl {

class TApplication : public TComponent {
 public:
  using inherited = TComponent;

  void HandleException(TObject* sender);
  void ShowException(const Exception& error);
  void ProcessMessages();
  void HandleMessage();

  Event<void(TObject* sender, Exception& error)> OnException;
  Event<void(TObject* sender, bool& done)> OnIdle;

 protected:
  virtual void Idle();
};

TApplication* Application();

}  // namespace vcl
