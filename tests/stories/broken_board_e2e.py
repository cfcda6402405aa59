#!/usr/bin/env python3
"""A board file on the device that cannot be used does not lock the hunter out: with the
board's file damaged, or read-only, the app opens the menu, a tool opens and runs, and the
stories screen says what is wrong in words that fit (a read-only file is not called damaged and
nothing tells the user to move it away). Once the read-only file can be written again, the
story posted before is still there.

Read-only is made for real: tests run as root in CI, where file modes do not stop root, so the
file is made immutable (chattr +i, which stops root too); without root its mode is set to 0444.
Where neither is possible the read-only case is skipped and said so.

Usage: broken_board_e2e.py PATH_TO_GHOSTHUNT
"""
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from driven_app import lint  # noqa: E402
from stories_e2e import App, MENU, SCREENS, in_feed, post, sign_up  # noqa: E402

PROBLEM = SCREENS + "Stories/Problem"


def make_read_only(path):
    """Makes path unwritable for this process; gives back how it undoes that, or None."""
    if os.geteuid() != 0:
        os.chmod(path, 0o444)
        return lambda: os.chmod(path, 0o600)
    if shutil.which("chattr") and subprocess.run(["chattr", "+i", path]).returncode == 0:
        return lambda: subprocess.run(["chattr", "-i", path], check=True)
    return None


def damage(path):
    with open(path, "r+b") as f:
        f.write(b"this is no database, just bytes\n" * 4)
    return lambda: None


def healthy_board(program, data):
    """A device whose board holds one story, posted by its user."""
    app = App(program, data)
    app.get = lambda target: app.ask(cmd="get", target=target).get("value")
    sign_up(app, "Ann", "ann@example.com")
    post(app, "Kept safe", "Written before the trouble.")
    app.until(lambda: in_feed(app, "Kept safe"), "the story in the feed")
    app.quit()


def scene_names(app):
    return [s["name"] for s in app.ok(cmd="tree")["scenes"]]


CASES = [  # (name, how the file is broken, words the screen must hold, words it must not)
    ("read-only", make_read_only, "read-only", ["damaged", "move", "delete"]),
    ("damaged", damage, "damaged", ["move", "delete"]),
]


def main(program):
    work = tempfile.mkdtemp(prefix="gh-broken-board-")
    for name, breaking, said, unsaid in CASES:
        data = os.path.join(work, name)
        healthy_board(program, data)
        mend = breaking(os.path.join(data, "board", "board.db"))
        if mend is None:
            print(f"skipped the {name} case: this machine cannot make a file read-only for root")
            continue
        app = App(program, data)
        try:
            app.until(lambda: "MenuScene" in scene_names(app), f"the menu with a {name} board")
            assert "LoginScene" not in scene_names(app), "the sign-in screen holds the user"
            app.ok(cmd="tap", target=MENU + "BottomBar/ToolsTab")
            app.ok(cmd="wait", seconds=0.5)
            app.ok(cmd="tap", target={"text": "Word Generator"})
            app.until(lambda: "WordGeneratorScene" in scene_names(app), "a tool to open")
            app.until(lambda: app.tapped("WordGeneratorScene/Screen/TopBar/Back"),
                      "the tool's back button, once it has loaded")
            app.until(lambda: "WordGeneratorScene" not in scene_names(app), "the menu again")
            app.ok(cmd="tap", target=MENU + "BottomBar/StoriesTab")
            app.until(lambda: app.ask(cmd="rect", target=PROBLEM).get("visible"),
                      f"the stories screen to say what is wrong ({name})")
            text = " ".join(app.texts(PROBLEM))
            assert said in text, f"{name}: the screen says {text!r}"
            for word in unsaid:
                assert word not in text.lower(), f"{name}: the screen says {text!r}"
            assert data not in text, f"{name}: the screen names a path: {text!r}"
            lint(app, f"stories with a {name} board")
        finally:
            app.quit()
            mend()
        if name == "read-only":
            app = App(program, data)
            try:
                app.until(lambda: app.tapped(MENU + "BottomBar/StoriesTab"), "the menu")
                app.until(lambda: in_feed(app, "Kept safe"), "the story after mending the file")
            finally:
                app.quit()
    print("a damaged or read-only board left the tools usable and was described as it is")


if __name__ == "__main__":
    main(sys.argv[1])
