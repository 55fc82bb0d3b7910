/*
 * Maintains a tree of components in which each owner lists and frees its children, and a second
 * net of mutual free notifications between components with different owners. Insertions and
 * removals are announced through the virtual Notification, which the base passes down the owned
 * tree. Destruction marks the tree, tells the partners, frees the children and then leaves the
 * owner, in that order. Names are checked by the owner before they are stored.
 */
#include "platform/vcl/classes/component.h"

#include <algorithm>

#include "platform/vcl/classes/classes_consts.h"
#include "platform/vcl/classes/list.h"
#include "platform/vcl/rtl/exceptions.h"
#include "platform/vcl/rtl/text.h"

namespace vcl {
namespace {

bool IsIdentStart(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_'; }
bool IsIdentPart(char16_t c) { return IsIdentStart(c) || (c >= u'0' && c <= u'9'); }

void Erase(std::vector<TComponent*>& list, TComponent* component) {
  auto it = std::find(list.begin(), list.end(), component);
  if (it != list.end()) list.erase(it);
}

}  // namespace

bool IsValidIdent(std::u16string_view name) {
  if (name.empty() || !IsIdentStart(name[0])) return false;
  // Skipping the first character is valid because the empty name has already been turned away.
  return std::all_of(name.begin() + 1, name.end(), IsIdentPart);
}

void TComponent::Create(TComponent* owner) {
  inherited::Create();
  if (owner != nullptr) owner->InsertComponent(this);
}

void TComponent::BeforeDestruction() {
  Destroying();
  inherited::BeforeDestruction();
}

void TComponent::Destroy() {
  // Does nothing when BeforeDestruction has already marked the tree.
  Destroying();
  while (!free_notifies_.empty()) {
    TComponent* partner = free_notifies_.back();
    // The partner is dropped from both lists before it is told, so the loop ends whatever its
    // Notification does, and neither side keeps a pointer to the other.
    free_notifies_.pop_back();
    partner->RemoveNotification(this);
    partner->Notification(this, opRemove);
  }
  DestroyComponents();
  if (owner_ != nullptr) owner_->RemoveComponent(this);
  inherited::Destroy();
}

void TComponent::Destroying() {
  // Stops a second walk over a subtree that is already marked.
  if (state_.Contains(csDestroying)) return;
  state_.Include(csDestroying);
  for (TComponent* component : components_) component->Destroying();
}

void TComponent::DestroyComponents() {
  while (!components_.empty()) {
    TComponent* component = components_.back();
    // Either branch clears the child's owner before the Free, so its Destroy doesn't call back
    // into this list. Only a child with the flag costs an opRemove notice.
    if (component->state_.Contains(csFreeNotification)) {
      RemoveComponent(component);
    } else {
      Remove(component);
    }
    Free(component);
  }
}

TComponent* TComponent::Components(int32_t index) const {
  if (index < 0 || index >= ComponentCount()) ListIndexError(index);
  return components_[index];
}

int32_t TComponent::ComponentIndex() const {
  if (owner_ == nullptr) return -1;
  auto it = std::find(owner_->components_.begin(), owner_->components_.end(), this);
  return static_cast<int32_t>(it - owner_->components_.begin());
}

TComponent* TComponent::FindComponent(std::u16string_view name) const {
  // Unnamed components have an empty name, and would otherwise match here.
  if (name.empty()) return nullptr;
  for (TComponent* component : components_) {
    if (SameText(component->name_, name)) return component;
  }
  return nullptr;
}

void TComponent::SetName(const String& name) {
  if (name == name_) return;
  if (!name.empty() && !IsValidIdent(name)) throw EComponentError(SInvalidName, {name});
  if (owner_ != nullptr) {
    // The owner knows the sibling names. The check runs before name_ changes, so a refused name
    // leaves the old one in place.
    owner_->ValidateRename(this, name_, name);
  } else {
    ValidateRename(nullptr, name_, name);
  }
  name_ = name;
}

void TComponent::ValidateRename(TComponent* component, std::u16string_view current, std::u16string_view name) {
  // A change of case only, such as Edit1 to EDIT1, can't clash with a sibling and passes at once.
  if (component == nullptr || name.empty() || SameText(current, name)) return;
  TComponent* holder = FindComponent(name);
  if (holder != nullptr && holder != component) throw EComponentError(SDuplicateName, {String(name)});
}

void TComponent::InsertComponent(TComponent* component) {
  // Checked before the old owner lets go, so a clash leaves the component where it was. The empty
  // current name keeps the check from being skipped as a mere change of case.
  ValidateRename(component, u"", component->name_);
  if (component->owner_ != nullptr) component->owner_->RemoveComponent(component);
  Insert(component);
  if (state_.Contains(csDesigning)) component->SetDesigning(true);
  Notification(component, opInsert);
}

void TComponent::RemoveComponent(TComponent* component) {
  // Sent while the component is still listed, so it receives the notice of its own removal too.
  Notification(component, opRemove);
  Remove(component);
}

void TComponent::Insert(TComponent* component) {
  components_.push_back(component);
  component->owner_ = this;
}

void TComponent::Remove(TComponent* component) {
  Erase(components_, component);
  component->owner_ = nullptr;
}

void TComponent::FreeNotification(TComponent* component) {
  if (owner_ == nullptr || component->owner_ != owner_) {
    if (std::find(free_notifies_.begin(), free_notifies_.end(), component) == free_notifies_.end()) {
      free_notifies_.push_back(component);
      // The call back makes the link mutual. It ends because the third call finds its entry
      // already listed: A lists B, B lists A, then A already has B.
      component->FreeNotification(this);
    }
  }
  // Set for components of one owner too, where no list entry is made; DestroyComponents reads it.
  state_.Include(csFreeNotification);
}

void TComponent::RemoveFreeNotification(TComponent* component) {
  RemoveNotification(component);
  component->RemoveNotification(this);
}

void TComponent::RemoveNotification(TComponent* component) { Erase(free_notifies_, component); }

void TComponent::Notification(TComponent* component, TOperation operation) {
  if (operation == opRemove && component != nullptr) RemoveFreeNotification(component);
  // A notice may free components of this one: walk from the end, within the list as
  // it is now.
  for (size_t i = components_.size(); i-- > 0;) {
    components_[i]->Notification(component, operation);
    // With five components, if the notice at index 3 leaves only two, i drops to 2 and the walk
    // goes on at index 1.
    i = std::min(i, components_.size());
  }
}

void TComponent::Loaded() { state_.Exclude(csLoading); }

void TComponent::SetComponentState(TComponentStateFlag flag, bool on) {
  if (on) {
    state_.Include(flag);
  } else {
    state_.Exclude(flag);
  }
}

void TComponent::SetDesigning(bool designing) {
  SetComponentState(csDesigning, designing);
  // The recursion reaches owned components at every depth.
  for (TComponent* component : components_) component->SetDesigning(designing);
}

}  // namespace vcl
