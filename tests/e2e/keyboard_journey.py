#!/usr/bin/env python3
"""The whole app by keyboard alone, on the built program driven headless: no tap, no scroll,
only keys and typing into the field that has the focus. Signs up, opens every tool (answering
its permission dialogs, switching it on where it has a power button), posts a story, comments
on it and signs out.

usage: keyboard_journey.py PATH_TO_GHOSTHUNT [SCREENSHOT_DIR]
Exits 0 when the journey holds, 1 with the step that failed and the app's log otherwise."""
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from driven_app import App, DriverError, report_failure  # noqa: E402

MENU = "MenuScene/Menu/"
TOOLS = [("SpiritBoxButton", "SpiritBoxScene"), ("WordGeneratorButton", "WordGeneratorScene"),
         ("SquareDowsingRodsVingetteButton", "SquareDowsingRodsVingette"),
         ("CatBallButton", "CatBallScene"), ("PortalButton", "PortalScene"),
         ("CameraButton", "CameraScene"), ("DowsingRodTestButton", "DowsingRodTestScene")]
POWERED = {"SpiritBoxScene", "WordGeneratorScene", "CatBallScene"}


class Keys:
    def __init__(self, app, shots):
        self.app, self.shots = app, shots

    def press(self, key, shift=False):
        return self.app.ok(cmd="key", key=key, shift=shift)["focus"]

    def tab_to(self, test, what, limit=60):
        """Presses Tab until the focus is on a control for which test(path) holds."""
        for _ in range(limit):
            focus = self.press("Tab")
            if focus and test(focus):
                return focus
        raise DriverError(f"Tab never reached {what}")

    def tab_to_path(self, path):
        return self.tab_to(lambda focus: focus == path, path)

    def type(self, text):
        return self.app.ok(cmd="type", text=text)["text"]

    def shot(self, name):
        if self.shots:
            self.app.ok(cmd="screenshot", file=os.path.join(self.shots, name + ".png"))


def sign_up(k):
    app = k.app
    app.until("the sign-in screen", lambda: app.active("LoginScene/Login/Initial/SignUp"))
    k.tab_to_path("LoginScene/Login/Initial/SignUp")
    k.press("Enter")
    app.until("the sign-up form", lambda: app.active("LoginScene/Login/SignUpForm"))
    k.tab_to_path("LoginScene/Login/SignUpForm/Content/Username")
    assert k.type("Casper") == "Casper"
    assert k.press("Enter") == "LoginScene/Login/SignUpForm/Content/Email", "Enter moves to the next field"
    k.type("casper@example.com")
    k.press("Enter")
    k.type("friendly-ghost")
    k.shot("k01-sign-up")
    # The last field names the form's button: Enter there signs up.
    k.press("Enter")
    app.until("the menu", lambda: app.scenes() == ["Persistent", "MenuScene"])


def answer_dialogs(k):
    """Allows every permission the tool asks for, from the dialog's buttons."""
    app = k.app
    for _ in range(3):
        app.wait(0.3)
        if "SystemDialog" not in app.scenes():
            return
        k.tab_to(lambda f: f.endswith("/Allow"), "the dialog's Allow")
        k.press("Enter")
    assert "SystemDialog" not in app.scenes(), "the dialogs were answered"


def open_tools(k):
    app = k.app
    for button, scene in TOOLS:
        k.tab_to_path(MENU + "Screens/Home/Scroll/Content/Grid/" + button)
        k.press("Enter")
        app.until(f"the {scene}", lambda: scene in app.scenes())
        answer_dialogs(k)
        app.until("the loading cover to go", lambda: "LoadingOverlay" not in str(app.ok(cmd="tree")))
        card = f"{scene}/Screen/Description/Card"
        if app.active(card):
            k.press("Escape")  # closes the card
            app.until("the card to go", lambda: not app.active(card))
        if scene in POWERED:
            k.tab_to_path(f"{scene}/Screen/Tool/PowerButton")
            k.press("Space")
            app.until(f"{scene} on", lambda: app.get(f"{scene}/Screen/Tool/PowerButton/Status",
                                                     field="TextLabel.text") == "ON")
            k.press("Enter")
            app.until(f"{scene} off", lambda: app.get(f"{scene}/Screen/Tool/PowerButton/Status",
                                                      field="TextLabel.text") == "OFF")
        if scene == "DowsingRodTestScene":
            # The rig keeps its keys: E turns the rods even while a control has the focus.
            before = app.get(field="DRTesting.targetAngleLeft")
            app.ok(cmd="random", values=[40])
            k.press("E")
            assert app.get(field="DRTesting.targetAngleLeft") != before, "E turned the rods"
        k.shot("k02-" + scene)
        k.press("Escape")  # back to the menu
        app.until("the menu", lambda: app.scenes() == ["Persistent", "MenuScene"])


def post_story_and_comment(k):
    app = k.app
    k.tab_to_path(MENU + "BottomBar/StoriesTab")
    k.press("Enter")
    k.tab_to_path(MENU + "Screens/Stories/NewStoryButton")
    k.press("Enter")
    k.tab_to_path(MENU + "Screens/NewStory/Title")
    k.type("Cold spot in the attic")
    assert k.press("Tab") == MENU + "Screens/NewStory/Body"
    k.type("The rods crossed twice.")
    k.tab_to_path(MENU + "Screens/NewStory/Post")
    k.shot("k03-new-story")
    k.press("Enter")
    app.until("the toast", lambda: "Story posted successfully" in app.texts("MenuScene/Menu"))
    app.until("the feed", lambda: app.active(MENU + "Screens/Stories"))
    # The story's panel in the feed, found by the title it shows.
    app.until("the story in the feed", lambda: "Cold spot in the attic" in app.texts(MENU + "Screens/Stories"))
    k.tab_to(lambda f: "Cold spot in the attic" in app.texts(f), "the story's panel")
    k.press("Enter")
    app.until("the story page", lambda: app.active(MENU + "Screens/StoryView"))
    k.tab_to_path(MENU + "Screens/StoryView/CommentInput/Field")
    k.type("I felt it too")
    k.press("Enter")  # the comment field names its submit button
    app.until("the comment", lambda: "I felt it too" in app.texts(MENU + "Screens/StoryView"))
    k.shot("k04-story-and-comment")
    k.press("Escape")  # back to the feed
    app.until("the feed again", lambda: app.active(MENU + "Screens/Stories"))


def sign_out(k):
    app = k.app
    k.tab_to_path(MENU + "BottomBar/OptionsTab")
    k.press("Enter")
    k.tab_to_path(MENU + "Screens/Options/Scroll/Content/SignOut")
    k.press("Enter")
    app.until("the sign-in screen", lambda: app.scenes() == ["Persistent", "LoginScene"])


def main():
    program = sys.argv[1]
    shots = sys.argv[2] if len(sys.argv) > 2 else ""
    work = tempfile.mkdtemp(prefix="gh-keyboard-e2e-")
    app = App(program, os.path.join(work, "data"), "--camera", "lavfi:testsrc")
    k = Keys(app, shots)
    try:
        try:
            sign_up(k)
            open_tools(k)
            post_story_and_comment(k)
            sign_out(k)
            errors = app.errors()
            assert not errors, f"errors logged: {errors}"
        finally:
            app.quit()
        print("keyboard journey held")
        return 0
    except AssertionError as failure:
        return report_failure("keyboard journey", failure, app, __file__)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
