#!/usr/bin/env python3
"""Every screen in one theme and text size, checked as drawn: the scene files are given their
colours by theme roles in a content folder of the test's own (scripts/theme-roles.py on a copy),
the app starts with the theme and text size stored in its settings, and the journey signs up,
opens each tool with its description card and any permission dialog (the spirit box switched on
with captions shown), records a hunt with a note and reviews it, posts a story, opens it,
comments, asks to delete it and cancels, visits the profile and the options, signs out, opens
the log-in form and signs up a second account with the first one's user name (and is asked for
another one), calling the driver's lint on each screen. Every text's contrast is measured by
lint; the theme's least contrast (7:1 for high contrast, 4.5:1 otherwise) is required of each,
and the lowest figure met is printed.

usage: display_journey.py PATH_TO_GHOSTHUNT SOURCE_DIR THEME TEXT_SIZE_PERCENT [SCREENSHOT_DIR]
                         [--parts=sign_up,tools,hunts,stories,profile_and_options,taken_name]
--parts walks only the named parts of the journey, in that order (sign_up comes first).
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


def answer_dialogs(j):
    app = j.app
    for _ in range(3):
        app.wait(0.3)
        if "SystemDialog" not in app.scenes():
            return
        j.look("permission-dialog")
        app.tap({"text": "Allow"})


def reveal_and_tap(app, target, view):
    """Taps target in the scroll view `view`, scrolled from its top down as a user would until
    the target can be tapped (at large text not every card fits the screen)."""
    app.until("the scroll view", lambda: app.active(view))
    app.ok(cmd="scroll", target=view, y=1)
    for _ in range(20):
        if app.tapped(target):
            return
        app.ok(cmd="scroll", target=view, wheel=-1)
    app.tap(target)


def sign_up(j):
    app = j.app
    app.until("the sign-in screen", lambda: app.active("LoginScene/Login/Initial/SignUp"))
    app.wait(0.5)
    j.look("sign-in")
    j.night_toggle("sign-in", "LoginScene/Login/Night")
    app.tap("LoginScene/Login/Initial/SignUp")
    app.until("the sign-up form", lambda: app.active("LoginScene/Login/SignUpForm"))
    app.ok(cmd="type", target="LoginScene/Login/SignUpForm/Content/Username", text="Casper")
    app.ok(cmd="type", target="LoginScene/Login/SignUpForm/Content/Email", text="casper@example.com")
    app.ok(cmd="type", target="LoginScene/Login/SignUpForm/Content/Password", text="friendly-ghost")
    j.look("sign-up")
    app.ok(cmd="scroll", target="LoginScene/Login/SignUpForm", y=0)  # the form's foot, at large text
    app.tap({"text": "Sign up"})
    j.menu()
    j.look("menu")
    j.night_toggle("menu", MENU + "Header/Night")


def tools(j):
    app = j.app
    for label, scene in TOOLS:
        reveal_and_tap(app, {"text": label}, MENU + "Screens/Home/Scroll")
        app.until(f"the {scene}", lambda: scene in app.scenes())
        answer_dialogs(j)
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


def hunts(j):
    """The hunts screens: the list, the start form, a hunt recording with its bar in a tool and
    its note panel, the ended hunt in the list and its review."""
    app, screen = j.app, MENU + "Screens/Hunts"
    app.tap(MENU + "BottomBar/ToolsTab")
    reveal_and_tap(app, {"text": "Hunts"}, MENU + "Screens/Home/Scroll")
    app.until("the hunts screen", lambda: app.active(screen))
    j.look("hunts")
    app.tap({"text": "Start a hunt"})
    app.until("the start form", lambda: app.active(MENU + "Screens/StartHunt"))
    app.ok(cmd="type", target=MENU + "Screens/StartHunt/Name", text="Old mill, night one")
    j.look("start-hunt")
    app.tap({"text": "Start recording"})
    app.until("the recording hunt", lambda: app.active(screen + "/End"))
    j.look("hunts-recording")
    app.tap(MENU + "BottomBar/ToolsTab")
    reveal_and_tap(app, {"text": "Portal"}, MENU + "Screens/Home/Scroll")
    app.until("the portal", lambda: "PortalScene" in app.scenes())
    app.until("the card", lambda: app.tapped("PortalScene/Screen/Description/Card/Dismiss"))
    app.wait(1)
    j.look("portal-recording")
    app.tap({"text": "Add a note"})
    app.ok(cmd="type", target="PortalScene/Hunt/Bar/Note/Input", text="A cold draught")
    j.look("note-panel")
    app.tap({"text": "Save note"})
    app.tap("PortalScene/Screen/TopBar/Back")
    j.menu()
    reveal_and_tap(app, {"text": "Hunts"}, MENU + "Screens/Home/Scroll")
    app.until("the hunts screen", lambda: app.active(screen + "/End"))
    app.tap(screen + "/End")
    app.until("the ended hunt", lambda: app.active(screen + "/Start"))
    app.wait(0.5)
    j.look("hunt-list")
    app.tap({"text": "Old mill, night one"})
    app.until("the review", lambda: app.active(MENU + "Screens/HuntView"))
    app.wait(1)
    j.look("hunt-review")
    app.tap(MENU + "Screens/HuntView/Back")
    app.until("the list again", lambda: app.active(screen))


def toast_fits(j):
    """The toast that says the story was posted holds its whole text. (A toast is drawn over the
    top of the screen by design, so only its own text is checked, not what it covers.)"""
    app = j.app
    app.until("the toast", lambda: app.active(MENU + "Toast"))
    app.wait(0.6)  # faded in
    text = app.get(MENU + "Toast/Text", field="TextLabel.text")
    assert text, "the toast shows a text"
    answer = app.ok(cmd="lint", minContrast=j.least)
    cut = [p for p in answer["problems"] if p["path"].startswith(MENU + "Toast")
           and p["kind"] in ("overflow", "clipped")]
    assert not cut, f"the toast {text!r} does not hold its text: {cut}"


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
    toast_fits(j)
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
    app.tap(MENU + "Screens/StoryView/DeleteStory")
    app.until("the question", lambda: app.active(MENU + "Confirm/Panel"))
    app.wait(0.5)
    j.look("confirm-dialog")
    app.tap(MENU + "Confirm/Panel/Card/Cancel")
    app.until("the question to go", lambda: not app.active(MENU + "Confirm/Panel"))
    app.tap(MENU + "Screens/StoryView/Back")
    app.until("the feed again", lambda: app.active(MENU + "Screens/Stories"))


def controls_show_their_edges(j, controls):
    """In high contrast a control is as dark as the screen: its rectangle must show a bright
    frame (sampled at the middle of each side, just inside), and be dark within."""
    shot = j.app.screenshot(os.path.join(j.work, "edges.png"))
    for control in controls:
        rx, ry, rw, rh = j.app.ok(cmd="rect", target=control)["rect"]
        # The pixels a rectangle fills: its corner and its size each cut to whole pixels.
        x, y = int(rx), int(ry)
        right, bottom = x + int(rw) - 1, y + int(rh) - 1
        sides = {"top": ((x + right) // 2, y), "bottom": ((x + right) // 2, bottom),
                 "left": (x, (y + bottom) // 2), "right": (right, (y + bottom) // 2)}
        dim = [side for side, (px, py) in sides.items() if shot.brightness(px, py) < 200]
        assert not dim, f"{control} shows no edge on its {', '.join(dim)} in high contrast"
        assert shot.brightness(x + 6, y + 6) < 60, f"{control} is not dark within its edge"


def profile_and_options(j):
    app = j.app
    app.tap(MENU + "BottomBar/ProfileTab")
    app.wait(1)
    j.look("profile")
    app.tap(MENU + "BottomBar/OptionsTab")
    app.wait(0.5)
    j.look("options")
    if j.theme == "high-contrast":
        controls_show_their_edges(j, [MENU + "Screens/Options/Scroll/Content/SignOut",
                                      MENU + "BottomBar/ProfileTab"])
    app.tap(MENU + "Screens/Options/Scroll/Content/SignOut")
    app.until("the sign-in screen", lambda: app.scenes() == ["Persistent", "LoginScene"])
    app.wait(0.5)
    j.look("sign-in-again")
    app.tap({"text": "I already have an account"})
    app.until("the log-in form", lambda: app.active("LoginScene/Login/LogInForm"))
    app.ok(cmd="type", target="LoginScene/Login/LogInForm/Content/Email", text="casper@example.com")
    j.look("log-in")


def taken_name(j):
    """A second account signed up with the first one's user name is asked for another one."""
    app, form = j.app, "LoginScene/Login/SignUpForm/Content/"
    app.ok(cmd="scroll", target="LoginScene/Login/LogInForm", y=0)
    app.tap("LoginScene/Login/LogInForm/Content/Switch")
    app.until("the sign-up form", lambda: app.active("LoginScene/Login/SignUpForm"))
    app.ok(cmd="type", target=form + "Username", text="Casper")
    app.ok(cmd="type", target=form + "Email", text="second@example.com")
    app.ok(cmd="type", target=form + "Password", text="friendly-ghost")
    app.ok(cmd="scroll", target="LoginScene/Login/SignUpForm", y=0)
    app.tap({"text": "Sign up"})
    app.until("the user name form", lambda: app.active(MENU + "NameForm/Panel"))
    app.wait(0.5)
    j.look("user-name-dialog")


PARTS = {"sign_up": sign_up, "tools": tools, "hunts": hunts, "stories": stories,
         "profile_and_options": profile_and_options, "taken_name": taken_name}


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
    args = [a for a in sys.argv[1:] if not a.startswith("--parts=")]
    chosen = [a.split("=", 1)[1] for a in sys.argv[1:] if a.startswith("--parts=")]
    parts = chosen[0].split(",") if chosen else list(PARTS)
    program, theme, size = args[0], args[2], args[3]
    source = os.path.abspath(args[1])
    shots = args[4] if len(args) > 4 else ""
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
            for part in parts:
                PARTS[part](j)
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
