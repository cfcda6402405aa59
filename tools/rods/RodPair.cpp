/*
 * Eases each rod toward a clamped target angle, one step per frame, in a coroutine that works from
 * the pair's own angle records and not from the rods' reported rotation. ReadRodAngles therefore
 * has to run before the first rotation.
 */
#include "tools/rods/RodPair.h"

#include <algorithm>
#include <cmath>

#include "platform/core/RandomSource.h"

namespace gh {
namespace {

// From `from` toward `to` by the fraction t (held within 0..1), the shorter way round: the
// difference is taken into (-180, 180].
float LerpAngle(float from, float to, float t) {
  // fmod keeps the sign of its first operand: from 350 to 10 it gives -340, which the next line
  // makes 20, so the turn goes forward by 20 degrees.
  float difference = std::fmod(to - from, 360.0f);
  if (difference < 0) difference += 360.0f;
  if (difference > 180.0f) difference -= 360.0f;
  return from + difference * std::clamp(t, 0.0f, 1.0f);
}

EulerAngles AnglesOf(const Ref<LayoutRect>& rod) {
  return {0, 0, rod ? rod->rotation() : 0.0f};
}

}  // namespace

float RodPair::GetRotationAmount() { return Random().Range(minRotation, maxRotation); }

void RodPair::RotateRodLeft(float _rotationAmount) {
  rotateRodLeft = StartRoutine(IRotateRodLeft(_rotationAmount));
}

void RodPair::RotateRodRight(float _rotationAmount) {
  rotateRodRight = StartRoutine(IRotateRodRight(_rotationAmount));
}

Routine RodPair::IRotateRodLeft(float _rotationAmount) {
  return RotateRod(rodLeft, currentAngleLeft, targetAngleLeft, _rotationAmount);
}

Routine RodPair::IRotateRodRight(float _rotationAmount) {
  return RotateRod(rodRight, currentAngleRight, targetAngleRight, _rotationAmount);
}

void RodPair::ReadRodAngles() {
  currentAngleLeft = AnglesOf(rodLeft);
  currentAngleRight = AnglesOf(rodRight);
}

// `current` and `target` are fields of this pair, which outlives its routines.
Routine RodPair::RotateRod(Ref<LayoutRect> rod, EulerAngles& current, EulerAngles& target,
                           float amount) {
  smoothRate = 0;
  // At z 80 with limits of -90 and 90, an amount of 30 aims at 110 and is held at 90.
  target = {current.x, current.y, current.z + amount};
  if (target.z > zRotationSwingLimitMax) {
    target.z = zRotationSwingLimitMax;
  } else if (target.z < zRotationSwingLimitMin) {
    target.z = zRotationSwingLimitMin;
  }
  while (current.z != target.z) {
    if (smoothRate < 1.01f) smoothRate += 0.01f;
    const float z = LerpAngle(current.z, target.z, DeltaTime() * smoothRate);
    current = {current.x, current.y, z};
    if (LayoutRect* r = rod.get()) r->SetRotation(z);
    // Each step covers only a fraction of what is left, so the loop's exact comparison needs this
    // snap: 0.5 degrees short with a threshold of 1 becomes a match.
    if (std::fabs(current.z - target.z) < threshold) current.z = target.z;
    co_await NextFrame{};
  }
}

}  // namespace gh
