#include "platform/speech/TextToSpeech.h"

#include "platform/speech/SpeechService.h"

namespace gh {

void TextToSpeech::Describe(SchemaBuilder<TextToSpeech>& s) {
  s.Operation("Configure", &TextToSpeech::Configure)
      .Operation("Speak", &TextToSpeech::Speak)
      .Operation("IsSpeaking", &TextToSpeech::IsSpeaking);
}

void TextToSpeech::Configure(const std::string& languageCode, float pitch, float rate) {
  SpeechService::Shared().Configure(languageCode, pitch, rate);
}

void TextToSpeech::Speak(const std::string& text) { SpeechService::Shared().Speak(text); }

bool TextToSpeech::IsSpeaking() { return SpeechService::Shared().IsBusy(); }

void RegisterSpeechComponents() { ComponentRegistry::Global().Add<TextToSpeech>("TextToSpeech"); }

}  // namespace gh
