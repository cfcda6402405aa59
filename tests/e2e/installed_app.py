#!/usr/bin/env python3
"""cmake --install into a fresh prefix, then the installed program runs from there: headless for
30 frames, and a short driven session to the sign-in screen with its pictures drawn. The
installed files are the ones it reads: without the installed first scene it stops, naming it.

usage: installed_app.py CMAKE BUILD_DIR"""
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from driven_app import App  # noqa: E402

HEADLESS_ENV = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")


def check(prefix, work):
    for path in ("bin/ghosthunt", "share/applications/ghosthunt.desktop",
                 "share/icons/hicolor/256x256/apps/ghosthunt.png",
                 "share/ghosthunt/scenes/StartScene.json",
                 "share/ghosthunt/scenes/templates/ModalPopup.json",
                 "share/ghosthunt/assets/images/Ghost.png",
                 "share/ghosthunt/assets/text/Dictionary.txt",
                 "share/ghosthunt/generated/video/Intro.mp4",
                 "share/ghosthunt/generated/audio/ButtonClick.wav"):
        assert os.path.isfile(os.path.join(prefix, path)), f"{path} is not installed"
    assert not os.path.exists(os.path.join(prefix, "share/ghosthunt/scenes/WidgetGallery.json")), \
        "the widget gallery is a development scene, not part of the app"
    with open(os.path.join(prefix, "share/applications/ghosthunt.desktop")) as f:
        entry = f.read()
    assert "Exec=ghosthunt" in entry and "Icon=ghosthunt" in entry, "the desktop entry"

    program = os.path.join(prefix, "bin", "ghosthunt")
    server = os.path.join(prefix, "bin", "ghosthunt-server")
    if os.path.exists(server):
        assert subprocess.run([server, "--help"], capture_output=True).returncode == 0

    run = subprocess.run([program, "--headless", "--frames", "30", "--data-dir",
                          os.path.join(work, "data-1")], capture_output=True, text=True,
                         env=HEADLESS_ENV, timeout=60)
    assert run.returncode == 0, f"30 headless frames ended {run.returncode}: {run.stderr}"
    assert "[error]" not in run.stderr, f"errors: {run.stderr}"

    app = App(program, os.path.join(work, "data-2"))
    try:
        app.until("the sign-in screen", lambda: "LoginScene" in app.scenes())
        app.wait(1)
        shot = app.screenshot(os.path.join(work, "login.png"))
        # The ghost picture at the top of the sign-in screen comes from the installed images.
        assert shot.brightness(225, 115) > 150, "the installed ghost picture is drawn"
        app.tap({"text": "Create an account"})
        assert app.errors() == [], f"errors: {app.errors()}"
    finally:
        app.quit()

    os.remove(os.path.join(prefix, "share/ghosthunt/scenes/StartScene.json"))
    run = subprocess.run([program, "--headless", "--frames", "3", "--data-dir",
                          os.path.join(work, "data-3")], capture_output=True, text=True,
                         env=HEADLESS_ENV, timeout=60)
    assert run.returncode != 0, "the program reads the installed scenes"
    assert os.path.join(prefix, "share/ghosthunt/scenes/StartScene.json") in run.stderr, run.stderr


def main():
    cmake, build = sys.argv[1], sys.argv[2]
    work = tempfile.mkdtemp(prefix="gh-install-")
    prefix = os.path.join(work, "prefix")
    try:
        done = subprocess.run([cmake, "--install", build, "--prefix", prefix],
                              capture_output=True, text=True)
        assert done.returncode == 0, f"cmake --install failed: {done.stderr}"
        check(prefix, work)
        print("the installed app runs from its prefix")
        return 0
    except AssertionError as failure:
        print(f"installed app failed: {failure}")
        return 1
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
