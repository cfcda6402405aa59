"""A hunt recorded and reviewed as a user would: the microphone allowed (at the dowsing rods), start
a hunt, use the tools, add a note, kill the app with SIGKILL mid-session, start it again, find the
hunt shown as interrupted with every event up to the kill, review it (both tracks' waveforms and
the microphone's spectrogram on the timeline), star a mark, play from a tap on the timeline and a
stretch reversed (heard in the written sound), export it as a folder and as a zip and read every
exported file back (the microphone's tone in its track and in the spectrogram picture), and share
it as a story on the board. Every screen on the way is linted as drawn.

Usage: hunt_journey.py PROGRAM [SCREENSHOT_DIR]"""
import json
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import traceback
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from driven_app import App, Picture, lint, sign_up, wav_levels, write_tone_wav  # noqa: E402

MENU = "MenuScene/Menu/"
HUNTS = MENU + "Screens/Hunts"
VIEW = MENU + "Screens/HuntView"
NAME, PLACE, NOTE = "Old mill", "Barn, east side", "cold spot by the door"
MIC_TONE = 700.0  # Hz, the microphone file's tone
RODS = "SquareDowsingRodsVingette"


def sessions_of(data):
    folder = os.path.join(data, "sessions")
    return sorted(os.listdir(folder)) if os.path.isdir(folder) else []


def journal(data, session):
    with open(os.path.join(data, "sessions", session, "events.jsonl"), encoding="utf-8") as f:
        text = f.read()
    assert text.endswith("\n"), "the journal ends with a whole line"
    lines = [json.loads(line) for line in text.splitlines()]
    # Events are compact lines: [t, tool, kind] and, with fields, an object of them.
    return lines[:1] + [dict(t=e[0], tool=e[1], kind=e[2], **(e[3] if len(e) > 3 else {}))
                        for e in lines[1:]]


def decoded(path, start, end):
    """A sound file's stretch [start, end) seconds, decoded by the ffmpeg program (mono, 48 kHz)."""
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-f", "f32le", "-ac", "1", "-ar",
                          "48000", "-"], check=True, capture_output=True).stdout
    values = struct.unpack(f"<{len(raw) // 4}f", raw)[int(start * 48000):int(end * 48000)]
    assert values, f"{path} holds no sound in {start}..{end}"
    return values


def decoded_rms(path, start, end):
    values = decoded(path, start, end)
    return math.sqrt(sum(v * v for v in values) / len(values))


def tone_level(values, hz, rate=48000):
    """The amplitude of `hz` in `values` (Goertzel)."""
    w = 2 * math.pi * hz / rate
    a = b = 0.0
    for v in values:
        a, b = v + 2 * math.cos(w) * a - b, a
    return 2 * math.sqrt(max(0.0, a * a + b * b - 2 * math.cos(w) * a * b)) / len(values)


def spectrogram_row(hz, height):
    """The row (0 at the top) of a spectrogram picture `height` rows tall that shows `hz`: 50 Hz
    at the bottom to 8 kHz at the top, on a logarithmic scale."""
    return height - 1 - int(math.log(hz / 50) / math.log(8000 / 50) * height)


def allow_microphone(app):
    """The rods ask for the camera (granted at the system's dialog) and the microphone (allowed
    at the app's own dialog)."""
    app.tap(MENU + "BottomBar/ToolsTab")
    app.until("the tools", lambda: app.tapped({"text": "Dowsing Rods"}))

    def camera():
        reply = app.send(cmd="permission", answer="grant")
        assert not reply.get("ok") or reply["permission"].endswith("CAMERA"), reply
        return reply.get("ok")
    app.until("the camera dialog", camera)
    app.until("the microphone dialog", lambda: app.tapped({"text": "Allow"}))
    app.until("the rods' panel", lambda: app.tapped(f"{RODS}/Screen/Description/Card/Dismiss"))
    app.until("the rods listening", lambda: app.active(f"{RODS}/Screen/Tool/Listening/Caption"))
    app.tap(f"{RODS}/Screen/TopBar/Back")
    app.until("the menu", lambda: app.scenes() == ["Persistent", "MenuScene"])


