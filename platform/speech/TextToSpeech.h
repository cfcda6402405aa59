// TextToSpeech: the speech component placed on a scene object; every TextToSpeech reaches the
// one shared SpeechService (see there for what speaking does).
//
// Operations: Configure(languageCode, pitch, rate) and Speak(text), both returning at once.
// Main thread only.
#pragma once

#include <string>

#include "platform/core/Component.h"
#include "platform/core/Schema.h"

namespace gh {

class TextToSpeech : public Component {
 public:
  static void Describe(SchemaBuilder<TextToSpeech>& s);

  void Configure(const std::string& languageCode, float pitch, float rate);
  void Speak(const std::string& text);
  bool IsSpeaking();
};

// Registers TextToSpeech with the component registry; calling again does nothing.
void RegisterSpeechComponents();

}  // namespace gh
