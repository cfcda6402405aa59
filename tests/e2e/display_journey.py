#!/usr/bin/env python3
"""Every screen in one theme and text size, checked as drawn: the scene files are given their
colours by theme roles in a content folder of the test's own (scripts/theme-roles.py on a copy),
the app starts with the theme and text size stored in its settings, and the journey signs up,
opens each tool with its description card (the spirit box switched on with captions shown), posts a story, opens it, comments, visits the profile
and the options and signs out, calling the driver's lint on each screen. Every text's contrast
is measured by lint; the theme's least contrast (7:1 for high contrast, 4.5:1 otherwise) is
required of each, and the lowest figure met is printed.

usage: display_journey.py PATH_TO_GHOSTHUNT SOURCE_DIR THEME TEXT_SIZE_PERCENT [SCREENSHOT_DIR]
Exits 0 when the journey holds, 1 with the step that failed and the app's log otherwise."""
import json
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import driven_app  # noqa: E402
from driven_app import App, DriverError, report_failure  # noqa: E402

MENU = "MenuScene/Menu/"
TOOLS = [("Spirit Box", "SpiritBoxScene"), ("Word Generator", "WordGeneratorScene"),
         ("Cat Ball", "CatBallScene"), ("Portal", "PortalScene"), ("Camera View", "CameraScene"),
         ("Dowsing Rods", "SquareDowsingRodsVingette"), ("Rod Test Rig", "DowsingRodTestScene")]
LEAST_CONTRAST = {"high-contrast": 7}


class Journey:
    def __init__(self, app, theme, shots, work):
        self.app, self.theme, self.shots, self.work = app, theme, shots, work
        self.least = LEAST_CONTRAST.get(theme, 4.5)
        self.lowest = None  # (ratio, screen, path)
        self.screens = 0

    def look(self, screen):
        """Lint on the current frame at the theme's least contrast; a screenshot when asked."""
        answer = self.app.ok(cmd="lint", minContrast=self.least)
        problems = [p for p in answer["problems"] if not driven_app.known_fault(p)]
        if problems:
            raise DriverError(f"lint on {screen}: " + "; ".join(
                f"{p['kind']} {p['path']}: {p['detail']}" for p in problems))
        for c in answer["contrasts"]:
            if driven_app.known_fault({"kind": "contrast", "path": c["path"]}):
                continue
            if self.lowest is None or c["ratio"] < self.lowest[0]:
                self.lowest = (c["ratio"], screen, c["path"])
        self.screens += 1
        if self.shots:
            self.app.ok(cmd="screenshot", file=os.path.join(self.shots, f"{self.theme}-{screen}.png"))

    def night_toggle(self, screen, button):
        """The top bar's night switch turns the whole screen to dim reds (no green or blue left in
        any pixel) and back to how it was; the night screen passes lint too."""
        app = self.app
        before = app.screenshot(os.path.join(self.work, "before.png"))
        app.tap(button)
        app.wait(0.2)
        night = app.screenshot(os.path.join(self.work, "night.png"))
        if self.theme != "night":
            greens = [(x, y) for y in range(0, night.height, 7) for x in range(0, night.width, 7)
                      if max(night.pixel(x, y)[1:]) > 8]
            assert not greens, f"{screen} in night mode still shows green or blue at {greens[:5]}"
            assert max(night.pixel(x, y)[0] for y in range(0, night.height, 7)
                       for x in range(0, night.width, 7)) > 60, f"{screen} in night mode is black"
            answer = app.ok(cmd="lint")
            assert not answer["problems"], f"lint on {screen} in night mode: {answer['problems']}"
        app.tap(button)
        app.wait(0.2)
        after = app.screenshot(os.path.join(self.work, "after.png"))
        # The top band (the bar with the switch) is compared: a tool's picture may move meanwhile.
        band = before.height // 25
        assert night.rows[:band] != before.rows[:band], f"the night switch on {screen} changed nothing"
        assert after.rows[:band] == before.rows[:band], f"the night switch on {screen} did not switch back"

    def menu(self):
        self.app.until("the menu", lambda: self.app.scenes() == ["Persistent", "MenuScene"])
        self.app.wait(0.5)


def answer_dialogs(app):
    for _ in range(3):
        app.wait(0.3)
        if "SystemDialog" not in app.scenes():
            return
        app.tap({"text": "Allow"})


def sign_up(j):
    app = j.app
    app.until("the sign-in screen", lambda: app.active("LoginScene/Login/Initial/SignUp"))
    app.wait(0.5)
    j.look("sign-in")
    j.night_toggle("sign-in", "LoginScene/Login/Night")
    app.tap("LoginScene/Login/Initial/SignUp")
    app.until("the sign-up form", lambda: app.active("LoginScene/Login/SignUpForm"))
    app.ok(cmd="type", target="LoginScene/Login/SignUpForm/Username", text="Casper")
    app.ok(cmd="type", target="LoginScene/Login/SignUpForm/Email", text="casper@example.com")
    app.ok(cmd="type", target="LoginScene/Login/SignUpForm/Password", text="friendly-ghost")
    j.look("sign-up")
    app.tap({"text": "Sign up"})
    j.menu()
    j.look("menu")
    j.night_toggle("menu", MENU + "Header/Night")


