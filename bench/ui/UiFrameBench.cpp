// Frame cost of a story feed: a scroll view of 100 story panels (title, three lines of body,
// author, votes) and a bottom bar, drawn headless by the software renderer. Reports the time
// per frame, the allocations per steady frame and the text pictures made while nothing changes.
//   FeedFrame        a still frame; with the third argument 1, also kept in the accessibility
//                    mirror as the screen-reader bridge keeps it ("mirror_builds": snapshots
//                    made while nothing changed, 0 expected);
//   FeedScrollFrame  a frame while scrolling through the feed (after one pass that made every
//                    text picture), in plain Latin text (script 0) or with every panel in another
//                    script: Arabic, Hebrew, Devanagari, Thai, Chinese, Japanese, Korean, emoji
//                    (script 1).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "platform/access/AccessMirror.h"
#include "platform/core/Log.h"
#include "platform/core/Runtime.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneManager.h"
#include "platform/render/Display.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/ClippingMask.h"
#include "platform/ui/Image.h"
#include "platform/ui/LayoutRect.h"
#include "platform/ui/RegisterUi.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextLabel.h"
#include "platform/ui/UiInput.h"

#include "bench/common/AllocationCounter.h"

namespace gh {
namespace {

// Adds a child under parent, gives it a LayoutRect and copies the five layout values in as passed.
// The returned reference is the component, so callers reach the new object through object() to add
// images, masks or children to it.
LayoutRect& Box(SceneObject& parent, const std::string& name, Vec2 anchorMin, Vec2 anchorMax,
                Vec2 pivot, Vec2 position, Vec2 size) {
  SceneObject& o = parent.AddChild(name);
  LayoutRect& r = o.AddComponent<LayoutRect>();
  r.anchorMin = anchorMin;
  r.anchorMax = anchorMax;
  r.pivot = pivot;
  r.position = position;
  r.size = size;
  return r;
}

// Places a label by its distance from the parent's top: both anchors sit at the top edge (y = 1),
// the pivot is the top too, and top is negated, so 90 becomes a position of -90. The anchors span
// the parent's width and the size takes 40 off it. The label is returned so that callers can set
// further options, such as followTextDirection.
TextLabel& Text(SceneObject& parent, const std::string& name, float top, float height,
                std::string text, float size, bool bold = false) {
  LayoutRect& r = Box(parent, name, {0, 1}, {1, 1}, {0.5f, 1}, {0, -top}, {-40, height});
  TextLabel& label = r.object()->AddComponent<TextLabel>();
  label.text = std::move(text);
  label.fontSize = size;
  label.bold = bold;
  label.color = {0.9f, 0.9f, 0.95f, 1};
  return label;
}

// Holds bare pointers, which is enough because the table below fills them with string literals
// that live as long as the program.
struct PanelText {
  const char* title;
  const char* body;
};

// Each panel's texts in the feed of many scripts, taken in turn.
constexpr PanelText SCRIPT_PANELS[] = {
    {"ظهر شبح في العلية", "أطفأت الأنوار مرتين وبرد الممر. لم يقترب كلبي من الباب، وعندما عدت قال "
                           "صندوق الأرواح اسما لا يعرفه أحد في البيت 3 مرات."},
    {"רוח במרתף הישן", "האורות הבהבו פעמיים והמסדרון התקרר. הכלב שלי לא עבר את הדלת, וכשחזרתי "
                       "קופסת הרוחות אמרה שם שאיש בבית לא הכיר."},
    {"भूत ने दरवाज़ा खोला", "बत्तियाँ दो बार टिमटिमाईं और गलियारा ठंडा हो गया। मेरा कुत्ता दरवाज़े के "
                           "पार नहीं गया, और लौटने पर स्पिरिट बॉक्स ने एक अनजान नाम कहा।"},
    {"ผีอยู่ในบ้านหลังนี้", "ไฟกะพริบสองครั้งแล้วทางเดินก็เย็นลง สุนัขของฉันไม่ยอมเดินผ่านประตู "
                           "และเมื่อฉันกลับมา กล่องวิญญาณก็พูดชื่อที่ไม่มีใครรู้จัก"},
    {"我们在阁楼里看见了鬼", "灯闪了两次，走廊变得冰冷。我的狗不肯走过那扇门，我回来的时候，"
                             "灵魂盒说出了一个家里没人知道的名字。"},
    {"幽霊が出た屋根裏部屋", "明かりが二度またたき、廊下が冷たくなった。犬は扉の前から動かず、"
                             "戻るとスピリットボックスが誰も知らない名前を言った。"},
    {"유령이 나타났다", "불빛이 두 번 깜빡이고 복도가 차가워졌다. 우리 개는 문을 지나가지 않았고, "
                       "돌아왔을 때 스피릿 박스가 아무도 모르는 이름을 말했다."},
    {"👻 A cold spot 🇯🇵", "The lights flickered twice 👀 and the hallway went cold 🥶. My dog 🐕 "
                           "would not go past the door 🚪, and the spirit box 📻 said a name 👨‍👩‍👧‍👦."},
};

// Builds the same object tree for both benchmarks; only the titles and bodies depend on scripts.
// The Latin titles carry the panel number and so all differ, while the script titles and bodies
// repeat every eight panels. Object names matter here: FeedScrollFrame looks the scroll view up by
// its path.
void BuildFeed(Scene& scene, bool scripts = false) {
  SceneObject& root = scene.CreateRoot("Screen");
  root.AddComponent<Canvas>();
  root.AddComponent<LayoutRect>();
  LayoutRect& view = Box(root, "Feed", {0, 0}, {1, 1}, {0.5f, 1}, {0, 0}, {0, -200});
  view.object()->AddComponent<Image>().color = {0.08f, 0.09f, 0.16f, 1};
  view.object()->AddComponent<ClippingMask>();
  // The height must stay in step with the loop below: 100 panels at a pitch of 420 make 42000.
  // Each panel is 400 high, which leaves a gap of 20, and the last one starts at 10 + 99 * 420 =
  // 41590 and ends at 41990, inside the content.
  LayoutRect& content = Box(*view.object(), "Content", {0, 1}, {1, 1}, {0.5f, 1}, {0, 0}, {0, 100 * 420.0f});
  auto& scroll = view.object()->AddComponent<ScrollView>();
  scroll.content = &content;
  for (int i = 0; i < 100; ++i) {
    LayoutRect& panel = Box(*content.object(), "Story" + std::to_string(i), {0, 1}, {1, 1},
                            {0.5f, 1}, {0, -10 - 420.0f * static_cast<float>(i)}, {-40, 400});
    panel.object()->AddComponent<Image>().color = {0.18f, 0.2f, 0.31f, 1};
    SceneObject& p = *panel.object();
    // The remainder walks the table in turn: panel 9 takes entry 9 % 8 = 1.
    const PanelText& panelText = SCRIPT_PANELS[static_cast<size_t>(i) % std::size(SCRIPT_PANELS)];
    Text(p, "Title", 20, 60,
         scripts ? panelText.title : "A cold spot in the upstairs hall #" + std::to_string(i), 48, true)
        .followTextDirection = true;
    Text(p, "Body", 90, 200,
         scripts ? panelText.body
                 : "The lights flickered twice and the hallway went cold. My dog would not go past the "
                   "door, and when I came back the spirit box said a name nobody in the house knew.",
         34)
        .followTextDirection = true;
    Text(p, "Author", 310, 50, "By <b>Casper" + std::to_string(i) + "</b>", 34);
    Text(p, "Votes", 350, 40, std::to_string(i * 3) + " VOTES", 30);
  }
  // The bar's height of 200 equals the 200 taken off the feed view's height above; change both
  // together.
  LayoutRect& bar = Box(root, "BottomBar", {0, 0}, {1, 0}, {0.5f, 0}, {0, 0}, {0, 200});
  bar.object()->AddComponent<Image>().color = {0.1f, 0.1f, 0.12f, 1};
  for (int i = 0; i < 4; ++i) {
    // Each tab spans a quarter of the bar through its anchors, so tab 1 runs from 0.25 to 0.5, and
    // the negative size insets it.
    LayoutRect& tab = Box(*bar.object(), "Tab" + std::to_string(i), {0.25f * static_cast<float>(i), 0},
                          {0.25f * static_cast<float>(i + 1), 1}, {0.5f, 0.5f}, {0, 0}, {-20, -40});
    tab.object()->AddComponent<Image>().color = {0.24f, 0.48f, 1, 1};
    Text(*tab.object(), "Label", 40, 60, i == 0 ? "Feed" : i == 1 ? "Post" : i == 2 ? "Tools" : "Me", 40, true);
  }
}

// Arguments 0 and 1 are the display's width and height, and argument 2 turns the mirror on.
// Everything is set up and warmed before the counters are sampled, so they cover the steady frames
// alone.
void FeedFrame(benchmark::State& state) {
  RegisterUiComponents();
  Log::SetEcho(false);
  RuntimeOptions options;
  options.fixedStep = 1.0 / 60.0;
  options.contentRoot = GHOSTHUNT_SOURCE_ROOT;
  Runtime runtime(options);
  UiInput input(runtime);
  DisplayOptions displayOptions;
  displayOptions.headless = true;
  displayOptions.width = static_cast<int>(state.range(0));
  displayOptions.height = static_cast<int>(state.range(1));
  auto display = Display::Open(runtime, input, displayOptions);
  // Without a display there is nothing to measure, so the run is marked as failed and left before
  // the timing loop.
  if (!display.ok()) {
    state.SkipWithError(display.message().c_str());
    return;
  }
  runtime.AddFrameHooks(display->get());
  runtime.AddFrameHooks(&input);
  // The bridge's per-frame work without a bus: the mirror's check, and a snapshot on a change.
  struct Mirrored : FrameHooks {
    Runtime& runtime;
    UiInput& input;
    AccessMirror mirror{"ghosthunt"};
    uint64_t builds = 0;
    Mirrored(Runtime& r, UiInput& i) : runtime(r), input(i) {}
    void LayOutAndDraw() override {
      // Build runs only when Changed reports a difference, so on a still feed the cost per frame
      // should be the check alone, and builds shows whether that holds.
      if (mirror.Changed(runtime, input)) {
        mirror.Build(runtime, input);
        ++builds;
      }
    }
  } mirrored(runtime, input);
  if (state.range(2)) runtime.AddFrameHooks(&mirrored);
  BuildFeed(runtime.scenes().CreateScene("Feed"));
  // These frames come before the samples below; otherwise the first drawing of the feed would be
  // counted as steady work.
  for (int i = 0; i < 30; ++i) runtime.RunFrame();  // warm: text pictures and caches made
  const uint64_t madeBefore = (*display)->textRasterizations();
  const uint64_t buildsBefore = mirrored.builds;
  // This counts the allocations of all threads, not just the calling one, so work handed to other
  // threads shows up in the result too.
  const uint64_t allocBefore = AllocationCount();
  uint64_t frames = 0;
  for (auto _ : state) {
    runtime.RunFrame();
    ++frames;
  }
  state.counters["allocs_per_frame"] =
      static_cast<double>(AllocationCount() - allocBefore) / static_cast<double>(frames);
  if (state.range(2)) {
    state.counters["mirror_builds"] = static_cast<double>(mirrored.builds - buildsBefore);
    runtime.RemoveFrameHooks(&mirrored);
  }
  state.counters["text_rasterized"] =
      static_cast<double>((*display)->textRasterizations() - madeBefore);
  // The runtime holds a plain pointer to the display, so the hook is taken out before reset()
  // destroys the display.
  runtime.RemoveFrameHooks(display->get());
  display->reset();
}

// The mirror run uses the same 450 by 800 size as the first run, so the difference between the two
// is the price of the mirror.
BENCHMARK(FeedFrame)
    ->Args({450, 800, 0})
    ->Args({1080, 1920, 0})
    ->Args({450, 800, 1})
    ->Unit(benchmark::kMillisecond);

// Sets up as FeedFrame does, but argument 2 here picks the texts of many scripts instead of the
// mirror.
void FeedScrollFrame(benchmark::State& state) {
  RegisterUiComponents();
  Log::SetEcho(false);
  RuntimeOptions options;
  options.fixedStep = 1.0 / 60.0;
  options.contentRoot = GHOSTHUNT_SOURCE_ROOT;
  Runtime runtime(options);
  UiInput input(runtime);
  DisplayOptions displayOptions;
  displayOptions.headless = true;
  displayOptions.width = static_cast<int>(state.range(0));
  displayOptions.height = static_cast<int>(state.range(1));
  auto display = Display::Open(runtime, input, displayOptions);
  if (!display.ok()) {
    state.SkipWithError(display.message().c_str());
    return;
  }
  runtime.AddFrameHooks(display->get());
  runtime.AddFrameHooks(&input);
  Scene& scene = runtime.scenes().CreateScene("Feed");
  BuildFeed(scene, state.range(2) != 0);
  // The path is the scene's name, then the root and the view made by BuildFeed. The result is used
  // without a null check, so renaming any of the three means changing this line as well.
  auto& scroll = *runtime.scenes().FindObject("Feed/Screen/Feed")->GetComponent<ScrollView>();
  // One pass down the whole feed makes every panel's pictures; the measured frames go over the
  // same positions again.
  constexpr int FRAMES_PER_PASS = 600;
  // Maps a frame number to a scroll position that falls evenly from 1: frame 0 gives 1, frame 300
  // gives 0.5, frame 599 about 0.0017, and frame 600 starts over at 1.
  auto position = [](int frame) {
    return 1.0f - static_cast<float>(frame % FRAMES_PER_PASS) / FRAMES_PER_PASS;
  };
  for (int i = 0; i < FRAMES_PER_PASS; ++i) {
    scroll.SetVerticalNormalizedPosition(position(i));
    runtime.RunFrame();
  }
  const uint64_t madeBefore = (*display)->textRasterizations();
  const uint64_t allocBefore = AllocationCount();
  // Starts again from 0 so that the measured frames repeat the warming pass from its first
  // position; it also serves as the divisor for the average below.
  int frame = 0;
  for (auto _ : state) {
    scroll.SetVerticalNormalizedPosition(position(frame++));
    runtime.RunFrame();
  }
  state.counters["allocs_per_frame"] =
      static_cast<double>(AllocationCount() - allocBefore) / static_cast<double>(frame);
  state.counters["text_rasterized"] =
      static_cast<double>((*display)->textRasterizations() - madeBefore);
  runtime.RemoveFrameHooks(display->get());
  display->reset();
}

// The iteration count is fixed at 1200, two full passes of 600 frames, so each scroll position
// weighs the same in the averages. Keep it a multiple of FRAMES_PER_PASS.
BENCHMARK(FeedScrollFrame)
    ->ArgNames({"w", "h", "scripts"})
    ->Args({450, 800, 0})
    ->Args({450, 800, 1})
    ->Args({1080, 1920, 0})
    ->Args({1080, 1920, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1200);

}  // namespace
}  // namespace gh

// Expands to main(), so it has to stand outside the namespaces.
BENCHMARK_MAIN();
