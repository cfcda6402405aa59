// Reviewing a hunt's sound as a user hears it: playback from a moment goes on chunk after chunk
// to the session's end (or, reversed, its start) instead of stopping at the edge of what was
// decoded first. Each 10 s chunk of the fixture holds its own tone (none an octave of another),
// so the mixer's output tells which stretch of the session is playing. Exports go where the
// desktop's file chooser (a portal stand-in on a private session bus) says, or without one into
// the hunt exports folder.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <thread>
#include <numbers>

#include "hunts/HuntReview.h"
#include "hunts/HuntSession.h"
#include "platform/audio/AudioService.h"
#include "platform/audio/Mixer.h"
#include "platform/audio/OutputTap.h"
#include "platform/record/ChunkEncoder.h"
#include "platform/record/EventJournal.h"
#include "platform/record/SoundTrackRecorder.h"
#include "tests/device/PrivatePortal.h"
#include "tests/hunts/HuntFixture.h"

namespace gh::test {
namespace {

constexpr double TONES[] = {400, 650, 900, 1150};  // chunk k's tone
constexpr double LENGTH = 35.0;                    // the last chunk holds 5 s

// The left channel of everything the mixer plays, kept in a buffer made beforehand.
class Listener final : public OutputTap {
 public:
  explicit Listener(size_t seconds) : samples_(seconds * Mixer::SAMPLE_RATE) {}
  void OnOutput(std::span<const float> interleaved) noexcept override {
    for (size_t i = 0; i + 1 < interleaved.size() && at_ < samples_.size(); i += 2) {
      samples_[at_++] = interleaved[i];
    }
  }
  // The strength of `hz` over [from, from + 0.5) seconds of what was heard.
  double Level(double from, double hz) const {
    const auto first = static_cast<size_t>(from * Mixer::SAMPLE_RATE);
    const size_t n = Mixer::SAMPLE_RATE / 2;
    const double w = 2 * std::numbers::pi * hz / Mixer::SAMPLE_RATE;
    double a = 0, b = 0;
    for (size_t i = first; i < first + n && i < at_; ++i) {
      const double c = samples_[i] + 2 * std::cos(w) * a - b;
      b = a;
      a = c;
    }
    return 2 * std::sqrt(std::max(0.0, a * a + b * b - 2 * std::cos(w) * a * b)) / n;
  }

 private:
  std::vector<float> samples_;
  size_t at_ = 0;
};

class HuntReviewTest : public HuntTest {
 protected:
  void SetUp() override {
    HuntTest::SetUp();
    SessionStore& store = Hunts().store();
    ASSERT_FALSE(store.CreateSession(1'766'645'327'000, &id_));
    RecordFailure failure;
    auto journal = EventJournal::Create(store.JournalFile(id_), {id_, "Crypt", "", 0, "flac"}, &failure);
    ASSERT_TRUE(journal);
    for (size_t k = 0; k < std::size(TONES); ++k) {
      ChunkEncoder encoder(SoundFormat::Flac, 2, Mixer::SAMPLE_RATE);
      ASSERT_FALSE(encoder.Open(SoundTrackRecorder::ChunkFile(store.SessionFolder(id_), "mix",
                                                              SoundFormat::Flac, static_cast<int>(k))));
      const double seconds = std::min(10.0, LENGTH - 10.0 * k);
      std::vector<float> s(static_cast<size_t>(seconds * Mixer::SAMPLE_RATE) * 2);
      for (size_t i = 0; i < s.size(); ++i) {
        s[i] = 0.3f * static_cast<float>(std::sin(2 * std::numbers::pi * TONES[k] * (i / 2) / Mixer::SAMPLE_RATE));
      }
      ASSERT_FALSE(encoder.Write(s));
      ASSERT_FALSE(encoder.Close());
    }
    ASSERT_FALSE(journal->Append(LENGTH, "session", "ended", {{"reason", "user"}}));
  }
  void TearDown() override {
    audio_->mixer().SetOutputTap(nullptr);
    HuntTest::TearDown();
  }

  // The menu's hunt view, showing the fixture's session.
  HuntReview& OpenReview() {
    Load("MenuScene");
    Frames(2);
    SceneObject& view = Get("MenuScene/Menu/Screens/HuntView");
    view.SetActive(true);
    HuntReview& review = *view.GetComponent<HuntReview>();
    review.Open(id_);
    return review;
  }

