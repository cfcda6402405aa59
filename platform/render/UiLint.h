// UiLint: what a user would see as broken on a drawn frame, found in what the painter drew
// (DrawnFrame) and in the frame's pixels. Only what is seen counts: objects active, under an
// opacity above 0, reached by the painter, and not wholly painted over by opaque graphics
// drawn later. The kinds:
//   clipped        a text whose ink is cut by its clip or the screen, or lies wholly outside
//                  them (inside a scroll view only a cut at the left or right counts: the rest
//                  can be scrolled into view)
//   covered        a text in a scroll view wholly painted over by controls (buttons, text
//                  inputs) from outside that scroll view drawn over its visible area: the
//                  content slid under a fixed control (a text partly under one is an overlap)
//   overflow       a label's ink reaching past its own rectangle
//   broken-word    a label whose line breaks inside a word, because the word alone is wider
//                  than its box (the first such break is reported)
//   overlap        the seen ink of two texts overlapping, or a text's ink overlapping a button it
//                  does not belong to, with no layer drawn between them (a plain fill or picture
//                  at least half opaque over the overlap, or a modal layer); not judged for a
//                  text mid-fade
//   unreachable    an active, interactable button whose centre a tap cannot reach (the tap
//                  command's checks: covered, clipped, off screen); a button wholly painted over
//                  counts as not shown, one behind a modal layer (something drawn over the whole
//                  screen that takes every tap, and what is drawn on it such as a dialog's card)
//                  as meant to be out of reach, and one clipped or
//                  off screen only up or down inside a scroll view as reachable by scrolling
//   contrast       a text's colour against what is painted behind it (the commonest colour of
//                  the frame's pixels under its seen ink that is not the text's own) below
//                  the least contrast asked for (MIN_CONTRAST unless a stricter one is given),
//                  by the contrast ratio of the colours' relative luminances; not judged
//                  mid-fade (under a group opacity below 1) or behind a modal layer
//   missing-glyph  characters of a text with no glyph in the font it is drawn in
//   small-target   a seen button or text input smaller than MIN_TARGET canvas units either way
// Each problem names the object (its path) and says what is wrong in `detail`. Problems come
// in drawing order, kinds in the order above for each object. Main thread only.
#pragma once

#include <string>
#include <vector>

namespace gh {

class DrawnFrame;
class UiInput;

enum class LintKind {
  Clipped,
  Covered,
  Overflow,
  BrokenWord,
  Overlap,
  Unreachable,
  Contrast,
  MissingGlyph,
  SmallTarget
};

// "clipped", "covered", "overflow", "broken-word", "overlap", "unreachable", "contrast",
// "missing-glyph", "small-target".
const char* LintKindName(LintKind kind);

struct LintProblem {
  LintKind kind;
  std::string path;
  std::string detail;
};

// The contrast measured for one judged text: its object's path and the ratio (1 to 21).
struct LintContrast {
  std::string path;
  double ratio;
};

class UiLint {
 public:
  static constexpr double MIN_CONTRAST = 4.5;
  // Canvas units of the 1080 x 1920 reference, scaled to the window like everything else.
  static constexpr float MIN_TARGET = 48;
  // Pixels by which ink may pass an edge before it counts (rounding to whole pixels).
  static constexpr int SLACK = 1;

  // `frame` was just filled by Display::Look(); `input` serves the same runtime. A text is
  // reported for contrast below `minContrast` (at least MIN_CONTRAST: a lower figure is raised
  // to it).
  UiLint(const DrawnFrame& frame, const UiInput& input, double minContrast = MIN_CONTRAST)
      : frame_(frame), input_(input), minContrast_(minContrast < MIN_CONTRAST ? MIN_CONTRAST : minContrast) {}

  // The problems; when `contrasts` is given, it receives the ratio measured for every text whose
  // contrast was judged, in drawing order.
  std::vector<LintProblem> Check(std::vector<LintContrast>* contrasts = nullptr) const;

 private:
  const DrawnFrame& frame_;
  const UiInput& input_;
  double minContrast_;
};

}  // namespace gh
