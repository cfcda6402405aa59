/*
 * Keeps the pictures of the two direction buttons opposite by swapping both when the pressed key
 * differs from the last one. No step sets a fixed state, so the images must start out opposite and
 * in line with lastButtonClickedStr.
 */
#include "tools/spiritbox/SpiritBoxGraphics.h"

#include "platform/ui/UiCodecs.h"

namespace gh {

namespace {

// Decides by the sprite shown now; one that matches neither picture is replaced by `on`.
void Swap(Image* image, const Sprite& on, const Sprite& off) {
  if (!image) return;
  image->SetSprite(image->sprite == on ? off : on);
}

}  // namespace

void SpiritBoxGraphics::Describe(SchemaBuilder<SpiritBoxGraphics>& s) {
  s.Field("whiteButtonOnSprite", &SpiritBoxGraphics::whiteButtonOnSprite)
      .Field("whiteButtonOffSprite", &SpiritBoxGraphics::whiteButtonOffSprite)
      .Field("redButtonOnSprite", &SpiritBoxGraphics::redButtonOnSprite)
      .Field("redButtonOffSprite", &SpiritBoxGraphics::redButtonOffSprite)
      .Field("sweepFwdImage", &SpiritBoxGraphics::sweepFwdImage)
      .Field("sweepRevImage", &SpiritBoxGraphics::sweepRevImage)
      .Field("lastButtonClickedStr", &SpiritBoxGraphics::lastButtonClickedStr)
      .Operation("ToggleSweepBtnImages", &SpiritBoxGraphics::ToggleSweepBtnImages);
}

void SpiritBoxGraphics::ToggleSweepBtnImages(std::string btnClickedStr) {
  // Without this test, pressing "fwd" twice would light the backward button.
  if (btnClickedStr == lastButtonClickedStr) return;
  lastButtonClickedStr = std::move(btnClickedStr);
  Swap(sweepRevImage.get(), redButtonOnSprite, redButtonOffSprite);
  Swap(sweepFwdImage.get(), whiteButtonOnSprite, whiteButtonOffSprite);
}

}  // namespace gh
