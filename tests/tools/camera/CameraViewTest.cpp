// The camera view on FFmpeg's generated test picture standing in for the camera.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/media/CameraService.h"
#include "platform/ui/AspectRatioFitter.h"
#include "platform/ui/LayoutRect.h"
#include "platform/ui/RawImage.h"
#include "platform/ui/TextLabel.h"
#include "tests/tools/rods/ToolTestRuntime.h"
#include "tools/camera/CameraView.h"
#include "tools/camera/RegisterCameraComponents.h"

namespace gh::test {
namespace {

// Differs from the full picture (0, 0, 1, 1) in every component, so a test can tell whether the
// view has replaced it.
constexpr Rect SCENE_UV = {0.25f, 0.25f, 0.5f, 0.5f};

class CameraViewTest : public ToolTestRuntime {
 protected:
  void SetUp() override {
    ToolTestRuntime::SetUp();
    RegisterCameraComponents();
  }
  void TearDown() override { ToolTestRuntime::TearDown(); }
  // Call this before NewView, so that the service is in place when the view is activated. A failed
  // ASSERT leaves only this helper, and the test itself runs on.
  void UseCamera(const char* source) {
    auto parsed = CameraSource::Parse(source);
    ASSERT_TRUE(parsed.ok()) << parsed.message();
    rt().services().Add(std::make_shared<CameraService>(*parsed));
  }
  struct View {
    CameraView* view;
    LayoutRect* rect;
    RawImage* image;
    AspectRatioFitter* fitter;
    TextLabel* notice;
  };
  // A view as a scene configures it: turned 45 degrees, a ratio of 2, a part of the picture.
  View NewView(const std::string& name) {
    SceneObject& o = NewObject(name);
    View v{};
    v.rect = &o.AddComponent<LayoutRect>();
    // 45 degrees and a ratio of 2 are values the 160 x 120 upright test picture never leads to, so
    // a view that changes them is noticed.
    v.rect->SetRotation(45);
    v.image = &o.AddComponent<RawImage>();
    v.image->uvRect = SCENE_UV;
    v.fitter = &o.AddComponent<AspectRatioFitter>();
    v.fitter->aspectRatio = 2;
    v.view = &o.AddComponent<CameraView>();
    SceneObject& notice = NewObject(name + "Notice");
    v.notice = &notice.AddComponent<TextLabel>();
    v.view->noCameraNotice = v.notice;
    // The notice goes first, so it is already active when the view starts up and may write to it.
    Activate(notice);
    Activate(o);
    return v;
  }
  // The test picture comes in real time: frames with short real pauses, for at most 10 s.
  template <class F>
  bool RealFramesUntil(F done) {
    // A steady clock keeps the limit right when the system time is changed.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < limit) {
      Frames(1);
      // Simulated frames alone would rush by faster than pictures arrive at 30 a second. With 5 ms
      // pauses the limit allows at most 2000 frames.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Asked once more, so that a success in the very last frame is not reported as a timeout.
    return done();
  }
};

TEST_F(CameraViewTest, TwoViewsShowOneFeedUprightAtItsAspectRatio) {
  UseCamera("lavfi:testsrc=size=160x120:rate=30");
  View first = NewView("First");
  View second = NewView("Second");
  // The view class does not keep the feed alive through this member: lock() gives null once the
  // feed is gone, hence the check before its first use.
  auto feed = CameraView::wct.lock();
  ASSERT_TRUE(feed);
  EXPECT_EQ(feed, rt().services().Get<CameraService>().DefaultFeed())
      << "one feed, made by the camera service";
  EXPECT_TRUE(feed->isPlaying());
  EXPECT_EQ(first.image->pixels(), second.image->pixels());
  // The feed is 16 wide until the camera delivers, then 160. Any threshold between the two detects
  // the change.
  ASSERT_TRUE(RealFramesUntil([&] { return feed->width() >= 100; }));
  // Gives both views a whole frame in which the feed already has its real size.
  Frames(1);
  for (const View& v : {first, second}) {
    EXPECT_EQ(v.image->pixels(), feed->picture()) << "switched to the camera's size";
    EXPECT_TRUE(v.image->enabled());
    EXPECT_EQ(v.rect->rotation(), 0);
    EXPECT_FLOAT_EQ(v.fitter->aspectRatio, 160.0f / 120.0f);
    EXPECT_EQ(v.image->uvRect.x, 0);
    EXPECT_EQ(v.image->uvRect.w, 1);
  }
}

TEST_F(CameraViewTest, WithoutAPictureTheViewKeepsItsSceneValuesAndDrawsNothing) {
  UseCamera("/dev/video97");  // no such camera: the feed stays 16 x 16
  View v = NewView("View");
  // Time enough for a view that wrongly took the 16 x 16 placeholder for a picture to overwrite
  // the scene's values.
  Frames(20);
  EXPECT_EQ(v.notice->text, CameraView::NO_CAMERA_TEXT) << "the permission is held";
  EXPECT_EQ(CameraView::wct.lock()->width(), 16);
  EXPECT_EQ(v.rect->rotation(), 45);
  EXPECT_EQ(v.fitter->aspectRatio, 2);
  EXPECT_EQ(v.image->uvRect.x, SCENE_UV.x);
  EXPECT_EQ(v.image->uvRect.w, SCENE_UV.w);
  EXPECT_FALSE(v.image->enabled()) << "what lies behind the picture shows";
}

TEST_F(CameraViewTest, RefusedThePermissionTheViewSaysSoAndHowToGiveIt) {
  UseCamera("/dev/video97");
  // The camera is missing here as in the test above, yet the other text is expected: a refused
  // permission is reported ahead of a missing camera.
  UsePermissions(false);  // never granted
  View v = NewView("View");
  Frames(2);
  EXPECT_EQ(v.notice->text, CameraView::NO_PERMISSION_TEXT);
  EXPECT_NE(v.notice->text.find("Options"), std::string::npos);
}

TEST_F(CameraViewTest, WhenTheLastViewGoesTheFeedPausesAndTheNextViewResumesIt) {
  UseCamera("lavfi:testsrc=size=160x120:rate=30");
  View first = NewView("First");
  View second = NewView("Second");
  // Holding the feed here lets the test inspect it after both views are gone.
  auto feed = CameraView::wct.lock();
  ASSERT_TRUE(RealFramesUntil([&] { return feed->cameraOpen(); }));
  // The two ways for a view to go are both covered: this one is destroyed, the second is only
  // deactivated.
  first.view->object()->Destroy();
  Frames(2);
  EXPECT_TRUE(feed->cameraOpen()) << "one view is left";
  second.view->object()->SetActive(false);
  Frames(1);
  EXPECT_FALSE(feed->isPlaying());
  EXPECT_FALSE(feed->cameraOpen()) << "the camera is not left recording";

  // Playing is expected at once on activation, while opening the camera takes real time and has to
  // be waited for.
  View later = NewView("Later");
  EXPECT_EQ(CameraView::wct.lock(), feed) << "the feed object is kept and reused";
  EXPECT_TRUE(feed->isPlaying());
  ASSERT_TRUE(RealFramesUntil([&] { return feed->cameraOpen(); }));
  EXPECT_EQ(later.image->pixels(), feed->picture());
}

TEST(CameraViewAngle, TurnsTheDeliveredPictureUpright) {
  struct Case {
    int angle;
    bool mirrored;
    float z;
  };
  // Unmirrored, the result is the negated angle, so 270 gives -270 and not the equivalent 90, as
  // the comparison is exact. The mirrored cases fit 180 minus the angle: 90 gives 90 and 180 gives
  // 0.
  for (Case c : {Case{0, false, 0}, Case{90, false, -90}, Case{90, true, 90},
                 Case{180, true, 0}, Case{270, false, -270}}) {
    EXPECT_EQ(CameraView::UprightAngle(c.angle, c.mirrored), c.z)
        << c.angle << (c.mirrored ? " mirrored" : "");
  }
}

}  // namespace
}  // namespace gh::test
