// HuntStartForm: the "Start a hunt" form. StartHunt() starts a session with the name and place
// typed; on success the inputs are emptied, `error` is cleared and the navigation goes back to
// the screen before the form; otherwise `error` shows why and the inputs keep what was typed.
// ToggleSoundFormat() switches the stored sound format of later hunts between Opus and FLAC;
// `formatLabel` shows the one in use ("Sound: Opus" or "Sound: FLAC"). Main thread only.
#pragma once

#include "platform/core/Behaviour.h"
#include "platform/core/Ref.h"
#include "platform/core/Schema.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/TextLabel.h"

namespace gh {

class HuntStartForm : public Behaviour {
 public:
  Ref<TextInput> nameInput;
  Ref<TextInput> placeInput;
  Ref<TextLabel> error;
  Ref<TextLabel> formatLabel;

  void StartHunt();
  void ToggleSoundFormat();

  static void Describe(SchemaBuilder<HuntStartForm>& s);

 protected:
  void OnEnabled() override { ShowSoundFormat(); }

 private:
  void ShowSoundFormat();
};

}  // namespace gh
