#!/usr/bin/env python3
"""Every tool as a user meets it, on the built program driven headless with a microphone (a
clap the test writes), a generated camera picture and the sound written to a WAV file: sign up;
each tool's description panel (one put away for good with "Don't show this again"); each tool
switched on, used and off, heard in the written sound and seen at a few pixels; no music under
a tool; the camera permission granted and the microphone refused (explained), then granted and
a clap heard, by tapping the dialog's Deny and Allow; the permissions listed in Options; sign
out. Every screen and state on the way is checked as drawn (lint).

usage: tools_journey.py PATH_TO_GHOSTHUNT [SCREENSHOT_DIR]
Exits 0 when the journey holds, 1 with the step that failed and the app's log otherwise."""
import os
import shutil
import struct
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from driven_app import App, lint, report_failure, sign_out, sign_up, wav_levels  # noqa: E402

MENU = "MenuScene/Menu/"
TOOLS = [  # (menu button, scene)
    ("Spirit Box", "SpiritBoxScene"),
    ("Word Generator", "WordGeneratorScene"),
    ("Cat Ball", "CatBallScene"),
    ("Portal", "PortalScene"),
    ("Camera View", "CameraScene"),
    ("Dowsing Rods", "SquareDowsingRodsVingette"),
    ("Rod Test Rig", "DowsingRodTestScene"),
]
DIALOG = "SystemDialog/PermissionDialog"
LOUDER = 1.5  # a tool that is on is at least this much louder than what was before it
QUIET = 0.003  # the level of a tool scene before its tool is on: no music (it was 0.023)
CLAP_AT = 2.5  # seconds into the microphone file, between two of the rods' checks


class Journey:
    def __init__(self, app, shots, work):
        self.app, self.shots, self.work = app, shots, work
        # (what, quiet span, loud span): frame-time spans (start, end) of the written sound, the
        # second clearly louder than the first (the menu's music plays under both).
        self.contrasts = []
        # (what, span): spans with nothing but clicks in the written sound.
        self.silences = []
        # (what, span): spans where no sample may reach full scale.
        self.unclipped = []

    def now(self):
        return self.app.ok(cmd="frames", n=1)["time"]

    def look(self, name):
        """The screen checked as drawn, and a screenshot, kept in the screenshot folder when one
        is given."""
        lint(self.app, name)
        folder = self.shots or self.work
        return self.app.screenshot(os.path.join(folder, name + ".png"))

    def span(self, seconds):
        """Lets the app run for that much frame time; the span of the written sound it made."""
        start = self.now()
        return (start, self.app.wait(seconds)["time"])

    def louder(self, what, quiet, loud):
        self.contrasts.append((what, quiet, loud))

    def open_tool(self, label, scene):
        app = self.app
        app.tap({"text": label})
        app.until(f"the {scene}", lambda: scene in app.scenes())
        app.until("the loading cover to go", lambda: not app.active(MENU + "LoadingCover")
                  and "LoadingOverlay" not in str(app.ok(cmd="tree")))
        if not app.active(DIALOG):
            app.wait(0.5)
            lint(app, f"{scene} opened")

    def back_to_menu(self, scene):
        app = self.app
        app.tap(f"{scene}/Screen/TopBar/Back")
        app.until("the menu", lambda: app.scenes() == ["Persistent", "MenuScene"])

    def description(self, scene):
        return self.app.active(f"{scene}/Screen/Description/Card")

    def power(self, scene, on):
        app = self.app
        app.tap(f"{scene}/Screen/Tool/PowerButton")
        state = "ON" if on else "OFF"
        app.until(f"{scene} switched {state}",
                  lambda: app.get(f"{scene}/Screen/Tool/PowerButton/Status",
                                  field="TextLabel.text") == state)


