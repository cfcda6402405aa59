/*
 * Turns the drawn UI into accessibility nodes and detects when they need rebuilding. Changed() and
 * Build() both go through WalkListed(), so the fingerprint and the snapshot see the same
 * components in the same order. Changed() compares packed words with those of its previous call;
 * Build() appends nodes to one flat vector, parents before their children, and refills the id and
 * target tables as it goes. Target() then answers from the table the latest Build() left.
 */
#include "platform/access/AccessMirror.h"

#include <cmath>
#include <functional>
#include <string_view>

#include "platform/ui/Button.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/SwitchState.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/TextLabel.h"
#include "platform/ui/TextMarkup.h"
#include "platform/ui/UiInput.h"
#include "platform/ui/UiWalk.h"

namespace gh {
namespace {

// Stored in the low byte of the flags word in Changed(), where bit 8 and up carry other facts, so
// values must stay below 256.
enum class Kind : uint64_t { Screen = 1, Button, Input, Label, List };

// Characters (code points) in the first `bytes` bytes of UTF-8 `text`.
int CharactersIn(std::string_view text, size_t bytes) {
  int n = 0;
  for (size_t i = 0; i < bytes && i < text.size(); ++i) {
    // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so a two-byte letter such
    // as C3 A9 counts once.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++n;
  }
  return n;
}

// Gives the first active switch on the object. A disabled one is passed over, which leaves its
// button an ordinary push button.
const SwitchState* SwitchOf(const SceneObject& object) {
  for (size_t i = 0; i < object.componentCount(); ++i) {
    auto* s = dynamic_cast<const SwitchState*>(object.component(i));
    if (s && object.component(i)->IsActiveAndEnabled()) return s;
  }
  return nullptr;
}

// Calls visit(object, component, kind, extents, showing) for every listed component of the
// shown UI, in drawing order.
template <class Visit>
void WalkListed(Runtime& runtime, Visit&& visit) {
  const Vec2 screen = Canvas::screenPixels();
  WalkUi(runtime, false, [&](SceneObject& object, const UiPlace& place) {
    if (place.alpha <= 0) return false;
    const Rect& r = place.rect;
    // UI rectangles measure y upwards and extents measure it downwards from the top, hence the
    // flip. With a canvas height of 600, a top edge at 550 and a scale of 2, y becomes 100.
    const AccessExtents extents{static_cast<int>(std::lround(r.x * place.scale)),
                                static_cast<int>(std::lround((place.canvasHeight - r.top()) * place.scale)),
                                static_cast<int>(std::lround(r.w * place.scale)),
                                static_cast<int>(std::lround(r.h * place.scale))};
    // Clipping decides whether the component shows but does not shrink its extents. A row scrolled
    // out of its list is still visited, with showing false.
    const Rect seen = place.clipped ? r.Intersect(place.clip) : r;
    const bool showing = !seen.empty() && extents.x < screen.x && extents.y < screen.y &&
                         extents.x + extents.w > 0 && extents.y + extents.h > 0;
    // Texts after the controls of their object, so a text on a button's own object names it.
    for (size_t n = 0; n < 2 * object.componentCount(); ++n) {
      // The index runs over the components twice: with three of them, 0 to 2 visit the non-texts
      // and 3 to 5 the texts. An object without components never enters the loop, so the modulo
      // cannot divide by zero.
      const bool textPass = n >= object.componentCount();
      Component* c = object.component(n % object.componentCount());
      if (!c->IsActiveAndEnabled() || textPass != (dynamic_cast<TextLabel*>(c) != nullptr)) {
        continue;
      }
      Kind kind;
      if (dynamic_cast<Canvas*>(c)) {
        // A canvas below another object is no screen of its own; what it holds attaches to the
        // nearest listed ancestor.
        if (object.parent()) continue;
        kind = Kind::Screen;
      } else if (dynamic_cast<Button*>(c)) {
        kind = Kind::Button;
      } else if (dynamic_cast<TextInput*>(c)) {
        kind = Kind::Input;
      } else if (dynamic_cast<TextLabel*>(c)) {
        kind = Kind::Label;
      } else if (dynamic_cast<ScrollView*>(c)) {
        kind = Kind::List;
      } else {
        continue;
      }
      visit(object, *c, kind, extents, showing);
    }
    return true;
  });
}

// Going through uint32_t stops a negative b from sign-extending over a's half: Pack(1, -1) gives
// 0x00000001FFFFFFFF.
uint64_t Pack(int a, int b) {
  return (static_cast<uint64_t>(static_cast<uint32_t>(a)) << 32) | static_cast<uint32_t>(b);
}

std::string PlainText(const TextLabel& label) {
  if (!label.richText) return label.text;
  std::string plain;
  std::vector<TextRun> runs;
  TextMarkup::Parse(label.text, plain, runs);
  return plain;
}

// Visible goes to every listed node, while Showing also needs some part of it to be inside the
// window and its clip.
AccessStates ShownStates(bool showing) {
  AccessStates s;
  s.Add(AccessState::Visible);
  if (showing) s.Add(AccessState::Showing);
  return s;
}

}  // namespace

// Writes two words for the window and focus, then five per component, so a change in drawing order
// counts too. The result becomes the new baseline at once: after a true, a second call with
// nothing altered returns false, so the caller must act on the first.
bool AccessMirror::Changed(Runtime& runtime, const UiInput& input) {
  now_.clear();
  const Vec2 screen = Canvas::screenPixels();
  now_.push_back(Pack(static_cast<int>(screen.x), static_cast<int>(screen.y)));
  now_.push_back(reinterpret_cast<uintptr_t>(input.focusedControl()));
  WalkListed(runtime, [&](SceneObject& object, Component& c, Kind kind, const AccessExtents& e,
                          bool showing) {
    // Bits 9 and up are reused between kinds, which is unambiguous because the kind is in the same
    // word. A showing, interactable button whose switch is on gives 2 + 256 + 512 + 3072 = 3842.
    uint64_t flags = static_cast<uint64_t>(kind) | (showing ? 1u << 8 : 0u);
    uint64_t hash = 0;
    if (kind == Kind::Button) {
      flags |= static_cast<Button&>(c).interactable() ? 1u << 9 : 0u;
      if (const SwitchState* s = SwitchOf(object)) flags |= s->switchedOn() ? 3u << 10 : 1u << 10;
    } else if (kind == Kind::Input) {
      auto& t = static_cast<TextInput&>(c);
      // The caret is part of the flags, so moving it without typing also calls for a new snapshot.
      flags |= (t.masked ? 1u << 9 : 0u) | (t.multiLine ? 1u << 10 : 0u) |
               (static_cast<uint64_t>(t.caret()) << 16);
      // The factor keeps a text equal to its placeholder from cancelling to zero under the
      // exclusive or.
      hash = std::hash<std::string_view>{}(t.shownText()) ^
             (std::hash<std::string_view>{}(t.placeholder) * 31);
    } else if (kind == Kind::Label) {
      hash = std::hash<std::string_view>{}(static_cast<TextLabel&>(c).text);
    }
    now_.push_back(reinterpret_cast<uintptr_t>(&c));
    now_.push_back(flags);
    now_.push_back(hash);
    now_.push_back(Pack(e.x, e.y));
    now_.push_back(Pack(e.w, e.h));
  });
  const bool changed = now_ != last_;
  // Swapping rather than copying keeps both buffers' capacity for the next call.
  last_.swap(now_);
  return changed;
}

uint32_t AccessMirror::IdFor(Component& component) {
  uint32_t id;
  auto it = ids_.find(&component);
  // The address alone is not enough, since a new component may be allocated where a destroyed one
  // was. The stored Ref no longer yields the old one, so the newcomer gets a fresh id.
  if (it != ids_.end() && it->second.component.get() == &component) {
    id = it->second.id;
  } else {
    id = nextId_++;
  }
  nextIds_[&component] = Known{Ref<Component>(&component), id};
  return id;
}

std::shared_ptr<const AccessSnapshot> AccessMirror::Build(Runtime& runtime, const UiInput& input) {
  auto snapshot = std::make_shared<AccessSnapshot>();
  auto& nodes = snapshot->nodes;
  const Vec2 screen = Canvas::screenPixels();
  AccessNode app;
  app.id = AccessNode::APPLICATION;
  app.role = AccessRole::Application;
  app.name = title_;
  // The application and window take positions 0 and 1 and have fixed ids; ids handed out by
  // IdFor() start after the window's.
  app.children.push_back(AccessNode::WINDOW);
  nodes.push_back(std::move(app));
  AccessNode window;
  window.id = AccessNode::WINDOW;
  window.parent = AccessNode::APPLICATION;
  window.role = AccessRole::Frame;
  window.name = title_;
  window.states = ShownStates(true);
  window.states.Add(AccessState::Active);
  window.states.Add(AccessState::Enabled);
  window.states.Add(AccessState::Sensitive);
  window.extents = {0, 0, static_cast<int>(screen.x), static_cast<int>(screen.y)};
  nodes.push_back(std::move(window));

  targets_.clear();
  std::unordered_map<const SceneObject*, size_t> nodeOf;  // object -> its node's position
  // Runs parallel to nodes: whatever appends a node must append here as well.
  std::vector<bool> named(2, true);                       // whether a button has a name yet
  const Component* focus = input.focusedControl();
  WalkListed(runtime, [&](SceneObject& object, Component& c, Kind kind, const AccessExtents& e,
                          bool showing) {
    // The search starts at the object itself, so a second listed component on one object becomes a
    // child of the first, and a text on a button's own object finds that button. With no listed
    // ancestor the parent is the window, at position 1.
    size_t parent = 1;
    for (const SceneObject* o = &object; o; o = o->parent()) {
      if (auto it = nodeOf.find(o); it != nodeOf.end()) {
        parent = it->second;
        break;
      }
    }
    if (kind == Kind::Label) {
      std::string plain = PlainText(static_cast<TextLabel&>(c));
      if (plain.empty()) return;
      // A text on a button is the button's name (the first) or description (the rest).
      AccessNode& holder = nodes[parent];
      if (holder.role == AccessRole::PushButton || holder.role == AccessRole::ToggleButton) {
        // Texts "Buy", "10 coins" and "New" under one button give the name "Buy" and the
        // description "10 coins\nNew". They get no nodes or ids of their own.
        if (!named[parent]) {
          holder.name = std::move(plain);
          named[parent] = true;
        } else {
          if (!holder.description.empty()) holder.description += '\n';
          holder.description += plain;
        }
        return;
      }
      AccessNode node;
      node.role = AccessRole::Label;
      node.name = plain;
      node.hasText = true;
      node.text = std::move(plain);
      node.states = ShownStates(showing);
      node.states.Add(AccessState::Enabled);
      node.states.Add(AccessState::Sensitive);
      // Labels get an id but enter neither nodeOf nor targets_: nothing is parented to them, and
      // Target() returns nullptr for them.
      node.id = IdFor(c);
      node.parent = nodes[parent].id;
      node.objectPath = object.Path();
      node.extents = e;
      nodes[parent].children.push_back(node.id);
      nodes.push_back(std::move(node));
      named.push_back(true);
      return;
    }
    AccessNode node;
    node.id = IdFor(c);
    node.parent = nodes[parent].id;
    node.objectPath = object.Path();
    node.extents = e;
    node.states = ShownStates(showing);
    bool needsName = false;
    switch (kind) {
      case Kind::Screen:
        node.role = AccessRole::Panel;
        node.states.Add(AccessState::Enabled);
        node.states.Add(AccessState::Sensitive);
        break;
      case Kind::Button: {
        auto& b = static_cast<Button&>(c);
        node.role = AccessRole::PushButton;
        node.pressable = true;
        node.states.Add(AccessState::Focusable);
        if (b.interactable()) {
          node.states.Add(AccessState::Enabled);
          node.states.Add(AccessState::Sensitive);
        }
        if (const SwitchState* s = SwitchOf(object)) {
          node.role = AccessRole::ToggleButton;
          node.states.Add(AccessState::Checkable);
          if (s->switchedOn()) node.states.Add(AccessState::Checked);
        }
        needsName = true;
        break;
      }
      case Kind::Input: {
        auto& t = static_cast<TextInput&>(c);
        node.role = t.masked ? AccessRole::PasswordText : AccessRole::Entry;
        // A field goes by the text just before it in its form (its label), else by its
        // placeholder; the placeholder, when there is a label, describes it.
        const AccessNode& form = nodes[parent];
        const AccessNode* label = nullptr;
        if (!form.children.empty()) {
          // The last node must also be the parent's last child, so a text nested deeper or under
          // another parent is not taken as the label. The pointer refers into nodes and is valid
          // only until the next append.
          const AccessNode& before = nodes.back();
          if (before.id == form.children.back() && before.role == AccessRole::Label) label = &before;
        }
        node.name = label ? label->name : t.placeholder.empty() ? object.name() : t.placeholder;
        if (label) node.description = t.placeholder;
        node.hasText = true;
        node.text = t.shownText();
        // The caret is first mapped to a byte offset in the shown text, then counted in
        // characters. If a bullet takes three bytes, offset 6 is character 2.
        node.caret = CharactersIn(node.text, t.ShownOffset(t.caret()));
        node.states.Add(AccessState::Focusable);
        node.states.Add(AccessState::Editable);
        node.states.Add(t.multiLine ? AccessState::MultiLine : AccessState::SingleLine);
        if (t.takesInput) {
          node.states.Add(AccessState::Enabled);
          node.states.Add(AccessState::Sensitive);
        }
        break;
      }
      case Kind::List:
        node.role = AccessRole::List;
        node.states.Add(AccessState::Focusable);
        node.states.Add(AccessState::Enabled);
        node.states.Add(AccessState::Sensitive);
        break;
      // Labels returned earlier; the case is here so that the switch names every kind.
      case Kind::Label:
        break;
    }
    if (&c == focus) {
      node.states.Add(AccessState::Focused);
      snapshot->focused = node.id;
    }
    // Screens are left out, so a request aimed at one finds no component.
    if (kind != Kind::Screen) targets_[node.id] = Ref<Component>(&c);
    nodes[parent].children.push_back(node.id);
    // Taken before the append, so the size is the new node's position. A later component on the
    // same object overwrites it and becomes the parent of what follows.
    nodeOf[&object] = nodes.size();
    nodes.push_back(std::move(node));
    named.push_back(!needsName);
  });
  // A button that shows no text (an icon) goes by its object's name.
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (named[i]) continue;
    const std::string& path = nodes[i].objectPath;
    // "Hud/Shop/Close" gives "Close". Without a slash, rfind returns npos, adding 1 wraps to 0,
    // and the whole path is used.
    nodes[i].name = path.substr(path.rfind('/') + 1);
  }
  for (size_t i = 0; i < nodes.size(); ++i) snapshot->index[nodes[i].id] = i;
  // This snapshot's ids become the ones the next Build() looks up, and entries for components not
  // in it are dropped.
  ids_.swap(nextIds_);
  nextIds_.clear();
  return snapshot;
}

// An unknown id and a component destroyed since the snapshot both give nullptr, so callers must
// check before acting.
Component* AccessMirror::Target(uint32_t id) const {
  auto it = targets_.find(id);
  return it == targets_.end() ? nullptr : it->second.get();
}

}  // namespace gh
