"""The built ghosthunt program, run headless under the automation driver, for end-to-end tests:
commands and answers, waiting for conditions frame by frame, the app's log, what is drawn checked
by the driver's lint, screenshots read back as pixels, and WAV files measured for sound."""
import fnmatch
import json
import math
import os
import struct
import subprocess
import time
import traceback
import wave
import zlib


class DriverError(AssertionError):
    pass


class App:
    """One running program. Commands that fail raise DriverError with the driver's reason.
    Extra arguments go to the program: "--board", URL for a shared board on a ghosthunt-server,
    so several Apps on one server are several users of one board."""

    def __init__(self, program, data, *args, seed=7):
        # No session bus (so no desktop file chooser) unless a test gives one of its own.
        env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy",
                   SDL_RENDER_DRIVER="software",
                   DBUS_SESSION_BUS_ADDRESS=os.environ.get("GH_TEST_SESSION_BUS",
                                                           "unix:path=/nonexistent/bus"))
        self.data = data
        self.proc = subprocess.Popen([program, "--drive", "--data-dir", data, "--seed", str(seed),
                                      *args], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, text=True, env=env)
        self.log = []

    def send(self, **command):
        self.proc.stdin.write(json.dumps(command) + "\n")
        self.proc.stdin.flush()
        line = self.proc.stdout.readline()
        if not line:
            raise DriverError(f"the app stopped answering at {command}")
        return json.loads(line)

    def ok(self, **command):
        answer = self.send(**command)
        if not answer.get("ok"):
            raise DriverError(f"{command} failed: {answer.get('error')}")
        return answer

    def tap(self, target):
        return self.ok(cmd="tap", target=target)

    def tapped(self, target):
        """Taps target if a user could; whether it was tapped."""
        return self.send(cmd="tap", target=target).get("ok", False)

    def get(self, target=None, field=None, prop=None):
        command = {"cmd": "get"}
        if target is not None:
            command["target"] = target
        if field is not None:
            command["field"] = field
        if prop is not None:
            command["property"] = prop
        return self.ok(**command)["value"]

    def active(self, path):
        answer = self.send(cmd="get", target=path, property="active")
        return answer.get("ok", False) and answer["value"] is True

    def lines(self):
        self.log += self.ok(cmd="log")["lines"]
        return self.log

    def logged(self, text):
        return any(line["text"] == text for line in self.lines())

    def errors(self):
        return [line["text"] for line in self.lines() if line["level"] == "error"]

    def scenes(self):
        return [s["name"] for s in self.ok(cmd="tree")["scenes"]]

    def texts(self, root=""):
        """The texts shown by active objects at or below the object path root."""
        found = []

        def walk(node, inside):
            if not node.get("active"):
                return
            inside = inside or not root or node["path"] == root or node["path"].startswith(root + "/")
            if inside and node.get("text"):
                found.append(node["text"])
            if inside or root.startswith(node["path"] + "/"):
                for child in node.get("children", []):
                    walk(child, inside)
        for scene in self.ok(cmd="tree")["scenes"]:
            for obj in scene["objects"]:
                walk(obj, False)
        return found

    def until(self, what, test, seconds=20):
        """Runs frames (and gives the app's worker threads real time) until test() holds."""
        deadline = time.time() + seconds
        while time.time() < deadline:
            if test():
                return
            self.ok(cmd="frames", n=6)
            time.sleep(0.01)
        raise DriverError(f"timed out waiting for {what}")

    def wait(self, seconds):
        """Lets that much frame time pass (animations and timers of the app itself)."""
        return self.ok(cmd="wait", seconds=seconds)

    def screenshot(self, file):
        return Picture(self.ok(cmd="screenshot", file=file)["file"])

    def quit(self):
        try:
            self.send(cmd="quit")
        except (DriverError, BrokenPipeError, ValueError):
            pass
        finally:
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


# Faults lint finds on a screen while they are being mended: (kind, object path pattern
# (fnmatch), the fault). A problem matching an entry is expected and does not fail the journey;
# remove an entry once its fault is mended. Empty: every screen passes.
KNOWN_SCREEN_FAULTS = []


def known_fault(problem):
    return any(problem["kind"] == kind and fnmatch.fnmatchcase(problem["path"], pattern)
               for kind, pattern, _ in KNOWN_SCREEN_FAULTS)


def lint(app, screen):
    """Draws the current frame and fails, listing them, on the problems a user would see on it
    (the driver's lint) that are not known faults. With GH_LINT_LOG set, every problem found is
    also written there (a JSON line per screen)."""
    problems = app.ok(cmd="lint")["problems"]
    record = os.environ.get("GH_LINT_LOG")
    if record:
        with open(record, "a") as f:
            f.write(json.dumps({"screen": screen, "problems": problems}) + "\n")
    unexpected = [p for p in problems if not known_fault(p)]
    if unexpected:
        raise DriverError(f"lint on {screen}: " + "; ".join(
            f"{p['kind']} {p['path']}: {p['detail']}" for p in unexpected))
    return problems


