// Texts of the world's scripts laid out and drawn by the real renderer: every character found in
// some font and drawn, letters joined and marks placed by the fonts' rules, runs in visual
// order, lines broken where the Unicode rules allow, emoji in colour.
#include <SDL_image.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/render/Display.h"
#include "platform/text/TextBreaks.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/FontLibrary.h"
#include "platform/ui/TextLabel.h"
#include "platform/ui/UiInput.h"
#include "tests/ui/UiFixture.h"

namespace gh::test {
namespace {

// Drawn at 540 x 960 pixels: half a pixel per canvas unit.
class ScriptsTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    dir_ = std::filesystem::temp_directory_path() / ("gh-text-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    input_ = std::make_unique<UiInput>(rt());
    DisplayOptions options;
    options.headless = true;
    options.width = 540;
    options.height = 960;
    auto display = Display::Open(rt(), *input_, options);
    ASSERT_TRUE(display.ok()) << display.message();
    display_ = std::move(*display);
    rt().AddFrameHooks(display_.get());
    SceneObject& screen = scene().CreateRoot("Screen");
    screen.AddComponent<Canvas>();
    screen_ = &screen;
    LayoutRect& back = Box(screen_, "Back", {0, 0}, {0, 0}, {0, 0}, {1, 1});
    Picture(back, {0, 0, 0, 1});
  }
  void TearDown() override {
    if (display_) rt().RemoveFrameHooks(display_.get());
    display_.reset();
    input_.reset();
    UiTest::TearDown();
    std::filesystem::remove_all(dir_);
  }
  // A white label 1000 units wide whose top-left corner is `top` units below the canvas top.
  TextLabel& Label(const std::string& text, float top, float width = 1000, float fontSize = 60) {
    LayoutRect& r = Box(screen_, "L" + std::to_string(count_++), {40, -top}, {width, 200},
                        {0, 1}, {0, 1}, {0, 1});
    TextLabel& label = r.object()->AddComponent<TextLabel>();
    label.text = text;
    label.fontSize = fontSize;
    label.color = {1, 1, 1, 1};
    label.richText = false;
    return label;
  }
  // The screenshot's pixels, 0xRRGGBB, taken now.
  struct Shot {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y * width + x)]; }
    // The columns [left, right) of rows [top, bottom) holding any ink (not black).
    std::pair<int, int> InkColumns(int top, int bottom) const {
      int left = width, right = -1;
      for (int y = top; y < bottom; ++y) {
        for (int x = 0; x < width; ++x) {
          if (At(x, y) != 0) {
            left = std::min(left, x);
            right = std::max(right, x + 1);
          }
        }
      }
      return {left, right};
    }
  };
  Shot Take() {
    Frames(1);
    Shot shot;
    const auto file = dir_ / "shot.png";
    EXPECT_TRUE(display_->SaveScreenshot(file).ok());
    SDL_Surface* raw = IMG_Load(file.c_str());
    if (!raw) return shot;
    SDL_Surface* s = SDL_ConvertSurfaceFormat(raw, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(raw);
    shot.width = s->w;
    shot.height = s->h;
    for (int y = 0; y < s->h; ++y) {
      for (int x = 0; x < s->w; ++x) {
        shot.pixels.push_back(static_cast<const uint32_t*>(s->pixels)[y * (s->pitch / 4) + x] & 0xFFFFFF);
      }
    }
    SDL_FreeSurface(s);
    return shot;
  }
  static float Width(const std::string& text) {
    TextLayout layout;
    TextStyle style;
    style.fontSize = 60;
    style.richText = false;
    layout.Build(text, style, 0);
    return layout.width();
  }
  static size_t Glyphs(const std::string& text) {
    TextLayout layout;
    TextStyle style;
    style.richText = false;
    layout.Build(text, style, 0);
    return layout.glyphs().size();
  }

  std::filesystem::path dir_;
  std::unique_ptr<UiInput> input_;
  std::unique_ptr<Display> display_;
  SceneObject* screen_ = nullptr;
  int count_ = 0;
};

struct ScriptCase {
  const char* name;
  const char* text;
};

