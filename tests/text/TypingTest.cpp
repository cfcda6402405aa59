// Typing and deleting the world's scripts in a text field: the caret, Backspace, Delete and the
// selection move by grapheme cluster, and the arrows move the caret the way they point on
// screen, also where the text changes direction.
#include <string>
#include <vector>

#include "platform/text/TextBreaks.h"
#include "platform/ui/TextInput.h"
#include "tests/ui/UiFixture.h"

namespace gh::test {
namespace {

class TypingTest : public UiTest {
 protected:
  TextInput& Field(float width = 2000) {
    LayoutRect& r = Box(nullptr, "F" + std::to_string(count_++), {0, 0}, {width, 120});
    return r.object()->AddComponent<TextInput>();
  }
  int count_ = 0;
};

struct Typed {
  const char* name;
  const char* text;
  std::vector<const char*> clusters;  // what each Backspace takes, last first
};

const Typed TYPED[] = {
    {"Arabic", "مرحبا", {"ا", "ب", "ح", "ر", "م"}},
    {"Hebrew", "שָׁלוֹם", {"ם", "וֹ", "ל", "שָׁ"}},
    {"Devanagari", "भूत क्षि", {"क्षि", " ", "त", "भू"}},
    {"Thai", "ที่บ้าน", {"น", "า", "บ้", "ที่"}},
    {"Chinese", "幽灵", {"灵", "幽"}},
    {"Japanese", "ゆうれい", {"い", "れ", "う", "ゆ"}},
    {"Korean", "유령", {"령", "유"}},
    {"emoji", "a👍🏽👨‍👩‍👧‍👦🧑🏿‍🚀", {"🧑🏿‍🚀", "👨‍👩‍👧‍👦", "👍🏽", "a"}},
    {"flags", "🇯🇵🇧🇷", {"🇧🇷", "🇯🇵"}},
    {"combining accents", "e\u0301o\u0308\u0304", {"o\u0308\u0304", "e\u0301"}},
};

TEST_F(TypingTest, BackspaceAndDeleteTakeOneGraphemeCluster) {
  for (const Typed& c : TYPED) {
    TextInput& field = Field();
    ASSERT_TRUE(field.Insert(c.text)) << c.name;
    EXPECT_EQ(field.text(), c.text) << c.name;
    std::string left = c.text;
    for (const char* cluster : c.clusters) {
      field.HandleKey(Key::Backspace, false, false);
      ASSERT_GE(left.size(), std::string(cluster).size());
      EXPECT_EQ(left.substr(left.size() - std::string(cluster).size()), cluster) << c.name;
      left.resize(left.size() - std::string(cluster).size());
      EXPECT_EQ(field.text(), left) << c.name;
    }
    EXPECT_EQ(field.text(), "") << c.name;
    // Delete from the start takes the same clusters, first first.
    field.Insert(c.text);
    field.HandleKey(Key::Home, false, false);
    for (size_t k = c.clusters.size(); k > 0; --k) field.HandleKey(Key::Delete, false, false);
    EXPECT_EQ(field.text(), "") << c.name;
  }
}

// From the left end, Right steps across the whole line on screen, one cluster at a time, and
// Left comes back the same way; Shift+Right selects what the caret passed.
TEST_F(TypingTest, ArrowsMoveTheWayTheyPointAcrossDirections) {
  for (const char* text : {"abc שלום def", "שלום abc עולם", "رأيت 35 شبحًا", "👍🏽 hi 🇯🇵"}) {
    TextInput& field = Field();
    field.Insert(text);
    const TextLayout& layout = field.Layout(2000 - 2 * field.padding);
    // The caret stops: one per grapheme boundary, the text's ends included.
    std::vector<size_t> stops;
    TextBreaks::GraphemeBreaks(text, 0, std::string(text).size(), stops);
    // Go to the visual left end.
    for (size_t k = 0; k < stops.size() + 2; ++k) field.HandleKey(Key::Left, false, false);
    float x = layout.XOf(field.caret());
    EXPECT_NEAR(x, 0, 0.5f) << text;
    size_t steps = 0;
    for (size_t k = 0; k < stops.size() + 2; ++k) {
      const size_t before = field.caret();
      field.HandleKey(Key::Right, false, false);
      if (field.caret() == before) break;
      const float next = layout.XOf(field.caret());
      EXPECT_GT(next, x) << text << " moved left at step " << k;
      x = next;
      ++steps;
    }
    EXPECT_NEAR(x, layout.width(), 0.5f) << text << ": Right did not reach the right end";
    // Each step passed at most one cluster; a change of direction may join two stops in one.
    EXPECT_GE(steps + 2, stops.size()) << text;
    for (size_t k = 0; k < steps; ++k) field.HandleKey(Key::Left, false, false);
    EXPECT_NEAR(layout.XOf(field.caret()), 0, 0.5f) << text;
  }
  TextInput& field = Field();
  field.Insert("a👨‍👩‍👧‍👦b");
  field.HandleKey(Key::Home, false, false);
  field.HandleKey(Key::Right, false, false);
  field.HandleKey(Key::Right, true, false);
  EXPECT_EQ(field.text().substr(field.selectionBegin(), field.selectionEnd() - field.selectionBegin()),
            "👨‍👩‍👧‍👦");
}

// A character limit never keeps half a cluster.
TEST_F(TypingTest, CharacterLimitKeepsWholeClusters) {
  TextInput& field = Field();
  field.characterLimit = 3;
  field.Insert("a🇯🇵🇧🇷");
  EXPECT_EQ(field.text(), "a🇯🇵");
}

}  // namespace
}  // namespace gh::test
