#!/usr/bin/env python3
"""Two hunters share one board through the real program, driven as a user would drive it:
Ann posts a story; Bob reads it, comments, posts enough stories to page the feed; Ann sees the
comment, cannot delete Bob's comment, and deletes her story. Every screen and state on the way is
checked as drawn (the driver's lint).

With only the program, both hunters take turns on one device and its embedded board. Given the
board server too, the test starts it on a free loopback port and each hunter has a device of
their own (a program with its own data folder) on that server, so each sees what the other did.

Usage: stories_e2e.py PATH_TO_GHOSTHUNT [PATH_TO_GHOSTHUNT_SERVER]
"""
import json
import os
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from driven_app import lint, report_failure  # noqa: E402

MENU = "MenuScene/Menu/"
SCREENS = MENU + "Screens/"


class App:
    def __init__(self, program, data, *options):
        self.arguments = (data, *options)
        self.process = subprocess.Popen(
            [program, "--drive", "--data-dir", data, "--seed", "1", *options], stdin=subprocess.PIPE,
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, bufsize=1)

    def ask(self, **command):
        self.process.stdin.write(json.dumps(command) + "\n")
        self.process.stdin.flush()
        line = self.process.stdout.readline()
        if not line:
            raise RuntimeError("ghosthunt ended during " + json.dumps(command))
        return json.loads(line)

    def ok(self, **command):
        answer = self.ask(**command)
        if not answer.get("ok"):
            raise AssertionError(f"{command} was refused: {answer}")
        return answer

    def until(self, test, what, seconds=30):
        """Runs the app until test() holds: at least `seconds` of frame time and of real time
        (the board's answers take real time, which a fast fixed-step run can outpace)."""
        waited = 0.0
        deadline = time.time() + seconds
        while not test():
            if waited >= seconds and time.time() >= deadline:
                raise AssertionError("gave up waiting for " + what)
            self.ok(cmd="wait", seconds=0.1)
            waited += 0.1
            time.sleep(0.005)

    def get(self, target):
        return self.ask(cmd="get", target=target).get("value")

    def tapped(self, target):
        return self.ask(cmd="tap", target=target).get("ok", False)

    def texts(self, root):
        """The texts shown by active objects at or below the object path root."""
        found = []

        def walk(node, inside):
            if not node.get("active"):
                return
            inside = inside or node["path"] == root
            if inside and node.get("text"):
                found.append(node["text"])
            if inside or root.startswith(node["path"] + "/"):
                for child in node.get("children", []):
                    walk(child, inside)
        for scene in self.ok(cmd="tree")["scenes"]:
            for obj in scene["objects"]:
                walk(obj, False)
        return found

    def quit(self):
        if self.process.poll() is not None:
            return
        self.ask(cmd="quit")
        self.process.wait(timeout=30)


def sign_up(app, name, email, other_name=None):
    app.until(lambda: app.tapped("LoginScene/Login/Initial/SignUp"), "the sign-in screen")
    app.ok(cmd="wait", seconds=0.8)
    lint(app, "sign-up form")
    app.ok(cmd="type", target="LoginScene/Login/SignUpForm/Content/Username", text=name)
    app.ok(cmd="type", target="LoginScene/Login/SignUpForm/Content/Email", text=email)
    app.ok(cmd="type", target="LoginScene/Login/SignUpForm/Content/Password", text="password1")
    lint(app, "sign-up form filled in")
    app.ok(cmd="tap", target="LoginScene/Login/SignUpForm/Content/Submit")
    if other_name:
        choose_other_name(app, other_name)
    open_feed(app)


NAME_FORM = MENU + "NameForm/Panel"


