// Hunt sessions in the running app: what a session keeps of the tools, heard and read back from
// its folder; bad input; the size cap and a full disk stopping it cleanly; a killed run found
// and closed as interrupted at the next start.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cmath>
#include <map>

#include "hunts/HuntSession.h"
#include "platform/audio/AudioDecoder.h"
#include "platform/audio/AudioService.h"
#include "platform/core/SettingsStore.h"
#include "platform/record/SoundTrackRecorder.h"
#include "tests/app/AppFixture.h"
#include "tools/ToolDescription.h"
#include "tools/portal/Portal.h"

namespace gh::test {
namespace {

class HuntSessionTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    AudioServiceOptions options;
    options.output = AudioOutput::Offline;
    auto audio = AudioService::Start(options);
    ASSERT_TRUE(audio.ok()) << audio.message();
    audio_ = std::move(*audio);
  }
  void TearDown() override {
    hunts_.reset();
    audio_.reset();
    AppTest::TearDown();
  }
  HuntSession& Hunts(bool sound = true) {
    if (!hunts_) hunts_ = std::make_unique<HuntSession>(rt(), dataDir_, sound ? &audio_->mixer() : nullptr);
    return *hunts_;
  }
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

  std::unique_ptr<AudioService> audio_;
  std::unique_ptr<HuntSession> hunts_;
};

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
