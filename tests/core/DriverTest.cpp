/*
 * Drives a running scene through text commands and checks the JSON answers. Each test starts with
 * the Home scene loaded and a new Driver on the fixture's runtime; Ask sends one line and parses
 * the reply. Commands act on the same runtime, so frames, queued random values and changed fields
 * carry over from one to the next, and the expected numbers depend on the order of the calls.
 */
#include <gtest/gtest.h>

#include "main/Driver.h"
#include "tests/core/RuntimeFixture.h"

namespace gh::test {
namespace {

class DriverTest : public RuntimeTest {
 protected:
  void SetUp() override {
    // The base fixture goes first because rt() is used right after it. If the scene fails to load,
    // the fatal failure keeps the test body from running with a null driver_.
    RuntimeTest::SetUp();
    ASSERT_TRUE(rt().scenes().LoadNow("Home", LoadMode::Replace).ok());
    driver_ = std::make_unique<Driver>(rt());
  }
  // The answer to one command, parsed.
  Json Ask(const std::string& line) {
    // Even a refused command must be answered with valid JSON. If the answer does not parse, the
    // failure is recorded and an empty Json is returned.
    auto answer = Json::Parse(driver_->Handle(line));
    EXPECT_TRUE(answer.ok()) << line;
    return answer.ok() ? *answer : Json();
  }
  std::unique_ptr<Driver> driver_;
};

TEST_F(DriverTest, ASessionOperatesTheRuntime) {
  Json frames = Ask(R"({"cmd":"frames","n":3})");
  EXPECT_EQ(frames.Dump(), R"({"ok":true,"frame":3,"time":3E-2})");
  // Three frames took 0.03 s, so a frame lasts 0.01 s. Waiting 0.1 s runs ten more and ends on
  // frame 13.
  Json waited = Ask(R"({"cmd":"wait","seconds":0.1})");
  EXPECT_EQ(waited.Find("frame")->asNumber(), 13);

  EXPECT_EQ(Ask(R"({"cmd":"get","target":"Home/Root","field":"Probe.number"})").Find("value")->asNumber(), 7);
  // With no target the component type in the field picks the object. That works only when the
  // choice is clear; the same request for Probe.label is refused in the test below.
  EXPECT_EQ(Ask(R"({"cmd":"get","field":"SpecialProbe.extra"})").Find("value")->asNumber(), 3);
  EXPECT_EQ(Ask(R"({"cmd":"get","target":{"path":"Home/Root"},"field":"Probe.target"})").Find("value")->asString(),
            "Home/Root/Screen");
  EXPECT_EQ(Ask(R"({"cmd":"get","target":"Home/Hidden"})").Find("value")->asBool(), false);

  // The "ref" argument passes an object instead of a string. The next command follows the field it
  // was stored in and reads that object's name.
  Ask(R"({"cmd":"call","op":"SpecialProbe.ShowTarget","args":[{"ref":"Home/Hidden"}]})");
  EXPECT_EQ(Ask(R"({"cmd":"get","target":{"field":"SpecialProbe.target"},"property":"name"})").Find("value")->asString(),
            "Hidden");
  EXPECT_EQ(Ask(R"({"cmd":"call","target":{"type":"SpecialProbe"},"op":"Probe.Twice","args":[21]})").Find("value")->asNumber(),
            42);

  // The queued value is handed out by the runtime's own random source, so a session can fix the
  // outcome of a later draw.
  Ask(R"({"cmd":"random","values":[0.75]})");
  EXPECT_EQ(rt().random().Range(0.0f, 1.0f), 0.75f);

  Json tree = Ask(R"({"cmd":"tree"})");
  const Json& scenes = *tree.Find("scenes");
  ASSERT_EQ(scenes.items().size(), 2u);
  // Home is the second of the two scenes listed, hence index 1.
  const Json& root = scenes.items()[1].Find("objects")->items()[0];
  EXPECT_EQ(root.Find("path")->asString(), "Home/Root");
  EXPECT_EQ(root.Find("components")->items()[0].asString(), "Probe");
  EXPECT_EQ(root.Find("children")->items()[0].Find("name")->asString(), "Screen");

  Log::Warning("Data not found for comment: x");
  Json log = Ask(R"({"cmd":"log"})");
  // A count of one also requires that no earlier command of this session left a line in the log.
  ASSERT_EQ(log.Find("lines")->items().size(), 1u);
  EXPECT_EQ(log.Find("lines")->items()[0].Find("level")->asString(), "warning");

  // Quitting is only a request: the command is still answered, and whoever owns the driver has to
  // look at quitRequested().
  EXPECT_EQ(Ask(R"({"cmd":"quit"})").Dump(), R"({"ok":true})");
  EXPECT_TRUE(driver_->quitRequested());
}

TEST_F(DriverTest, BadCommandsAreAnsweredAndTheDriverGoesOn) {
  // The error text is a fragment to be found in the answer, so the wording around it may change.
  struct Case {
    const char* command;
    const char* error;
  };
  const Case cases[] = {
      {"not json", "invalid JSON"},
      {R"([1,2])", "a command is a JSON object"},
      {R"({"cmd":"fly"})", "unknown command \"fly\""},
      {R"({"cmd":"frames","n":-1})", "\"n\" must be a whole number"},
      {R"({"cmd":"get","target":"Home/Nope"})", "no object at \"Home/Nope\""},
      {R"({"cmd":"get","field":"Probe.label"})", "objects carry Probe"},
      {R"({"cmd":"get","field":"SpecialProbe.colour"})", "SpecialProbe has no field colour"},
      {R"({"cmd":"get","field":"SpecialProbe"})", "\"field\" must be \"Type.name\""},
      {R"({"cmd":"call","op":"SpecialProbe.Twice","args":["x"]})", "argument 1: expected whole number"},
      {R"({"cmd":"call","op":"SpecialProbe.Twice"})", "takes 1 argument(s), given 0"},
      {R"({"cmd":"random","values":["a"]})", "list of numbers"},
      {R"({"cmd":"get","target":{"text":"Start"}})", "nothing shown says \"Start\""},
  };
  for (const Case& c : cases) {
    Json answer = Ask(c.command);
    ASSERT_FALSE(answer.Find("ok")->asBool()) << c.command;
    EXPECT_NE(answer.Find("error")->asString().find(c.error), std::string::npos)
        << c.command << " -> " << answer.Find("error")->asString();
  }
  // After all the refusals the same driver still works, and "frames" is accepted without "n".
  EXPECT_TRUE(Ask(R"({"cmd":"frames"})").Find("ok")->asBool());
}

}  // namespace
}  // namespace gh::test