def tools(j):
    app = j.app
    for label, scene in TOOLS:
        app.tap({"text": label})
        app.until(f"the {scene}", lambda: scene in app.scenes())
        answer_dialogs(app)
        app.until("the loading cover to go", lambda: "LoadingOverlay" not in str(app.ok(cmd="tree")))
        app.wait(0.5)
        card = f"{scene}/Screen/Description/Card"
        if app.active(card):
            j.look(f"{scene}-description")
            app.tap(card + "/Dismiss")
            app.until("the card to go", lambda: not app.active(card))
        j.look(scene)
        j.night_toggle(scene, f"{scene}/Screen/TopBar/Night")
        if scene == "SpiritBoxScene":
            spirit_box_captions(j)
        app.tap(f"{scene}/Screen/TopBar/Back")
        j.menu()


def spirit_box_captions(j):
    """With captions on, switching the spirit box on is said on its caption strip, seen."""
    app, caption = j.app, "SpiritBoxScene/Screen/Captions/Panel/Text"
    app.tap("SpiritBoxScene/Screen/Tool/PowerButton")
    app.wait(0.3)
    assert app.get(caption, field="TextLabel.text") == "Spirit box on: sweeping the stations"
    assert app.ok(cmd="rect", target=caption)["visible"], "the caption is seen"
    j.look("SpiritBoxScene-caption")
    app.tap("SpiritBoxScene/Screen/Tool/PowerButton")
    app.wait(3.5)
    assert not app.active("SpiritBoxScene/Screen/Captions/Panel"), "the caption goes after its time"


def stories(j):
    app = j.app
    app.tap(MENU + "BottomBar/StoriesTab")
    app.wait(0.5)
    j.look("feed")
    app.tap(MENU + "Screens/Stories/NewStoryButton")
    app.wait(0.5)
    app.ok(cmd="type", target=MENU + "Screens/NewStory/Title", text="Cold spot in the attic")
    app.ok(cmd="type", target=MENU + "Screens/NewStory/Body", text="The rods crossed twice.")
    j.look("new-story")
    app.tap(MENU + "Screens/NewStory/Post")
    app.until("the feed", lambda: app.active(MENU + "Screens/Stories"))
    app.until("the story in the feed",
              lambda: "Cold spot in the attic" in app.texts(MENU + "Screens/Stories"))
    app.wait(4)  # the toast has gone
    j.look("feed-with-story")
    app.tap({"text": "Cold spot in the attic"})
    app.until("the story page", lambda: app.active(MENU + "Screens/StoryView"))
    app.ok(cmd="type", target=MENU + "Screens/StoryView/CommentInput/Field", text="I felt it too")
    app.ok(cmd="key", key="Enter")
    app.until("the comment", lambda: "I felt it too" in app.texts(MENU + "Screens/StoryView"))
    app.wait(4)
    j.look("story-view")
    app.tap(MENU + "Screens/StoryView/Back")
    app.until("the feed again", lambda: app.active(MENU + "Screens/Stories"))


def profile_and_options(j):
    app = j.app
    app.tap(MENU + "BottomBar/ProfileTab")
    app.wait(1)
    j.look("profile")
    app.tap(MENU + "BottomBar/OptionsTab")
    app.wait(0.5)
    j.look("options")
    app.tap(MENU + "Screens/Options/Scroll/Content/SignOut")
    app.until("the sign-in screen", lambda: app.scenes() == ["Persistent", "LoginScene"])
    app.wait(0.5)
    j.look("sign-in-again")


def content_folder(source, work):
    """The app's scenes with their colours as theme roles, the assets as they are."""
    content = os.path.join(work, "content")
    os.makedirs(content)
    shutil.copytree(os.path.join(source, "scenes"), os.path.join(content, "scenes"))
    os.symlink(os.path.join(source, "assets"), os.path.join(content, "assets"))
    subprocess.run([sys.executable, os.path.join(source, "scripts", "theme-roles.py"), content],
                   check=True, stdout=subprocess.DEVNULL)
    return content


def main():
    program, theme, size = sys.argv[1], sys.argv[3], sys.argv[4]
    source = os.path.abspath(sys.argv[2])
    shots = sys.argv[5] if len(sys.argv) > 5 else ""
    work = tempfile.mkdtemp(prefix=f"gh-display-{theme}-{size}-")
    data = os.path.join(work, "data")
    os.makedirs(data)
    with open(os.path.join(data, "settings.json"), "w") as f:
        json.dump({"Theme": theme, "TextSizePercent": int(size), "Captions": 1}, f)
    app = App(program, data, "--content", content_folder(source, work), "--camera", "lavfi:testsrc")
    j = Journey(app, theme, shots, work)
    what = f"display journey ({theme}, {size}% text)"
    try:
        try:
            sign_up(j)
            tools(j)
            stories(j)
            profile_and_options(j)
            errors = app.errors()
            assert not errors, f"errors logged: {errors}"
        finally:
            app.quit()
        ratio, screen, path = j.lowest
        print(f"{what} held on {j.screens} screens; lowest contrast {ratio}:1 ({path} on {screen})")
        return 0
    except AssertionError as failure:
        return report_failure(what, failure, app, __file__)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
