/*
 * Declares the configurable colour and input flag to the schema, leaving out `stateTint`.
 */
#include "platform/ui/Graphic.h"

#include "platform/ui/UiCodecs.h"

namespace gh {

void Graphic::Describe(SchemaBuilder<Graphic>& s) {
  s.Field("color", &Graphic::color).Field("takesInput", &Graphic::takesInput);
}

}  // namespace gh
