// Small behaviours the core tests place in scenes: they record what the runtime calls on them.
#pragma once

#include <string>
#include <vector>

#include "platform/core/Behaviour.h"
#include "platform/core/Event.h"
#include "platform/core/Ref.h"
#include "platform/core/SceneObject.h"
#include "platform/core/SceneTemplate.h"

namespace gh::test {

// The calls made, as "name:Hook" lines, in order.
std::vector<std::string>& Calls();

class Probe : public Behaviour {
 public:
  std::string label;
  int number = 0;
  float speed = 1.0f;
  bool flag = false;
  Ref<SceneObject> target;
  Ref<Probe> peer;
  std::vector<Ref<SceneObject>> targets;
  SceneTemplate prefab;
  Event<> clicked;
  Event<int> changed;
  int eachFrameCount = 0;

  static void Describe(SchemaBuilder<Probe>& s);

  void Record(const std::string& text) { Calls().push_back(label + ":" + text); }
  void Ping() { Record("Ping"); }
  void SetNumber(int n) { number = n; }
  int Twice(int n) { return 2 * n; }
  void ShowTarget(Ref<SceneObject> o) { target = o; }
  Routine Blink();

  // Runs once in OnEachFrame when set (tests use it to act from inside the frame).
  std::function<void()> onEachFrame;

 protected:
  void OnCreated() override { Record("Created"); }
  void OnEnabled() override { Record("Enabled"); }
  void OnDisabled() override { Record("Disabled"); }
  void OnDestroyed() override { Record("Destroyed"); }
  void OnBeforeFirstFrame() override { Record("BeforeFirstFrame"); }
  void OnEachFrame() override {
    ++eachFrameCount;
    if (onEachFrame) {
      auto fn = std::move(onEachFrame);
      onEachFrame = nullptr;
      fn();
    }
  }
  void OnFocusChanged(bool focused) override { Record(focused ? "Focus" : "Blur"); }
};

// A second type, to test lookups by type and inheritance.
class SpecialProbe : public Probe {
 public:
  int extra = 0;
  static void Describe(SchemaBuilder<SpecialProbe>& s);
};

void RegisterTestComponents();

}  // namespace gh::test
