/*
 * Loads scenes from the test content folder and builds others from JSON text, then checks the
 * object tree, its references, its wired events and the hooks that ran. Load and Unload file a
 * request that the next frame carries out, while LoadNow finishes before it returns. Text takes
 * two steps: Parse gives a description, Build fills a Scene from it, and either may report the
 * error. Hook order is read from the shared Calls() list, which a test clears when the hooks of an
 * earlier load would get in the way.
 */
#include <gtest/gtest.h>

#include "platform/core/SceneLibrary.h"
#include "platform/core/Schema.h"
#include "tests/core/RuntimeFixture.h"

namespace gh::test {
namespace {

class SceneTest : public RuntimeTest {
 protected:
  // The path starts with the scene's name, as in "Home/Root". It must lead to an object that
  // carries a Probe, since the result is dereferenced.
  Probe& ProbeAt(std::string_view path) {
    SceneObject* o = rt().scenes().FindObject(path);
    EXPECT_NE(o, nullptr) << path;
    return *o->GetComponent<Probe>();
  }
};

TEST_F(SceneTest, LoadsCompleteAtTheNextFrameAndAreAnnounced) {
  std::vector<std::string> loaded;
  // The mode is recorded by its name, which is "Single" for LoadMode::Replace.
  rt().scenes().sceneLoaded.AddListener([&](Scene& s, LoadMode mode) {
    loaded.push_back(s.name() + " " + LoadModeName(mode));
  });
  rt().scenes().Load("Home", LoadMode::Replace);
  // The request has only been filed: the scene cannot be found until a frame has run.
  EXPECT_EQ(rt().scenes().Find("Home"), nullptr);
  Frames(1);
  EXPECT_EQ(loaded, (std::vector<std::string>{"Home Single"}));
  EXPECT_EQ(rt().scenes().activeSceneName(), "Home");

  rt().scenes().Load("Overlay", LoadMode::Additive);
  Frames(1);
  EXPECT_EQ(loaded.back(), "Overlay Additive");
  EXPECT_EQ(rt().scenes().activeSceneName(), "Home") << "an added scene leaves the active one";
  EXPECT_NE(rt().scenes().FindObject("Home/Root"), nullptr);

  rt().scenes().Unload("Overlay");
  Frames(1);
  EXPECT_EQ(rt().scenes().Find("Overlay"), nullptr);
  // Destroyed is the last hook of the unload, so looking at the end of the list is enough.
  EXPECT_EQ(Calls().back(), "overlay:Destroyed");
}

TEST_F(SceneTest, ReplacingKeepsOnlyPersistentObjects) {
  ASSERT_TRUE(rt().scenes().LoadNow("Home", LoadMode::Replace).ok());
  SceneObject* screen = rt().scenes().FindObject("Home/Root/Screen");
  // Held as a Ref so that the test can ask after the replacement whether the object lived on.
  Ref<SceneObject> root(rt().scenes().FindObject("Home/Root"));
  rt().scenes().MarkPersistent(*screen);  // moves its root, with the child
  // Drops the hooks of loading Home, leaving those of the replacing load to be compared.
  Calls().clear();
  ASSERT_TRUE(rt().scenes().LoadNow("Overlay", LoadMode::Replace).ok());
  ASSERT_TRUE(root);
  EXPECT_EQ(root->Path(), "Persistent/Root");
  EXPECT_TRUE(root->activeInHierarchy());
  EXPECT_EQ(rt().scenes().Find("Home"), nullptr);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"overlay:Created", "overlay:Enabled"}))
      << "the persistent objects saw no hooks, and the never-active one was never created";
}

