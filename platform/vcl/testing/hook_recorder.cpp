/*
 * Wraps a dataset's event handlers in closures that log a name and then call the handler found
 * there. Attach saves the handlers and Detach moves them back, both walking the dataset through
 * member pointers. The log itself outlives a Detach and goes on growing until Clear.
 */
#include "platform/vcl/testing/hook_recorder.h"

#include <utility>

#include "platform/vcl/testing/mem_data_set.h"

namespace vcl::testing {
namespace {

struct NamedEvent {
  const char* name;
  // A pointer to member, so one table serves any dataset.
  TDataSet::DataSetNotifyEvent TDataSet::*event;
};

constexpr NamedEvent kEvents[] = {
    {"BeforeOpen", &TDataSet::BeforeOpen},       {"AfterOpen", &TDataSet::AfterOpen},
    {"BeforeClose", &TDataSet::BeforeClose},     {"AfterClose", &TDataSet::AfterClose},
    {"BeforeInsert", &TDataSet::BeforeInsert},   {"AfterInsert", &TDataSet::AfterInsert},
    {"BeforeEdit", &TDataSet::BeforeEdit},       {"AfterEdit", &TDataSet::AfterEdit},
    {"BeforePost", &TDataSet::BeforePost},       {"AfterPost", &TDataSet::AfterPost},
    {"BeforeCancel", &TDataSet::BeforeCancel},   {"AfterCancel", &TDataSet::AfterCancel},
    {"BeforeDelete", &TDataSet::BeforeDelete},   {"AfterDelete", &TDataSet::AfterDelete},
    {"BeforeScroll", &TDataSet::BeforeScroll},   {"AfterScroll", &TDataSet::AfterScroll},
    {"BeforeRefresh", &TDataSet::BeforeRefresh}, {"AfterRefresh", &TDataSet::AfterRefresh},
    {"OnCalcFields", &TDataSet::OnCalcFields},   {"OnNewRecord", &TDataSet::OnNewRecord},
};

}  // namespace

void HookRecorder::Attach(TDataSet* data_set) {
  // Detaching first keeps a second Attach to the same dataset from wrapping its own wrappers and
  // logging twice.
  Detach();
  data_set_ = data_set;
  if (auto* mem = dynamic_cast<MemDataSet*>(data_set)) mem->SetRecorder(this);
  for (const NamedEvent& named : kEvents) {
    TDataSet::DataSetNotifyEvent& event = data_set->*named.event;
    saved_.push_back({named.event, event});
    TDataSet::DataSetNotifyEvent previous = event;
    std::string name = named.name;
    // The closure owns copies of the name and the handler but holds the recorder by pointer, so it
    // must be taken out before the recorder goes.
    event = [this, name, previous](TDataSet* sender) {
      Log(name);
      if (previous.Assigned()) previous(sender);
    };
  }
}

void HookRecorder::Detach() {
  if (data_set_ == nullptr) return;
  // Handlers set on the dataset while attached are overwritten here by the saved ones.
  for (Saved& saved : saved_) data_set_->*saved.event = std::move(saved.handler);
  saved_.clear();
  if (auto* mem = dynamic_cast<MemDataSet*>(data_set_)) mem->SetRecorder(nullptr);
  data_set_ = nullptr;
}

std::string HookRecorder::Text() const {
  std::string text;
  for (const std::string& line : lines_) text += line + "\n";
  return text;
}

}  // namespace vcl::testing