def description_panels(j):
    """The panel greets a tool until it is put away for good; the way back stays in reach."""
    app = j.app
    label, scene = TOOLS[0]
    j.open_tool(label, scene)
    assert j.description(scene), "the description greets a first visit"
    j.look("spirit-box-description")
    app.tap(f"{scene}/Screen/TopBar/Back")  # back, with the panel still up
    app.until("the menu", lambda: app.scenes() == ["Persistent", "MenuScene"])
    j.open_tool(label, scene)
    assert j.description(scene), "the description greets the next visit too"
    app.tap(f"{scene}/Screen/Description/DontShow")
    app.until("the panel to go", lambda: not j.description(scene))
    with open(os.path.join(app.data, "settings.json")) as f:
        assert "DontShowDescription" + scene in f.read(), "the choice is saved at once"
    j.back_to_menu(scene)
    j.open_tool(label, scene)
    app.wait(0.5)
    assert not j.description(scene), "don't show again holds on the next visit"
    app.tap(f"{scene}/Screen/TopBar/Info")
    app.until("the panel on request", lambda: j.description(scene))
    app.tap(f"{scene}/Screen/Description/Card/Dismiss")
    app.until("the panel to go", lambda: not j.description(scene))
    j.back_to_menu(scene)


def power_tool(j, label, scene, use=None):
    """Opens a tool, puts its panel away, switches it on (heard), uses it, and off (quiet)."""
    app = j.app
    j.open_tool(label, scene)
    if j.description(scene):
        lint(app, f"{scene} description")
        app.tap(f"{scene}/Screen/Description/Card/Dismiss")
        app.until("the panel to go", lambda: not j.description(scene))
    before = j.span(0.5)
    j.silences.append((f"music under {scene}", before))
    j.power(scene, True)
    on = j.span(2.0)
    j.louder(f"{scene} switched on", before, on)
    if use:
        use(before)
    j.look(scene)
    j.power(scene, False)
    app.wait(0.5)  # fades out
    lint(app, f"{scene} switched off")
    j.louder(f"{scene} switched off", j.span(0.5), on)
    j.back_to_menu(scene)


def spirit_box(j):
    app, scene = j.app, "SpiritBoxScene"
    readout = f"{scene}/Screen/Tool/Panel/Display/Screen/Readout"

    def use(quiet):
        controls = f"{scene}/Screen/Tool/Panel/Controls/"
        before = app.get(field="SoundManager.scrubRate")
        app.tap(controls + "Speed")
        assert app.get(field="SoundManager.scrubRate") != before, \
            "the speed button changes the sweep rate"
        app.tap(controls + "Rev")
        j.louder("the spirit box sweeping backwards", quiet, j.span(1.0))
        # ---- The display shows the volume and keeps band and track in step ----
        app.tap(controls + "VolDown")
        assert "Vol 9" in app.texts(readout), "VOL - shows the volume"
        app.tap(controls + "VolUp")
        assert "Vol 10" in app.texts(readout), "VOL + shows the volume"
        app.tap(controls + "Band")
        app.wait(0.2)
        speed = app.get(f"{readout}/Speed", field="TextLabel.text")
        j.power(scene, False)
        j.power(scene, True)
        app.wait(0.2)
        assert app.get(f"{readout}/Band", field="TextLabel.text") == "FM", "still FM"
        assert app.get(field="SoundManager.currTrack") == 0, "the FM track under the FM label"
        assert app.get(f"{readout}/Speed", field="TextLabel.text") == speed, "the same speed"
        assert app.get(field="SoundManager.scrubForwards") is False, "still backwards"
        app.tap(controls + "Band")
        assert app.get(field="SoundManager.currTrack") == 1, "back on AM with the AM track"
    j.open_tool("Spirit Box", scene)
    face = " ".join(app.texts(f"{scene}/Screen/Tool/Panel"))
    assert "SB-7" not in face and "GH-R1" in face, "a receiver model of our own"
    j.back_to_menu(scene)
    power_tool(j, "Spirit Box", scene, use)


