#include "tools/wordgen/DraftGenerator.h"

#include "platform/core/RandomSource.h"
#include "platform/core/Runtime.h"
#include "platform/core/TextResources.h"
#include "platform/record/SessionEvents.h"
#include "platform/speech/SpeechService.h"

namespace gh {

namespace {

constexpr const char* WORD_LIST = "Dictionary";
constexpr const char* FAILED_WORD = "ERROR";
constexpr const char* WORD_ROUTINE = "SpinToNewWord";
// The routine starts this long before a pause runs out.
constexpr float LEAD_SECONDS = 1.0f;
constexpr double REVEAL_SECONDS = 3.0;

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (true) {
    const size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

}  // namespace

void DraftGenerator::Describe(SchemaBuilder<DraftGenerator>& s) {
  s.Field("wordBox", &DraftGenerator::wordBox)
      .Field("currentWord", &DraftGenerator::currentWord)
      .Field("activationTimer", &DraftGenerator::activationTimer)
      .Field("functionSelect", &DraftGenerator::functionSelect)
      .Field("numWords", &DraftGenerator::numWords)
      .Field("selectString", &DraftGenerator::selectString)
      .Field("minLongActivationTime", &DraftGenerator::minLongActivationTime)
      .Field("maxLongActivationTime", &DraftGenerator::maxLongActivationTime)
      .Field("minShortActivationTime", &DraftGenerator::minShortActivationTime)
      .Field("maxShortActivationTime", &DraftGenerator::maxShortActivationTime)
      .Field("minStartActivationTime", &DraftGenerator::minStartActivationTime)
      .Field("maxStartActivationTime", &DraftGenerator::maxStartActivationTime)
      .Field("speakObject", &DraftGenerator::speakObject)
      .Field("OnDeviceTurnOn", &DraftGenerator::OnDeviceTurnOn)
      .Field("OnDeviceTurnOff", &DraftGenerator::OnDeviceTurnOff)
      .Operation("resetTimer", &DraftGenerator::resetTimer)
      .Operation("StartSpinToNewWord", &DraftGenerator::StartSpinToNewWord)
      .Operation("GetNewWord", &DraftGenerator::GetNewWord)
      .Operation("getWordDictionary", &DraftGenerator::getWordDictionary)
      .Operation("getWordSelect", &DraftGenerator::getWordSelect)
      .Operation("getWordSequence", &DraftGenerator::getWordSequence)
      .RoutineByName(WORD_ROUTINE, &DraftGenerator::SpinToNewWord);
}

void DraftGenerator::TurnOn() {
  isOn = true;
  OnDeviceTurnOn.Raise();
}

void DraftGenerator::TurnOff() {
  isOn = false;
  if (wordBox) wordBox->SetText("");
  StopAllRoutines();
  OnDeviceTurnOff.Raise();
}

void DraftGenerator::OnEnabled() {
  if (isOn) OnDeviceTurnOn.Raise();
}

void DraftGenerator::OnBeforeFirstFrame() {
  tts = speakObject ? speakObject->GetComponent<TextToSpeech>() : nullptr;
  SpeechService::Shared().Configure(LANG_CODE, 1.0f, 1.0f);
  auto text = Runtime::Get().texts().Load(WORD_LIST);
  if (text.ok()) {
    dy = *text;
    dictionary = SplitLines(dy);
  }
  activationTimer = Random().Range(minStartActivationTime, maxStartActivationTime);
}

void DraftGenerator::ToolUpdate() {
  activationTimer -= DeltaTime();
  if (activationTimer < LEAD_SECONDS) {
    StartRoutine(WORD_ROUTINE);
    resetTimer();
  }
}

void DraftGenerator::resetTimer() {
  if (Random().Range(0, 4) < 3) {
    activationTimer = Random().Range(minShortActivationTime, maxShortActivationTime);
  } else {
    activationTimer = Random().Range(minLongActivationTime, maxLongActivationTime);
  }
}

void DraftGenerator::StartSpinToNewWord() { StartRoutine(WORD_ROUTINE); }

Routine DraftGenerator::SpinToNewWord() {
  ShowWordBox(false);
  co_await WaitSeconds{REVEAL_SECONDS};
  ShowWordBox(true);
  GetNewWord();
  co_await NextFrame{};
}

void DraftGenerator::GetNewWord() {
  functionSelect = Random().Range(0, 10);
  if (functionSelect <= 6) {
    currentWord = getWordDictionary();
  } else if (functionSelect <= 8) {
    currentWord = getWordSelect();
  } else {
    currentWord = getWordSequence();
  }
  if (!tts) return;
  tts->Speak(currentWord);
  if (wordBox) wordBox->SetText(currentWord);
  SessionEvents::Record("wordgen", "word", {{"text", currentWord}});
}

std::string DraftGenerator::getWordDictionary() { return DrawFrom(dictionary); }

std::string DraftGenerator::getWordSelect() { return DrawFrom(selectString); }

std::string DraftGenerator::getWordSequence() {
  numWords = Random().Range(2, 4);
  std::string text;
  for (int i = 0; i < numWords; ++i) text = getWordDictionary() + " " + text;
  return text;
}

std::string DraftGenerator::DrawFrom(const std::vector<std::string>& list) {
  if (list.empty()) return FAILED_WORD;
  const int i = Random().Range(0, static_cast<int>(list.size()) - 1);
  if (i < 0 || i >= static_cast<int>(list.size())) return FAILED_WORD;
  return list[i];
}

void DraftGenerator::ShowWordBox(bool shown) {
  if (wordBox) wordBox->SetEnabled(shown);
}

}  // namespace gh
