/*
 * Declares no schema fields, so `uvRect` and the buffer are set by code.
 */
#include "platform/ui/RawImage.h"

namespace gh {

void RawImage::Describe(SchemaBuilder<RawImage>&) {}

}  // namespace gh
