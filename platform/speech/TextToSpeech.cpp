/*
 * Calls go straight to the one SpeechService the runtime holds, and the component keeps no speech
 * state of its own. Settings made through one instance therefore apply to texts spoken through
 * another, and IsSpeaking also answers true for another instance's text.
 */
#include "platform/speech/TextToSpeech.h"

#include "platform/core/Runtime.h"
#include "platform/speech/SpeechService.h"

namespace gh {

void TextToSpeech::Describe(SchemaBuilder<TextToSpeech>& s) {
  s.Operation("Configure", &TextToSpeech::Configure)
      .Operation("Speak", &TextToSpeech::Speak)
      .Operation("IsSpeaking", &TextToSpeech::IsSpeaking);
}

void TextToSpeech::Configure(const std::string& languageCode, float pitch, float rate) {
  Runtime::Get().services().Get<SpeechService>().Configure(languageCode, pitch, rate);
}

void TextToSpeech::Speak(const std::string& text) {
  Runtime::Get().services().Get<SpeechService>().Speak(text);
}

bool TextToSpeech::IsSpeaking() {
  return Runtime::Get().services().Get<SpeechService>().IsBusy();
}

void RegisterSpeechComponents() { ComponentRegistry::Global().Add<TextToSpeech>("TextToSpeech"); }

}  // namespace gh
