// TextInput: an editable text field, single or multi line, drawn in its object's rectangle
// (put an Image on the same object, before it, for a background).
//
// A tap on it gives it the keyboard focus (UiInput); typed and pasted text (UTF-8) goes in at
// the caret, replacing the selection. Keys: Backspace/Delete (a grapheme cluster: a letter with
// its marks, a flag or an emoji sequence goes at once), Left/Right (one grapheme cluster on
// screen, so across a change of direction the caret moves the way the arrow points), Home/End, Up/Down between lines (multi line), Shift with a movement extends the selection,
// Control+A selects all, Enter submits a single-line field (raising onSubmit and dropping the
// focus) or starts a new line in a multi-line one, Escape drops the focus. A single-line field
// turns pasted line breaks into spaces. `characterLimit` (characters, 0 for none) cuts what
// does not fit. The placeholder shows, in its colour, while the text is empty. onValueChanged is
// raised after every change made by editing (not by SetText). Offsets (caret, selection) are
// bytes into `text`, always on character boundaries.
//
// Forms: Enter in a single-line field raises onSubmit and then, when the field names its form's
// `submitButton`, presses that button (the last field of a form names it); a field without one
// passes the focus on to the next control instead (UiInput). Main thread only.
#pragma once

#include <string>
#include <string_view>

#include "platform/core/Event.h"
#include "platform/core/Utf8.h"
#include "platform/device/Key.h"
#include "platform/text/Utf8.h"
#include "platform/ui/Button.h"
#include "platform/ui/CachedTextLayout.h"
#include "platform/ui/Graphic.h"

namespace gh {

class TextInput : public Graphic {
 public:
  TextInput() { color = {0.1f, 0.1f, 0.1f, 1}; }

  std::string placeholder;
  bool multiLine = false;
  std::string font = "DejaVuSans";
  float fontSize = 36;
  int characterLimit = 0;
  float padding = 12;
  Color placeholderColor = {0.5f, 0.5f, 0.5f, 1};
  Color caretColor = {0.1f, 0.1f, 0.1f, 1};
  Color selectionColor = {0.55f, 0.7f, 1.0f, 0.6f};
  // A secret field (a password): it shows one bullet per character on screen and in
  // ShownText() (and so in the driver's tree); text() still gives what was typed.
  bool masked = false;
  Ref<Button> submitButton;
  Event<> onValueChanged;
  Event<> onSubmit;

  static void Describe(SchemaBuilder<TextInput>& s);
  GraphicKind kind() const override { return GraphicKind::TextInput; }
  const std::string* ShownText() const override { return &shownText(); }

  const std::string& text() const { return text_; }
  // Replaces the text and puts the caret at its end; invalid UTF-8 is refused (false).
  bool SetText(const std::string& text);
  // Inserts at the caret (replacing the selection); false for invalid UTF-8.
  bool Insert(std::string_view utf8);
  enum class KeyResult { Ignored, Handled, Submitted, Dismissed };
  KeyResult HandleKey(Key key, bool shift, bool control);
  void SelectAll();

  bool focused() const { return focused_; }
  // Called by UiInput when the focus moves.
  void SetFocused(bool focused);
  size_t caret() const { return caret_; }
  size_t selectionBegin() const { return std::min(anchor_, caret_); }
  size_t selectionEnd() const { return std::max(anchor_, caret_); }
  // What is drawn: the text, or its bullets when masked; and a text offset (caret, selection)
  // as an offset into it.
  const std::string& shownText() const;
  size_t ShownOffset(size_t textOffset) const;
  // Places the caret at the text position nearest to a point given relative to the text
  // area's top-left corner (canvas units, y downward).
  void PlaceCaretAt(float x, float yDown, bool extend);

  // The layout of what is shown (the text, or the placeholder when empty) for the field's
  // inner width; `showingPlaceholder` tells which.
  const TextLayout& Layout(float innerWidth) const;
  bool showingPlaceholder() const { return text_.empty(); }
  uint64_t layoutVersion() const { return cache_.version(); }

 private:
  void DeleteSelection();
  void MoveCaret(size_t to, bool extend);
  // The caret's place one grapheme cluster to the left (-1) or right (+1) on screen.
  size_t VisualStep(int step) const;
  void Changed();
  float InnerWidth() const;

  // The text offset of a shown offset.
  size_t TextOffset(size_t shownOffset) const;

  std::string text_;
  mutable std::string bullets_;  // the masked form, made again when the text changes
  mutable std::string bulletsOf_;
  size_t caret_ = 0;
  size_t anchor_ = 0;
  bool focused_ = false;
  mutable CachedTextLayout cache_;
};

}  // namespace gh