const ScriptCase SCRIPTS[] = {
    {"Arabic", "مرحبا بالعالم"},
    {"Hebrew", "שלום עולם"},
    {"Arabic with numbers and English", "رأيت 3 أشباح في ghosthunt اليوم"},
    {"Devanagari", "भूत ने दरवाज़ा खोला क्षत्रिय"},
    {"Thai", "ผีอยู่ในบ้านหลังนี้"},
    {"Chinese", "我们在阁楼里看见了鬼"},
    {"Japanese", "幽霊が出た。カタカナ"},
    {"Korean", "유령이 나타났다"},
    {"emoji", "👻 👍🏽 👨‍👩‍👧‍👦 🧑🏿‍🚀"},
    {"flags", "🇯🇵🇧🇷🇺🇦"},
    {"combining accents", "café naïve e\u0301 o\u0308\u0304"},
};

// Each script on a line of its own, all on one screen: every character has a font, nothing is
// a replacement box, and every label draws ink inside its own line.
TEST_F(ScriptsTest, EveryScriptHasItsFontAndIsDrawn) {
  std::vector<TextLabel*> labels;
  float top = 20;
  for (const ScriptCase& c : SCRIPTS) {
    EXPECT_EQ(FontLibrary::FirstMissingCharacter(c.text), 0u) << c.name;
    labels.push_back(&Label(c.text, top));
    top += 150;
  }
  const Shot shot = Take();
  ASSERT_GT(shot.width, 0);
  top = 20;
  for (size_t i = 0; i < labels.size(); ++i) {
    const TextLayout& layout = labels[i]->LayoutFor(1000);
    EXPECT_FALSE(layout.hasMissingGlyphs()) << SCRIPTS[i].name;
    EXPECT_EQ(layout.lines().size(), 1u) << SCRIPTS[i].name;
    const int row = static_cast<int>(top / 2);
    const auto [left, right] = shot.InkColumns(row, row + 45);
    EXPECT_GE(right - left, static_cast<int>(layout.width() / 2 * 0.8f)) << SCRIPTS[i].name;
    top += 150;
  }
}

TEST_F(ScriptsTest, LettersJoinAndMarksTakeNoRoom) {
  // Arabic letters joined take less room than the same letters kept apart (zero-width
  // non-joiners between them leave each in its isolated form).
  EXPECT_LT(Width("مرحبا"), Width("م\u200Cر\u200Cح\u200Cب\u200Cا") * 0.9f);
  // Marks sit on their letters: no advance of their own.
  EXPECT_FLOAT_EQ(Width("e\u0301"), Width("e"));
  EXPECT_FLOAT_EQ(Width("भू"), Width("भ"));
  EXPECT_FLOAT_EQ(Width("ที่"), Width("ท"));
  // A Devanagari conjunct is fewer glyphs than its letters and the virama between them.
  EXPECT_LT(Glyphs("क्ष"), 3u);
  // An emoji with its skin tone, a ZWJ family and a flag are each one picture.
  for (const char* one : {"👍🏽", "👨‍👩‍👧‍👦", "🇯🇵", "🧑🏿‍🚀"}) EXPECT_EQ(Glyphs(one), 1u) << one;
}

// The runs of a line are placed in visual order: a right-to-left paragraph's first word is its
// rightmost, a left-to-right run inside it keeps its own order, and digits read left to right.
TEST_F(ScriptsTest, RunsAreInVisualOrder) {
  struct Case {
    const char* text;
    const char* leftPart;   // a part of the text that must be drawn left of `rightPart`
    const char* rightPart;
  };
  const Case cases[] = {
      {"Hello שלום", "Hello", "שלום"},
      {"שלום Hello", "Hello", "שלום"},
      {"مرحبا بالعالم", "بالعالم", "مرحبا"},
      {"رأيت 35 أشباح", "35", "رأيت"},
      {"رأيت 35 أشباح", "أشباح", "35"},
      {"رأيت ghost hunt هنا", "ghost", "رأيت"},
      {"رأيت ghost hunt هنا", "ghost", "hunt"},
      {"رأيت ghost hunt هنا", "هنا", "hunt"},
  };
  for (const Case& c : cases) {
    TextLayout layout;
    TextStyle style;
    style.richText = false;
    ASSERT_TRUE(layout.Build(c.text, style, 0));
    const std::string plain = c.text;
    const size_t l = plain.find(c.leftPart), r = plain.find(c.rightPart);
    ASSERT_NE(l, std::string::npos);
    // The horizontal span of each part, whatever its direction.
    auto span = [&](size_t begin, size_t end) {
      float lo = 1e9f, hi = -1e9f;
      layout.ForEachSpan(0, begin, end, [&](float x0, float x1) {
        lo = std::min(lo, x0);
        hi = std::max(hi, x1);
      });
      return std::make_pair(lo, hi);
    };
    const auto left = span(l, l + std::string(c.leftPart).size());
    const auto right = span(r, r + std::string(c.rightPart).size());
    EXPECT_LE(left.second, right.first + 0.01f) << c.text << ": " << c.leftPart << " | " << c.rightPart;
  }
  // Digits keep their order inside a right-to-left paragraph: 3 left of 5.
  TextLayout layout;
  TextStyle style;
  style.richText = false;
  const std::string number = "رأيت 35 أشباح";
  layout.Build(number, style, 0);
  EXPECT_LT(layout.XOf(number.find('3')), layout.XOf(number.find('5')));
  EXPECT_TRUE(layout.lines()[0].rightToLeft);
}

