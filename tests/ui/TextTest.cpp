/*
 * Checks text from markup to laid-out lines. The first tests parse and escape strings without a
 * runtime; the rest build labels and read the layout made for a given width: its line count,
 * height and bold segments, when it is remade and where it is cut. Run, segment and line ends are
 * byte offsets into the plain text, after tags and entities are resolved, and an end is exclusive.
 */
#include <string>
#include <vector>

#include "platform/ui/DisplayPreferences.h"
#include "platform/ui/TextLabel.h"
#include "platform/ui/TextMarkup.h"
#include "tests/ui/UiFixture.h"

namespace gh::test {
namespace {

struct MarkupCase {
  const char* text;
  const char* plain;
  std::vector<TextRun> runs;
};

TEST(TextMarkupTest, ParsesBoldRuns) {
  // Bold tags nest, so xyz is a single run in the nested case; an unclosed tag lasts to the end
  // and a stray closing one is dropped. Other tags stay as text. Entities are decoded in one pass,
  // so an escaped ampersand followed by "lt;" gives the text of an entity, not a less-than sign,
  // and the entity for greater-than is left as written.
  const MarkupCase cases[] = {
      {"plain", "plain", {{0, 5, false}}},
      {"By <b>Casper</b>", "By Casper", {{0, 3, false}, {3, 9, true}}},
      {"<b>all</b>", "all", {{0, 3, true}}},
      {"<b>open", "open", {{0, 4, true}}},
      {"a</b>b", "ab", {{0, 2, false}}},
      {"<b>x<b>y</b>z</b>w", "xyzw", {{0, 3, true}, {3, 4, false}}},
      {"1 < 2 <i>", "1 < 2 <i>", {{0, 9, false}}},
      {"", "", {}},
      {"<b></b>", "", {}},
      {"&lt;b>x&lt;/b> &amp;lt; & &gt;", "<b>x</b> &lt; & &gt;", {{0, 20, false}}},
  };
  for (const auto& c : cases) {
    std::string plain;
    std::vector<TextRun> runs;
    TextMarkup::Parse(c.text, plain, runs);
    EXPECT_EQ(plain, c.plain) << c.text;
    EXPECT_EQ(runs, c.runs) << c.text;
  }
}

TEST(TextMarkupTest, EscapedTextComesBackAsItIsWithoutBold) {
  for (const char* text : {"<b>bold?</b>", "a &lt; b & c", "</b><b><b>", "&amp;&", "plain"}) {
    std::string plain;
    std::vector<TextRun> runs;
    // Some inputs hold entities of their own, so Escape has to cover ampersands too; otherwise the
    // second input would lose its entity when parsed.
    TextMarkup::Parse("By <b>" + TextMarkup::Escape(text) + "</b>", plain, runs);
    EXPECT_EQ(plain, std::string("By ") + text);
    ASSERT_EQ(runs.size(), 2u) << text;
    EXPECT_TRUE(runs[1].bold);
    EXPECT_EQ(runs[1].end - runs[1].begin, std::string(text).size());
  }
}

class TextLabelTest : public UiTest {
 protected:
  // The scene owns the label, and the counter gives each box its own name. PreferredHeight takes
  // no width, so tests compare it with LayoutFor at the width passed here.
  TextLabel& Label(float width, std::string text) {
    LayoutRect& r = Box(nullptr, "L" + std::to_string(count_++), {0, 0}, {width, 50});
    TextLabel& label = r.object()->AddComponent<TextLabel>();
    label.fontSize = 40;
    label.text = std::move(text);
    return label;
  }
  int count_ = 0;
};

TEST_F(TextLabelTest, PreferredHeightCountsWrappedLines) {
  TextLabel& one = Label(2000, "A short line");
  const float line = one.LayoutFor(2000).lineHeight();
  ASSERT_GT(line, 40);  // the font was found
  EXPECT_FLOAT_EQ(one.PreferredHeight(), line);

  const std::string story = "The lights flickered twice and then the hallway went cold as ice";
  TextLabel& narrow = Label(300, story);
  const auto& layout = narrow.LayoutFor(300);
  EXPECT_GT(layout.lines().size(), 2u);
  EXPECT_FLOAT_EQ(narrow.PreferredHeight(), line * static_cast<float>(layout.lines().size()));
  for (const TextLine& l : layout.lines()) EXPECT_LE(l.width, 300) << "a line overflows";

  // Without wrapping the story stays on one line, even if that is wider than its box.
  narrow.wrap = false;
  EXPECT_FLOAT_EQ(narrow.PreferredHeight(), line);
  EXPECT_FLOAT_EQ(Label(300, "one\ntwo\n\nfour").PreferredHeight(), 4 * line);
  // A word wider than the label is broken inside.
  EXPECT_GT(Label(100, "Supercalifragilistic").PreferredHeight(), line);
}

TEST_F(TextLabelTest, LargestTextScaleCapsHowFarTheUsersTextSizeEnlargesALabel) {
  struct Case {
    int percent;
    float largest;
    float drawnAs;  // the share of its configured size the label is drawn at
  };
  // drawnAs is the smaller of percent / 100 and the cap, and a cap of 0 means none: 150% under
  // 1.25 draws at 1.25, 125% under 1.5 also at 1.25.
  const Case cases[] = {{200, 0, 2}, {200, 1, 1}, {200, 1.25f, 1.25f}, {150, 1.25f, 1.25f},
                        {125, 1.5f, 1.25f}, {100, 1.5f, 1}};
  const float designed = Label(2000, "ghosthunt").LayoutFor(2000).lineHeight();
  for (const Case& c : cases) {
    ASSERT_TRUE(DisplayPreferences::Main().SetTextSizePercent(c.percent));
    TextLabel& label = Label(2000, "ghosthunt");
    label.largestTextScale = c.largest;
    EXPECT_NEAR(label.PreferredHeight(), designed * c.drawnAs, 2)
        << c.percent << "% with a largest scale of " << c.largest;
  }
  // These preferences outlive the fixture and UiTest::TearDown does not restore them, so the tests
  // that follow depend on this reset.
  DisplayPreferences::Main().Reset();
}

TEST_F(TextLabelTest, BoldRunsAreWiderAndKeptApart) {
  TextLabel& label = Label(2000, "By <b>Casper</b> votes");
  const TextLayout& layout = label.LayoutFor(2000);
  ASSERT_EQ(layout.segments().size(), 3u);
  EXPECT_FALSE(layout.segments()[0].bold);
  EXPECT_TRUE(layout.segments()[1].bold);
  EXPECT_EQ(layout.plain().substr(layout.segments()[1].begin, 6), "Casper");
  EXPECT_GT(layout.Measure(3, 9, true), layout.Measure(3, 9, false));
  EXPECT_EQ(*label.ShownText(), "By <b>Casper</b> votes");
}

TEST_F(TextLabelTest, LayoutIsRemadeOnlyWhenSomethingChanges) {
  TextLabel& label = Label(400, "Same text");
  label.LayoutFor(400);
  const uint64_t v = label.layoutVersion();
  label.LayoutFor(400);
  // Colour is no input to the layout, so neither it nor a repeated width raises the version; a new
  // text, width or font size raises it by one.
  label.color = {1, 0, 0, 1};
  label.LayoutFor(400);
  EXPECT_EQ(label.layoutVersion(), v);
  label.text = "Other text";
  label.LayoutFor(400);
  EXPECT_EQ(label.layoutVersion(), v + 1);
  label.LayoutFor(300);
  EXPECT_EQ(label.layoutVersion(), v + 2);
  label.fontSize = 20;
  label.LayoutFor(300);
  EXPECT_EQ(label.layoutVersion(), v + 3);
}

TEST_F(TextLabelTest, MaxLinesCutsTheLastLineWithAnEllipsisThatFits) {
  struct Case {
    const char* name;
    std::string text;
    int maxLines;
    // 0 means that no exact count is checked, only that the text takes more than two lines.
    size_t lines;
    bool cut;
  };
  const Case cases[] = {
      {"words", "The lights flickered twice and then the hallway went cold as ice", 2, 2, true},
      {"one long word", std::string(400, 'W'), 3, 3, true},
      {"wide letters", "\u00c9\u00c9\u00c9\u00c9\u00c9\u00c9\u00c9\u00c9\u00c9\u00c9\u00c9\u00c9\u00c9\u00c9\u00c9\u00c9\u00c9", 1, 1, true},
      {"hard breaks", "one\ntwo\nthree\nfour", 2, 2, true},
      {"fits", "A short line", 2, 1, false},
      {"a name after a short word", "By " + std::string(60, 'N'), 1, 1, true},
      {"no limit", "The lights flickered twice and then the hallway went cold as ice", 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextLabel& label = Label(300, c.text);
    label.maxLines = c.maxLines;
    const TextLayout& layout = label.LayoutFor(300);
    if (c.lines) EXPECT_EQ(layout.lines().size(), c.lines);
    else EXPECT_GT(layout.lines().size(), 2u);
    EXPECT_EQ(layout.truncated(), c.cut);
    EXPECT_FLOAT_EQ(label.PreferredHeight(),
                    layout.lineHeight() * static_cast<float>(layout.lines().size()));
    for (const TextLine& l : layout.lines()) EXPECT_LE(l.width, 300) << "a line overflows";
    if (!c.cut) continue;
    // The kept text is the start of the original, cut between whole code points; the "…" is
    // drawn after it.
    const std::string kept = layout.plain().substr(0, layout.lines().back().end);
    EXPECT_EQ(c.text.compare(0, kept.size(), kept), 0) << kept;
    // "By" and its space are 3 bytes, so the long name after them must be broken into the same
    // line.
    EXPECT_GT(kept.size(), 3u) << "the last line is filled, not left with a short first word";
    // The byte after the cut must not be a UTF-8 continuation byte (binary 10xxxxxx). Each wide
    // letter above takes two bytes, 0xC3 0x89; a cut between them would leave 0x89 next, and 0x89
    // & 0xC0 is 0x80.
    EXPECT_TRUE(kept.size() == c.text.size() ||
                (static_cast<unsigned char>(c.text[kept.size()]) & 0xC0) != 0x80);
  }
}

}  // namespace
}  // namespace gh::test
