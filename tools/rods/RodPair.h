// RodPair: two dowsing rods turned about their depth axis by easing rotation routines.
//
// The pair keeps its own record of each rod's angles (currentAngleLeft/Right), read from the
// rods once by ReadRodAngles() and never again. RotateRodLeft(a) starts IRotateRodLeft(a) and
// keeps its handle in rotateRodLeft (likewise on the right); nothing stops these routines.
//
// A rotation routine, in its first step: sets smoothRate to 0 (one rate shared by every rotation
// routine of the pair), and sets the target to the current angles with z + a, held within
// [zRotationSwingLimitMin, zRotationSwingLimitMax]. Then, that same step and once per frame after:
// it ends when the recorded z equals the target z exactly; otherwise it raises smoothRate by 0.01
// while it is below 1.01, moves z toward the target the shorter way round the circle by the
// fraction frameTime * smoothRate (held within 0..1), turns the rod to the new z, and, when the
// new z is less than `threshold` degrees from the target, records the target z (the rod is not
// turned for that snap, so it rests up to `threshold` short of its target).
//
// Several routines may step the same rod in one frame (a new motion while one is running): each
// steps toward the target last set. Main thread only.
#pragma once

#include "platform/core/Behaviour.h"
#include "platform/core/Ref.h"
#include "platform/core/Schema.h"
#include "platform/ui/LayoutRect.h"
#include "tools/rods/EulerAngles.h"

namespace gh {

class RodPair : public Behaviour {
 public:
  Ref<LayoutRect> rodLeft;
  Ref<LayoutRect> rodRight;
  float zRotationSwingLimitMin = -90;
  float zRotationSwingLimitMax = 90;
  EulerAngles currentAngleLeft;
  EulerAngles currentAngleRight;
  EulerAngles targetAngleLeft;
  EulerAngles targetAngleRight;
  float smoothRate = 0;
  float threshold = 1;
  float minRotation = 0;
  float maxRotation = 0;
  RoutineHandle rotateRodLeft;
  RoutineHandle rotateRodRight;

  // A uniform random amount in [minRotation, maxRotation].
  float GetRotationAmount();
  void RotateRodLeft(float _rotationAmount);
  void RotateRodRight(float _rotationAmount);

  Routine IRotateRodLeft(float _rotationAmount);
  Routine IRotateRodRight(float _rotationAmount);

  // The fields and operations above, for the schemas of the derived rigs.
  template <class T>
  static void DescribeRods(SchemaBuilder<T>& s) {
    s.Field("rodLeft", &RodPair::rodLeft)
        .Field("rodRight", &RodPair::rodRight)
        .Field("zRotationSwingLimitMin", &RodPair::zRotationSwingLimitMin)
        .Field("zRotationSwingLimitMax", &RodPair::zRotationSwingLimitMax)
        .Field("currentAngleLeft", &RodPair::currentAngleLeft)
        .Field("currentAngleRight", &RodPair::currentAngleRight)
        .Field("targetAngleLeft", &RodPair::targetAngleLeft)
        .Field("targetAngleRight", &RodPair::targetAngleRight)
        .Field("smoothRate", &RodPair::smoothRate)
        .Field("threshold", &RodPair::threshold)
        .Field("minRotation", &RodPair::minRotation)
        .Field("maxRotation", &RodPair::maxRotation)
        .Operation("RotateRodLeft", &RodPair::RotateRodLeft)
        .Operation("RotateRodRight", &RodPair::RotateRodRight);
  }

 protected:
  // currentAngleLeft/Right <- the rods' angles as the rods report them (z in [0, 360)).
  void ReadRodAngles();

 private:
  Routine RotateRod(Ref<LayoutRect> rod, EulerAngles& current, EulerAngles& target,
                    float amount);
};

}  // namespace gh
