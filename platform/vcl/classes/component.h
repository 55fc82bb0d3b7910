// TComponent: a persistent object with a name, an owner and owned components.
//
// `Create(owner)` inserts the component into its owner: listed last, Owner set,
// csDesigning copied from a designing owner, then the owner's
// `Notification(component, opInsert)` (the component is complete by then: its class is
// the derived one). The base Notification passes every notice on to the owned
// components, last to first; an opRemove also ends a free notification with the
// component that goes.
//
// `FreeNotification(other)` between components of different owners (or without one)
// makes a mutual death notice: whichever is destroyed first sends the other one
// `Notification(self, opRemove)`, once. Components of one owner hear of each other's
// removal through the owner anyway.
//
// Destroy runs the derived steps first (each override, then inherited), then: opRemove
// to the free-notification partners, the owned components freed last to first (each
// taken off this list; one that asked for free notification is removed with an
// opRemove to this component, the others without), and this component taken off its
// owner's list (with the owner's opRemove). BeforeDestruction sets csDestroying on the
// whole owned tree first.
//
// Names are identifiers (a letter or '_', then letters, digits and '_') or empty,
// unique in the owner ignoring case; EComponentError otherwise. FindComponent looks
// a name up the same way. Not synchronised: components belong to one thread.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/vcl/classes/persistent.h"

namespace vcl {

enum TOperation : uint8_t { opInsert, opRemove };

enum TComponentStateFlag : uint8_t {
  csLoading,
  csReading,
  csWriting,
  csDestroying,
  csDesigning,
  csAncestor,
  csUpdating,
  csFixups,
  csFreeNotification,
};
using TComponentState = Set<TComponentStateFlag, 9>;

class TComponent : public TPersistent {
 public:
  using inherited = TPersistent;

  void Create(TComponent* owner);
  void Destroy() override;
  void BeforeDestruction() override;

  TComponent* Owner() const { return owner_; }
  TPersistent* GetOwner() override { return owner_; }
  const String& Name() const { return name_; }
  virtual void SetName(const String& name);
  TComponentState ComponentState() const { return state_; }
  // The form designer; there is none.
  TObject* Designer() const { return nullptr; }

  int32_t ComponentCount() const { return static_cast<int32_t>(components_.size()); }
  TComponent* Components(int32_t index) const;
  int32_t ComponentIndex() const;
  TComponent* FindComponent(std::u16string_view name) const;

  void InsertComponent(TComponent* component);
  void RemoveComponent(TComponent* component);
  void FreeNotification(TComponent* component);
  void RemoveFreeNotification(TComponent* component);
  void DestroyComponents();
  void Destroying();

  // Streaming runs these; a component overrides Loaded to act on the values it read.
  virtual void Loaded();
  void SetComponentState(TComponentStateFlag flag, bool on);

 protected:
  virtual void Notification(TComponent* component, TOperation operation);
  virtual void ValidateRename(TComponent* component, std::u16string_view current, std::u16string_view name);
  void SetDesigning(bool designing);

 private:
  void Insert(TComponent* component);
  void Remove(TComponent* component);
  void RemoveNotification(TComponent* component);

  TComponent* owner_ = nullptr;
  String name_;
  TComponentState state_;
  std::vector<TComponent*> components_;
  std::vector<TComponent*> free_notifies_;
};

// True for a valid component name: a letter or '_', then letters, digits and '_'.
bool IsValidIdent(std::u16string_view name);

}  // namespace vcl