def word_generator(j):
    """The device's own switch on the word generator turns it on and off too."""
    app, scene = j.app, "WordGeneratorScene"
    power_tool(j, "Word Generator", scene)
    j.open_tool("Word Generator", scene)
    if j.description(scene):
        app.tap(f"{scene}/Screen/Description/Card/Dismiss")
        app.until("the panel to go", lambda: not j.description(scene))
    status = f"{scene}/Screen/Tool/PowerButton/Status"
    app.tap(f"{scene}/Screen/Tool/Device/Switch")
    app.until("the switch on the device to turn it on",
              lambda: app.get(status, field="TextLabel.text") == "ON")
    app.tap(f"{scene}/Screen/Tool/Device/Switch")
    app.until("and off", lambda: app.get(status, field="TextLabel.text") == "OFF")
    j.back_to_menu(scene)


def cat_ball(j):
    """While off the ball is in sight, dark; on, it lights up."""
    scene = "CatBallScene"

    def use(_):
        lit = j.look("cat-ball-on").brightness(225, 340)
        assert lit > dark * 1.3, f"the ball lights up when on ({dark:.0f}, then {lit:.0f})"
    j.open_tool("Cat Ball", scene)
    if j.description(scene):
        j.app.tap(f"{scene}/Screen/Description/Card/Dismiss")
        j.app.until("the panel to go", lambda: not j.description(scene))
    j.app.wait(1.0)
    dark = j.look("cat-ball-off").brightness(225, 340)
    assert dark > 20, f"the ball shows while off (brightness {dark:.0f})"
    j.back_to_menu(scene)
    power_tool(j, "Cat Ball", scene, use)


def portal(j):
    app, scene = j.app, "PortalScene"
    j.open_tool("Portal", scene)
    app.tap(f"{scene}/Screen/Description/Card/Dismiss")
    app.until("the panel to go", lambda: not j.description(scene))
    closed = j.span(0.5)
    j.silences.append(("music under the portal", closed))
    controls = f"{scene}/Screen/Tool/Controls"
    assert {"Portal OFF", "Reverb OFF"} <= set(app.texts(controls)), "both show off"
    app.tap(f"{scene}/Screen/Tool/Controls/Open")
    opened = j.span(2.0)
    j.louder("the portal open", closed, opened)
    assert "Portal ON" in app.texts(controls), "the portal shows on"
    app.tap(f"{scene}/Screen/Tool/Controls/Echo")
    echo = j.span(3.0)
    j.louder("the portal's reverb", closed, echo)
    j.unclipped.append(("the reverb switched on mid-play", echo))
    assert "Reverb ON" in app.texts(controls), "the reverb shows on"
    j.look(scene)
    app.tap(f"{scene}/Screen/Tool/Controls/Open")
    app.wait(1.5)
    j.louder("the portal closed again", j.span(0.5), opened)
    j.back_to_menu(scene)


def answer(j, permission, word):
    """Answers the system dialog asking for permission (android.permission.CAMERA...)."""
    app = j.app

    def answered():
        reply = app.send(cmd="permission", answer=word)
        if reply.get("ok"):
            assert reply["permission"].endswith(permission), f"asked for {reply['permission']}"
        return reply.get("ok")
    app.until(f"the {permission} permission dialog", answered)


def tap_answer(j, question, choice):
    """Answers the system dialog by tapping its Allow or Deny, as a user would."""
    app = j.app
    app.until("the permission dialog", lambda: app.active(DIALOG))
    assert question in app.texts(DIALOG), f"the dialog asks {app.texts(DIALOG)}"
    lint(app, f"permission dialog: {question}")
    app.tap({"text": choice})
    app.until("the dialog to go", lambda: not app.active(DIALOG))


def shows_test_picture(shot):
    """Whether a screenshot of the camera view shows the test camera's picture: lavfi's test
    picture has a yellow bar left of the centre."""
    r, g, b = shot.pixel(250, 380)
    return r > 180 and g > 180 and b < 80


