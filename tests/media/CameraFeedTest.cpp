// The camera feed on FFmpeg's generated test picture standing in for a camera: size, flags,
// one feed for every view, the camera permission, and a missing camera.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/core/Log.h"
#include "platform/core/Runtime.h"
#include "platform/device/Permission.h"
#include "platform/device/PermissionService.h"
#include "platform/media/CameraService.h"
#include "platform/ui/RawImage.h"
#include "tests/media/MediaTest.h"

namespace gh::test {
namespace {

// Plays a generated picture source through CameraService and checks what the feed and the views
// showing it report. Each feed test adds a PermissionService to the runtime first, then creates
// the camera, calls Play and runs frames until the feed changes. Before the first real picture the
// feed is 16 by 16, so a width of at least 100 is the sign that a picture from the source has
// arrived. RealFramesUntil is for waits on the source, while the inherited Frames runs frames with
// no pause.
class CameraFeedTest : public MediaTest {
 protected:
  static CameraSource TestPicture() {
    auto source = CameraSource::Parse("lavfi:testsrc=size=160x120:rate=30");
    EXPECT_TRUE(source.ok());
    return *source;
  }
  // The source delivers in real time: frames run with short real pauses, for at most 10 s.
  template <class F>
  bool RealFramesUntil(F done) {
    // The steady clock keeps the limit correct even if the system time is changed during the test.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < limit) {
      runtime_->RunFrame();
      // The pause gives the source real time to deliver; without it the loop would spin through
      // frames much faster than 30 pictures a second arrive.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Asks once more, so a condition met by the very last frame still counts.
    return done();
  }
  RawImage& NewView(const std::string& name) {
    return scene_->CreateRoot(name).AddComponent<RawImage>();
  }
};

TEST_F(CameraFeedTest, TestPictureReachesItsResolutionWithUprightFlags) {
  Runtime::Get().services().Add(std::make_shared<PermissionService>(/*grantAll=*/true));
  CameraService camera(TestPicture());
  CameraFeed& feed = *camera.DefaultFeed();
  EXPECT_EQ(feed.width(), 16);
  EXPECT_EQ(feed.height(), 16);
  EXPECT_FALSE(feed.isPlaying());
  feed.Play();
  EXPECT_TRUE(feed.isPlaying());
  ASSERT_TRUE(RealFramesUntil([&] { return feed.width() >= 100; }));
  EXPECT_EQ(feed.width(), 160);
  EXPECT_EQ(feed.height(), 120);
  EXPECT_EQ(feed.rotationAngle(), 0);
  EXPECT_FALSE(feed.verticallyMirrored());
  // The test picture is colourful: not all of it is one grey.
  const uint8_t* p = feed.picture()->pixels();
  bool coloured = false;
  // Pixels are four bytes each. A grey pixel has equal colour channels, so one pixel whose first
  // two bytes differ is enough, and the loop ends there.
  for (int i = 0; i < 160 * 120 && !coloured; ++i) coloured = p[i * 4] != p[i * 4 + 1];
  EXPECT_TRUE(coloured);
  const uint64_t shown = feed.picturesShown();
  ASSERT_TRUE(RealFramesUntil([&] { return feed.picturesShown() > shown + 3; }))
      << "pictures keep coming";
}

TEST_F(CameraFeedTest, EveryViewSharesTheOneFeed) {
  Runtime::Get().services().Add(std::make_shared<PermissionService>(true));
  CameraService camera(TestPicture());
  CameraFeed* first = camera.DefaultFeed().get();
  EXPECT_EQ(camera.DefaultFeed().get(), first);
  RawImage& a = NewView("a");
  first->ShowIn(a);
  first->Play();
  RawImage& b = NewView("b");
  camera.DefaultFeed()->ShowIn(b);
  EXPECT_EQ(a.pixels(), b.pixels());
  ASSERT_TRUE(RealFramesUntil([&] { return first->width() >= 100; }));
  // Views set up before the first picture follow the feed to its real size.
  EXPECT_EQ(a.pixels(), first->picture());
  EXPECT_EQ(b.pixels(), first->picture());
  EXPECT_EQ(a.pixels()->width(), 160);
}

TEST_F(CameraFeedTest, CameraOpensOnlyOnceThePermissionIsGranted) {
  // Without grantAll the service starts with the camera not granted, so the test can give each
  // answer itself.
  PermissionService& permissions =
      Runtime::Get().services().Add(std::make_shared<PermissionService>());
  CameraService camera(TestPicture());
  CameraFeed& feed = *camera.DefaultFeed();
  feed.Play();
  Frames(20);
  EXPECT_FALSE(feed.cameraOpen());
  permissions.RequestUserPermission(std::string(Permission::CAMERA), {});
  ASSERT_TRUE(permissions.Answer(PermissionAnswer::Deny).ok());
  Frames(20);
  EXPECT_FALSE(feed.cameraOpen()) << "denied";
  // The earlier denial answered the first request, so a new one is needed before Grant can be
  // given.
  permissions.RequestUserPermission(std::string(Permission::CAMERA), {});
  ASSERT_TRUE(permissions.Answer(PermissionAnswer::Grant).ok());
  // A single frame is enough for the waiting feed to notice the grant and open the camera; Play is
  // not called again.
  Frames(1);
  EXPECT_TRUE(feed.cameraOpen());
  EXPECT_TRUE(RealFramesUntil([&] { return feed.width() >= 100; }));
}

TEST_F(CameraFeedTest, WithoutACameraNoPictureEverComes) {
  Runtime::Get().services().Add(std::make_shared<PermissionService>(true));
  auto source = CameraSource::Parse("/dev/video-none");
  ASSERT_TRUE(source.ok());
  CameraService camera(*source);
  CameraFeed& feed = *camera.DefaultFeed();
  feed.Play();
  bool reported = false;
  ASSERT_TRUE(RealFramesUntil([&] {
    for (const LogLine& line : Log::TakeLines()) {
      // Once found, the message stays noted, because a later batch of log lines will not contain
      // it again.
      reported = reported || line.text.find("no camera found") != std::string::npos;
    }
    return reported;
  }));
  Frames(10);
  EXPECT_EQ(feed.width(), 16);
  EXPECT_EQ(feed.picturesShown(), 0u);
}

// Parsing needs no runtime, so this is a plain test without the fixture. The refused texts are a
// generator prefix with no description, a relative path, a web address and an FFmpeg protocol
// name.
TEST(CameraSourceTest, RefusesWhatIsNoCamera) {
  for (const char* bad : {"lavfi:", "relative.mp4", "https://example.org/cam.mp4", "pipe:0"}) {
    EXPECT_FALSE(CameraSource::Parse(bad).ok()) << bad;
  }
  EXPECT_EQ(CameraSource::Parse("")->device, "/dev/video0");
  EXPECT_EQ(CameraSource::Parse("/dev/video2")->device, "/dev/video2");
  // An absolute path outside /dev counts as a clip file instead of a capture device.
  EXPECT_EQ(CameraSource::Parse("/clips/c.mp4")->kind, CameraSource::Kind::File);
}

}  // namespace
}  // namespace gh::test