// The expected values come from the Home scene file. They cover plain fields, references to
// objects and to components, a list that keeps its order, and calls wired to an event.
TEST_F(SceneTest, ConfiguredValuesReferencesAndWiring) {
  ASSERT_TRUE(rt().scenes().LoadNow("Home", LoadMode::Replace).ok());
  Probe& root = ProbeAt("Home/Root");
  EXPECT_EQ(root.number, 7);
  EXPECT_EQ(root.target.get(), rt().scenes().FindObject("Home/Root/Screen"));
  ASSERT_TRUE(root.peer);
  EXPECT_EQ(root.peer->label, "screen");
  ASSERT_EQ(root.targets.size(), 2u);
  EXPECT_EQ(root.targets[1]->name(), "Hidden");
  // The field is a Ref<Probe>, yet it holds the derived type the file names. Casting to a
  // reference throws on another type, so a wrong one fails the test here.
  EXPECT_EQ(dynamic_cast<SpecialProbe&>(*root.peer).extra, 3);

  // The calls wired in the file act on the peer: one raise leaves its number at 42 and its target
  // at Home/Hidden.
  root.clicked.Raise();
  EXPECT_EQ(root.peer->number, 42);
  EXPECT_EQ(root.peer->target.get(), rt().scenes().FindObject("Home/Hidden"));
  root.clicked.RemoveAllListeners();
  EXPECT_EQ(root.clicked.sceneListenerCount(), 2u) << "wired listeners stay";
}

// A wired call without "args" is handed the event's value, so the 5 raised reaches SetNumber. An
// explicit empty list passes nothing, which is how Ping, taking no argument, can hang on an event
// that carries one.
TEST_F(SceneTest, WiredCallsWithoutArgumentsTakeTheEventsOwn) {
  auto description = rt().library().Parse(
      R"({"objects": [{"name": "A", "components": [{"type": "Probe", "fields": {"changed": [
          {"target": "A", "call": "Probe.SetNumber"},
          {"target": "A", "call": "Probe.Ping", "args": []}]}}]}]})",
      "wired.json", "Wired");
  ASSERT_TRUE(description.ok()) << description.message();
  Scene scene("Wired");
  // The first star unwraps the result, the second the description it holds.
  ASSERT_TRUE(rt().library().Build(**description, scene).ok());
  Probe& probe = *scene.root(0)->GetComponent<Probe>();
  probe.changed.Raise(5);
  EXPECT_EQ(probe.number, 5);

  auto mismatch = rt().library().Parse(
      R"({"objects": [{"name": "A", "components": [{"type": "Probe", "fields": {"changed": [
          {"target": "A", "call": "Probe.Ping"}]}}]}]})",
      "wired.json", "Wired");
  // Parse accepts the text; the argument counts are compared when Build resolves the call, so the
  // error is expected from there.
  ASSERT_TRUE(mismatch.ok());
  Scene other("Wired");
  Status built = rt().library().Build(**mismatch, other);
  ASSERT_FALSE(built.ok());
  EXPECT_NE(built.message().find("takes 0 argument(s) but the event passes 1"), std::string::npos)
      << built.message();
}

// The template's probe refers to its own Title child. A copy's reference must lead to the Title
// inside that same copy, or changing one panel would change another.
TEST_F(SceneTest, TemplateCopiesPointIntoThemselves) {
  ASSERT_TRUE(rt().scenes().LoadNow("Home", LoadMode::Replace).ok());
  Probe& root = ProbeAt("Home/Root");
  SceneObject* first = root.prefab.Instantiate(root.object());
  SceneObject* second = root.prefab.Instantiate();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->Path(), "Home/Root/Panel");
  EXPECT_EQ(second->Path(), "Home/Panel") << "without a parent, in the active scene";
  // The two copies have separate Title objects, so a target shared between them could satisfy at
  // most one of these two checks.
  EXPECT_EQ(first->GetComponent<Probe>()->target.get(), first->FindChild("Title"));
  EXPECT_EQ(second->GetComponent<Probe>()->target.get(), second->FindChild("Title"));
  EXPECT_EQ(Calls().back(), "panel:Enabled") << "a copy into a live parent is created at once";
}