def camera(j, permitted):
    """Refused the camera permission the view says so; with it, the camera's picture shows."""
    app, scene = j.app, "CameraScene"
    j.open_tool("Camera View", scene)
    if not permitted:
        answer(j, "CAMERA", "deny")  # opening the view asks; refused, the view says so
        explained(j, "needs the camera")
    if j.description(scene):
        app.tap(f"{scene}/Screen/Description/Card/Dismiss")
        app.until("the panel to go", lambda: not j.description(scene))

    def picture_shown():
        app.wait(0.2)
        return shows_test_picture(j.look(scene if permitted else scene + "-no-camera"))
    if permitted:
        app.until("the camera picture", picture_shown)
    else:
        app.wait(1)
        said = " ".join(app.texts(scene))
        assert "permission was refused" in said and "Options" in said, \
            f"the view says the permission was refused and how to give it: {said}"
        assert "No camera found" not in said, "not that there is no camera"
        assert not picture_shown(), "no picture without the permission"
    j.back_to_menu(scene)


def explained(j, words):
    """A refused permission is explained in a popup, which then goes by itself."""
    app = j.app
    app.until("the popup explaining the refusal",
              lambda: any(words in t for t in app.texts()))
    app.until("the popup to go", lambda: "ModalPopup" not in str(app.ok(cmd="tree")))


def dowsing_rods(j):
    """Opening the rods asks for the camera (granted) and the microphone (refused: the rods
    explain it and say so), then, on the next visit, the microphone again (granted: the rods hear
    a clap at 2.5 s into the capture, and nothing at the check after)."""
    app, scene = j.app, "SquareDowsingRodsVingette"
    listening = f"{scene}/Screen/Tool/Listening"
    j.open_tool("Dowsing Rods", scene)
    answer(j, "CAMERA", "grant")
    tap_answer(j, "Allow ghosthunt to record audio?", "Deny")
    explained(j, "need the microphone")
    if j.description(scene):
        app.tap(f"{scene}/Screen/Description/Card/Dismiss")
    app.until("the no-microphone notice", lambda: app.active(f"{listening}/NoMicrophone"))
    assert not app.active(f"{listening}/Caption"), "not also \"Listening\""
    j.look("rods-no-microphone")
    j.back_to_menu(scene)

    j.open_tool("Dowsing Rods", scene)
    tap_answer(j, "Allow ghosthunt to record audio?", "Allow")
    if j.description(scene):
        app.tap(f"{scene}/Screen/Description/Card/Dismiss")
    status = lambda: app.get(f"{listening}/Caption", field="TextLabel.text")  # noqa: E731
    assert status() == "Listening", "until the first check"
    # The rods check every 5 s from the start of the capture; the clap at 2.5 s falls between.
    app.until("the rods to hear the clap", lambda: status() != "Listening", seconds=30)
    assert status() == "Heard a sound", f"the clap is heard ({status()})"
    assert not app.active(f"{listening}/NoMicrophone")
    j.look(scene)
    app.until("the next check", lambda: status() != "Heard a sound", seconds=30)
    assert status() == "Quiet", "nothing after the clap"
    # The description card again, now on the sideways screen: its text clear of its buttons.
    app.tap({"text": "?"})
    app.wait(1.5)
    lint(app, "the rods' description in landscape")
    app.until("the card put away", lambda: app.tapped({"text": "Use the tool"}))
    j.back_to_menu(scene)


def options(j):
    """Options lists both permissions as answered, each with a reset."""
    app = j.app
    app.tap("MenuScene/Menu/BottomBar/OptionsTab")
    screen = "MenuScene/Menu/Screens/Options"
    app.until("the options", lambda: app.active(screen))
    shown = app.texts(screen)
    for line in ("Camera: allowed", "Microphone: allowed"):
        assert line in shown, f"{line} in {shown}"
    j.look("options")
    app.tap("MenuScene/Menu/BottomBar/ToolsTab")
    app.wait(0.5)


