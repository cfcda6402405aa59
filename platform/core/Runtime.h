// Runtime: the frame loop and the services every behaviour stands on.
//
// One Runtime exists at a time (Get() asserts it); it is made by the program (or a test) and
// owns the clock, the random source, the routine scheduler, the loaded scenes, the settings, the
// text resources and the main-thread services (services(): how services are found is written
// in ServiceSet.h). Ending the runtime ends what is scheduled for destruction, then the scenes,
// then the services, the last added first. RunFrame() runs one frame, in this order:
//   1. take the frame time;
//   2. run main-thread work posted since the last frame;
//   3. deliver input (frame hooks);
//   4. complete pending scene loads and unloads (objects created and enabled, then the
//      scene-loaded notification);
//   5. OnBeforeFirstFrame() for behaviours that need it;
//   6. OnEachFrame() for every active-and-enabled behaviour, in scene order;
//   7. resume waiting routines, once;
//   8. lay out and draw (frame hooks);
//   9. resume end-of-frame waits;
//  10. destroy what was destroyed during the frame, and free ended routines.
// Everything here is main thread only unless said otherwise.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/core/FrameClock.h"
#include "platform/core/RandomSource.h"
#include "platform/core/Ref.h"
#include "platform/core/RoutineScheduler.h"
#include "platform/core/ServiceSet.h"

namespace gh {

class Behaviour;
class Component;
class SceneManager;
class SceneLibrary;
class SceneObject;
class SettingsStore;
class TextResources;

// What the layers above the core add to a frame (input, drawing). Registered hooks run in
// registration order. A hook may be added or removed while the hooks run (a behaviour that
// opens a device during input delivery registers the device's hooks): one added then first
// runs in the next frame's pass, one removed is not called again.
class FrameHooks {
 public:
  virtual ~FrameHooks() = default;
  virtual void DeliverInput() {}
  virtual void LayOutAndDraw() {}
};

struct RuntimeOptions {
  double fixedStep = 0.0;           // > 0: fixed-step clock (headless runs, tests)
  uint64_t seed = 1;                // random source seed
  std::filesystem::path contentRoot;  // holds scenes/ and assets/
  std::filesystem::path generatedRoot;  // assets made at build time (text/, audio/, ...)
  std::filesystem::path dataDir;      // the user's data folder (settings)
};

class Runtime {
 public:
  explicit Runtime(RuntimeOptions options);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  static Runtime& Get();
  static bool Exists();

  void RunFrame();

  FrameClock& clock() { return clock_; }
  RandomSource& random() { return random_; }
  RoutineScheduler& routines() { return routines_; }
  SceneManager& scenes() { return *scenes_; }
  SceneLibrary& library() { return *library_; }
  SettingsStore& settings() { return *settings_; }
  TextResources& texts() { return *texts_; }
  ServiceSet& services() { return services_; }
  const RuntimeOptions& options() const { return options_; }

  void AddFrameHooks(FrameHooks* hooks) { hooks_.push_back(hooks); }
  void RemoveFrameHooks(FrameHooks* hooks);

  // Tells every live component that the app gained or lost focus.
  void SetFocus(bool focused);

  // Used by the core: destruction at the end of the frame, and the cached frame order.
  void ScheduleDestroy(SceneObject& object);
  void ScheduleDestroy(Component& component);
  void MarkStructureChanged() { structureChanged_ = true; }
  // Destroys everything scheduled for destruction now; call only outside traversals.
  void DestroyScheduled();

 private:
  void RebuildFrameOrder();

  RuntimeOptions options_;
  FrameClock clock_;
  RandomSource random_;
  RoutineScheduler routines_;
  std::unique_ptr<SceneLibrary> library_;
  std::unique_ptr<SceneManager> scenes_;
  std::unique_ptr<SettingsStore> settings_;
  std::unique_ptr<TextResources> texts_;
  ServiceSet services_;
  // Calls `step` on each hook registered when the pass began; removed ones are skipped.
  void RunHooks(void (FrameHooks::*step)());

  std::vector<FrameHooks*> hooks_;  // null: removed while a pass was running
  int hookPasses_ = 0;              // passes running now (a hook may run a nested frame)
  std::vector<Behaviour*> frameOrder_;
  bool structureChanged_ = true;
  std::vector<Ref<SceneObject>> destroyObjects_;
  std::vector<Ref<Component>> destroyComponents_;
};

}  // namespace gh
