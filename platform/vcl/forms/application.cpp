/*
 * Reports exceptions on behalf of the application and drives its timers and idle work.
 * HandleException turns whatever is in flight into an Exception for OnException or, with no
 * handler, for ShowException. The two message calls rest on the timer functions.
 */
#include "platform/vcl/forms/application.h"

#include "platform/vcl/forms/timer.h"
#include "platform/vcl/rtl/ansi.h"
#include "platform/vcl/rtl/exceptions.h"
#include "platform/win32/message_box.h"

namespace vcl {

void TApplication::HandleException(TObject* sender) {
  std::exception_ptr current = std::current_exception();
  if (current == nullptr) return;
  try {
    // Rethrowing lets the catch clauses sort the exception by type. EAbort comes first and ends
    // there; an exception thrown by OnException itself leaves this method.
    std::rethrow_exception(current);
  } catch (EAbort&) {
  } catch (Exception& error) {
    if (OnException.Assigned()) {
      OnException(sender, error);
    } else {
      ShowException(error);
    }
  } catch (std::exception& error) {
    // Wrapped so that handlers see one type. The wrapper is a local, so a handler must not keep
    // the reference.
    Exception wrapped(FromAnsi(error.what()));
    if (OnException.Assigned()) {
      OnException(sender, wrapped);
    } else {
      ShowException(wrapped);
    }
  } catch (...) {
    Exception unknown(String(u"Unknown exception"));
    if (OnException.Assigned()) {
      OnException(sender, unknown);
    } else {
      ShowException(unknown);
    }
  }
}

void TApplication::ShowException(const Exception& error) {
  MessageBoxW(nullptr, error.Message().c_str(), u"Error", MB_OK | MB_ICONERROR);
}

void TApplication::ProcessMessages() { FireDueTimers(); }

void TApplication::HandleMessage() {
  if (!FireDueTimer()) Idle();
}

void TApplication::Idle() {
  bool done = true;
  if (OnIdle.Assigned()) OnIdle(this, done);
}

TApplication* Application() {
  static TApplication* application = New<TApplication>(nullptr);  // never destroyed
  return application;
}

}  // namespace vcl
