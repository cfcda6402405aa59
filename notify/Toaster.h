// Toaster: short messages that fade in on a panel, stay a few seconds and fade out.
//
// `toaster` is the toaster created last. ShowToast(text, duration) starts at once on the main
// thread: the text is set and shown, `txtPanel` is activated, the panel fades in as one layer
// (its OpacityGroup, added when it has none) over 0.5 s, stays for `duration` seconds, fades out
// over 0.5 s, and then the text is hidden and the panel deactivated; no colour is changed. The
// panel is made as tall as the text needs at the user's text size (never shorter than the scene
// made it; it grows from its pivot, the scene's top edge for a toast hanging from the top). So a
// toast is visible for about duration + 1 seconds. A toast asked for while another is up waits
// for it to end, so each one gets its whole time: toasts are shown one after the other in the
// order they were asked for.
//
// `toastString` is the hand-off for other threads: a non-empty text stored there is shown for 2
// seconds from the toaster's next frame, and the slot is cleared in that frame; a second text
// stored before then replaces the first. Code that completes on a worker thread stores through
// toastStringLink(), which is safe after the toaster is gone.
//
// `txt` is, before the first frame (or at the first toast if that comes sooner), the text label
// on the first child of `txtPanel`. A toaster without a panel logs an error and shows nothing.
// Main thread only, but for toastString.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "platform/core/Behaviour.h"
#include "platform/core/HandOffLink.h"
#include "platform/core/HandOffSlot.h"
#include "platform/core/Ref.h"
#include "platform/core/SceneObject.h"
#include "platform/ui/TextLabel.h"

namespace gh {

class OpacityGroup;

class Toaster : public Behaviour {
 public:
  static constexpr int32_t HAND_OFF_SECONDS = 2;

  HandOffSlot<std::string> toastString;
  Ref<SceneObject> txtPanel;
  Ref<TextLabel> txt;

  Toaster() : toastLink_(std::make_shared<HandOffLink>(toastString)) {}
  ~Toaster() override { toastLink_->Cut(); }

  // The toaster created last, or nullptr when it has been destroyed.
  static Toaster* toaster();
  const std::shared_ptr<HandOffLink>& toastStringLink() const { return toastLink_; }

  void ShowToast(std::string text, int32_t duration);

  static void Describe(SchemaBuilder<Toaster>& s);

 protected:
  void OnCreated() override;
  void OnBeforeFirstFrame() override;
  void OnEachFrame() override;

 private:
  struct Request {
    std::string text;
    int32_t duration = 0;
  };
  // Shows the waiting requests one after the other until none is left.
  Routine showQueued();
  Routine showToastCOR(std::string text, int32_t duration);
  Routine fadeInAndOut(bool fadeIn, float duration);
  TextLabel* Label();
  // Fits the panel's height to `label`'s text (the label is stretched over the panel).
  void FitPanel(const TextLabel& label);
  float designedPanelHeight_ = -1;  // the scene's panel height, taken at the first fit
  OpacityGroup* PanelGroup();

  std::shared_ptr<HandOffLink> toastLink_;
  std::deque<Request> waiting_;
  RoutineHandle shower_;
};

}  // namespace gh