def rod_test_rig(j):
    """E points the rods left: their tips swing to the left of where they hung."""
    app, scene = j.app, "DowsingRodTestScene"
    j.open_tool("Rod Test Rig", scene)
    app.tap(f"{scene}/Screen/Description/Card/Dismiss")
    app.until("the panel to go", lambda: not j.description(scene))
    rest = j.look("rig-rest")
    app.ok(cmd="random", values=[40])
    app.ok(cmd="key", key="E")
    app.wait(3)
    pointed = j.look("rig-point-left")
    # The right rod hangs from (308, 280) down to y = 565; pointing left, it crosses row 450
    # left of where it hung, and nothing of it is right of there.
    brass = lambda shot, x, y: shot.brightness(x, y) > 60  # noqa: E731
    assert brass(rest, 308, 450) and brass(rest, 308, 540), "the resting rod hangs straight"
    assert any(brass(pointed, x, 450) for x in range(150, 290)), "its tip swung left"
    assert not any(brass(pointed, x, 450) for x in range(300, 450)), "nothing swung right"
    j.back_to_menu(scene)


def check_sound(j, wav):
    window = 0.1
    levels = wav_levels(wav, window)

    def level(span):
        """The median level of the whole windows inside the span (clicks do not count)."""
        inside = sorted(levels[int(span[0] / window) + 1:int(span[1] / window)])
        return inside[len(inside) // 2] if inside else 0.0
    for what, quiet, loud in j.contrasts:
        assert level(loud) > LOUDER * level(quiet), \
            f"not heard: {what} ({level(quiet):.4f} then {level(loud):.4f})"
    for what, span in j.silences:
        assert level(span) < QUIET, f"heard {what} ({level(span):.4f})"
    for what, span in j.unclipped:
        peak = wav_peak(wav, span)
        assert peak < 0.999, f"full scale reached with {what} ({peak:.4f})"


def wav_peak(path, span, rate=48000, channels=2):
    """The largest sample magnitude within a span of the app's own WAV output (32-bit float)."""
    with open(path, "rb") as f:
        data = f.read()
    start = data.find(b"data") + 8
    first, last = (start + int(t * rate) * channels * 4 for t in span)
    values = struct.unpack(f"<{(last - first) // 4}f", data[first:last])
    return max(abs(v) for v in values)


def write_clap_wav(path, seconds=10.0, rate=44100, at=CLAP_AT):
    """A mono 16-bit file of silence with one 50 ms clap (a loud rattle) `at` seconds in."""
    frames = [0] * int(seconds * rate)
    for i in range(int(0.05 * rate)):
        frames[int(at * rate) + i] = 20000 if i % 2 else -20000
    with open(path, "wb") as f:
        body = struct.pack(f"<{len(frames)}h", *frames)
        f.write(b"RIFF" + struct.pack("<I", 36 + len(body)) + b"WAVE")
        f.write(b"fmt " + struct.pack("<IHHIIHH", 16, 1, 1, rate, rate * 2, 2, 16))
        f.write(b"data" + struct.pack("<I", len(body)) + body)


def main():
    program = sys.argv[1]
    shots = sys.argv[2] if len(sys.argv) > 2 else ""
    work = tempfile.mkdtemp(prefix="gh-tools-e2e-")
    mic, wav = os.path.join(work, "clap.wav"), os.path.join(work, "out.wav")
    write_clap_wav(mic)
    app = App(program, os.path.join(work, "data"), "--mic", mic, "--camera", "lavfi:testsrc",
              "--audio-out", wav)
    j = Journey(app, shots, work)
    try:
        try:
            sign_up(app, "Casper", "casper@example.com", "friendly-ghost")
            app.wait(0.5)
            j.look("menu")
            description_panels(j)
            spirit_box(j)
            word_generator(j)
            cat_ball(j)
            portal(j)
            camera(j, permitted=False)
            dowsing_rods(j)
            camera(j, permitted=True)
            rod_test_rig(j)
            options(j)
            sign_out(app)
            errors = app.errors()
            assert not errors, f"errors logged: {errors}"
        finally:
            app.quit()
        check_sound(j, wav)
        print("tools journey held")
        return 0
    except AssertionError as failure:
        return report_failure("tools journey", failure, app, __file__)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
