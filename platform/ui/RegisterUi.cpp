/*
 * Enters the UI component types in the global registry, each under a string equal to its class
 * name. The drawing types also pass Graphic as a second type argument, which ties them to the base
 * that declares their shared fields.
 */
#include "platform/ui/RegisterUi.h"

#include "platform/ui/AspectRatioFitter.h"
#include "platform/ui/Button.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/ClippingMask.h"
#include "platform/ui/Image.h"
#include "platform/ui/LayoutRect.h"
#include "platform/ui/OpacityGroup.h"
#include "platform/ui/RawImage.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/TextLabel.h"
#include "platform/ui/VerticalStack.h"

namespace gh {

void RegisterUiComponents() {
  ComponentRegistry& r = ComponentRegistry::Global();
  r.Add<LayoutRect>("LayoutRect");
  r.Add<Canvas>("Canvas");
  // Graphic has a pure virtual `kind()`, so it cannot be created itself, only through the types
  // derived from it.
  r.Add<Graphic>("Graphic");
  r.Add<Image, Graphic>("Image");
  r.Add<RawImage, Graphic>("RawImage");
  r.Add<TextLabel, Graphic>("TextLabel");
  r.Add<TextInput, Graphic>("TextInput");
  r.Add<Button>("Button");
  r.Add<ScrollView>("ScrollView");
  r.Add<OpacityGroup>("OpacityGroup");
  r.Add<ClippingMask>("ClippingMask");
  r.Add<AspectRatioFitter>("AspectRatioFitter");
  r.Add<VerticalStack>("VerticalStack");
}

}  // namespace gh
