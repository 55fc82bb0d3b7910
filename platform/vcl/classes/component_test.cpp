/*
 * Checks how components handle ownership, names and the destruction of others. A TTracer writes
 * each notice and its own Destroy to a trace supplied by the test, so comparing one vector shows
 * both who was told and in which order. Tests interested only in a later step clear the trace once
 * their components are built. The trace is declared ahead of the components that write to it,
 * because freeing them at the end of the scope still adds entries.
 */
#include "platform/vcl/classes/component.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/vcl/rtl/ansi.h"
#include "platform/vcl/rtl/exceptions.h"

namespace vcl {
namespace {

using Trace = std::vector<std::string>;

// A component that records the notices and the destruction it sees.
class TTracer : public TComponent {
 public:
  using inherited = TComponent;

  // The trace and label are set before the inherited step, because that step joins the owner and
  // the resulting notice already comes back to this component.
  void Create(TComponent* owner, Trace* trace, const char* label) {
    trace_ = trace;
    label_ = label;
    inherited::Create(owner);
  }
  // Recorded before the inherited step, which frees the owned components and sends remove notices,
  // so this entry comes ahead of theirs.
  void Destroy() override {
    trace_->push_back(label_ + " destroy" + (ComponentState().Contains(csDestroying) ? " destroying" : ""));
    inherited::Destroy();
  }
  void MakeDesigning() { SetDesigning(true); }

  int removes_seen = 0;

 protected:
  void Notification(TComponent* component, TOperation operation) override {
    const char* kind = operation == opInsert ? " insert " : " remove ";
    // An unnamed component has an empty name, so its entry ends in a space, as in "owner insert ".
    const std::string who = component == nullptr ? "nil" : ToAnsi(component->Name());
    trace_->push_back(label_ + kind + who);
    if (operation == opRemove) ++removes_seen;
    // The cast finds a TTracer because New completes the C++ object before Create runs. The entry
    // also shows whether csDesigning was passed on before the notice went out.
    if (operation == opInsert && dynamic_cast<TTracer*>(component) != nullptr) {
      trace_->push_back(label_ + " sees a tracer" +
                        (component->ComponentState().Contains(csDesigning) ? " designing" : ""));
    }
    inherited::Notification(component, operation);
  }