def choose_other_name(app, name):
    """The name given at sign-up was taken: the menu asks for another before anything else."""
    app.until(lambda: app.get(NAME_FORM) is True, "the menu to ask for another user name")
    app.ok(cmd="wait", seconds=0.5)
    assert "That user name is taken. Please choose another one" in app.texts(NAME_FORM)
    assert not app.tapped(MENU + "BottomBar/StoriesTab"), "the menu is usable without a name"
    lint(app, "asked for another user name")
    app.ok(cmd="type", target=NAME_FORM + "/Card/Name", text=name)
    app.ok(cmd="tap", target=NAME_FORM + "/Card/Save")
    app.until(lambda: app.get(NAME_FORM) is False, "the other user name to be saved")


def sign_in(app, email):
    app.until(lambda: app.tapped("LoginScene/Login/Initial/LogIn"), "the sign-in screen")
    app.ok(cmd="wait", seconds=0.8)
    lint(app, "log-in form")
    app.ok(cmd="type", target="LoginScene/Login/LogInForm/Content/Email", text=email)
    app.ok(cmd="type", target="LoginScene/Login/LogInForm/Content/Password", text="password1")
    lint(app, "log-in form filled in")
    app.ok(cmd="tap", target="LoginScene/Login/LogInForm/Content/Submit")
    open_feed(app)


def sign_out(app):
    app.ok(cmd="tap", target=MENU + "BottomBar/OptionsTab")
    app.ok(cmd="wait", seconds=0.5)
    lint(app, "options")
    app.ok(cmd="tap", target=SCREENS + "Options/Scroll/Content/SignOut")


def open_feed(app):
    app.until(lambda: app.tapped(MENU + "BottomBar/StoriesTab"), "the menu")
    app.ok(cmd="wait", seconds=1)
    lint(app, "feed")


def reopen_feed(app):
    """Leaves the feed for the tools and opens it again (it reads its first page afresh)."""
    app.ok(cmd="tap", target=MENU + "BottomBar/ToolsTab")
    app.ok(cmd="wait", seconds=0.5)
    app.until(lambda: app.tapped(MENU + "BottomBar/StoriesTab"), "the feed tab")
    app.ok(cmd="wait", seconds=1)
    return False


def post(app, title, body):
    app.ok(cmd="tap", target=SCREENS + "Stories/NewStoryButton")
    app.ok(cmd="wait", seconds=0.5)
    lint(app, "new story form")
    app.ok(cmd="type", target=SCREENS + "NewStory/Title", text=title)
    app.ok(cmd="type", target=SCREENS + "NewStory/Body", text=body)
    lint(app, "new story form filled in")
    app.ok(cmd="tap", target=SCREENS + "NewStory/Post")
    app.until(lambda: app.get(SCREENS + "Stories") is True, "the feed after posting")
    app.ok(cmd="wait", seconds=1)
    lint(app, "feed after posting")


CONFIRM = MENU + "Confirm/Panel"
TITLE = SCREENS + "StoryView/Scroll/Content/Title"


def title_readable(app, screen):
    """The story's title is drawn whole: nothing clips or covers any of it."""
    answer = app.ok(cmd="rect", target=TITLE)
    x, y, w, h = answer["rect"]
    seen = answer["visible"]
    assert seen and seen[1] <= y and seen[1] + seen[3] >= y + h - 1, \
        f"the story's title ({answer['rect']}) is not in full view on {screen}: only {seen} is seen"
    lint(app, screen)


def comment_at_once(app, title):
    """Opens the story and comments before it has settled, then more: its title stays in view
    after each, and after scrolling to the comments' end and back to the top."""
    app.ok(cmd="tap", target={"text": title})
    app.until(lambda: app.get(SCREENS + "StoryView") is True, "the story to open")
    comment(app, "Heard it again tonight.")
    app.ok(cmd="wait", seconds=1)
    title_readable(app, "a story commented on as it opened")
    for i in range(4):
        comment(app, f"Night {i}: the steps came back.")
    app.ok(cmd="wait", seconds=1)
    title_readable(app, "a story with several new comments")
    app.ok(cmd="scroll", target=SCREENS + "StoryView/Scroll", y=0)
    app.ok(cmd="wait", seconds=1.5)
    lint(app, "a story with several comments, scrolled to its end")
    app.ok(cmd="scroll", target=SCREENS + "StoryView/Scroll", y=1)
    app.ok(cmd="wait", seconds=1.5)
    title_readable(app, "a story with several comments, scrolled back to its top")


