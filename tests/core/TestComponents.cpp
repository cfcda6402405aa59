/*
 * Gives the probe types the names by which scene files and wired calls reach their fields,
 * operations and routines. RegisterTestComponents must run before a scene that uses them is built.
 */
#include "tests/core/TestComponents.h"

#include "platform/core/Schema.h"

namespace gh::test {

std::vector<std::string>& Calls() {
  // Made on the first call and kept until the process ends, so lines outlive a test unless the
  // fixture clears them.
  static std::vector<std::string> calls;
  return calls;
}

void Probe::Describe(SchemaBuilder<Probe>& s) {
  s.Field("label", &Probe::label)
      .Field("number", &Probe::number)
      .Field("speed", &Probe::speed)
      .Field("flag", &Probe::flag)
      .Field("target", &Probe::target)
      .Field("peer", &Probe::peer)
      .Field("targets", &Probe::targets)
      .Field("prefab", &Probe::prefab)
      .Field("clicked", &Probe::clicked)
      .Field("changed", &Probe::changed)
      .Operation("Ping", &Probe::Ping)
      .Operation("SetNumber", &Probe::SetNumber)
      .Operation("Twice", &Probe::Twice)
      .Operation("ShowTarget", &Probe::ShowTarget)
      .RoutineByName("Blink", &Probe::Blink);
}

Routine Probe::Blink() {
  Record("Blink start");
  co_await NextFrame{};
  Record("Blink end");
}

void SpecialProbe::Describe(SchemaBuilder<SpecialProbe>& s) { s.Field("extra", &SpecialProbe::extra); }

void RegisterTestComponents() {
  ComponentRegistry::Global().Add<Probe>("Probe");
  // Naming Probe as the base brings in its fields; SpecialProbe itself describes just "extra".
  ComponentRegistry::Global().Add<SpecialProbe, Probe>("SpecialProbe");
}

}  // namespace gh::test
