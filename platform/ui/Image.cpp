/*
 * Declares the picture and its aspect flag to the schema by member name.
 */
#include "platform/ui/Image.h"

#include "platform/ui/UiCodecs.h"

namespace gh {

void Image::Describe(SchemaBuilder<Image>& s) {
  s.Field("sprite", &Image::sprite).Field("preserveAspect", &Image::preserveAspect);
}

}  // namespace gh
