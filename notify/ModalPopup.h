// ModalPopup: a one-shot message panel made from a template for one message.
//
// Creating a popup removes the previous one at once (its routines stop and its object is
// destroyed) and makes the new one `main`. The caller then sets the text (SetText, or modalText
// directly) and calls FadeInModal(), which puts modalText into `modalTextMesh` and runs the fade:
// a timer t rises by frame time x fadeSpeed each frame until it reaches fadeDuration (the
// opacity follows t while below 1), the popup stays modalLifetime seconds, t falls back to 0
// (the opacity follows while above 0), "Fading Completed" is logged and the popup destroys its
// own object. Opacities outside 0..1 are taken as their nearest limit. With the defaults the
// popup fades in over about 1/3 s, stays 2 s and fades out over about 1/3 s. The caller keeps no
// reference. Main thread only.
#pragma once

#include <string>

#include "platform/core/Behaviour.h"
#include "platform/core/Ref.h"
#include "platform/ui/OpacityGroup.h"
#include "platform/ui/TextLabel.h"

namespace gh {

class ModalPopup : public Behaviour {
 public:
  float fadeDuration = 1.0f;
  float fadeSpeed = 3.0f;
  float modalLifetime = 2.0f;
  Ref<OpacityGroup> canvasGroup;
  Ref<TextLabel> modalTextMesh;
  std::string modalText;

  // The popup alive now, or nullptr.
  static ModalPopup* main();

  void SetText(std::string _text);
  void FadeInModal();

  static void Describe(SchemaBuilder<ModalPopup>& s);

 protected:
  void OnCreated() override;

 private:
  Routine IFadeInModal(float _fadeIn);
  void SetOpacity(float value);
  float Opacity() const;
};

}  // namespace gh