def look(app, shots, work, name):
    return app.screenshot(os.path.join(shots or work, name + ".png"))


def record_then_kill(program, data, shots, work):
    mic = os.path.join(work, "tone.wav")
    write_tone_wav(mic, seconds=2.0, frequency=MIC_TONE, level=0.5)
    app = App(program, data, "--mic", mic)
    sign_up(app, "Casper", "casper@example.com", "friendly-ghost")
    allow_microphone(app)
    app.until("the menu's Hunts", lambda: app.tapped({"text": "Hunts"}))
    app.until("the hunts screen", lambda: app.active(HUNTS))
    lint(app, "hunts")
    app.tap({"text": "Start a hunt"})
    app.until("the start form", lambda: app.active(MENU + "Screens/StartHunt"))
    lint(app, "start a hunt")
    fmt = MENU + "Screens/StartHunt/Format/Label"
    for shown in ("Sound: FLAC", "Sound: Opus"):  # the choice flips, and is flipped back
        app.tap(MENU + "Screens/StartHunt/Format")
        assert app.get(fmt, field="TextLabel.text") == shown, app.get(fmt, field="TextLabel.text")
    app.ok(cmd="type", target=MENU + "Screens/StartHunt/Name", text=NAME)
    app.ok(cmd="type", target=MENU + "Screens/StartHunt/Place", text=PLACE)
    app.tap({"text": "Start recording"})
    app.until("the recording hunt", lambda: app.active(HUNTS + "/End"))
    said = app.texts(HUNTS)
    assert any(t.startswith(f"Recording \u201c{NAME}\u201d") for t in said), said
    assert not any("microphone" in t for t in said), f"the microphone is recorded: {said}"
    lint(app, "hunts, recording")

    app.tap(MENU + "BottomBar/ToolsTab")
    app.until("the tools", lambda: app.tapped({"text": "Portal"}))
    app.until("the portal", lambda: "PortalScene" in app.scenes())
    app.until("the panel", lambda: app.tapped("PortalScene/Screen/Description/Card/Dismiss"))
    app.wait(1)
    assert app.active("PortalScene/Hunt/Bar/Mark"), "the recording mark shows in the tool"
    assert any(t.startswith("REC ") for t in app.texts("PortalScene/Hunt")), app.texts("PortalScene/Hunt")
    lint(app, "portal, recording")
    app.tap("PortalScene/Screen/Tool/Controls/Open")
    app.wait(3)
    app.tap("PortalScene/Screen/Tool/Controls/Echo")
    app.tap({"text": "Add a note"})
    app.ok(cmd="type", target="PortalScene/Hunt/Bar/Note/Input", text=NOTE)
    lint(app, "the note panel")
    app.tap({"text": "Save note"})
    app.until("the note saved", lambda: "Note added." in app.texts("PortalScene/Hunt"))
    lint(app, "the note saved")
    look(app, shots, work, "hunt-tool-bar")
    app.wait(2.5)  # at least one "alive" second after the note
    session = sessions_of(data)[0]
    before = [e for e in journal(data, session)[1:] if e["kind"] != "alive"]
    app.proc.kill()  # SIGKILL, mid-session
    app.proc.wait()
    return session, before


