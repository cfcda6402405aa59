// Registers the UI toolkit's component types (LayoutRect, Canvas, Image, RawImage, TextLabel,
// TextInput, Button, ScrollView, OpacityGroup, ClippingMask, AspectRatioFitter). Call once at
// start, before scenes are loaded; calling again does nothing.
#pragma once

namespace gh {

void RegisterUiComponents();

}  // namespace gh
