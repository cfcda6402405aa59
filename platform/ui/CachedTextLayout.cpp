/*
 * Compares each request with the last one built and lays the text out again only on a difference.
 * The returned reference is to a member that a later rebuild changes.
 */
#include "platform/ui/CachedTextLayout.h"

namespace gh {

const TextLayout& CachedTextLayout::Get(const std::string& text, const TextStyle& style,
                                        float wrapWidth) {
  // A style field missing from this comparison would not trigger a rebuild. built_ forces the
  // first one, even when the request equals the defaults.
  const bool same = built_ && wrapWidth_ == wrapWidth && text_ == text &&
                    style_.fontSize == style.fontSize && style_.bold == style.bold &&
                    style_.richText == style.richText && style_.lineSpacing == style.lineSpacing &&
                    style_.face == style.face && style_.maxLines == style.maxLines;
  if (!same) {
    style_ = style;
    text_ = text;
    wrapWidth_ = wrapWidth;
    layout_.Build(text_, style_, wrapWidth_);
    built_ = true;
    ++version_;
  }
  return layout_;
}

}  // namespace gh
