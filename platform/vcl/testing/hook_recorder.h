// HookRecorder: the log of a MemDataSet's hooks and events, one line each, in call
// order: "GetRecord(B1,gmNext)=grOK", "InternalSetToRecord(B0)", "BeforeScroll",
// "DataEvent(deDataSetScroll,1)". Buffers are named by their ring index at the time
// of the call (B0..Bn), "Calc" for the calculated-fields buffer, "X" for one outside
// the ring. A GetRecord's line, which carries its result, is written when it returns,
// after what ran inside it (OnCalcFields, the filter). Attach wraps the Before/After/On
// events of any dataset, keeping the handlers already set, and takes a MemDataSet's
// hook lines too; other drivers write theirs through Log. Detach gives the handlers
// back, and must come before the dataset goes (the destructor detaches too). Not
// synchronised.
#pragma once

#include <string>
#include <vector>

#include "platform/vcl/db/data_set.h"

namespace vcl::testing {

class HookRecorder {
 public:
  HookRecorder() = default;
  HookRecorder(const HookRecorder&) = delete;
  HookRecorder& operator=(const HookRecorder&) = delete;
  ~HookRecorder() { Detach(); }

  void Attach(TDataSet* data_set);
  void Detach();
  void Log(const std::string& line) { lines_.push_back(line); }
  void Clear() { lines_.clear(); }
  const std::vector<std::string>& Lines() const { return lines_; }
  // The lines, each ended by a newline.
  std::string Text() const;

 private:
  struct Saved {
    TDataSet::DataSetNotifyEvent TDataSet::*event;
    TDataSet::DataSetNotifyEvent handler;
  };

  TDataSet* data_set_ = nullptr;
  std::vector<Saved> saved_;
  std::vector<std::string> lines_;
};

}  // namespace vcl::testing
