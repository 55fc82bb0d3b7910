/*
 * Checks the order of steps New, Free, FreeAndNil and Scoped run over an object's life, by having
 * a base and a derived class append each step to a trace the test owns. Create is an ordinary
 * method called on an object that already exists in full, so virtual calls made from the base's
 * Create reach the derived class; the virtual Destroy works the same way. The objects keep a
 * pointer to the trace, so the trace has to outlive them.
 */
#include "platform/vcl/classes/object.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/vcl/rtl/exceptions.h"

namespace lifecycle_fixture {

// A class declared outside the library's namespace: its ClassName is its bare name.
class TOutsider : public vcl::TObject {};

}  // namespace lifecycle_fixture

namespace vcl {
namespace {

using Trace = std::vector<std::string>;

// A base and a derived class that record each step of their lifecycle.
class TTracedBase : public TObject {
 public:
  using inherited = TObject;

  TTracedBase() = default;

  void Create(Trace* trace) {
    // Set before Initialise, because the overrides write through trace_.
    trace_ = trace;
    trace_->push_back("base Create");
    Initialise();
    inherited::Create();
  }
  void Destroy() override {
    trace_->push_back("base Destroy");
    // Reaches the derived Finalise after the derived Destroy has already reset its members, so an
    // override cannot count on them here.
    Finalise();
    inherited::Destroy();
  }
  void AfterConstruction() override { trace_->push_back("AfterConstruction"); }
  void BeforeDestruction() override { trace_->push_back("BeforeDestruction"); }

  virtual void Initialise() { trace_->push_back("base Initialise"); }
  virtual void Finalise() { trace_->push_back("base Finalise"); }

 protected:
  Trace* trace_ = nullptr;
};

class TTracedDerived : public TTracedBase {
 public:
  using inherited = TTracedBase;

  void Create(Trace* trace, bool fail = false) {
    // Uses the parameter, as trace_ stays null until the inherited Create has run.
    trace->push_back("derived before");
    inherited::Create(trace);
    buffer_ = std::make_unique<std::string>(1000, 'x');
    // Raises between the two allocations: buffer_ is set and resource_ still null, so Destroy
    // meets a half-built object.
    if (fail) throw EConvertError(u"no");
    resource_ = std::make_unique<std::string>("resource");
    trace_->push_back("derived after");
  }
  void Destroy() override {
    // Tested before the reset below; a null resource_ shows that Create stopped at the throw.
    trace_->push_back(resource_ ? "derived Destroy" : "derived Destroy over nil");
    resource_.reset();
    buffer_.reset();
    inherited::Destroy();
  }
  void Initialise() override { trace_->push_back("derived Initialise"); }
  void Finalise() override { trace_->push_back("derived Finalise"); }

 private:
  std::unique_ptr<std::string> buffer_;
  std::unique_ptr<std::string> resource_;
};

TEST(ObjectTest, NewRunsTheCreateChainInItsOwnOrderAndVirtualsReachTheDerivedClass) {
  Trace trace;
  TTracedDerived* object = New<TTracedDerived>(&trace);
  EXPECT_EQ(trace, (Trace{"derived before", "base Create", "derived Initialise", "derived after", "AfterConstruction"}));
  trace.clear();
  Free(object);
  EXPECT_EQ(trace, (Trace{"BeforeDestruction", "derived Destroy", "base Destroy", "derived Finalise"}));
}

TEST(ObjectTest, ACreateThatRaisesRunsTheWholeDestroyChainAndLetsTheExceptionThrough) {
  Trace trace;
  EXPECT_THROW(New<TTracedDerived>(&trace, true), EConvertError);
  // Neither "derived after" nor AfterConstruction appears, and BeforeDestruction is skipped too: a
  // failed Create goes straight to Destroy.
  EXPECT_EQ(trace, (Trace{"derived before", "base Create", "derived Initialise", "derived Destroy over nil",
                          "base Destroy", "derived Finalise"}));
}

TEST(ObjectTest, FreeOfNilDoesNothingAndFreeAndNilClearsThePointer) {
  Free(nullptr);
  Trace trace;
  TTracedDerived* object = New<TTracedDerived>(&trace);
  FreeAndNil(object);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(trace.back(), "derived Finalise");
  TTracedDerived* none = nullptr;
  FreeAndNil(none);
}

TEST(ObjectTest, ScopedFreesThroughTheLifecycle) {
  Trace trace;
  {
    Scoped<TTracedDerived> object = NewScoped<TTracedDerived>(&trace);
    // Drops the creation steps, leaving what the end of the scope adds.
    trace.clear();
  }
  EXPECT_EQ(trace, (Trace{"BeforeDestruction", "derived Destroy", "base Destroy", "derived Finalise"}));
}

TEST(ObjectTest, ClassNameIsTheBareNameOfTheMostDerivedClass) {
  Scoped<TObject> outsider(New<lifecycle_fixture::TOutsider>());
  EXPECT_EQ(outsider->ClassName(), u"TOutsider");
  Trace trace;
  // Declared after trace and so destroyed before it, while Destroy can still write there.
  Scoped<TTracedBase> derived(New<TTracedDerived>(&trace));
  EXPECT_EQ(derived->ClassName(), u"TTracedDerived");
}

}  // namespace
}  // namespace vcl