// Pairs a faulty text with a part of the message it must give. The object is named by its path
// inside the file ("A/B" for a nested one), and wired calls and their arguments are counted from
// 1. The message is searched rather than compared whole, so a case may leave out the file name.
TEST_F(SceneTest, BadSceneFilesNameTheFileTheObjectAndTheReason) {
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {R"({"objects": [{"name": "A", "components": [{"type": "Nope"}]}]})",
       "bad.json: object \"A\": unknown component type \"Nope\""},
      {R"({"objects": [{"name": "A", "children": [{"name": "B", "components": [{"type": "Probe", "fields": {"speeed": 1}}]}]}]})",
       "bad.json: object \"A/B\": Probe: unknown field \"speeed\""},
      {R"({"objects": [{"name": "A", "components": [{"type": "Probe", "fields": {"number": "seven"}}]}]})",
       "bad.json: object \"A\": Probe.number: expected whole number, got a string"},
      {R"({"objects": [{"name": "A", "components": [{"type": "Probe", "fields": {"number": 1.5}}]}]})",
       "Probe.number: expected whole number"},
      {R"({"objects": [{"name": "A", "components": [{"type": "Probe", "fields": {"target": {"ref": "A/Gone"}}}]}]})",
       "bad.json: object \"A\": Probe.target: no object at \"A/Gone\""},
      {R"({"objects": [{"name": "A", "components": [{"type": "Probe", "fields": {"prefab": {"template": "../etc"}}}]}]})",
       "Probe.prefab: not a valid template name"},
      {R"({"objects": [{"name": "A", "components": [{"type": "Probe", "fields": {"clicked": [{"target": "A", "call": "Probe.Fly"}]}}]}]})",
       "Probe.clicked: wired call 1: Probe has no operation \"Fly\""},
      {R"({"objects": [{"name": "A", "components": [{"type": "Probe", "fields": {"clicked": [{"target": "A", "call": "Probe.SetNumber", "args": ["x"]}]}}]}]})",
       "Probe.SetNumber argument 1: expected whole number"},
      {R"({"objects": [{"name": "A", "colour": 1}]})", "object \"A\": unknown member \"colour\""},
      {R"({"objects": [{"name": ""}]})", "\"name\" must be a non-empty text"},
      {R"({"templates": {"T": {"name": "T", "components": [{"type": "Probe", "fields": {"target": {"ref": "Elsewhere"}}}]}}})",
       "bad.json: template \"T\": object \"T\": Probe.target: no object at \"Elsewhere\""},
      {R"({"objects": [)", "bad.json: invalid JSON at line 1"},
  };
  for (const Case& c : cases) {
    auto description = rt().library().Parse(c.text, "bad.json", "Bad");
    Status result = Ok();
    // The error may come from either step; both kinds end in the same result and meet the same
    // checks.
    if (!description.ok()) {
      result = description.error();
    } else {
      Scene scene("Bad");
      result = rt().library().Build(**description, scene);
      // Rules out the pair "failed, yet the scene has a root": Build must find the fault before it
      // leaves objects in the scene.
      EXPECT_FALSE(!result.ok() && scene.rootCount() > 0) << "nothing is built from a bad file";
    }
    ASSERT_FALSE(result.ok()) << c.text;
    EXPECT_NE(result.message().find(c.expected), std::string::npos)
        << "got: " << result.message() << "\nwanted: " << c.expected;
  }
}

// Two bad requests are handled in one frame and log one line each, in the order they were made.
// The first names a scene that does not exist; the second is turned down for its name, as it would
// lead out of the scene folder. Home stays active through both.
TEST_F(SceneTest, AMissingOrBadSceneIsLoggedAndChangesNothing) {
  ASSERT_TRUE(rt().scenes().LoadNow("Home", LoadMode::Replace).ok());
  rt().scenes().Load("NoSuchScene", LoadMode::Replace);
  rt().scenes().Load("../Home", LoadMode::Replace);
  Frames(1);
  EXPECT_EQ(rt().scenes().activeSceneName(), "Home");
  auto lines = Log::TakeLines();
  // The exact count works because SetUp emptied the log and loading Home adds no line.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].text.find("NoSuchScene"), std::string::npos);
  EXPECT_NE(lines[1].text.find("not a valid scene name"), std::string::npos);
}

}  // namespace
}  // namespace gh::test
