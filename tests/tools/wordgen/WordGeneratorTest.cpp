// The word generator on the headless runtime: its word timer against queued random draws, the
// word routine, the lists it draws from, and the speech heard through the mixer.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/AudioService.h"
#include "platform/core/Log.h"
#include "platform/core/Runtime.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneManager.h"
#include "platform/speech/SpeechService.h"
#include "platform/speech/TextToSpeech.h"
#include "platform/ui/TextLabel.h"
#include "tools/wordgen/DraftGenerator.h"
#include "tools/wordgen/RegisterWordGenComponents.h"

namespace gh::test {
namespace {

constexpr double STEP = 0.01;
constexpr const char* WORDS = "alpha\nbravo\ncharlie\ndelta\n";

class WordGeneratorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterWordGenComponents();
    Log::SetEcho(false);
    Log::TakeLines();
    static std::mt19937_64 names{std::random_device{}()};
    content_ = std::filesystem::temp_directory_path() / ("gh-wordgen-" + std::to_string(names()));
    std::filesystem::create_directories(content_ / "assets" / "text");
  }
  void TearDown() override {
    runtime_.reset();
    audio_ = nullptr;
    std::filesystem::remove_all(content_);
  }

  // The runtime and a generator with `words` as its word list (none when null), configured as a
  // scene would; the first pause is drawn at the first frame.
  DraftGenerator& Build(const char* words = WORDS) {
    if (words) std::ofstream(content_ / "assets" / "text" / "Dictionary.txt") << words;
    RuntimeOptions options;
    options.fixedStep = STEP;
    options.contentRoot = content_;
    runtime_ = std::make_unique<Runtime>(options);
    AudioServiceOptions audio;
    audio.output = AudioOutput::Offline;
    audio.followFrames = false;
    auto service = AudioService::Start(audio);
    EXPECT_TRUE(service.ok()) << service.message();
    audio_ = &runtime_->services().Add(std::move(*service));
    Scene& scene = runtime_->scenes().CreateScene("WordGeneratorTest");
    label_ = &scene.CreateRoot("WordBox").AddComponent<TextLabel>();
    SceneObject& speaker = scene.CreateRoot("Speaker");
    speaker.AddComponent<TextToSpeech>();
    SceneObject& device = scene.CreateRoot("Device");
    device.SetActive(false);
    DraftGenerator& dg = device.AddComponent<DraftGenerator>();
    dg.wordBox = label_;
    dg.speakObject = &speaker;
    dg.selectString = {"I am here", "Help me", "Goodbye"};
    dg.minStartActivationTime = 2.0f;
    dg.maxStartActivationTime = 3.0f;
    dg.minShortActivationTime = 4.0f;
    dg.maxShortActivationTime = 6.0f;
    dg.minLongActivationTime = 8.0f;
    dg.maxLongActivationTime = 12.0f;
    dg.OnDeviceTurnOn.AddListener([this] { ++turnedOn_; });
    dg.OnDeviceTurnOff.AddListener([this] { ++turnedOff_; });
    device.SetActive(true);
    return dg;
  }
  void Queue(std::initializer_list<double> values) {
    for (double v : values) runtime_->random().Queue(v);
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) runtime_->RunFrame();
  }
  double Now() const { return runtime_->clock().time(); }
  // Renders what the speech service says, in 10 ms blocks while it is busy; its loudness.
  float Heard(double atMostSeconds = 5.0) {
    double sum = 0;
    size_t n = 0;
    for (int i = 0; i < atMostSeconds / 0.01; ++i) {
      if (!runtime_->services().Get<SpeechService>().IsBusy()) break;
      for (float v : audio_->RenderSeconds(0.01)) sum += double(v) * v, ++n;
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    return n ? static_cast<float>(std::sqrt(sum / n)) : 0.0f;
  }

  // Runs frames for `seconds` of frame time and notes when the label hid and showed, and what
  // it showed.
  struct Timeline {
    std::vector<double> hidden, shown;
    std::vector<std::string> words;
  };
  Timeline Watch(double seconds) {
    Timeline t;
    bool wasShown = label_->enabled();
    const double end = Now() + seconds;
    while (Now() < end - 1e-9) {
      Frames(1);
      if (label_->enabled() == wasShown) continue;
      wasShown = label_->enabled();
      (wasShown ? t.shown : t.hidden).push_back(Now());
      if (wasShown) t.words.push_back(label_->text);
    }
    return t;
  }

  // Renders until the speech service is heard (it synthesizes on its own thread first).
  bool Audible() {
    for (int i = 0; i < 500 && runtime_->services().Get<SpeechService>().IsBusy(); ++i) {
      for (float v : audio_->RenderSeconds(0.01)) {
        if (std::abs(v) > 0.01f) return true;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    return false;
  }

  std::filesystem::path content_;
  std::unique_ptr<Runtime> runtime_;
  AudioService* audio_ = nullptr;
  TextLabel* label_ = nullptr;
  int turnedOn_ = 0;
  int turnedOff_ = 0;
};

TEST_F(WordGeneratorTest, WordsComeAtTheirPausesThreeSecondsAfterEachRoutineStarts) {
  DraftGenerator& dg = Build();
  Queue({2.5,        // first pause: the first routine starts at 1.5 s
         0, 5.0,     // short pause: the next starts 4 s later
         0, 1,       // list word "bravo"
         3, 9.0,     // long pause: the next starts 8 s later
         8, 1,       // selection phrase "Help me"
         3, 10.0,    // long
         9, 2, 0, 3  // two list words, "alpha" then "delta"
        });
  dg.TurnOn();
  EXPECT_EQ(turnedOn_, 1);
  const Timeline t = Watch(17.0);
  ASSERT_EQ(t.hidden.size(), 3u);
  ASSERT_EQ(t.shown.size(), 3u);
  const double starts[] = {1.5, 5.5, 13.5};
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(t.hidden[i], starts[i] + STEP, 0.015) << "routine " << i;
    EXPECT_NEAR(t.shown[i], starts[i] + 3.0 + STEP, 0.015) << "word " << i;
  }
  EXPECT_EQ(t.words, (std::vector<std::string>{"bravo", "Help me", "delta alpha "}));
  EXPECT_EQ(dg.numWords, 2);
  EXPECT_EQ(dg.functionSelect, 9);
}

TEST_F(WordGeneratorTest, AFirstPauseUnderOneSecondStartsOnTheFirstFrameOn) {
  DraftGenerator& dg = Build();
  Queue({0.5});
  Frames(1);  // the pause is drawn; the tool is still off, so nothing counts down
  Frames(100);
  EXPECT_TRUE(label_->enabled());
  EXPECT_FLOAT_EQ(dg.activationTimer, 0.5f);
  Queue({0, 5.0});
  dg.TurnOn();
  Frames(1);
  EXPECT_FALSE(label_->enabled()) << "the word routine hides the label at once";
  EXPECT_FLOAT_EQ(dg.activationTimer, 5.0f);
}

TEST_F(WordGeneratorTest, SwitchingOffClearsTheLabelAndAbandonsTheWordBeingPicked) {
  DraftGenerator& dg = Build();
  Queue({0.5, 0, 4.5, 0, 2});  // a word at once: "charlie" 3 s after the first frame
  dg.TurnOn();
  Frames(301);
  ASSERT_EQ(label_->text, "charlie");
  ASSERT_TRUE(Audible()) << "spoken while shown";

  // The next routine started at 3.5 s; switching off during its wait abandons it.
  Queue({0, 5.0});
  Frames(60);
  ASSERT_FALSE(label_->enabled());
  dg.TurnOff();
  EXPECT_EQ(label_->text, "");
  EXPECT_EQ(turnedOff_, 1);
  EXPECT_TRUE(runtime_->services().Get<SpeechService>().IsBusy())
      << "speech under way is not cut short";
  EXPECT_GT(Heard(), 0.01f);
  Frames(800);
  EXPECT_EQ(label_->text, "");
  EXPECT_FALSE(label_->enabled()) << "stays hidden until a routine shows it";
  EXPECT_EQ(dg.currentWord, "charlie");
  EXPECT_FALSE(runtime_->services().Get<SpeechService>().IsBusy());

  // Switched on again, the countdown goes on from where it was.
  const float left = dg.activationTimer;
  dg.TurnOn();
  Frames(1);
  EXPECT_NEAR(dg.activationTimer, left - STEP, 1e-5);
}

TEST_F(WordGeneratorTest, EachSourceOfWordsIsDrawnByItsShare) {
  struct Case {
    std::vector<double> draws;
    const char* word;
  };
  DraftGenerator& dg = Build();
  Frames(1);
  for (const Case& c : {Case{{0, 0}, "alpha"}, Case{{6, 3}, "delta"}, Case{{7, 0}, "I am here"},
                        Case{{8, 1}, "Help me"}, Case{{9, 3, 1, 2, 0}, "alpha charlie bravo "}}) {
    for (double v : c.draws) runtime_->random().Queue(v);
    dg.GetNewWord();
    EXPECT_EQ(dg.currentWord, c.word);
    EXPECT_EQ(label_->text, c.word);
  }
  EXPECT_EQ(runtime_->random().queuedCount(), 0u);
}

TEST_F(WordGeneratorTest, EveryEntryOfAListCanBeDrawnTheLastOneToo) {
  DraftGenerator& dg = Build();
  Frames(1);
  ASSERT_EQ(dg.dictionary.size(), 4u) << "the final line feed adds no empty word";
  std::map<std::string, int> seen;
  for (int i = 0; i < 2000; ++i) {
    ++seen[dg.getWordDictionary()];
    ++seen["select: " + dg.getWordSelect()];
  }
  for (const char* word : {"alpha", "bravo", "charlie", "delta", "select: I am here",
                           "select: Help me", "select: Goodbye"}) {
    EXPECT_GT(seen[word], 300) << word << ": about a fourth or a third of the draws";
  }
  EXPECT_EQ(seen.size(), 7u) << "nothing else, no empty word";
}

TEST_F(WordGeneratorTest, ListsAreOneWordALine) {
  struct Case {
    const char* text;
    std::vector<std::string> lines;
  };
  for (const Case& c : {Case{"hello", {"hello"}}, Case{"one\r\ntwo\r\n", {"one", "two"}},
                        Case{"a\n\nb\n", {"a", "b"}}}) {
    runtime_.reset();
    DraftGenerator& dg = Build(c.text);
    Frames(1);
    EXPECT_EQ(dg.dictionary, c.lines);
    if (c.lines.size() == 1) {
      EXPECT_EQ(dg.getWordDictionary(), c.lines[0]);
    }
    audio_ = nullptr;
  }
}

TEST_F(WordGeneratorTest, AMissingListIsLoggedAndShownNotSpoken) {
  DraftGenerator& dg = Build(nullptr);
  Frames(1);
  EXPECT_TRUE(dg.dictionary.empty());
  bool named = false;
  for (const auto& line : Log::TakeLines()) {
    named |= line.level == LogLevel::Error && line.text.find("Dictionary") != std::string::npos;
  }
  EXPECT_TRUE(named) << "an error naming the word list";
  EXPECT_EQ(dg.getWordDictionary(), "ERROR");
  for (const std::vector<double>& draws : std::vector<std::vector<double>>{{0.0}, {9.0, 3.0}}) {
    for (double d : draws) runtime_->random().Queue(d);
    dg.GetNewWord();
    EXPECT_EQ(label_->text, DraftGenerator::NO_WORDS_TEXT);
    EXPECT_FALSE(runtime_->services().Get<SpeechService>().IsBusy()) << "nothing is spoken";
    EXPECT_EQ(Heard(), 0.0f);
  }
  Queue({7, 1});  // the phrases still work
  dg.GetNewWord();
  EXPECT_EQ(label_->text, "Help me");
}

TEST_F(WordGeneratorTest, AWordDueWhileTheDeviceIsHiddenIsNeitherShownNorSpoken) {
  DraftGenerator& dg = Build();
  Frames(1);
  dg.TurnOn();
  dg.StartSpinToNewWord();
  Frames(100);
  dg.object()->SetActive(false);  // the description card covers the device
  Queue({0, 0});
  Frames(250);
  EXPECT_EQ(label_->text, "");
  EXPECT_FALSE(runtime_->services().Get<SpeechService>().IsBusy());
  EXPECT_EQ(runtime_->random().queuedCount(), 2u) << "no word was drawn";
}

TEST_F(WordGeneratorTest, EnablingWhileOnAnnouncesTheDeviceAgain) {
  DraftGenerator& dg = Build();
  Frames(1);
  dg.object()->SetActive(false);
  dg.object()->SetActive(true);
  EXPECT_EQ(turnedOn_, 0) << "off: nothing to announce";
  dg.TurnOn();
  dg.object()->SetActive(false);
  dg.object()->SetActive(true);
  EXPECT_EQ(turnedOn_, 2);
}

}  // namespace
}  // namespace gh::test