def review_after_restart(program, data, shots, work, session, before):
    wav = os.path.join(work, "review.wav")
    app = App(program, data, "--audio-out", wav)
    try:
        app.until("the menu", lambda: app.scenes() == ["Persistent", "MenuScene"])
        lines = journal(data, session)
        assert lines[-1]["kind"] == "interrupted", lines[-1]
        kept = [e for e in lines[1:] if e["kind"] not in ("alive", "interrupted")]
        assert kept == before, f"every event up to the kill is kept: {kept} != {before}"
        kinds = [(e["tool"], e["kind"]) for e in kept]
        assert kinds == [("portal", "opened"), ("portal", "portal"), ("portal", "reverb"),
                         ("note", "note")], kinds
        # 2.5 s ran after the note: the length reaches within a second of the kill.
        assert lines[-1]["t"] >= kept[-1]["t"] + 1.5, f"the length runs to the last second: {lines[-4:]}"

        app.tap({"text": "Hunts"})
        app.until("the list", lambda: any("Interrupted" in t for t in app.texts(HUNTS)))
        look(app, shots, work, "hunt-list")
        lint(app, "the hunt list")
        app.tap({"text": NAME})
        app.until("the review", lambda: app.active(VIEW))
        texts = app.texts(VIEW)
        assert NAME in texts and any(NOTE in t for t in texts), texts
        app.until("the sound's lanes", lambda: app.get(VIEW, field="HuntReview.overviewReady"))
        picture = look(app, shots, work, "hunt-review")
        lint(app, "the review")
        # The timeline as drawn: the mix's waveform on top, then the microphone's (its tone fills
        # the lane the whole hunt long), then the spectrogram with the tone's band lit near its
        # bottom, then the tools' lanes.
        x, y, w, h = app.ok(cmd="rect", target=VIEW + "/Timeline")["visible"]
        picture_rows = 2 * 48 + 96 + 2 * 24  # the timeline's picture: waves, spectrogram, 2 lanes
        at = lambda row: int(y + (row + 0.5) * h / picture_rows)  # noqa: E731
        mid = x + w // 2
        wave = [picture.brightness(mid, at(r)) for r in range(48, 96)]
        assert sum(1 for b in wave if b > 120) > 20, f"the microphone's waveform is drawn: {wave}"
        tone_row = 96 + spectrogram_row(MIC_TONE, 96)
        assert picture.brightness(mid, at(tone_row)) > picture.brightness(mid, at(96 + 20)) + 60, \
            "the tone's band is lit in the spectrogram"

        # Star the portal's opening, then show only the starred marks.
        content = VIEW + "/Scroll/Content"
        app.tap(content + "/HuntMark/Star")
        assert app.get(VIEW, field="HuntReview.starredOnly") is False
        app.tap({"text": "All marks"})
        app.until("the starred filter", lambda: app.get(VIEW, field="HuntReview.starredOnly"))
        assert sum(1 for t in app.texts(content) if "Portal" in t) == 1, app.texts(content)
        lint(app, "the starred marks")
        app.tap({"text": "Starred only"})

        # Play reversed from the reverb switch, at 1x; heard against the music under it.
        quiet = (app.wait(0)["time"], app.wait(1.0)["time"])
        app.tap({"text": "<b>Portal</b>  Reverb on"})  # plays from the reverb switch
        assert abs(app.get(VIEW, field="HuntReview.playingFrom") - kept[2]["t"]) < 0.01
        app.tap({"text": "\u25C0 Reverse"})
        assert app.get(VIEW, field="HuntReview.reversed") is True
        start = app.wait(0)["time"]
        loud = (start, app.wait(1.5)["time"])
        assert any("reversed" in t for t in app.texts(VIEW)), app.texts(VIEW)
        lint(app, "playing reversed")

        # A tap on the timeline plays from that moment (its middle: half the hunt's length).
        app.tap(VIEW + "/Timeline")
        length = lines[-1]["t"]
        assert abs(app.get(VIEW, field="HuntReview.playingFrom") - length / 2) < 0.1, \
            (app.get(VIEW, field="HuntReview.playingFrom"), length)
        lint(app, "playing from the timeline")

        # Export into a folder the user names, and read every file back.
        app.ok(cmd="type", target=VIEW + "/ExportName", text="mill-night")
        app.tap({"text": "Export"})
        app.until("the export", lambda: any(t.startswith("Exported") for t in app.texts(VIEW)))
        lint(app, "exported")
        folder = os.path.join(data, "exports", "mill-night")
        names = sorted(os.listdir(folder))
        assert names == ["events.csv", "events.jsonl", "mic-0000.opus", "mix-0000.opus",
                         "spectrogram.png", "summary.txt"], names
        heard = decoded(os.path.join(folder, "mic-0000.opus"), 0.5, length - 0.5)
        assert tone_level(heard, MIC_TONE) > 0.3 and tone_level(heard, 2 * MIC_TONE) < 0.02, \
            "the microphone track holds the microphone's tone, clean"
        picture = Picture(os.path.join(folder, "spectrogram.png"))
        assert (picture.width, picture.height) == (math.ceil(length * 4), 256), (picture.width, picture.height)
        band = spectrogram_row(MIC_TONE, 256)
        column = picture.width // 2
        assert picture.brightness(column, band) > picture.brightness(column, 128) + 60, \
            "the tone's band is lit in the exported spectrogram"

        # The same as a zip, read back by Python's zipfile and by the unzip tool.
        app.tap({"text": "Export zip"})
        app.until("the zip", lambda: any(t.startswith("Exported to \u201cmill-night.zip") for t in app.texts(VIEW)))
        zipped = os.path.join(data, "exports", "mill-night.zip")
        with zipfile.ZipFile(zipped) as z:
            assert z.testzip() is None, "every entry reads back whole"
            assert sorted(z.namelist()) == [f"mill-night/{n}" for n in names], z.namelist()
            for n in names:
                with open(os.path.join(folder, n), "rb") as f:
                    assert z.read(f"mill-night/{n}") == f.read(), n
        subprocess.run(["unzip", "-tq", zipped], check=True, capture_output=True)
        with open(os.path.join(folder, "events.csv"), encoding="utf-8") as f:
            csv = f.read().splitlines()
        assert csv[0] == "t,tool,kind,starred,what,fields" and len(csv) == 1 + len(kept), csv
        assert csv[1].split(",")[1:4] == ["portal", "opened", "yes"], csv[1]
        with open(os.path.join(folder, "summary.txt"), encoding="utf-8") as f:
            summary = f.read()
        assert f"Hunt: {NAME}" in summary and f"Place: {PLACE}" in summary, summary
        assert "State: Interrupted" in summary and NOTE in summary, summary
        portal_on = kept[1]["t"]
        mix = os.path.join(folder, "mix-0000.opus")
        assert decoded_rms(mix, portal_on + 0.3, portal_on + 2.5) > 2 * decoded_rms(mix, 0.1, portal_on - 0.3), \
            "the recorded sound holds the portal"

        # Share as a story: the story form is filled in; posting goes the stories' way.
        app.tap({"text": "Share"})
        app.until("the story form", lambda: app.active(MENU + "Screens/NewStory"))
        lint(app, "the story form")
        body = app.get(MENU + "Screens/NewStory/Body", field="TextInput.text")
        assert f"Hunt: {NAME}" in body and "Portal: Opened" in body, body
        app.tap({"text": "Post story"})
        app.until("the story posted", lambda: app.logged("Story posted successfully")
                  or "Story posted successfully" in app.texts())
        app.tap(MENU + "BottomBar/StoriesTab")
        app.until("the story in the feed", lambda: f"Hunt: {NAME}" in app.texts(MENU + "Screens/Stories"))
        lint(app, "the feed")
        errors = app.errors()
        assert not errors, f"errors logged: {errors}"
    finally:
        app.quit()
    levels = wav_levels(wav, 0.25)
    level = lambda span: sum(levels[int(span[0] * 4):int(span[1] * 4)]) / max(1, int(span[1] * 4) - int(span[0] * 4))
    assert level(loud) > 1.3 * level(quiet), f"the reversed stretch is heard: {level(loud)} vs {level(quiet)}"


def main():
    program = sys.argv[1]
    shots = sys.argv[2] if len(sys.argv) > 2 else ""
    work = tempfile.mkdtemp(prefix="gh-hunt-e2e-")
    data = os.path.join(work, "data")
    try:
        session, before = record_then_kill(program, data, shots, work)
        review_after_restart(program, data, shots, work, session, before)
        print("hunt journey held")
        return 0
    except AssertionError as failure:
        step = [f for f in traceback.extract_tb(failure.__traceback__) if f.filename == __file__][-1]
        print(f"hunt journey failed: {failure} (at {step.name}, line {step.lineno})")
        return 1
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
