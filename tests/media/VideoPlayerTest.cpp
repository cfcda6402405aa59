// The video player on clips made by the tests: event order and counts, stopping, reopening,
// looping, failures, pictures on the display surface and sound through the mixer.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "platform/core/Log.h"
#include "platform/media/VideoSurface.h"
#include "platform/ui/RawImage.h"
#include "tests/media/MediaTest.h"

namespace gh::test {
namespace {

using K = VideoEventKind;

// Drives VideoPlayer through fixed frames of 0.01 s on generated clips and checks its events,
// pictures and sound. Tests make a clip, create a named player, run frames, and then compare the
// recorded events with Kinds and Count. Shows matches the displayed grey to a clip picture, and
// Rms measures how loud the rendered sound is. The default clip has ten pictures of a tenth of a
// second, so ten frames move the play on by one picture.
float Rms(const std::vector<float>& x) {
  double sum = 0;
  for (float v : x) sum += static_cast<double>(v) * v;
  return x.empty() ? 0.0f : static_cast<float>(std::sqrt(sum / x.size()));
}

// Grey level of the picture's top-left pixel.
int Grey(const VideoPlayer& player) { return player.picture()->pixels()[0]; }

// Whether the picture shows clip picture i (lossy coding moves a flat grey by a few levels).
::testing::AssertionResult Shows(const VideoPlayer& player, int i) {
  if (!player.picture()) return ::testing::AssertionFailure() << "no picture";
  // The clips' video range (16..235) spreads over 0..255 in the picture.
  const int expected = static_cast<int>(std::lround((Shade(i) - 16) * 255.0 / 219.0));
  const int grey = Grey(player);
  // Picture 1 has shade 87, which spreads to (87 - 16) * 255 / 219, rounded to 83, so greys from
  // 77 to 89 are accepted.
  if (std::abs(grey - expected) <= 6) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "grey " << grey << ", picture " << i << " is "
                                       << expected;
}

class VideoPlayerTest : public MediaTest {
 protected:
  // One second at 10 pictures per second, 64 x 48.
  std::string OneSecond() { return Clip("one.avi", ClipSpec{}); }
};

TEST_F(VideoPlayerTest, PlayReportsEachEventInOrderAndReadyAndFinishedOnce) {
  VideoPlayer& player = NewPlayer("p", OneSecond());
  Frames(5);
  EXPECT_EQ(Kinds("p"), std::vector<K>{K::ReadyToPlay}) << "opened without starting";
  EXPECT_FALSE(player.IsPlaying());

  player.Play();
  // Taken right after Play and before another frame runs, so the difference below counts the
  // frames of the whole play.
  const uint64_t start = frame();
  ASSERT_TRUE(FramesUntil([&] { return Count("p", K::FinishedPlaying) > 0; }));
  EXPECT_EQ(Kinds("p"), (std::vector<K>{K::ReadyToPlay, K::Started, K::FirstFrameReady,
                                        K::FinishedPlaying}));
  // The end comes when the last picture's tenth of a second is over: 100 frames of 0.01 s.
  EXPECT_NEAR(static_cast<double>(seen_.back().frame - start), 100.0, 1.0);
  EXPECT_FALSE(player.IsPlaying());
  // Runs on for half a second to show that the end is not reported again.
  Frames(50);
  EXPECT_EQ(Count("p", K::FinishedPlaying), 1u);

  // A second play starts over and finishes once more; the clip is not made ready again.
  player.Play();
  // One frame is enough for a restarted play to show the first picture again.
  Frames(1);
  EXPECT_TRUE(Shows(player, 0));
  ASSERT_TRUE(FramesUntil([&] { return Count("p", K::FinishedPlaying) == 2; }));
  EXPECT_EQ(Count("p", K::ReadyToPlay), 1u);
  EXPECT_EQ(Count("p", K::Started), 2u);
}

TEST_F(VideoPlayerTest, PicturesFollowFrameTime) {
  VideoPlayer& player = NewPlayer("p", OneSecond(), /*autoPlay=*/true);
  Frames(1);  // ready and started in this frame, at play time 0
  ASSERT_TRUE(player.IsPlaying());
  EXPECT_TRUE(Shows(player, 0));
  for (int i = 1; i < 10; ++i) {
    // Ten frames are 0.1 s, exactly one picture. The single frame before the loop put the play at
    // time 0, so each check falls at the start of a picture's slot.
    Frames(10);
    EXPECT_TRUE(Shows(player, i)) << "at " << player.Time() << " s";
  }
}

TEST_F(VideoPlayerTest, StopEndsThePlayAndPlayStartsOver) {
  VideoPlayer& player = NewPlayer("p", OneSecond(), true);
  // The first frame starts the play at time 0, so 51 frames bring it to 0.50 s, where picture 5
  // begins.
  Frames(51);
  EXPECT_TRUE(Shows(player, 5));
  player.Stop();
  EXPECT_FALSE(player.IsPlaying());
  // Two seconds, twice the clip's length, so a play that had secretly continued would have reached
  // its end.
  Frames(200);
  EXPECT_EQ(Count("p", K::FinishedPlaying), 0u) << "a stopped play does not finish";
  player.Play();
  Frames(1);
  EXPECT_TRUE(Shows(player, 0));
  ASSERT_TRUE(FramesUntil([&] { return Count("p", K::FinishedPlaying) == 1; }));
  // The second play raises Started and FirstFrameReady again, but not ReadyToPlay, because the
  // clip stayed open through the stop.
  EXPECT_EQ(Kinds("p"), (std::vector<K>{K::ReadyToPlay, K::Started, K::FirstFrameReady,
                                        K::Stopped, K::Started, K::FirstFrameReady,
                                        K::FinishedPlaying}));
}

TEST_F(VideoPlayerTest, OpeningAnotherClipWhilePlayingSwitchesToIt) {
  // A different size makes the switch visible in the picture, and five pictures make the clip last
  // half a second.
  ClipSpec big;
  big.width = 96;
  big.height = 64;
  big.frames = 5;
  const std::string second = Clip("second.avi", big);
  VideoPlayer& player = NewPlayer("p", OneSecond(), true);
  Frames(30);
  ASSERT_TRUE(player.IsPlaying());
  ASSERT_TRUE(player.Open(second, /*playByItself=*/false).ok());
  // Checked before another frame runs: Open itself ends the running play.
  EXPECT_FALSE(player.IsPlaying());
  Frames(2);
  EXPECT_EQ(Count("p", K::ReadyToPlay), 2u);
  EXPECT_EQ(player.picture()->width(), 96) << "the picture follows the new clip's size";
  player.Play();
  ASSERT_TRUE(FramesUntil([&] { return Count("p", K::FinishedPlaying) > 0; }));
  // The first clip never finished: the one end is the second clip's, half a second long.
  EXPECT_EQ(Count("p", K::FinishedPlaying), 1u);
  EXPECT_EQ(Kinds("p").back(), K::FinishedPlaying);
}

TEST_F(VideoPlayerTest, ListenerThatOpensTheNextClipOnFinishGetsItReady) {
  // The pattern of the transition players: when one clip ends, the next is loaded, unstarted.
  const std::string clip = OneSecond();
  VideoPlayer& player = NewPlayer("p", clip, true);
  // Open is called from inside the player's own event, so the player has to cope with being given
  // a new clip while it is reporting the end of the old one.
  player.events.AddListener([&](VideoPlayer* p, K kind, VideoError) {
    if (kind == K::FinishedPlaying) (void)p->Open(clip, false);
  });
  // The first ReadyToPlay belongs to the automatic play, the second to the clip opened by the
  // listener.
  ASSERT_TRUE(FramesUntil([&] { return Count("p", K::ReadyToPlay) == 2; }));
  Frames(20);
  EXPECT_FALSE(player.IsPlaying());
  EXPECT_EQ(Count("p", K::FinishedPlaying), 1u);
}

TEST_F(VideoPlayerTest, LoopingPlaysOnUntilLoopingIsTurnedOff) {
  ClipSpec half;
  half.frames = 5;
  VideoPlayer& player = NewPlayer("p", Clip("half.avi", half));
  player.SetLoop(true);
  // Play is asked for before any frame has run since the player was created.
  player.Play();
  Frames(1);
  Frames(120);  // 1.2 s: into the third round
  EXPECT_TRUE(player.IsPlaying());
  // Two rounds of 0.5 s leave 0.2 s of the 1.2 s, which is the start of picture 2.
  EXPECT_TRUE(Shows(player, 2));
  EXPECT_EQ(Count("p", K::FinishedPlaying), 0u);
  // Turning looping off in the middle of a round lets that round run out, and then the end is
  // reported. The rounds count as one play, hence a single Started.
  player.SetLoop(false);
  ASSERT_TRUE(FramesUntil([&] { return Count("p", K::FinishedPlaying) > 0; }));
  EXPECT_NEAR(player.Time(), 0.0, 1e-9);
  EXPECT_EQ(Count("p", K::Started), 1u);
}

// One way in which opening can fail. The address comes from a function because the parameters are
// created before the fixture and its temporary folder exist; inMessage is a fragment expected in
// lastError.
struct BadClip {
  const char* name;
  std::string (*make)(const std::filesystem::path& folder);
  VideoError error;
  const char* inMessage;
};

// Adds the parameter to the ordinary fixture, so the cases keep the clip and player helpers.
class VideoPlayerFailureTest : public VideoPlayerTest,
                               public ::testing::WithParamInterface<BadClip> {};

TEST_P(VideoPlayerFailureTest, RaisesErrorAndLeavesOtherPlayersAlone) {
  const BadClip& bad = GetParam();
  // A healthy player runs alongside the failing one and must still reach its end at the bottom of
  // the test.
  NewPlayer("good", OneSecond(), true);
  const std::string url = bad.make(folder_.path());
  VideoPlayer& broken = NewPlayer("bad", url, true);
  // The limit of ten frames demands that the failure is reported promptly, not after a long wait.
  ASSERT_TRUE(FramesUntil([&] { return Count("bad", K::Error) > 0; }, 10));
  EXPECT_EQ(Kinds("bad"), std::vector<K>{K::Error});
  EXPECT_EQ(seen_.back().error, bad.error);
  EXPECT_NE(broken.lastError().find(bad.inMessage), std::string::npos) << broken.lastError();
  // A play after the failed open must do nothing: no playing state and no picture.
  broken.Play();
  Frames(5);
  EXPECT_FALSE(broken.IsPlaying());
  EXPECT_EQ(broken.picture(), nullptr);
  EXPECT_TRUE(FramesUntil([&] { return Count("good", K::FinishedPlaying) > 0; }));
}

INSTANTIATE_TEST_SUITE_P(
    Clips, VideoPlayerFailureTest,
    ::testing::Values(
        BadClip{"Missing", [](const std::filesystem::path& f) { return (f / "gone.avi").string(); },
                VideoError::OpenFailed, "gone.avi"},
        BadClip{"Garbage",
                [](const std::filesystem::path& f) {
                  // The temporary stream is destroyed at the end of this statement, so the file is
                  // complete before its path is returned.
                  std::ofstream(f / "junk.avi") << std::string(5000, 'x');
                  return (f / "junk.avi").string();
                },
                VideoError::OpenFailed, "junk.avi"},
        BadClip{"SoundOnly",
                [](const std::filesystem::path& f) {
                  std::ofstream out(f / "tone.wav", std::ios::binary);
                  // The literal is split before "data" because a hex escape takes in every hex
                  // digit that follows, and it would swallow the letters d and a.
                  const char header[] = "RIFF\x24\x00\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00"
                                        "\x01\x00\x80\xbb\x00\x00\x00\x77\x01\x00\x02\x00\x10"
                                        "\x00" "data\x00\x00\x00\x00";
                  // The bytes include zeros, so the length comes from sizeof and not from a string
                  // function; the 1 taken off is the literal's closing NUL.
                  out.write(header, sizeof header - 1);
                  return (f / "tone.wav").string();
                },
                VideoError::OpenFailed, "no picture"},
        BadClip{"Relative", [](const std::filesystem::path&) { return std::string("clip.avi"); },
                VideoError::BadLocation, "not an absolute path"},
        BadClip{"PipeProtocol", [](const std::filesystem::path&) { return std::string("pipe:0"); },
                VideoError::BadLocation, "not an absolute path"},
        BadClip{"OtherScheme",
                [](const std::filesystem::path&) { return std::string("ftp://host/a.avi"); },
                VideoError::BadLocation, "unsupported scheme"}),
    [](const ::testing::TestParamInfo<BadClip>& info) { return std::string(info.param.name); });

TEST_F(VideoPlayerTest, FileUrlOpensTheSameClip) {
  ClipSpec spec;
  spec.frames = 3;
  const std::string path = Clip("with space.avi", spec);
  std::string url = "file://";
  for (char c : path) url += c == ' ' ? std::string("%20") : std::string(1, c);
  NewPlayer("p", url, true);
  EXPECT_TRUE(FramesUntil([&] { return Count("p", K::FinishedPlaying) > 0; }));
  EXPECT_EQ(Count("p", K::Error), 0u);
}

TEST_F(VideoPlayerTest, SurfaceShowsThePictureOnlyWhileEnabled) {
  VideoPlayer& player = NewPlayer("p", OneSecond(), true);
  SceneObject& screen = scene_->CreateRoot("screen");
  // Kept inactive until the surface has its player, so that both components start fully
  // configured.
  screen.SetActive(false);
  RawImage& image = screen.AddComponent<RawImage>();
  VideoSurface& surface = screen.AddComponent<VideoSurface>();
  surface.player = &player;
  screen.SetActive(true);
  // The first frame is time 0, so 35 frames reach 0.34 s, within the slot of picture 3.
  Frames(35);
  // Compares pointers: the image shows the player's own picture and not a copy.
  ASSERT_EQ(image.pixels(), player.picture());
  EXPECT_TRUE(Shows(player, 3));
  const uint64_t version = image.pixels()->version();
  // Ten frames always cross one picture boundary, here from picture 3 to picture 4, so the version
  // must rise.
  Frames(10);
  EXPECT_GT(image.pixels()->version(), version) << "each new picture is marked for upload";
  // Disabling the surface hides the image it feeds, and enabling it brings the image back without
  // a new frame.
  surface.SetEnabled(false);
  EXPECT_FALSE(image.Shown());
  surface.SetEnabled(true);
  EXPECT_TRUE(image.Shown());
}

TEST_F(VideoPlayerTest, SoundTrackPlaysThroughTheMixerWithThePicture) {
  ClipSpec spec;
  spec.soundCodec = "pcm_s16le";
  VideoPlayer& player = NewPlayer("p", Clip("tone.avi", spec));
  // Gives the clip time to open, so the silence below comes from not playing and not from a
  // missing track.
  Frames(2);
  EXPECT_LT(Rms(audio_->RenderSeconds(0.1)), 1e-4) << "silent before the play";
  player.Play();
  Frames(1);
  // The clip's sine has an amplitude of 0.5 and so an RMS of about 0.35; 0.1 leaves room for level
  // changes but is far above silence.
  EXPECT_GT(Rms(audio_->RenderSeconds(0.1)), 0.1);
  player.Stop();
  EXPECT_LT(Rms(audio_->RenderSeconds(0.1)), 1e-4) << "silent after Stop";
}

}  // namespace
}  // namespace gh::test

namespace gh::test {
namespace {

// Sizes whose rows are not a multiple of the converter's vector width once turned to RGBA.
TEST_F(VideoPlayerTest, PicturesOfAnySizePlayToTheirEnd) {
  const std::pair<int, int> sizes[] = {{360, 360}, {360, 202}, {100, 76}, {66, 50}};
  for (auto [w, h] : sizes) {
    ClipSpec spec;
    spec.width = w;
    spec.height = h;
    spec.frames = 5;
    // Moving detail gives the rows varied content instead of one flat grey.
    spec.detail = true;
    // The size is part of the name, so each round has its own file and its events are counted
    // apart from those of the earlier players.
    std::string name = "size" + std::to_string(w) + "x" + std::to_string(h);
    VideoPlayer& player = NewPlayer(name, Clip(name + ".mp4", spec));
    ASSERT_TRUE(FramesUntil([&] { return Count(name, K::ReadyToPlay) > 0; })) << name;
    player.Play();
    ASSERT_TRUE(FramesUntil([&] { return Count(name, K::FinishedPlaying) > 0; })) << name;
    EXPECT_EQ(Count(name, K::Error), 0u) << name;
  }
}

}  // namespace
}  // namespace gh::test
