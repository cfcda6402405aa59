#!/usr/bin/env python3
"""The app shell as a user goes through it, on the built program driven headless:
start, intro, sign up, menu, open a tool behind its cover, back, sign out, sign in.

usage: shell_journey.py PATH_TO_GHOSTHUNT [SCREENSHOT_DIR]
Exits 0 when the journey holds, 1 with the step that failed and the app's log otherwise."""
import json
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from driven_app import App, lint  # noqa: E402


NAME = "Casper the Friendly Ghost of Whitby Abbe"  # 40 characters: the longest a name may be


def journey(app, shots):
    def shot(name):
        """Each screen and state on the way: checked as drawn, and kept as a screenshot."""
        lint(app, name)
        if shots:
            app.ok(cmd="screenshot", file=os.path.join(shots, name + ".png"))

    # Start and the intro: the login form comes on top once the intro has finished.
    app.until("the intro to play", lambda: app.logged("OnVideoComplete// Play"))
    shot("01-intro")
    app.until("the login scene", lambda: "LoginScene" in app.scenes())
    assert app.logged("OnVideoComplete// FinishedPlaying")
    shot("02-login")

    # Sign up.
    app.ok(cmd="tap", target={"text": "Create an account"})
    shot("03-sign-up-form")
    app.ok(cmd="tap", target={"text": "Sign up"})
    assert app.ok(cmd="get", target="LoginScene/Login/Toast/Text",
                  field="TextLabel.text")["value"] == "Please fill out all fields"
    app.ok(cmd="wait", seconds=0.6)  # the toast has faded in
    shot("03-sign-up-toast")
    app.ok(cmd="type", target="LoginScene/Login/SignUpForm/Content/Username", text=NAME)
    app.ok(cmd="type", target="LoginScene/Login/SignUpForm/Content/Email", text="casper@example.com")
    app.ok(cmd="type", target="LoginScene/Login/SignUpForm/Content/Password", text="friendly-ghost")
    shot("03-sign-up")
    app.ok(cmd="tap", target={"text": "Sign up"})
    app.until("the menu", lambda: app.scenes() == ["Persistent", "MenuScene"])
    app.ok(cmd="wait", seconds=0.5)
    shot("04-menu")

    # Open a tool behind its cover, then go back.
    app.ok(cmd="tap", target={"text": "Portal"})
    assert app.ok(cmd="get", target="MenuScene/Menu/LoadingCover", property="active")["value"]
    app.until("the portal", lambda: "PortalScene" in app.scenes())
    tree = json.dumps(app.ok(cmd="tree"))
    assert "LoadingOverlay" in tree, "the tool opens behind its cover"
    shot("05-tool-cover")
    app.ok(cmd="wait", seconds=1.8)
    assert "LoadingOverlay" not in json.dumps(app.ok(cmd="tree")), "the cover goes"
    shot("06-tool-description")
    app.ok(cmd="tap", target={"text": "Use the tool"})
    app.ok(cmd="wait", seconds=0.3)
    shot("07-tool")
    app.ok(cmd="tap", target={"text": "‹  Menu"})
    app.until("the menu again", lambda: app.scenes() == ["Persistent", "MenuScene"])

    # The profile shows a name of the longest length clear of the story count.
    app.ok(cmd="tap", target={"text": "Profile"})
    app.ok(cmd="wait", seconds=1)
    shot("08-profile-long-name")

    # Sign out from the options screen.
    app.ok(cmd="tap", target={"text": "Options"})
    app.ok(cmd="wait", seconds=0.3)
    shot("08-options")
    app.ok(cmd="tap", target={"text": "Sign out"})
    app.until("the login scene after signing out",
              lambda: app.scenes() == ["Persistent", "LoginScene"])
    app.ok(cmd="wait", seconds=0.5)
    assert app.scenes() == ["Persistent", "LoginScene"], "the login scene is loaded once"
    shot("09-signed-out")

    # Sign in again.
    app.ok(cmd="tap", target={"text": "I already have an account"})
    shot("10-log-in-form")
    app.ok(cmd="type", target="LoginScene/Login/LogInForm/Content/Email", text="casper@example.com")
    app.ok(cmd="type", target="LoginScene/Login/LogInForm/Content/Password", text="friendly-ghost")
    shot("11-log-in-typed")
    app.ok(cmd="tap", target={"text": "Log in"})
    app.until("the menu after signing in", lambda: app.scenes() == ["Persistent", "MenuScene"])
    app.ok(cmd="wait", seconds=0.5)
    shot("12-menu-again")
    app.until("the user name", lambda: app.get(field="AppManager.currentUserName") == NAME)
    assert app.get(field="AppManager.userId"), "a signed-in user has an id"
    errors = [l["text"] for l in app.lines() if l["level"] == "error"]
    assert not errors, f"errors logged: {errors}"


def main():
    program = sys.argv[1]
    shots = sys.argv[2] if len(sys.argv) > 2 else ""
    data = tempfile.mkdtemp(prefix="gh-e2e-")
    app = App(program, data)
    try:
        journey(app, shots)
        print("shell journey held")
        return 0
    except AssertionError as failure:
        print(f"shell journey failed: {failure}")
        for line in app.log[-40:]:
            print(f"  [{line['level']}] {line['text']}")
        return 1
    finally:
        app.quit()
        shutil.rmtree(data, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
