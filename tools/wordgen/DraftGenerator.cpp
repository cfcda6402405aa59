/*
 * Counts down random pauses while the tool is on and, near the end of each, starts a routine that
 * hides the label, waits, then draws and presents a word. ToolUpdate() drives the countdown,
 * SpinToNewWord() the timing on screen, and GetNewWord() chooses between the loaded list, the
 * selection phrases and a built sequence, with DrawFrom() behind all three. OnBeforeFirstFrame()
 * has to fill `dictionary` and `tts` before a word can be spoken. An empty optional carries
 * "nothing to draw" up to GetNewWord(), which turns it into a notice, or to the public getters,
 * which turn it into a fixed word.
 */
#include "tools/wordgen/DraftGenerator.h"

#include "platform/core/Log.h"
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

// The list's words, one a line; a carriage return before a line feed is not part of the word,
// and blank lines (the end of a list that ends with a line feed) are not words.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // The bound is inclusive, so a text ending in a line feed gives one last empty line, dropped
  // below. "a\r\nb\n" (size 5) is cut at starts 0, 3 and 5 into "a", "b" and nothing; start then
  // becomes 6 and the loop ends.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

}  // namespace

// `dy`, `dictionary` and `tts` are not listed because OnBeforeFirstFrame() fills them. The routine
// is registered under the same constant that StartRoutine() is given, so the two cannot drift
// apart.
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
  // Listeners can therefore get OnDeviceTurnOn twice with no OnDeviceTurnOff between, and must
  // cope with the repeat.
  if (isOn) OnDeviceTurnOn.Raise();
}

void DraftGenerator::OnBeforeFirstFrame() {
  tts = speakObject ? speakObject->GetComponent<TextToSpeech>() : nullptr;
  Runtime::Get().services().Get<SpeechService>().Configure(LANG_CODE, 1.0f, 1.0f);
  auto text = Runtime::Get().texts().Load(WORD_LIST);
  if (text.ok()) {
    dy = *text;
    dictionary = SplitLines(dy);
  } else {
    Log::Error(std::string("Word generator: no word list: ") + text.message());
  }
  // Testing text.ok() keeps a failed load, already logged above, from being reported a second time
  // as an empty list.
  if (dictionary.empty() && text.ok()) {
    Log::Error(std::string("Word generator: the word list \"") + WORD_LIST + "\" has no words");
  }
  activationTimer = Random().Range(minStartActivationTime, maxStartActivationTime);
}

void DraftGenerator::ToolUpdate() {
  activationTimer -= DeltaTime();
  // The new pause replaces what is left of the old one, so a drawn pause of 10 starts the routine
  // after about 9 seconds and the word appears at about 12. A pause drawn below 1.0 starts it
  // again on the next update.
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

// Leaves activationTimer alone, so a word asked for this way does not delay the next timed one.
void DraftGenerator::StartSpinToNewWord() { StartRoutine(WORD_ROUTINE); }

Routine DraftGenerator::SpinToNewWord() {
  ShowWordBox(false);
  co_await WaitSeconds{REVEAL_SECONDS};
  // Hidden meanwhile (the description card covers the device): the word is dropped unheard.
  if (!IsActiveAndEnabled()) co_return;
  // There is no wait between showing the label and GetNewWord(), so both happen in the same step
  // of the routine.
  ShowWordBox(true);
  GetNewWord();
  co_await NextFrame{};
}

void DraftGenerator::GetNewWord() {
  functionSelect = Random().Range(0, 10);
  std::optional<std::string> word;
  if (functionSelect <= 6) {
    word = DrawFrom(dictionary);
  } else if (functionSelect <= 8) {
    word = DrawFrom(selectString);
  } else {
    word = DrawSequence();
  }
  if (!word) {  // nothing to say: a notice on the device instead of a spoken failure
    currentWord = FAILED_WORD;
    if (wordBox) wordBox->SetText(NO_WORDS_TEXT);
    return;
  }
  // Set before the speech check, so currentWord changes even when there is no speech component;
  // the session record below is made only for words handed to speech.
  currentWord = std::move(*word);
  if (!tts) return;
  tts->Speak(currentWord);
  if (wordBox) wordBox->SetText(currentWord);
  SessionEvents::Record("wordgen", "word", {{"text", currentWord}});
}

// The three getters only draw: they leave currentWord, the label and the speech alone, though
// getWordSequence() does overwrite numWords.
std::string DraftGenerator::getWordDictionary() { return DrawFrom(dictionary).value_or(FAILED_WORD); }

std::string DraftGenerator::getWordSelect() { return DrawFrom(selectString).value_or(FAILED_WORD); }

std::string DraftGenerator::getWordSequence() { return DrawSequence().value_or(FAILED_WORD); }

std::optional<std::string> DraftGenerator::DrawSequence() {
  numWords = Random().Range(2, 4);
  std::string text;
  for (int i = 0; i < numWords; ++i) {
    std::optional<std::string> word = DrawFrom(dictionary);
    if (!word) return std::nullopt;
    // Draws "cat", "dog", "sun" build "cat ", then "dog cat ", then "sun dog cat ". Each draw is
    // independent, so a word can come up twice.
    text = *word + " " + text;
  }
  return text;
}

std::optional<std::string> DraftGenerator::DrawFrom(const std::vector<std::string>& list) {
  // Every non-empty entry, the last one too, is equally likely.
  int count = 0;
  // Empty entries are left out of the count because unfilled slots of selectString are empty
  // strings.
  for (const std::string& entry : list) count += !entry.empty();
  if (count == 0) return std::nullopt;
  int pick = Random().Range(0, count);
  for (const std::string& entry : list) {
    if (entry.empty()) continue;
    // `pick` counts down over non-empty entries only: for {"a", "", "b"} the count is 2, and a
    // pick of 1 passes "a", skips the blank and returns "b".
    if (pick-- == 0) return entry;
  }
  return std::nullopt;
}

void DraftGenerator::ShowWordBox(bool shown) {
  if (wordBox) wordBox->SetEnabled(shown);
}

}  // namespace gh
