// Hunt sessions in the running app: what a session keeps of the tools, heard and read back from
// its folder; bad input; the size cap and a full disk stopping it cleanly; a killed run found
// and closed as interrupted at the next start.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <map>
#include <thread>

#include "hunts/HuntSession.h"
#include "platform/audio/AudioDecoder.h"
#include "platform/audio/AudioService.h"
#include "platform/audio/Microphone.h"
#include "platform/record/ChunkEncoder.h"
#include "platform/record/ChunkSummary.h"
#include "platform/core/SettingsStore.h"
#include "platform/record/SoundTrackRecorder.h"
#include "tests/hunts/HuntFixture.h"
#include "tools/ToolDescription.h"
#include "tools/portal/Portal.h"

namespace gh::test {
namespace {

class HuntSessionTest : public HuntTest {
 protected:
  JournalContents Journal(const std::string& id) {
    JournalContents contents;
    EXPECT_FALSE(Hunts().store().Read(id, &contents));
    return contents;
  }
  // "tool/kind" of every event, in order.
  static std::vector<std::string> Kinds(const JournalContents& c) {
    std::vector<std::string> kinds;
    for (const auto& e : c.events) kinds.push_back(e.tool + "/" + e.kind);
    return kinds;
  }
  // Opens the portal scene with its description dismissed; gives the portal.
  Portal& OpenPortal() {
    Load("PortalScene");
    Frames(1);
    Get("PortalScene/Screen/Description").GetComponent<ToolDescription>()->SetDiscriptionVisible(false);
    Frames(2);
    return *Get("PortalScene/Screen/Tool/Portal").GetComponent<Portal>();
  }
  static double Rms(const std::vector<float>& s) {
    double sum = 0;
    for (float v : s) sum += double(v) * v;
    return s.empty() ? 0.0 : std::sqrt(sum / s.size());
  }