def sign_up(app, name, email, password):
    """From the sign-in screen, as a new user, to the menu."""
    app.until("the sign-in screen", lambda: app.tapped({"text": "Create an account"}))
    lint(app, "sign-up form")
    app.ok(cmd="type", target="LoginScene/Login/SignUpForm/Content/Username", text=name)
    app.ok(cmd="type", target="LoginScene/Login/SignUpForm/Content/Email", text=email)
    app.ok(cmd="type", target="LoginScene/Login/SignUpForm/Content/Password", text=password)
    lint(app, "sign-up form filled in")
    app.tap({"text": "Sign up"})
    app.until("the menu", lambda: app.scenes() == ["Persistent", "MenuScene"])
    app.wait(0.5)
    lint(app, "menu after signing up")


def sign_out(app):
    """From the menu, through the options screen, to the sign-in screen."""
    app.tap("MenuScene/Menu/BottomBar/OptionsTab")
    app.wait(0.5)
    lint(app, "options")
    app.until("the options", lambda: app.tapped({"text": "Sign out"}))
    app.until("the sign-in screen", lambda: app.scenes() == ["Persistent", "LoginScene"])
    app.wait(0.5)
    lint(app, "sign-in screen after signing out")


class Picture:
    """An 8-bit RGB or RGBA PNG as the driver writes it, read back for pixel checks."""

    def __init__(self, path):
        self.path = path
        with open(path, "rb") as f:
            data = f.read()
        assert data[:8] == b"\x89PNG\r\n\x1a\n", f"{path} is not a PNG"
        pos, idat = 8, b""
        while pos < len(data):
            length, kind = struct.unpack(">I4s", data[pos:pos + 8])
            body = data[pos + 8:pos + 8 + length]
            if kind == b"IHDR":
                self.width, self.height, depth, colour = struct.unpack(">IIBB", body[:10])
                assert depth == 8 and colour in (2, 6), f"{path}: unexpected PNG format"
                self.channels = 3 if colour == 2 else 4
            elif kind == b"IDAT":
                idat += body
            pos += 12 + length
        self.rows = self._unfilter(zlib.decompress(idat))

    def _unfilter(self, raw):
        n, stride = self.channels, self.width * self.channels
        rows, prev, pos = [], bytearray(stride), 0
        for _ in range(self.height):
            kind, line = raw[pos], bytearray(raw[pos + 1:pos + 1 + stride])
            pos += 1 + stride
            for i in range(stride):
                a = line[i - n] if i >= n else 0
                b = prev[i]
                c = prev[i - n] if i >= n else 0
                if kind == 1:
                    line[i] = (line[i] + a) & 255
                elif kind == 2:
                    line[i] = (line[i] + b) & 255
                elif kind == 3:
                    line[i] = (line[i] + (a + b) // 2) & 255
                elif kind == 4:
                    p = a + b - c
                    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                    line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
            rows.append(line)
            prev = line
        return rows

    def pixel(self, x, y):
        """(r, g, b) at (x, y)."""
        i = x * self.channels
        return tuple(self.rows[y][i:i + 3])

    def brightness(self, x, y):
        return sum(self.pixel(x, y)) / 3


def write_tone_wav(path, seconds=3.0, rate=48000, frequency=440.0, level=0.8):
    """A mono 16-bit sine tone, loud enough to set off sound-triggered tools."""
    frames = int(seconds * rate)
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(b"".join(
            struct.pack("<h", int(level * 32767 * math.sin(2 * math.pi * frequency * i / rate)))
            for i in range(frames)))


def wav_levels(path, window_seconds=0.25):
    """The RMS level (0..1) of each window of a 16-bit or float WAV file, over all channels."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:4] == b"RIFF" and data[8:12] == b"WAVE", f"{path} is not a WAV file"
    pos, fmt, samples = 12, None, b""
    while pos + 8 <= len(data):
        kind, length = struct.unpack("<4sI", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"fmt ":
            fmt = struct.unpack("<HHIIHH", body[:16])
        elif kind == b"data":
            samples = body
        pos += 8 + length + (length & 1)
    assert fmt, f"{path} has no format"
    tag, channels, rate, _, _, bits = fmt
    if tag == 3 or (tag == 0xFFFE and bits == 32):
        values = struct.unpack(f"<{len(samples) // 4}f", samples[:len(samples) // 4 * 4])
    else:
        assert bits == 16, f"{path}: {bits}-bit samples"
        values = [v / 32768 for v in struct.unpack(f"<{len(samples) // 2}h",
                                                    samples[:len(samples) // 2 * 2])]
    window = max(1, int(window_seconds * rate) * channels)
    return [math.sqrt(sum(v * v for v in values[i:i + window]) / len(values[i:i + window]))
            for i in range(0, len(values), window)]


def report_failure(journey, failure, app, script):
    """Prints that `journey` failed, the step of `script` (the journey's own file) that raised,
    and the app's last log lines; returns the exit code 1."""
    steps = [f for f in traceback.extract_tb(failure.__traceback__) if f.filename == script]
    where = f" (at {steps[-1].name}, line {steps[-1].lineno})" if steps else ""
    print(f"{journey} failed: {failure}{where}")
    for line in app.log[-40:]:
        print(f"  [{line['level']}] {line['text']}")
    return 1