 private:
  Trace* trace_ = nullptr;
  std::string label_;
};

TEST(ComponentTest, TheOwnerIsToldOfTheNewComponentFullyTypedAndItInheritsDesigning) {
  Trace trace;
  Scoped<TTracer> owner(New<TTracer>(nullptr, &trace, "owner"));
  owner->MakeDesigning();
  TTracer* child = New<TTracer>(owner.get(), &trace, "child");
  // The new component is listed already, so the notice passes on to it too.
  EXPECT_EQ(trace, (Trace{"owner insert ", "owner sees a tracer designing", "child insert ",
                          "child sees a tracer designing"}));
  EXPECT_EQ(child->Owner(), owner.get());
  EXPECT_EQ(owner->Components(0), child);
  EXPECT_EQ(child->ComponentIndex(), 0);
}

TEST(ComponentTest, NoticesReachTheOwnedComponentsLastToFirst) {
  Trace trace;
  Scoped<TTracer> owner(New<TTracer>(nullptr, &trace, "owner"));
  for (const char* label : {"a", "b", "c"}) New<TTracer>(owner.get(), &trace, label);
  trace.clear();
  Scoped<TComponent> outsider(New<TComponent>(nullptr));
  outsider->SetName(u"X");
  // The owner takes over the outsider, so the scoped pointer must let go of it or it would be
  // freed twice.
  owner->InsertComponent(outsider.release());
  // The outsider is a plain TComponent and so leaves no entry of its own.
  EXPECT_EQ(trace, (Trace{"owner insert X", "c insert X", "b insert X", "a insert X"}));
}

TEST(ComponentTest, FreeingTheOwnerFreesItsComponentsLastToFirstWhileDestroying) {
  Trace trace;
  // A raw pointer, because the test frees the owner itself in order to look at the trace
  // afterwards.
  TTracer* owner = New<TTracer>(nullptr, &trace, "owner");
  for (const char* label : {"a", "b", "c"}) New<TTracer>(owner, &trace, label)->SetName(FromAnsi(label));
  trace.clear();
  Free(owner);
  // Components freed by their owner leave it without a remove notice.
  EXPECT_EQ(trace, (Trace{"owner destroy destroying", "c destroy destroying", "b destroy destroying",
                          "a destroy destroying"}));
}

TEST(ComponentTest, FreeingOneComponentTellsItsOwnerAndSiblings) {
  Trace trace;
  Scoped<TTracer> owner(New<TTracer>(nullptr, &trace, "owner"));
  TTracer* a = New<TTracer>(owner.get(), &trace, "a");
  New<TTracer>(owner.get(), &trace, "b");
  a->SetName(u"A");
  trace.clear();
  Free(a);
  // It is still listed while the notice goes round.
  EXPECT_EQ(trace, (Trace{"a destroy destroying", "owner remove A", "b remove A", "a remove A"}));
  EXPECT_EQ(owner->ComponentCount(), 1);
}

TEST(ComponentTest, AFreeNotificationAcrossOwnersTellsTheSurvivorOnceWhicheverDiesFirst) {
  for (bool first_dies : {true, false}) {
    Trace trace;
    // Separate owners make sure that a remove notice for one side cannot reach the other through a
    // common owner.
    Scoped<TTracer> left_owner(New<TTracer>(nullptr, &trace, "left owner"));
    Scoped<TTracer> right_owner(New<TTracer>(nullptr, &trace, "right owner"));
    TTracer* left = New<TTracer>(left_owner.get(), &trace, "left");
    TTracer* right = New<TTracer>(right_owner.get(), &trace, "right");
    // Asked for in one direction only; the two passes of the loop show that the tie works both
    // ways.
    left->FreeNotification(right);
    TTracer* dies = first_dies ? left : right;
    TTracer* survivor = first_dies ? right : left;
    Free(dies);
    EXPECT_EQ(survivor->removes_seen, 1) << first_dies;
    // The partnership ended: the survivor's own death tells nobody.
    const int owner_removes = (first_dies ? left_owner : right_owner)->removes_seen;
    Free(survivor);
    // The survivor's death must not reach the dead partner's side, so the count of that side's
    // owner stays as it was.
    EXPECT_EQ((first_dies ? left_owner : right_owner)->removes_seen, owner_removes);
  }
}

TEST(ComponentTest, AFreeNotificationEndsWithTheOwnersDestructionToo) {
  Trace trace;
  Scoped<TTracer> right_owner(New<TTracer>(nullptr, &trace, "right owner"));
  TTracer* right = New<TTracer>(right_owner.get(), &trace, "right");
  {
    // This owner is freed at the end of the block and takes left with it. Components freed that
    // way send their owner no remove notice, so the one that right sees comes from the free
    // notification.
    Scoped<TTracer> left_owner(New<TTracer>(nullptr, &trace, "left owner"));
    TTracer* left = New<TTracer>(left_owner.get(), &trace, "left");
    right->FreeNotification(left);
  }
  EXPECT_EQ(right->removes_seen, 1);
}

TEST(ComponentTest, NamesAreIdentifiersUniqueInTheirOwnerIgnoringCase) {
  Scoped<TComponent> owner(New<TComponent>(nullptr));
  Scoped<TComponent> other_owner(New<TComponent>(nullptr));
  TComponent* first = New<TComponent>(owner.get());
  TComponent* second = New<TComponent>(owner.get());
  TComponent* elsewhere = New<TComponent>(other_owner.get());
  // In turn: a leading digit, a hyphen, a space and a letter outside ASCII.
  for (const char16_t* bad : {u"1a", u"a-b", u"a b", u"ä"}) {
    EXPECT_THROW(first->SetName(bad), EComponentError);
  }
  first->SetName(u"Table1");
  EXPECT_THROW(second->SetName(u"TABLE1"), EComponentError);
  // The same name is allowed here because uniqueness holds within one owner only.
  elsewhere->SetName(u"TABLE1");
  second->SetName(u"");
  // Now two components of this owner have empty names, which the uniqueness rule lets pass.
  New<TComponent>(owner.get())->SetName(u"");
  first->SetName(u"TABLE1");  // a change of case of its own name
  EXPECT_EQ(owner->FindComponent(u"table1"), first);
  first->SetName(u"Orders");
  // Renaming gives up the old name, so second can take it below.
  EXPECT_EQ(owner->FindComponent(u"table1"), nullptr);
  EXPECT_EQ(owner->FindComponent(u"ORDERS"), first);
  second->SetName(u"Table1");
  EXPECT_EQ(owner->FindComponent(u"Table1"), second);
  // One component here is still unnamed, yet a search for the empty name must not find it.
  EXPECT_EQ(owner->FindComponent(u""), nullptr);
}

TEST(ComponentTest, AComponentNamedLikeASiblingCannotJoinTheOwner) {
  Scoped<TComponent> owner(New<TComponent>(nullptr));
  New<TComponent>(owner.get())->SetName(u"A");
  Scoped<TComponent> stray(New<TComponent>(nullptr));
  stray->SetName(u"a");
  // Passes get() and not release(): the refused component stays with the test, which still has to
  // free it.
  EXPECT_THROW(owner->InsertComponent(stray.get()), EComponentError);
  EXPECT_EQ(stray->Owner(), nullptr);
  EXPECT_EQ(owner->ComponentCount(), 1);
}

}  // namespace
}  // namespace vcl
