// DraftGenerator: the word generator tool. While on, at random moments it picks a word or a
// short phrase, shows it on `wordBox` and speaks it.
//
// Before its first frame it takes the speech component on `speakObject`, configures the shared
// speech service (LANG_CODE, pitch 1, rate 1), loads the text resource "Dictionary" and splits it
// at every line feed into `dictionary` (nothing trimmed: a final line feed leaves an empty last
// entry, which is never drawn), and draws the first pause from the start bounds.
//
// ToolUpdate() (each frame while on): activationTimer -= frame time; below 1.0 it starts the
// routine "SpinToNewWord" and draws the next pause (resetTimer: short three times in four, long
// once), so routines start about one second before each pause runs out. The routine hides
// wordBox, waits 3 seconds, shows it, calls GetNewWord() and ends a frame later; routines are
// not exclusive.
//
// GetNewWord(): draws functionSelect from 0..9: 0-6 a list word, 7-8 a selection phrase, 9 a
// sequence of two or three list words (each word put in front of the text so far, each followed
// by a blank); speaks it, then shows it. Without a speech component it ends before speaking and
// shows nothing. A list that is missing or empty gives "ERROR" for each draw from it.
//
// TurnOn(): isOn = true, then OnDeviceTurnOn. TurnOff(): isOn = false, wordBox emptied, every
// routine of this behaviour stopped (a word being picked is abandoned; speech under way goes
// on), then OnDeviceTurnOff. Each enabling while on raises OnDeviceTurnOn again. The countdown
// runs only while on and is not reset by switching. Main thread only.
#pragma once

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
  // The entry at a draw from [0, count - 1) of `list`, or "ERROR".
  std::string DrawFrom(const std::vector<std::string>& list);
  void ShowWordBox(bool shown);
};

}  // namespace gh
