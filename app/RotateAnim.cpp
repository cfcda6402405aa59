/*
 * Turns the rect by speed times the frame's duration: speed 90 over a 0.5 s frame adds 45 degrees.
 */
#include "app/RotateAnim.h"

#include "platform/core/Schema.h"
#include "platform/ui/LayoutRect.h"

namespace gh {

void RotateAnim::OnEachFrame() {
  if (LayoutRect* rect = LayoutRect::Of(*object())) rect->Rotate(speed * DeltaTime());
}

void RotateAnim::Describe(SchemaBuilder<RotateAnim>& s) { s.Field("speed", &RotateAnim::speed); }

}  // namespace gh