  // Strength of `hz` in `s` (Goertzel), as an amplitude.
  static double ToneLevel(const std::vector<float>& s, double hz, int rate) {
    const double w = 2 * M_PI * hz / rate;
    double a = 0, b = 0;
    for (float v : s) {
      const double c = v + 2 * std::cos(w) * a - b;
      b = a;
      a = c;
    }
    const double power = a * a + b * b - 2 * std::cos(w) * a * b;
    return s.empty() ? 0.0 : 2 * std::sqrt(std::max(0.0, power)) / s.size();
  }

};

// The microphone as the second track, from a file standing in for it, while the dowsing rods'
// capture (Start() at their rate) holds the same device: the tone is in every decoded chunk of
// the "mic" track, the rods' clip keeps filling, and the track goes on after the rods let go.
// Without the permission the hunt records no microphone track and says so.
TEST_F(HuntSessionTest, RecordsTheMicrophoneBesideTheRods) {
  const std::filesystem::path tone = dataDir_ / "tone.flac";
  {
    ChunkEncoder encoder(SoundFormat::Flac, 1, 44100);
    ASSERT_FALSE(encoder.Open(tone));
    std::vector<float> s(44100);
    for (size_t i = 0; i < s.size(); ++i) s[i] = 0.4f * std::sin(2 * M_PI * 700.0 * i / 44100);
    ASSERT_FALSE(encoder.Write(s));
    ASSERT_FALSE(encoder.Close());
  }
  Microphone& mic = audio_->microphone();
  ASSERT_TRUE(mic.UseFile(tone).ok());
  const std::string device = mic.Devices().at(0);
  auto rods = mic.Start(device, true, 1, 44100);
  ASSERT_TRUE(rods.ok()) << rods.message();

  HuntSession& hunts = Hunts();
  ASSERT_FALSE(hunts.Start("Cellar", ""));
  EXPECT_EQ(hunts.micState(), MicState::Recording);
  const std::string id = hunts.currentId();
  // Offline rendering outruns the track's writer thread: a second at a time, with a pause for it.
  // The rods' capture holds one second, so the writer must keep within it; when a chunk closes
  // the writer also keeps the chunk's summary, which a busy machine may make slowly, so the run
  // waits for that summary before it goes on.
  int elapsed = 0;
  const auto run = [&](int seconds) {
    for (int i = 0; i < seconds; ++i) {
      Seconds(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(60));
      if (++elapsed % 10 != 1 || elapsed == 1) continue;  // a chunk closed a second ago
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      for (;;) {
        const auto chunks = hunts.store().SoundChunks(id, "mic");
        if ((!chunks.empty() && std::filesystem::exists(ChunkSummary::FileFor(chunks.front()))) ||
            std::chrono::steady_clock::now() > deadline)
          break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
  };
  run(6);
  std::vector<float> heard(4410);
  (*rods)->GetData(heard, 0);
  EXPECT_GT(ToneLevel(heard, 700, 44100), 0.3) << "the rods still hear the microphone";
  mic.End(device);
  EXPECT_TRUE(mic.Start(device, true, 1, 44100).ok()) << "the rods start again beside the hunt";
  mic.End(device);
  run(7);
  ASSERT_FALSE(hunts.End());
  EXPECT_FALSE(mic.IsRecording(device));

  const auto chunks = hunts.store().SoundChunks(id, "mic");
  ASSERT_EQ(chunks.size(), 2u);
  double seconds = 0;
  for (const auto& chunk : chunks) {
    auto sound = AudioDecoder::DecodeFile(chunk, 48000, true);
    ASSERT_TRUE(sound.ok()) << sound.message();
    const auto& mono = (*sound)[0];
    seconds += mono.size() / 48000.0;
    const std::vector<float> middle(mono.begin() + mono.size() / 4, mono.end() - mono.size() / 4);
    EXPECT_GT(ToneLevel(middle, 700, 48000), 0.3) << chunk;
    EXPECT_LT(ToneLevel(middle, 1400, 48000), 0.02) << chunk << ": a clean tone, no steps or gaps";
  }
  EXPECT_NEAR(seconds, 13.0, 0.3) << "the whole hunt, with the rods and without them";

  mic.SetPermissionCheck([] { return false; });
  ASSERT_FALSE(hunts.Start("Attic", ""));
  EXPECT_EQ(hunts.micState(), MicState::NotAllowed);
  const std::string refused = hunts.currentId();
  Seconds(1);
  ASSERT_FALSE(hunts.End());
  mic.SetPermissionCheck(nullptr);
  EXPECT_TRUE(hunts.store().SoundChunks(refused, "mic").empty());
  EXPECT_EQ(hunts.store().SoundChunks(refused, "mix").size(), 1u);
}

TEST_F(HuntSessionTest, BadInputIsRefusedWithItsCodeAndStartsNothing) {
  HuntSession& hunts = Hunts();
  struct Case {
    std::string name, place;
    RecordErrorCode code;
  } cases[] = {{"", "", RecordErrorCode::Invalid},
               {"   ", "Mill", RecordErrorCode::Invalid},
               {std::string(HuntSession::MAX_NAME_BYTES + 1, 'n'), "", RecordErrorCode::Invalid},
               {"Mill", std::string(HuntSession::MAX_NAME_BYTES + 1, 'p'), RecordErrorCode::Invalid}};
  for (const Case& c : cases) {
    RecordStatus st = hunts.Start(c.name, c.place);
    ASSERT_TRUE(st) << c.name;
    EXPECT_EQ(st->code, c.code);
    EXPECT_FALSE(hunts.running());
  }
  EXPECT_TRUE(hunts.store().List().empty());
  EXPECT_EQ(hunts.End()->code, RecordErrorCode::Conflict);
  EXPECT_EQ(hunts.AddNote("hello")->code, RecordErrorCode::Conflict);
  ASSERT_FALSE(hunts.Start("  Old mill ", " Barn "));
  EXPECT_EQ(hunts.Start("Again", "")->code, RecordErrorCode::Conflict);
  EXPECT_EQ(hunts.AddNote("  ")->code, RecordErrorCode::Invalid);
  ASSERT_FALSE(hunts.End());
  const auto list = hunts.store().List();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].name, "Old mill");
  EXPECT_EQ(list[0].place, "Barn");
}

// A session across the portal scene and back to the menu: the tool's use lands in the journal
// at its time, and the mixer's output in the sound track is the portal's drone, not silence.
TEST_F(HuntSessionTest, RecordsTheToolsUseAndTheAppsSound) {
  HuntSession& hunts = Hunts();
  Load("MenuScene");
  Frames(2);
  ASSERT_FALSE(hunts.Start("Old mill", ""));
  const std::string id = hunts.currentId();
  Seconds(1);
  Portal* portal = &OpenPortal();
  portal->TogglePortal();
  Seconds(2);
  portal->ToggleReverb();
  ASSERT_FALSE(hunts.AddNote("cold spot by the door"));
  Seconds(2);
  portal->TogglePortal();
  Load("MenuScene");
  Frames(2);
  ASSERT_FALSE(hunts.End());

  const JournalContents c = Journal(id);
  EXPECT_EQ(c.state, SessionState::Ended);
  EXPECT_EQ(c.endReason, "user");
  EXPECT_EQ(Kinds(c), (std::vector<std::string>{"portal/opened", "portal/portal", "portal/reverb",
                                                "note/note", "portal/portal", "portal/closed"}));
  EXPECT_NEAR(c.events[0].t, 1.0, 0.1);
  EXPECT_TRUE(c.events[1].line.Find("on")->asBool());
  EXPECT_NEAR(c.events[2].t - c.events[1].t, 2.0, 0.05);
  EXPECT_EQ(c.events[3].line.Find("text")->asString(), "cold spot by the door");
  EXPECT_FALSE(c.events[4].line.Find("on")->asBool());
  EXPECT_NEAR(c.length, 5.0, 0.2);

  const auto chunks = hunts.store().SoundChunks(id, "mix");
  ASSERT_EQ(chunks.size(), 1u);
  auto sound = AudioDecoder::DecodeFile(chunks[0], 48000, true);
  ASSERT_TRUE(sound.ok()) << sound.message();
  const auto& mono = (*sound)[0];
  EXPECT_NEAR(mono.size() / 48000.0, c.length, 0.3);
  const auto at = [&](double from, double to) {
    return Rms(std::vector<float>(mono.begin() + static_cast<size_t>(from * 48000),
                                  mono.begin() + static_cast<size_t>(to * 48000)));
  };
  EXPECT_GT(at(c.events[1].t + 0.2, c.events[2].t), 0.01) << "the portal's drone is heard";
  EXPECT_LT(at(0.1, c.events[1].t - 0.1), at(c.events[1].t + 0.2, c.events[2].t) / 4)
      << "before the portal opened the menu was quieter";
}

TEST_F(HuntSessionTest, EveryToolSceneIsRecordedOpenedAndClosedUnderItsName) {
  HuntSession& hunts = Hunts(false);
  ASSERT_FALSE(hunts.Start("Tour", ""));
  const std::string id = hunts.currentId();
  const std::vector<std::pair<std::string, std::string>> tools = {
      {"SpiritBoxScene", "spiritbox"}, {"WordGeneratorScene", "wordgen"},
      {"SquareDowsingRodsVingette", "rods"}, {"DowsingRodTestScene", "rodstest"},
      {"CatBallScene", "catball"}, {"PortalScene", "portal"}, {"CameraScene", "camera"}};
  std::vector<std::string> expected;
  for (const auto& [scene, tool] : tools) {
    Load(scene);
    Frames(2);
    EXPECT_TRUE(Shown(scene + "/Hunt/Bar/Mark")) << "the recording mark shows in " << scene;
    Load("MenuScene");
    Frames(2);
    expected.push_back(tool + "/opened");
    expected.push_back(tool + "/closed");
  }
  ASSERT_FALSE(hunts.End());
  std::vector<std::string> kinds;
  for (const std::string& k : Kinds(Journal(id))) {
    if (k.ends_with("/opened") || k.ends_with("/closed")) kinds.push_back(k);
  }
  EXPECT_EQ(kinds, expected);
}

TEST_F(HuntSessionTest, SizeCapStopsTheSessionKeepingWhatItHas) {
  rt().settings().SetString(HuntSession::SOUND_FORMAT_SETTING, "flac");
  rt().settings().SetInt(HuntSession::SIZE_CAP_SETTING, 1);
  HuntSession& hunts = Hunts();
  OpenPortal().TogglePortal();
  ASSERT_FALSE(hunts.Start("Loud", ""));
  const std::string id = hunts.currentId();
  EXPECT_TRUE(FramesUntil([&] { return !hunts.running(); }, 120.0));
  ASSERT_TRUE(hunts.lastStop());
  EXPECT_EQ(hunts.lastStop()->code, RecordErrorCode::TooLarge);
  const JournalContents c = Journal(id);
  EXPECT_EQ(c.state, SessionState::Ended);
  EXPECT_EQ(c.endReason, "too-large");
  EXPECT_GE(hunts.store().SessionBytes(id), 1024u * 1024u);
  EXPECT_LT(hunts.store().SessionBytes(id), 2u * 1024u * 1024u) << "stopped near the cap";
  for (const auto& chunk : hunts.store().SoundChunks(id, "mix")) {
    EXPECT_TRUE(AudioDecoder::DecodeFile(chunk, 48000).ok()) << chunk;
  }
}

TEST_F(HuntSessionTest, FullDiskStopsTheSessionKeepingWhatItHas) {
  HuntSession& hunts = Hunts();
  ASSERT_FALSE(hunts.Start("Cellar", ""));
  const std::string id = hunts.currentId();
  // The second chunk lands on a full disk.
  std::filesystem::create_symlink(
      "/dev/full", SoundTrackRecorder::ChunkFile(hunts.store().SessionFolder(id), "mix",
                                                 SoundFormat::Opus, 1));
  SessionEvents::Record("portal", "portal", {{"on", true}});
  EXPECT_TRUE(FramesUntil([&] { return !hunts.running(); }, 30.0));
  ASSERT_TRUE(hunts.lastStop());
  EXPECT_EQ(hunts.lastStop()->code, RecordErrorCode::DiskFull);
  const JournalContents c = Journal(id);
  EXPECT_EQ(c.endReason, "disk-full");
  EXPECT_EQ(Kinds(c), std::vector<std::string>{"portal/portal"});
  auto first = AudioDecoder::DecodeFile(hunts.store().SoundChunks(id, "mix").at(0), 48000);
  ASSERT_TRUE(first.ok());
  EXPECT_NEAR((*first)[0].size() / 48000.0, 10.0, 0.05) << "the first chunk is whole";
  SessionEvents::Record("portal", "portal", {{"on", false}});  // after the stop: not recorded
  EXPECT_EQ(Journal(id).events.size(), 1u);
}

// A run killed with SIGKILL mid-session (a child process) leaves a session that the next start
// closes as interrupted, with every event and its length to the last second.
TEST_F(HuntSessionTest, AKilledRunsSessionIsClosedAsInterruptedAtTheNextStart) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    HuntSession hunts(rt(), dataDir_, nullptr);
    if (hunts.Start("Attic", "Grandma's house")) ::_exit(3);
    for (int i = 0; i < 5; ++i) {
      SessionEvents::Record("wordgen", "word", {{"text", "cold"}, {"n", i}});
      Seconds(0.6);
    }
    ::raise(SIGKILL);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);

  HuntSession& hunts = Hunts(false);
  ASSERT_EQ(hunts.interrupted().size(), 1u);
  const auto list = hunts.store().List();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].state, SessionState::Interrupted);
  EXPECT_EQ(list[0].name, "Attic");
  EXPECT_EQ(list[0].place, "Grandma's house");
  EXPECT_EQ(list[0].events, 5);
  EXPECT_NEAR(list[0].length, 2.4, 0.05) << "the last event, at 5 x 0.6 s less one step";
  EXPECT_TRUE(Hunts().store().CloseInterrupted().empty());
}

}  // namespace
}  // namespace gh::test
