// DraftGenerator: the word generator tool. While on, at random moments it picks a word or a
// short phrase, shows it on `wordBox` and speaks it.
//
// Before its first frame it takes the speech component on `speakObject`, configures the shared
// speech service (LANG_CODE, pitch 1, rate 1), loads the text resource "Dictionary" and splits it
// into `dictionary`, one word a line (a carriage return before the line feed and blank lines are
// dropped), and draws the first pause from the start bounds. A list that cannot be loaded, or
// has no words, is logged as an error naming the file.
//
// ToolUpdate() (each frame while on): activationTimer -= frame time; below 1.0 it starts the
// routine "SpinToNewWord" and draws the next pause (resetTimer: short three times in four, long
// once), so routines start about one second before each pause runs out. The routine hides
// wordBox, waits 3 seconds, shows it, calls GetNewWord() and ends a frame later; routines are
// not exclusive.
//
// GetNewWord(): draws functionSelect from 0..9: 0-6 a list word, 7-8 a selection phrase, 9 a
// sequence of two or three list words (each word put in front of the text so far, each followed
// by a blank); speaks it, then shows it. Every non-empty entry of a list can be drawn, the last
// one too, each as likely. Without a speech component it ends before speaking and shows
// nothing. When the list drawn from is missing or empty nothing is spoken and the device shows
// NO_WORDS_TEXT (currentWord is "ERROR"); the public getters return "ERROR" then. A word whose
// routine ends while the device is hidden (its description card up) is neither shown nor spoken.
//
// TurnOn(): isOn = true, then OnDeviceTurnOn. TurnOff(): isOn = false, wordBox emptied, every
// routine of this behaviour stopped (a word being picked is abandoned; speech under way goes
// on), then OnDeviceTurnOff. Each enabling while on raises OnDeviceTurnOn again. The countdown
// runs only while on and is not reset by switching. Main thread only.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/core/Event.h"
#include "platform/core/Ref.h"
#include "platform/core/Routine.h"
#include "platform/core/SceneObject.h"
#include "platform/core/Schema.h"
#include "platform/speech/TextToSpeech.h"
#include "platform/ui/TextLabel.h"
#include "tools/GhostHuntTool.h"

namespace gh {

class DraftGenerator : public GhostHuntTool {
 public:
  static constexpr const char* LANG_CODE = "en-US";
  static constexpr size_t SELECTION_SLOTS = 20;
  static constexpr const char* NO_WORDS_TEXT = "No words to say";

  Ref<TextLabel> wordBox;
  std::string dy;
  std::vector<std::string> dictionary;
  std::string currentWord;
  float activationTimer = 0.0f;
  int functionSelect = 0;
  int numWords = 0;
  std::vector<std::string> selectString = std::vector<std::string>(SELECTION_SLOTS);
  float minLongActivationTime = 0.0f;
  float maxLongActivationTime = 0.0f;
  float minShortActivationTime = 0.0f;
  float maxShortActivationTime = 0.0f;
  float minStartActivationTime = 0.0f;
  float maxStartActivationTime = 0.0f;
  Ref<SceneObject> speakObject;
  Ref<TextToSpeech> tts;
  Event<> OnDeviceTurnOn;
  Event<> OnDeviceTurnOff;

  static void Describe(SchemaBuilder<DraftGenerator>& s);

  void TurnOn() override;
  void TurnOff() override;
  void resetTimer();
  void StartSpinToNewWord();
  void GetNewWord();
  std::string getWordDictionary();
  std::string getWordSelect();
  std::string getWordSequence();

 protected:
  void OnEnabled() override;
  void OnBeforeFirstFrame() override;
  void ToolUpdate() override;

 private:
  Routine SpinToNewWord();
  // A uniformly drawn non-empty entry of `list`; none when it has none.
  std::optional<std::string> DrawFrom(const std::vector<std::string>& list);
  std::optional<std::string> DrawSequence();
  void ShowWordBox(bool shown);
};

}  // namespace gh
