/*
 * Compares each new snapshot of the UI with the last one published and turns the differences into
 * events, and carries readers' requests back to the components. LayOutAndDraw() is the way out:
 * mirror, Changes(), bus. DeliverInput() is the way in: bus, mirror, component. `last_` is the
 * base of the next comparison, so it moves on only together with a Publish().
 */
#include "platform/access/AccessBridge.h"

#include <algorithm>

#include "platform/ui/Button.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/UiInput.h"

namespace gh {
namespace {

bool Holds(const std::vector<uint32_t>& list, uint32_t id) {
  return std::find(list.begin(), list.end(), id) != list.end();
}

// The states whose changes readers are told of (the focus is told of on its own).
constexpr AccessState TOLD_STATES[] = {AccessState::Checked, AccessState::Enabled,
                                       AccessState::Sensitive, AccessState::Showing};

}  // namespace

AccessBridge::AccessBridge(Runtime& runtime, UiInput& input, AccessBus& bus, std::string title)
    : runtime_(runtime), input_(input), bus_(bus), mirror_(std::move(title)) {}

AccessBridge::~AccessBridge() { runtime_.RemoveFrameHooks(this); }

std::vector<AccessEvent> AccessBridge::Changes(const AccessSnapshot* before,
                                               const AccessSnapshot& after) {
  std::vector<AccessEvent> events;
  if (!before) {
    // Without an earlier snapshot a reader gets only the window's activation and, below, the
    // focus; no ChildAdded is sent for the tree that is already there.
    events.push_back({AccessEvent::Kind::WindowActivated, AccessNode::WINDOW});
    events.back().name = after.nodes[AccessNode::WINDOW].name;
  } else {
    for (const AccessNode& node : after.nodes) {
      const AccessNode* old = before->Find(node.id);
      if (!old) continue;  // a new node is told of as its parent's new child
      for (size_t i = 0; i < old->children.size(); ++i) {
        if (Holds(node.children, old->children[i])) continue;
        AccessEvent e{AccessEvent::Kind::ChildRemoved, node.id, old->children[i]};
        // A removed child carries its old position, an added one its new: children 5, 6, 7 turning
        // into 5, 7, 8 give ChildRemoved 6 at index 1, then ChildAdded 8 at index 2.
        e.index = static_cast<int>(i);
        events.push_back(e);
      }
      for (size_t i = 0; i < node.children.size(); ++i) {
        if (Holds(old->children, node.children[i])) continue;
        AccessEvent e{AccessEvent::Kind::ChildAdded, node.id, node.children[i]};
        e.index = static_cast<int>(i);
        events.push_back(e);
      }
      if (node.name != old->name) {
        events.push_back({AccessEvent::Kind::NameChanged, node.id});
        events.back().name = node.name;
      }
      for (AccessState state : TOLD_STATES) {
        if (node.states.Has(state) == old->states.Has(state)) continue;
        AccessEvent e{AccessEvent::Kind::StateChanged, node.id};
        e.state = state;
        e.on = node.states.Has(state);
        events.push_back(e);
      }
    }
  }
  const uint32_t was = before ? before->focused : 0;
  if (was != after.focused) {
    // The loss of focus is told before the gain below, and only while the old node still exists in
    // `after`.
    if (was && after.Find(was)) {
      AccessEvent e{AccessEvent::Kind::StateChanged, was};
      e.state = AccessState::Focused;
      events.push_back(e);
    }
  }
  if (after.focused && (was != after.focused || !before)) {
    AccessEvent e{AccessEvent::Kind::StateChanged, after.focused};
    e.state = AccessState::Focused;
    e.on = true;
    events.push_back(e);
    events.push_back({AccessEvent::Kind::Focused, after.focused});
  }
  return events;
}

void AccessBridge::LayOutAndDraw() {
  // Until the bus is connected nothing is compared, so `last_` stays null and the first snapshot
  // published later counts as the first.
  if (!bus_.live() || !bus_.connected()) return;
  if (!mirror_.Changed(runtime_, input_)) return;
  auto snapshot = mirror_.Build(runtime_, input_);
  auto events = Changes(last_.get(), *snapshot);
  last_ = snapshot;
  bus_.Publish(std::move(snapshot), std::move(events));
}

void AccessBridge::DeliverInput() {
  bus_.TakeRequests(requests_);
  for (const AccessRequest& request : requests_) {
    // Looked up afresh for each request, since the click of an earlier one may have switched this
    // component off.
    Component* target = mirror_.Target(request.node);
    if (!target || !target->IsActiveAndEnabled()) continue;
    if (request.kind == AccessRequest::Kind::Press) {
      if (auto* button = dynamic_cast<Button*>(target)) button->Click();
    } else if (dynamic_cast<Button*>(target) || dynamic_cast<TextInput*>(target) ||
               dynamic_cast<ScrollView*>(target)) {
      input_.SetFocus(target);
    }
  }
  requests_.clear();
}

}  // namespace gh
