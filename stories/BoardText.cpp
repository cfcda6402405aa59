/*
 * Escapes board text only for a label whose richText flag is set, reading that flag anew at each
 * call.
 */
#include "stories/BoardText.h"

#include "platform/ui/TextLabel.h"
#include "platform/ui/TextMarkup.h"

namespace gh {

std::string BoardText::ForLabel(const TextLabel& label, std::string_view text) {
  return label.richText ? TextMarkup::Escape(text) : std::string(text);
}

void BoardText::Show(TextLabel* label, std::string_view text) {
  if (label) label->SetText(ForLabel(*label, text));
}

}  // namespace gh
