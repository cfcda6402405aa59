// DRTesting: a keyboard rig for trying the rods' motions without sound or chance.
//
// Before its first frame it reads the rods' angles (nothing else: no screen turn, no capture).
// Each frame it tests Q, W, E and R, in that order; for each key that went down this frame it
// draws a new amount a and turns both rods at once through RotateRodLeft then RotateRodRight:
// Q +a/-a (as Cross), W -a/+a (UnCross), E -a/-a (PointLeft), R +a/+a (PointRight). A held key
// does not repeat; no squeak is played and no motion is remembered. Main thread only.
#pragma once

#include "tools/rods/RodPair.h"

namespace gh {

class DRTesting : public RodPair {
 public:
  static void Describe(SchemaBuilder<DRTesting>& s) { DescribeRods(s); }

 protected:
  void OnBeforeFirstFrame() override { ReadRodAngles(); }
  void OnEachFrame() override;
};

}  // namespace gh