// Where the lines of a narrow label end: between CJK characters, at Thai words, never inside a
// grapheme cluster, never before a closing mark; and each line fits.
TEST_F(ScriptsTest, LinesBreakWhereTheRulesAllow) {
  struct Case {
    const char* text;
    std::vector<const char*> words;  // the only places a line may end (its pieces, in order)
  };
  const Case cases[] = {
      {"ผีอยู่ในบ้านหลังนี้ผีอยู่ในบ้านหลังนี้", {"ผี", "อยู่", "ใน", "บ้าน", "หลัง", "นี้", "ผี", "อยู่", "ใน", "บ้าน", "หลัง", "นี้"}},
      {"我们在阁楼里看见了鬼我们在阁楼里看见了鬼", {"我", "们", "在", "阁", "楼", "里", "看", "见", "了", "鬼", "我", "们", "在", "阁", "楼", "里", "看", "见", "了", "鬼"}},
      {"幽霊が出た。幽霊が出た。幽霊が出た。", {"幽", "霊", "が", "出", "た。", "幽", "霊", "が", "出", "た。", "幽", "霊", "が", "出", "た。"}},
      {"유령이 나타났다 유령이 나타났다 유령이", {"유령이 ", "나타났다 ", "유령이 ", "나타났다 ", "유령이"}},
      {"The hallway went cold as ice tonight", {"The ", "hallway ", "went ", "cold ", "as ", "ice ", "tonight"}},
  };
  for (const Case& c : cases) {
    std::vector<size_t> allowed;
    size_t at = 0;
    for (const char* w : c.words) allowed.push_back(at += std::string(w).size());
    ASSERT_EQ(at, std::string(c.text).size()) << c.text;
    TextLabel& label = Label(c.text, 100, 260);
    const TextLayout& layout = label.LayoutFor(260);
    EXPECT_GT(layout.lines().size(), 1u) << c.text;
    for (const TextLine& line : layout.lines()) {
      EXPECT_LE(line.width, 260.01f) << c.text;
      EXPECT_NE(std::find(allowed.begin(), allowed.end(), line.end), allowed.end())
          << c.text << " broken at byte " << line.end;
    }
  }
  // A word longer than the line is broken between grapheme clusters, not inside one.
  const std::string flags = "🇯🇵🇧🇷🇺🇦🇯🇵🇧🇷🇺🇦🇯🇵🇧🇷🇺🇦";
  const TextLayout& layout = Label(flags, 400, 200).LayoutFor(200);
  EXPECT_GT(layout.lines().size(), 1u);
  for (const TextLine& line : layout.lines()) EXPECT_EQ(line.end % 8, 0u) << "a flag split";
}

// A label that follows the text's direction starts a right-to-left paragraph at its right edge
// and a left-to-right one at its left; one that does not keeps both at the left.
TEST_F(ScriptsTest, BoardTextStartsWhereItsDirectionStarts) {
  TextLabel& hebrew = Label("שלום עולם", 100);
  hebrew.followTextDirection = true;
  TextLabel& english = Label("Hello world", 300);
  english.followTextDirection = true;
  Label("שלום עולם", 500);  // not following
  TextLabel& mixed = Label("Hello\nשלום", 700);
  mixed.followTextDirection = true;
  const Shot shot = Take();
  const int leftEdge = 20, rightEdge = 520;  // the labels' edges in pixels
  auto ink = [&](float top) { return shot.InkColumns(static_cast<int>(top / 2), static_cast<int>(top / 2) + 40); };
  EXPECT_GT(ink(100).first, leftEdge + 100);
  EXPECT_NEAR(ink(100).second, rightEdge, 4);
  EXPECT_NEAR(ink(300).first, leftEdge, 4);
  EXPECT_NEAR(ink(500).first, leftEdge, 4);
  EXPECT_NEAR(ink(700).first, leftEdge, 4);       // Hello
  EXPECT_NEAR(ink(700 + mixed.LayoutFor(1000).lineHeight()).second, rightEdge, 4);  // שלום
}