def delete_own_comment(app, text):
    """Writes a comment and deletes it: it stays while the confirmation is cancelled, and goes
    once it is confirmed."""
    comments = SCREENS + "StoryView/Scroll/Content/Comments"
    app.ok(cmd="type", target=SCREENS + "StoryView/CommentInput/Field", text=text)
    app.ok(cmd="tap", target=SCREENS + "StoryView/CommentInput/Submit")
    app.until(lambda: text in app.texts(comments), "the comment to delete to be listed")
    app.ok(cmd="tap", target=comments + "/CommentItem/Delete")  # the newest comment comes first
    app.ok(cmd="wait", seconds=0.3)
    assert app.get(CONFIRM) is True, "deleting a comment asked nothing"
    lint(app, "asked to confirm deleting a comment")
    app.ok(cmd="tap", target=CONFIRM + "/Card/Cancel")
    app.ok(cmd="wait", seconds=0.5)
    assert text in app.texts(comments), "a cancelled deletion removed the comment"
    app.ok(cmd="tap", target=comments + "/CommentItem/Delete")
    app.ok(cmd="wait", seconds=0.3)
    app.ok(cmd="tap", target=CONFIRM + "/Card/Confirm")
    app.until(lambda: text not in app.texts(comments), "the comment to go")
    app.ok(cmd="wait", seconds=0.5)
    lint(app, "own comment deleted")


def in_feed(app, title):
    return title in app.texts(SCREENS + "Stories/Scroll/Content")


