// AspectRatioFitter: keeps its object's rectangle at `aspectRatio` (width / height).
//   WidthControlsHeight  the height follows the laid-out width;
//   HeightControlsWidth  the width follows the laid-out height;
//   FitInParent          the largest rectangle of that ratio inside the parent, centred;
//   EnvelopeParent       the smallest rectangle of that ratio covering the parent, centred.
// The layout pass applies it before each frame is drawn; Apply() applies it at once. The fit
// modes set the rectangle's anchors and pivot to the centre and its position to zero.
// Main thread only.
#pragma once

#include <array>
#include <string_view>

#include "platform/core/Component.h"
#include "platform/core/Schema.h"
#include "platform/ui/UiCodecs.h"

namespace gh {

enum class AspectMode { None, WidthControlsHeight, HeightControlsWidth, FitInParent, EnvelopeParent };

template <>
struct EnumNames<AspectMode> {
  static constexpr const char* kTypeName = "aspect mode";
  static constexpr std::array<std::string_view, 5> names = {
      "None", "WidthControlsHeight", "HeightControlsWidth", "FitInParent", "EnvelopeParent"};
};

class AspectRatioFitter : public Component {
 public:
  AspectMode mode = AspectMode::None;
  float aspectRatio = 1.0f;

  static void Describe(SchemaBuilder<AspectRatioFitter>& s);

  void Apply();
};

}  // namespace gh