// Emoji keep their colours in a white text; a character no font has is one box and is named.
TEST_F(ScriptsTest, EmojiInColourAndMissingCharactersAsBoxes) {
  Label("👻", 100);
  const std::string unknown = "a\U000F0000b";  // a private-use character no installed font has
  TextLabel& boxed = Label(unknown, 300);
  const Shot shot = Take();
  bool coloured = false;
  for (int y = 50; y < 90; ++y) {
    for (int x = 20; x < 80; ++x) {
      const uint32_t p = shot.At(x, y);
      const int r = p >> 16, g = (p >> 8) & 0xFF, b = p & 0xFF;
      coloured = coloured || std::max({r, g, b}) - std::min({r, g, b}) > 60;
    }
  }
  EXPECT_TRUE(coloured) << "the ghost is not drawn in colour";
  EXPECT_EQ(FontLibrary::FirstMissingCharacter(unknown), 0xF0000u);
  const TextLayout& layout = boxed.LayoutFor(1000);
  EXPECT_TRUE(layout.hasMissingGlyphs());
  EXPECT_EQ(layout.glyphs().size(), 3u);
  // The box is drawn: ink between a and b.
  const float ax = layout.glyphs()[1].x, bx = layout.glyphs()[2].x;
  int boxInk = 0;
  for (int y = 150; y < 190; ++y) {
    for (int x = 20 + static_cast<int>(ax / 2) + 2; x < 20 + static_cast<int>(bx / 2) - 2; ++x) {
      boxInk += shot.At(x, y) != 0;
    }
  }
  EXPECT_GT(boxInk, 20);
}

// A text cut at maxLines ends with "…" on its last line, in the paragraph's direction; one
// that fits is not cut.
TEST_F(ScriptsTest, TextCutAtMaxLinesEndsWithEllipsis) {
  struct Case {
    const char* text;
    int maxLines;
    size_t lines;
    bool cut;
  };
  const Case cases[] = {
      {"The lights flickered twice and then the hallway went cold as ice", 2, 2, true},
      {"Cold spot", 2, 1, false},
      {"one\ntwo\nthree", 2, 2, true},
      {"ظهر شبح في العلية عند الساعة الثالثة صباحا وسمعناه مرتين", 2, 2, true},
      {"我们在阁楼里看见了鬼我们在阁楼里看见了鬼我们在阁楼里看见了鬼", 1, 1, true},
  };
  for (const Case& c : cases) {
    TextLabel& label = Label(c.text, 100, 400);
    label.maxLines = c.maxLines;
    const TextLayout& layout = label.LayoutFor(400);
    ASSERT_EQ(layout.lines().size(), c.lines) << c.text;
    const TextLine& last = layout.lines().back();
    bool ellipsis = false;
    float ellipsisX = 0, ellipsisWidth = 0;
    for (size_t s = last.firstSegment; s < last.firstSegment + last.segmentCount; ++s) {
      if (layout.segments()[s].begin == layout.segments()[s].end) {
        ellipsis = true;
        ellipsisX = layout.segments()[s].x;
        ellipsisWidth = layout.segments()[s].width;
      }
    }
    EXPECT_EQ(ellipsis, c.cut) << c.text;
    EXPECT_EQ(ellipsisWidth > 0, c.cut) << c.text;
    EXPECT_LE(last.width, 400.01f) << c.text;
    if (ellipsis) {
      // At the line's end: the right for left-to-right text, the left for right-to-left.
      if (last.rightToLeft) {
        EXPECT_EQ(ellipsisX, 0) << c.text;
      } else {
        EXPECT_FLOAT_EQ(ellipsisX + ellipsisWidth, last.width) << c.text;
      }
    }
    EXPECT_FLOAT_EQ(label.PreferredHeight(), layout.lineHeight() * static_cast<float>(c.lines));
  }
}

// A still frame makes no new text pictures, also with mixed scripts and emoji.
TEST_F(ScriptsTest, StillFramesMakeNoNewTextPictures) {
  Label("مرحبا بالعالم — שלום 👻 幽霊 भूत", 100);
  Label("ผีอยู่ในบ้านหลังนี้ 🇯🇵 e\u0301", 300);
  Frames(2);
  const uint64_t made = display_->textRasterizations();
  Frames(5);
  EXPECT_EQ(display_->textRasterizations(), made);
}

}  // namespace
}  // namespace gh::test