def start_server(server_program, data, port=None, *options):
    """The board server on a loopback port (a free one unless given), with further command-line
    options; returns it and its address once it answers."""
    if port is None:
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            port = probe.getsockname()[1]
    # The journey posts a page and more at once: the posting rates are not what it tests.
    server = subprocess.Popen([server_program, "--data", data, "--listen", f"127.0.0.1:{port}",
                               "--stories-per-minute", "1000", "--comments-per-minute", "1000",
                               *options],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    address = f"http://127.0.0.1:{port}"
    for _ in range(100):
        try:
            with urllib.request.urlopen(address + "/healthz", timeout=1) as answer:
                if answer.status == 200:
                    return server, address
        except OSError:
            time.sleep(0.1)
    server.kill()
    raise AssertionError("the board server did not start")


def main(program, server_program=None):
    work = tempfile.mkdtemp(prefix="gh-stories-e2e-")
    server = None
    if server_program:
        server, address = start_server(server_program, os.path.join(work, "server"))
        ann = App(program, os.path.join(work, "ann"), "--board", address)
        bob = App(program, os.path.join(work, "bob"), "--board", address)
    else:
        ann = bob = App(program, os.path.join(work, "device"))
    shared_device = ann is bob
    apps = {id(ann): ann, id(bob): bob}

    def restart(app):
        """Quits the hunter's program and starts it again on the same data folder."""
        app.quit()
        del apps[id(app)]
        again = App(program, *app.arguments)
        apps[id(again)] = again
        return again
    try:
        journey(ann, bob, shared_device)
        every_script(ann)
        hostile_content(ann, restart)
    except AssertionError as failure:
        for app in apps.values():
            app.log = app.ask(cmd="log").get("lines", []) if app.process.poll() is None else []
        return report_failure("the stories journey", failure, next(iter(apps.values())),
                              os.path.abspath(__file__))
    finally:
        for app in apps.values():
            app.quit()
        if server:
            server.terminate()
            server.wait(timeout=10)
    print("two hunters posted, read, commented, paged and deleted, and long content was shown" +
          (" through the board server" if server else ""))


def journey(ann, bob, shared_device):
    sign_up(ann, "Ann", "ann@example.com")
    post(ann, "Whispers in the attic", "Footsteps above the bedroom at 3 a.m.")
    ann.until(lambda: in_feed(ann, "Whispers in the attic"), "Ann's story in the feed")
    if shared_device:
        sign_out(ann)

    sign_up(bob, "ANN", "bob@example.com", other_name="Bob")  # Ann's name in another case
    # On another device Ann's story reaches the board when her outbox has sent it: a hunter who
    # does not see it yet opens the feed again.
    bob.until(lambda: in_feed(bob, "Whispers in the attic") or reopen_feed(bob),
              "Ann's story in Bob's feed")
    bob.ok(cmd="tap", target={"text": "Whispers in the attic"})
    bob.ok(cmd="wait", seconds=1.5)
    assert bob.get(SCREENS + "StoryView") is True, "the story did not open"
    assert bob.get(SCREENS + "StoryView/DeleteStory") is False, "Bob may not delete Ann's story"
    lint(bob, "someone else's story")
    bob.ok(cmd="type", target=SCREENS + "StoryView/CommentInput/Field", text="Our dog hears it too.")
    lint(bob, "someone else's story with a comment typed")
    bob.ok(cmd="tap", target=SCREENS + "StoryView/CommentInput/Submit")
    bob.until(lambda: "Our dog hears it too." in bob.texts(COMMENTS), "Bob's comment to be taken")
    lint(bob, "someone else's story with an own comment")
    delete_own_comment(bob, "Wrong house, sorry.")
    bob.ok(cmd="tap", target=SCREENS + "StoryView/Back")
    bob.ok(cmd="wait", seconds=1)
    lint(bob, "feed after reading")
    comment_at_once(bob, "Whispers in the attic")
    bob.ok(cmd="tap", target=SCREENS + "StoryView/Back")
    bob.ok(cmd="wait", seconds=1)
    for i in range(10):
        post(bob, f"Cold spot {i}", f"Body {i}")
    # The first page holds ten stories; scrolling to the end brings the eleventh.
    assert not in_feed(bob, "Cold spot 9"), "the feed's first page should hold ten stories"
    paged_to(bob, "Cold spot 9")  # the second page
    bob.ok(cmd="wait", seconds=1)
    lint(bob, "feed scrolled to its second page")
    if shared_device:
        sign_out(bob)
        sign_in(ann, "ann@example.com")

    ann.ok(cmd="tap", target={"text": "Whispers in the attic"})
    ann.ok(cmd="wait", seconds=1.5)
    comments = SCREENS + "StoryView/Scroll/Content/Comments"
    ann.until(lambda: "Our dog hears it too." in ann.texts(comments), "Bob's comment for Ann")
    assert ann.get(comments + "/CommentItem/Delete") is False, "Ann may not delete Bob's comment"
    assert any("Bob" in text for text in ann.texts(comments)), \
        "Bob's comment is not signed with the name he chose"
    lint(ann, "own story with someone else's comment")
    ann.ok(cmd="tap", target=SCREENS + "StoryView/DeleteStory")
    ann.ok(cmd="wait", seconds=0.3)
    lint(ann, "asked to confirm deleting the story")
    ann.ok(cmd="key", key="Escape")  # Escape cancels: the story stays
    ann.ok(cmd="wait", seconds=0.5)
    assert ann.get(CONFIRM) is False, "Escape did not close the confirmation"
    assert ann.get(SCREENS + "StoryView") is True, "cancelling left the story"
    assert "Whispers in the attic" in ann.texts(SCREENS + "StoryView/Scroll/Content")
    ann.ok(cmd="tap", target=SCREENS + "StoryView/DeleteStory")
    ann.ok(cmd="wait", seconds=0.3)
    ann.ok(cmd="tap", target=CONFIRM + "/Card/Confirm")
    ann.until(lambda: ann.get(SCREENS + "Stories") is True, "the feed after deleting")
    ann.ok(cmd="wait", seconds=1)
    lint(ann, "feed after deleting")
    assert not in_feed(ann, "Whispers in the attic"), "the deleted story is still listed"
    ann.until(lambda: in_feed(ann, "Cold spot 0"), "Bob's stories in the feed after deleting")


# A story and a comment in each script: what was posted is read back from the feed, the story
# view and its comments as it was written.
SCRIPTS = [
    ("Arabic", "رأيت شبحا في العلية"),
    ("Hebrew", "ראינו רוח במרתף"),
    ("Arabic, numbers and English", "سمعنا 3 طرقات at 3 a.m. الليلة"),
    ("Devanagari", "भूत ने दरवाज़ा खोला"),
    ("Thai", "ผีอยู่ในบ้านหลังนี้"),
    ("Chinese", "我们在阁楼里看见了鬼"),
    ("Japanese", "幽霊が出た"),
    ("Korean", "유령이 나타났다"),
    ("emoji", "👻 👍🏽 👨‍👩‍👧‍👦"),
    ("flags", "🇯🇵 🇧🇷 🇺🇦"),
    ("combining accents", "cafe\u0301 nai\u0308ve"),
]
WORLD_TITLE = "مرحبا بالعالم — שלום 👻 幽霊 भूत"


def paged_to(app, title):
    """Scrolls the feed on, page by page, until the story is listed."""
    def found():
        if in_feed(app, title):
            return True
        app.ok(cmd="scroll", target=SCREENS + "Stories/Scroll", y=1)
        app.ok(cmd="frames", n=1)
        app.ok(cmd="scroll", target=SCREENS + "Stories/Scroll", y=0)
        return False
    app.until(found, f"the story {title!r} in the feed")


def every_script(app):
    for name, text in SCRIPTS:
        post(app, text, f"{name}: {text}")
        paged_to(app, text)
    post(app, WORLD_TITLE, " ".join(text for _, text in SCRIPTS))
    paged_to(app, WORLD_TITLE)
    app.ok(cmd="scroll", target=SCREENS + "Stories/Scroll", y=0)  # the newest is the last
    app.ok(cmd="wait", seconds=0.5)
    no_missing_glyph(app, "feed with every script")
    app.ok(cmd="tap", target={"text": WORLD_TITLE})
    app.ok(cmd="wait", seconds=1.5)
    content = SCREENS + "StoryView/Scroll/Content"
    assert WORLD_TITLE in app.texts(content), "the story view does not show its title"
    for name, text in SCRIPTS:
        comment(app, text)
    comments = app.texts(content + "/Comments")
    for name, text in SCRIPTS:
        assert text in comments, f"the {name} comment reads back as {comments}"
    no_missing_glyph(app, "story view with every script")
    app.ok(cmd="tap", target=SCREENS + "StoryView/Back")
    app.ok(cmd="wait", seconds=1)
    app.ok(cmd="tap", target=MENU + "BottomBar/ProfileTab")
    app.until(lambda: app.get(SCREENS + "Profile") is True, "the profile")
    def on_profile():
        if WORLD_TITLE in app.texts(SCREENS + "Profile"):
            return True
        app.ok(cmd="scroll", target=SCREENS + "Profile/Scroll", y=1)  # scrolled down: more load
        app.ok(cmd="frames", n=1)
        app.ok(cmd="scroll", target=SCREENS + "Profile/Scroll", y=0)
        return False
    app.until(on_profile, "the story on the profile")
    no_missing_glyph(app, "profile with every script")


# What real hunters write: a name at the 40-character limit, a title at 200 characters, a body at
# 20,000, comments that wrap, and more comments than one page holds.
LONG_NAME = "Wilhelmina Oakenshield-Ravenscroft the V"
LONG_TITLE = ("The lighthouse keeper's cottage on the north cliffs, where every night at a "
              "quarter past three the lamp turns on by itself and a woman in grey walks the "
              "gallery, calling a name nobody now remembers...")
LONG_BODY = " ".join(f"Night {n}: the knocking started again behind the panelling of the "
                     f"upstairs landing, slow and patient, and the temperature fell." for n in
                     range(1, 400))[:20000]
WRAPPING_COMMENT = ("We stayed in that cottage last winter and heard the same slow knocking behind "
                    "the landing's panelling, always three times, then nothing until dawn.")
COMMENTS = SCREENS + "StoryView/Scroll/Content/Comments"


def comment(app, text):
    """Writes a comment and waits until the board has taken it (it is listed then)."""
    app.ok(cmd="type", target=SCREENS + "StoryView/CommentInput/Field", text=text)
    app.ok(cmd="tap", target=SCREENS + "StoryView/CommentInput/Submit")
    app.until(lambda: text in app.texts(COMMENTS), f"the comment {text[:20]!r} to be listed")


def open_story(app, title, screen):
    paged_to(app, title)

    def tapped_in_view():
        for y in (1, 0.8, 0.6, 0.4, 0.2, 0):  # scrolls the feed until the story's panel is in view
            app.ok(cmd="scroll", target=SCREENS + "Stories/Scroll", y=y)
            app.ok(cmd="frames", n=2)
            if app.tapped({"text": title}):
                return True
        return False
    app.until(tapped_in_view, "the story's panel in view")
    app.until(lambda: app.get(SCREENS + "StoryView") is True, "the story to open")
    app.ok(cmd="wait", seconds=1.5)
    title_rect = app.ok(cmd="rect", target=SCREENS + "StoryView/Scroll/Content/Title")
    assert title_rect["visible"], f"the story's title is not in view on {screen}"
    lint(app, screen)


def hostile_content(app, restart):
    assert len(LONG_NAME) == 40 and len(LONG_TITLE) == 200 and len(LONG_BODY) == 20000
    sign_out(app)
    sign_up(app, LONG_NAME, "wilhelmina@example.com")
    app.ok(cmd="tap", target=MENU + "BottomBar/ProfileTab")
    app.until(lambda: app.get(SCREENS + "Profile") is True, "the profile")
    app.ok(cmd="wait", seconds=1)
    lint(app, "profile with a 40-character name")
    app.ok(cmd="tap", target=MENU + "BottomBar/StoriesTab")
    app.ok(cmd="wait", seconds=1)
    post(app, LONG_TITLE, LONG_BODY)
    open_story(app, LONG_TITLE, "story with a 200-character title and a 20,000-character body")
    comment(app, WRAPPING_COMMENT)
    comment(app, "Same here.")
    lint(app, "story with two comments, one of them wrapping")
    for i in range(30):
        comment(app, f"Visit {i}: " + "we heard it too, " * (i % 4))
    lint(app, "story with 32 comments")
    app.ok(cmd="scroll", target=SCREENS + "StoryView/Scroll", y=0)
    app.ok(cmd="wait", seconds=1.5)
    lint(app, "story with 32 comments, scrolled to its end")
    app.ok(cmd="tap", target=SCREENS + "StoryView/Back")
    app.ok(cmd="wait", seconds=1)
    lint(app, "feed after reading a long story")
    open_story(app, LONG_TITLE, "a long story opened again")
    app.ok(cmd="tap", target=SCREENS + "StoryView/Back")
    app.ok(cmd="wait", seconds=1)
    app = restart(app)
    open_feed(app)
    open_story(app, LONG_TITLE, "a long story opened after a restart")
    newest = "Visit 29: " + "we heard it too, " * (29 % 4)
    assert newest in app.texts(COMMENTS), "the comments are gone after a restart"


def no_missing_glyph(app, screen):
    """Every character of every script on the screen is drawn by some font: lint's
    missing-glyph finds none."""
    problems = app.ok(cmd="lint")["problems"]
    missing = [p for p in problems if p["kind"] == "missing-glyph"]
    assert not missing, f"characters without a glyph on {screen}: {missing}"


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2] if len(sys.argv) > 2 else None))
