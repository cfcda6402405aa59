// CaptionStrip: a strip that shows, as text, what the app says aloud or signals by sound, for
// people who cannot hear it. Shown only while the user has captions on (DisplayPreferences).
//
// Say(text) shows `text` on the strip enabled last: `label` takes the text and `panel` is
// activated; after `seconds` of frame time the panel is deactivated again. A caption said while
// another is up replaces it and starts its time anew. With captions off, or with no strip
// enabled, Say() does nothing. Say() is for the main thread; behaviours call it where they make
// the sound. A strip that is disabled stops being the one Say() reaches.
#pragma once

#include <string>

#include "platform/core/Behaviour.h"
#include "platform/core/Ref.h"
#include "platform/core/SceneObject.h"
#include "platform/core/Schema.h"
#include "platform/ui/TextLabel.h"

namespace gh {

class CaptionStrip : public Behaviour {
 public:
  Ref<SceneObject> panel;
  Ref<TextLabel> label;
  float seconds = 3.0f;

  static void Describe(SchemaBuilder<CaptionStrip>& s);

  static void Say(const std::string& text);
  // The strip Say() reaches, or nullptr.
  static CaptionStrip* Current();

  void Show(const std::string& text);

 protected:
  void OnEnabled() override;
  void OnDisabled() override;
  void OnEachFrame() override;

 private:
  float left_ = 0;
};

}  // namespace gh