  std::string id_;
};

TEST_F(HuntReviewTest, PlaybackGoesOnChunkAfterChunkToTheEnd) {
  struct Case {
    double from;
    bool reversed;
    float speed;
    double heardAt;  // seconds of listening
    int chunk;       // whose tone is heard then; -1: silence, the session's end passed
  } cases[] = {
      {8, false, 2.0f, 0.5, 0},    // 9 s
      {8, false, 2.0f, 11.2, 3},   // 30.4 s: two windows on
      {8, false, 2.0f, 14.5, -1},  // past the end
      {33, true, 2.0f, 0.5, 3},    // 32 s
      {33, true, 2.0f, 14.0, 0},   // 5 s
      {12, false, 1.0f, 20.0, 3},  // 32 s
  };
  HuntReview& review = OpenReview();
  ASSERT_EQ(review.sessionId, id_);
  for (const Case& c : cases) {
    SCOPED_TRACE("from " + std::to_string(c.from) + (c.reversed ? " reversed" : " forward") +
                 " at " + std::to_string(c.speed) + "x, heard at " + std::to_string(c.heardAt));
    Listener listener(25);
    review.StopPlayback();
    review.reversed = c.reversed;
    review.SetSpeed(c.speed);
    review.PlayFrom(c.from);
    audio_->mixer().SetOutputTap(&listener);
    Seconds(c.heardAt + 0.6);
    audio_->mixer().SetOutputTap(nullptr);
    for (int k = 0; k < static_cast<int>(std::size(TONES)); ++k) {
      // Played at 2x, a tone sounds an octave up.
      const double level = listener.Level(c.heardAt, TONES[k] * c.speed);
      if (k == c.chunk) {
        EXPECT_GT(level, 0.1) << "chunk " << k << "'s tone";
      } else {
        EXPECT_LT(level, 0.02) << "chunk " << k << "'s tone";
      }
    }
  }
}

TEST_F(HuntReviewTest, ExportGoesWhereTheFileChooserSaysElseIntoTheExportsFolder) {
  const auto chosen = std::filesystem::temp_directory_path() /
                      ("gh-review-chosen-" + std::to_string(::getpid()));
  std::filesystem::create_directories(chosen);
  HuntReview& review = OpenReview();
  ASSERT_TRUE(review.exportName->SetText("crypt"));
  auto exportAs = [&](bool zip) {
    review.message->SetText("");
    zip ? review.ExportZip() : review.Export();
    for (int i = 0; i < 500 && review.message->text.empty(); ++i) {
      Frames(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return review.message->text;
  };
  const auto exports = Hunts().exportsFolder();
  const std::string folderUri = "file://" + chosen.string();
  {
    PrivatePortal portal(chosen / "portal", true);
    ASSERT_TRUE(portal.ready());
    portal.Answer(R"({"response": 0, "uris": [")" + folderUri + R"("]})");
    EXPECT_EQ(exportAs(false), "Exported \u201Ccrypt\u201D to the folder you chose.");
    EXPECT_TRUE(std::filesystem::exists(chosen / "crypt" / "events.jsonl"));
    EXPECT_TRUE(std::filesystem::exists(chosen / "crypt" / "mix-0003.flac"));

    portal.Answer(R"({"response": 0, "uris": [")" + folderUri + R"(/night%20one.zip"]})");
    EXPECT_EQ(exportAs(true), "Exported \u201Cnight one.zip\u201D to the folder you chose.");
    std::ifstream zip(chosen / "night one.zip", std::ios::binary);
    char magic[2] = {};
    zip.read(magic, 2);
    EXPECT_EQ(std::string(magic, 2), "PK");

    portal.Answer(R"({"response": 1})");
    EXPECT_EQ(exportAs(true), "Nothing was exported.");
    // A bad name is refused before the chooser opens.
    ASSERT_TRUE(review.exportName->SetText("../crypt"));
    EXPECT_EQ(exportAs(false).rfind("Name the export with a plain name", 0), 0u);
    EXPECT_EQ(portal.Questions().size(), 3u);
    EXPECT_FALSE(std::filesystem::exists(exports));
  }
  // No portal on the bus: into the exports folder, as named.
  PrivatePortal bus(chosen / "bus", false);
  ASSERT_TRUE(review.exportName->SetText("crypt"));
  EXPECT_EQ(exportAs(false), "Exported to the folder \u201Ccrypt\u201D in your hunt exports.");
  EXPECT_TRUE(std::filesystem::exists(exports / "crypt" / "events.jsonl"));
  std::filesystem::remove_all(chosen);
}

}  // namespace
}  // namespace gh::test
