/*
 * Edits UTF-8 text through two byte offsets, caret_ and anchor_, which enclose the selection and
 * are equal when there is none. Keys, taps and inserted text change these offsets and the text,
 * and editing raises onValueChanged through Changed(). Movement on screen relies on the cached
 * layout of what is shown. For a masked field that is a string of bullets, so VisualStep() and
 * PlaceCaretAt() translate offsets between the two strings.
 */
#include "platform/ui/TextInput.h"

#include <algorithm>

#include "platform/core/SceneObject.h"
#include "platform/text/TextBreaks.h"
#include "platform/ui/DisplayPreferences.h"
#include "platform/ui/LayoutRect.h"
#include "platform/ui/UiCodecs.h"

namespace gh {
namespace {

// In UTF-8, every byte of a character after its first has the form 10xxxxxx.
bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

size_t Next(const std::string& s, size_t i) {
  if (i >= s.size()) return s.size();
  ++i;
  while (i < s.size() && IsContinuation(s[i])) ++i;
  return i;
}

// Counts the bytes that start a character, so the two bytes of "é" count once.
size_t CountCodePoints(std::string_view s) {
  return static_cast<size_t>(std::count_if(s.begin(), s.end(), [](char c) { return !IsContinuation(c); }));
}

}  // namespace

void TextInput::Describe(SchemaBuilder<TextInput>& s) {
  s.Field("text", &TextInput::text_)
      .Field("placeholder", &TextInput::placeholder)
      .Field("masked", &TextInput::masked)
      .Field("multiLine", &TextInput::multiLine)
      .Field("font", &TextInput::font)
      .Field("fontSize", &TextInput::fontSize)
      .Field("characterLimit", &TextInput::characterLimit)
      .Field("padding", &TextInput::padding)
      .Field("placeholderColor", &TextInput::placeholderColor)
      .Field("caretColor", &TextInput::caretColor)
      .Field("selectionColor", &TextInput::selectionColor)
      .Field("onValueChanged", &TextInput::onValueChanged)
      .Field("onSubmit", &TextInput::onSubmit)
      .Field("submitButton", &TextInput::submitButton)
      .Operation("SetText", &TextInput::SetText)
      .Operation("SelectAll", &TextInput::SelectAll);
}

bool TextInput::SetText(const std::string& text) {
  // Checked before anything changes, so a refused text leaves the old text and caret in place.
  if (!IsValidUtf8(text)) return false;
  text_.assign(text);
  caret_ = anchor_ = text_.size();
  return true;
}

void TextInput::SetFocused(bool focused) {
  focused_ = focused;
  // Losing the focus drops the selection but keeps the caret.
  if (!focused) anchor_ = caret_;
}

void TextInput::SelectAll() {
  // The anchor stays at the start, so a following Shift movement changes the selection at its end.
  anchor_ = 0;
  caret_ = text_.size();
}

void TextInput::Changed() { onValueChanged.Raise(); }

// Leaves raising the event to its callers.
void TextInput::DeleteSelection() {
  size_t b = selectionBegin(), e = selectionEnd();
  text_.erase(b, e - b);
  caret_ = anchor_ = b;
}

bool TextInput::Insert(std::string_view utf8) {
  if (!IsValidUtf8(utf8)) return false;
  std::string piece(utf8);
  if (!multiLine) std::replace(piece.begin(), piece.end(), '\n', ' ');
  // Together with the line above, this turns "\r\n" into one space in a single-line field.
  std::erase(piece, '\r');
  // Must come before the room is counted, so that the replaced characters free their places.
  DeleteSelection();
  if (characterLimit > 0) {
    // The inner minimum stops the unsigned subtraction from wrapping: with a limit of 10, a text
    // of 8 leaves 2 and a text of 12 leaves 0.
    size_t room = static_cast<size_t>(characterLimit) -
                  std::min(static_cast<size_t>(characterLimit), CountCodePoints(text_));
    size_t cut = 0, count = 0;
    while (cut < piece.size() && count < room) {
      cut = Next(piece, cut);
      ++count;
    }
    // Never half a grapheme cluster (a flag's first letter, an emoji without its modifier).
    if (cut < piece.size()) {
      // Steps back one cluster and forward again; landing elsewhere means the cut is inside a
      // cluster. A flag of two 4-byte letters with room for one has cut = 4, before = 0 and next =
      // 8, so the cut moves to 0.
      const size_t before = TextBreaks::PreviousGrapheme(piece, cut);
      if (TextBreaks::NextGrapheme(piece, before) != cut) cut = before;
    }
    piece.resize(cut);
  }
  if (piece.empty()) return true;
  text_.insert(caret_, piece);
  caret_ = anchor_ = caret_ + piece.size();
  Changed();
  return true;
}

void TextInput::MoveCaret(size_t to, bool extend) {
  caret_ = std::min(to, text_.size());
  if (!extend) anchor_ = caret_;
}

TextInput::KeyResult TextInput::HandleKey(Key key, bool shift, bool control) {
  const bool hasSelection = anchor_ != caret_;
  switch (key) {
    case Key::Backspace:
      // Without a selection, the neighbouring cluster is selected first, so one deletion path
      // serves both cases.
      if (!hasSelection) anchor_ = TextBreaks::PreviousGrapheme(text_, caret_);
      // Still equal at the start of the text: nothing to delete, and no event.
      if (anchor_ == caret_) return KeyResult::Handled;
      DeleteSelection();
      Changed();
      return KeyResult::Handled;
    case Key::Delete:
      if (!hasSelection) anchor_ = TextBreaks::NextGrapheme(text_, caret_);
      if (anchor_ == caret_) return KeyResult::Handled;
      DeleteSelection();
      Changed();
      return KeyResult::Handled;
    case Key::Left:
    case Key::Right:
      // Without Shift, an arrow closes the selection at one of its edges instead of stepping from
      // the caret.
      if (hasSelection && !shift) {
        MoveCaret(key == Key::Left ? selectionBegin() : selectionEnd(), false);
      } else {
        MoveCaret(VisualStep(key == Key::Left ? -1 : 1), shift);
      }
      return KeyResult::Handled;
    case Key::Home:
    case Key::End: {
      if (!multiLine) {
        MoveCaret(key == Key::Home ? 0 : text_.size(), shift);
        return KeyResult::Handled;
      }
      const TextLayout& layout = Layout(InnerWidth());
      if (layout.lines().empty()) return KeyResult::Handled;
      const TextLine& line = layout.lines()[layout.LineOf(caret_)];
      MoveCaret(key == Key::Home ? line.begin : line.end, shift);
      return KeyResult::Handled;
    }
    case Key::Up:
    case Key::Down: {
      if (!multiLine) return KeyResult::Ignored;
      const TextLayout& layout = Layout(InnerWidth());
      if (layout.lines().empty()) return KeyResult::Handled;
      size_t line = layout.LineOf(caret_);
      if (key == Key::Up && line == 0) {
        MoveCaret(0, shift);
      } else if (key == Key::Down && line + 1 >= layout.lines().size()) {
        MoveCaret(text_.size(), shift);
      } else {
        // Keeps the caret's present x on the neighbouring line.
        MoveCaret(layout.OffsetAt(key == Key::Up ? line - 1 : line + 1, layout.XOf(caret_)), shift);
      }
      return KeyResult::Handled;
    }
    case Key::Enter:
      if (multiLine) {
        // Goes through Insert(), so the selection is replaced and characterLimit holds for line
        // breaks too.
        Insert("\n");
        return KeyResult::Handled;
      }
      onSubmit.Raise();
      return KeyResult::Submitted;
    case Key::Escape:
      return KeyResult::Dismissed;
    case Key::A:
      if (!control) return KeyResult::Ignored;
      SelectAll();
      return KeyResult::Handled;
    default:
      return KeyResult::Ignored;
  }
}

size_t TextInput::VisualStep(int step) const {
  const TextLayout& layout = Layout(InnerWidth());
  // An empty field's layout is that of the placeholder, in which the caret must not move.
  if (text_.empty() || layout.lines().empty()) return caret_;
  const size_t shown = layout.VisualStep(ShownOffset(caret_), step);
  if (shown != TextLayout::NO_OFFSET) return TextOffset(shown);
  // At the line's end that way: on to the next or the previous line, in reading order.
  const bool forward = (step > 0) != layout.lines()[layout.LineOf(ShownOffset(caret_))].rightToLeft;
  if (!multiLine) return caret_;
  return forward ? TextBreaks::NextGrapheme(text_, caret_) : TextBreaks::PreviousGrapheme(text_, caret_);
}

// Padding is taken off both sides: 200 wide with padding 12 leaves 176. Padding wider than the
// rectangle gives 0, not a negative width.
float TextInput::InnerWidth() const {
  LayoutRect* rect = LayoutRect::Of(*object());
  return rect ? std::max(0.0f, rect->extent().x - 2 * padding) : 0;
}

const TextLayout& TextInput::Layout(float innerWidth) const {
  TextStyle style;
  style.face = font;
  style.fontSize = fontSize * DisplayPreferences::Main().textScale();
  // Typed markup stays visible as plain characters.
  style.richText = false;
  // Width 0 asks for lines that do not wrap.
  return cache_.Get(text_.empty() ? placeholder : shownText(), style, multiLine ? innerWidth : 0);
}

namespace {
constexpr std::string_view BULLET = "\u2022";
}  // namespace

const std::string& TextInput::shownText() const {
  if (!masked) return text_;
  // Both strings start empty, so they already agree for an empty text.
  if (bulletsOf_ != text_) {
    bulletsOf_ = text_;
    bullets_.clear();
    for (size_t n = CountCodePoints(text_); n > 0; --n) bullets_ += BULLET;
  }
  return bullets_;
}

// Counts characters before the offset and multiplies by the bullet's 3 bytes: in "é1", text offset
// 3 becomes 6.
size_t TextInput::ShownOffset(size_t textOffset) const {
  if (!masked) return textOffset;
  return CountCodePoints(std::string_view(text_).substr(0, textOffset)) * BULLET.size();
}

// The reverse of ShownOffset(): shown offset 6 is two bullets, and two characters into "é1" is
// text offset 3.
size_t TextInput::TextOffset(size_t shownOffset) const {
  if (!masked) return shownOffset;
  size_t offset = 0;
  for (size_t k = shownOffset / BULLET.size(); k > 0 && offset < text_.size(); --k) {
    offset = Next(text_, offset);
  }
  return offset;
}

void TextInput::PlaceCaretAt(float x, float yDown, bool extend) {
  if (text_.empty()) {
    MoveCaret(0, extend);
    return;
  }
  const TextLayout& layout = Layout(InnerWidth());
  if (layout.lines().empty() || layout.lineHeight() <= 0) return;
  size_t line = static_cast<size_t>(std::clamp(yDown / layout.lineHeight(), 0.0f,
                                               static_cast<float>(layout.lines().size() - 1)));
  MoveCaret(TextOffset(layout.OffsetAt(line, x)), extend);
}

}  // namespace gh
