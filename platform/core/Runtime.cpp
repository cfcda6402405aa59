/*
 * Drives the program one frame at a time and ends what was destroyed along the way. RunFrame()
 * walks a flat list of behaviours that RebuildFrameOrder() collects from the scene trees whenever
 * structureChanged_ is set. Destruction is deferred: ScheduleDestroy() only queues refs, and
 * DestroyScheduled() tears them down and frees them, then sets structureChanged_ so that the raw
 * pointers in the list are collected afresh before the next frame walks it.
 */
#include "platform/core/Runtime.h"

#include <algorithm>
#include <cassert>

#include "platform/core/Behaviour.h"
#include "platform/core/Lifecycle.h"
#include "platform/core/MainThreadQueue.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneLibrary.h"
#include "platform/core/SceneManager.h"
#include "platform/core/Schema.h"
#include "platform/core/SettingsStore.h"
#include "platform/core/TextResources.h"

namespace gh {
namespace {

Runtime* current = nullptr;

// Appends depth first, an object's own components before those of its children: a root A with
// children B and C, where B has a child D, gives the order A, B, D, C.
void CollectBehaviours(SceneObject& object, std::vector<Behaviour*>& out) {
  for (size_t i = 0; i < object.componentCount(); ++i) {
    if (auto* b = dynamic_cast<Behaviour*>(object.component(i))) out.push_back(b);
  }
  for (size_t i = 0; i < object.childCount(); ++i) CollectBehaviours(*object.child(i), out);
}

}  // namespace

Runtime::Runtime(RuntimeOptions options)
    : options_(std::move(options)),
      clock_(options_.fixedStep),
      random_(options_.seed),
      routines_(clock_) {
  assert(!current && "only one Runtime at a time");
  current = this;
  library_ = std::make_unique<SceneLibrary>(options_.contentRoot, ComponentRegistry::Global());
  scenes_ = std::make_unique<SceneManager>(*library_, routines_);
  settings_ = std::make_unique<SettingsStore>(options_.dataDir);
  std::vector<std::filesystem::path> textFolders;
  // Left out when unset, because an empty path joined with "text" would name a folder relative to
  // the working directory.
  if (!options_.generatedRoot.empty()) textFolders.push_back(options_.generatedRoot / "text");
  textFolders.push_back(options_.contentRoot / "assets" / "text");
  texts_ = std::make_unique<TextResources>(std::move(textFolders));
}

Runtime::~Runtime() {
  DestroyScheduled();
  scenes_.reset();
  routines_.Collect();
  services_.Clear();
  // Cleared last, so that teardown code run by the steps above can still call Get().
  current = nullptr;
}

Runtime& Runtime::Get() {
  assert(current && "no Runtime");
  return *current;
}

bool Runtime::Exists() { return current != nullptr; }

void Runtime::RemoveFrameHooks(FrameHooks* hooks) {
  if (hookPasses_ > 0) {
    // Erasing here would shift later entries under the index in RunHooks(): with hooks A, B, C, if
    // A removed itself at index 0, B would move to 0 and the pass would go on with C.
    std::replace(hooks_.begin(), hooks_.end(), hooks, static_cast<FrameHooks*>(nullptr));
  } else {
    std::erase(hooks_, hooks);
  }
}

void Runtime::RunHooks(void (FrameHooks::*step)()) {
  ++hookPasses_;
  // By index over the hooks present at the start: the vector may grow during the pass.
  for (size_t i = 0, n = hooks_.size(); i < n; ++i) {
    if (FrameHooks* h = hooks_[i]) (h->*step)();
  }
  // Only the outermost pass drops the nulls; a nested one must leave the indexes of the passes
  // around it alone.
  if (--hookPasses_ == 0) std::erase(hooks_, static_cast<FrameHooks*>(nullptr));
}

void Runtime::RunFrame() {
  clock_.Tick();
  MainThreadQueue::Get().RunPending();
  RunHooks(&FrameHooks::DeliverInput);
  if (scenes_->HasPending()) scenes_->CompletePending();

  // Comes after the scene loads, so the objects they bring in take part in this same frame.
  if (structureChanged_) RebuildFrameOrder();
  // The order is a snapshot: objects added during the frame join next frame, and destroyed ones
  // stay allocated until step 10 and are skipped because they are no longer live.
  for (size_t i = 0, n = frameOrder_.size(); i < n; ++i) {
    Behaviour* b = frameOrder_[i];
    if (!b->beforeFirstFrameDone_ && b->IsActiveAndEnabled()) {
      // Set before the call, so a nested frame started inside it does not make the call again. A
      // behaviour that is inactive now keeps its false flag and is tried again next frame.
      b->beforeFirstFrameDone_ = true;
      b->OnBeforeFirstFrame();
    }
  }
  for (size_t i = 0, n = frameOrder_.size(); i < n; ++i) {
    Behaviour* b = frameOrder_[i];
    if (b->beforeFirstFrameDone_ && b->IsActiveAndEnabled()) b->OnEachFrame();
  }

  routines_.ResumeWaiting();
  RunHooks(&FrameHooks::LayOutAndDraw);
  routines_.ResumeEndOfFrame();
  DestroyScheduled();
  // DestroyScheduled() collects only when something was queued; this call frees ended routines on
  // the other frames.
  routines_.Collect();
}

void Runtime::RebuildFrameOrder() {
  structureChanged_ = false;
  frameOrder_.clear();  // keeps its capacity
  for (size_t s = 0; s < scenes_->sceneCount(); ++s) {
    Scene& scene = scenes_->scene(s);
    for (size_t i = 0; i < scene.rootCount(); ++i) CollectBehaviours(*scene.root(i), frameOrder_);
  }
}

void Runtime::SetFocus(bool focused) {
  for (size_t s = 0; s < scenes_->sceneCount(); ++s) {
    Scene& scene = scenes_->scene(s);
    for (size_t i = 0; i < scene.rootCount(); ++i) Lifecycle::FocusChanged(*scene.root(i), focused);
  }
}

void Runtime::ScheduleDestroy(SceneObject& object) { destroyObjects_.emplace_back(&object); }
void Runtime::ScheduleDestroy(Component& component) { destroyComponents_.emplace_back(&component); }

void Runtime::DestroyScheduled() {
  // Teardown hooks may destroy more; keep going until nothing is left.
  while (!destroyObjects_.empty() || !destroyComponents_.empty()) {
    // The queues are moved into locals, so teardown code can queue more without disturbing these
    // loops; what it adds is handled in the next round.
    auto components = std::move(destroyComponents_);
    destroyComponents_.clear();
    for (auto& ref : components) {
      if (Component* c = ref.get()) Lifecycle::TeardownComponent(*c);
    }
    auto objects = std::move(destroyObjects_);
    destroyObjects_.clear();
    for (auto& ref : objects) {
      if (SceneObject* o = ref.get()) Lifecycle::Teardown(*o);
    }
    // Routine frames go before the behaviours they belong to.
    routines_.Collect();
    // Components go before objects, because each is freed through the object that owns it.
    for (auto& ref : components) {
      if (Component* c = ref.get()) c->object()->FreeComponent(*c);
    }
    for (auto& ref : objects) {
      if (SceneObject* o = ref.get()) {
        if (o->scene() || o->parent()) o->Detach().reset();
      }
    }
    structureChanged_ = true;
  }
}

}  // namespace gh
