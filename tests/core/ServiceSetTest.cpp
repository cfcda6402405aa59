/*
 * Checks which service the runtime's set holds for a type and when that service is destroyed. The
 * services write a line to Calls() as they end, the same list the probes' hooks write to, so one
 * list shows the order across services and scene behaviours. First and Second are separate types
 * because the set is looked up by type.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/core/RuntimeFixture.h"

namespace gh::test {
namespace {

using Lines = std::vector<std::string>;

// A service that says when it ends.
struct Named {
  explicit Named(std::string name) : name(std::move(name)) {}
  ~Named() { Calls().push_back("ended " + name); }
  std::string name;
};
struct First : Named {
  using Named::Named;
};
struct Second : Named {
  using Named::Named;
};
// One with a default, made on first use.
struct Made : Named {
  Made() : Named("made") { ++count; }
  static std::unique_ptr<Made> MakeDefault() { return std::make_unique<Made>(); }
  // Shared by the whole test process, so a test that counts must set it to 0 first.
  static inline int count = 0;
};

class ServiceSetTest : public RuntimeTest {};

TEST_F(ServiceSetTest, ServicesEndInReverseOrderAfterTheScenesThatUseThem) {
  Made::count = 0;
  ServiceSet& services = rt().services();
  services.Add(std::make_shared<First>("first"));
  services.Add(std::make_shared<Second>("second"));
  // Find leaves a missing service missing; the Get below is what makes the default.
  EXPECT_EQ(services.Find<Made>(), nullptr);
  Made& made = services.Get<Made>();
  EXPECT_EQ(&services.Get<Made>(), &made);
  EXPECT_EQ(Made::count, 1) << "a default is made once";
  EXPECT_EQ(services.Get<Second>().name, "second");

  // The scene's behaviours are torn down while every service is still there.
  AddProbe(rt().scenes().CreateScene("S"), "p");
  Calls().clear();
  // Ends the runtime inside the test so its last calls can be read; the reset in TearDown then
  // finds nothing to do. Made was added last, by Get, and so ends first.
  runtime_.reset();
  EXPECT_EQ(Calls(), (Lines{"p:Disabled", "p:Destroyed", "ended made", "ended second",
                            "ended first"}));
}

TEST_F(ServiceSetTest, AddingAgainEndsTheOneBeforeAndRemovingEndsItNow) {
  ServiceSet& services = rt().services();
  services.Add(std::make_shared<First>("old"));
  services.Add(std::make_shared<Second>("second"));
  services.Add(std::make_shared<First>("new"));
  // The old service ended during the Add that replaced it, while the new one is still alive.
  EXPECT_EQ(Calls(), (Lines{"ended old"}));
  EXPECT_EQ(services.Get<First>().name, "new");
  services.Remove<Second>();
  services.Remove<Second>();  // nothing there: nothing happens
  EXPECT_EQ(Calls(), (Lines{"ended old", "ended second"}));
  EXPECT_EQ(services.Find<Second>(), nullptr);
}

}  // namespace
}  // namespace gh::test
