#!/usr/bin/env python3
"""Two hunters share one board through the real program, driven as a user would drive it:
Ann posts a story; Bob reads it, comments, posts enough stories to page the feed; Ann sees the
comment, cannot delete Bob's comment, and deletes her story.

Usage: stories_e2e.py PATH_TO_GHOSTHUNT
"""
import json
import subprocess
import sys
import tempfile

MENU = "MenuScene/Menu/"
SCREENS = MENU + "Screens/"


class App:
    def __init__(self, program, data):
        self.process = subprocess.Popen(
            [program, "--drive", "--data-dir", data, "--seed", "1"], stdin=subprocess.PIPE,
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
        waited = 0.0
        while not test():
            if waited >= seconds:
                raise AssertionError("gave up waiting for " + what)
            self.ok(cmd="wait", seconds=0.1)
            waited += 0.1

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
        self.ask(cmd="quit")
        self.process.wait(timeout=30)


def sign_up(app, name, email):
    app.until(lambda: app.tapped("LoginScene/Login/Initial/SignUp"), "the sign-in screen")
    app.ok(cmd="wait", seconds=0.8)
    app.ok(cmd="type", target="LoginScene/Login/SignUpForm/Username", text=name)
    app.ok(cmd="type", target="LoginScene/Login/SignUpForm/Email", text=email)
    app.ok(cmd="type", target="LoginScene/Login/SignUpForm/Password", text="password1")
    app.ok(cmd="tap", target="LoginScene/Login/SignUpForm/Submit")
    open_feed(app)


def sign_in(app, email):
    app.until(lambda: app.tapped("LoginScene/Login/Initial/LogIn"), "the sign-in screen")
    app.ok(cmd="wait", seconds=0.8)
    app.ok(cmd="type", target="LoginScene/Login/LogInForm/Email", text=email)
    app.ok(cmd="type", target="LoginScene/Login/LogInForm/Password", text="password1")
    app.ok(cmd="tap", target="LoginScene/Login/LogInForm/Submit")
    open_feed(app)


def sign_out(app):
    app.ok(cmd="tap", target=MENU + "BottomBar/OptionsTab")
    app.ok(cmd="wait", seconds=0.5)
    app.ok(cmd="tap", target=SCREENS + "Options/SignOut")


def open_feed(app):
    app.until(lambda: app.tapped(MENU + "BottomBar/StoriesTab"), "the menu")
    app.ok(cmd="wait", seconds=1)


def post(app, title, body):
    app.ok(cmd="tap", target=SCREENS + "Stories/NewStoryButton")
    app.ok(cmd="wait", seconds=0.5)
    app.ok(cmd="type", target=SCREENS + "NewStory/Title", text=title)
    app.ok(cmd="type", target=SCREENS + "NewStory/Body", text=body)
    app.ok(cmd="tap", target=SCREENS + "NewStory/Post")
    app.until(lambda: app.get(SCREENS + "Stories") is True, "the feed after posting")
    app.ok(cmd="wait", seconds=1)


def in_feed(app, title):
    return title in app.texts(SCREENS + "Stories/Scroll/Content")


def main(program):
    data = tempfile.mkdtemp(prefix="gh-stories-e2e-")
    app = App(program, data)
    app.get = lambda target: app.ask(cmd="get", target=target).get("value")

    sign_up(app, "Ann", "ann@example.com")
    post(app, "Whispers in the attic", "Footsteps above the bedroom at 3 a.m.")
    assert in_feed(app, "Whispers in the attic"), "Ann's story is not in the feed"
    sign_out(app)

    sign_up(app, "Bob", "bob@example.com")
    app.ok(cmd="tap", target={"text": "Whispers in the attic"})
    app.ok(cmd="wait", seconds=1.5)
    assert app.get(SCREENS + "StoryView") is True, "the story did not open"
    assert app.get(SCREENS + "StoryView/DeleteStory") is False, "Bob may not delete Ann's story"
    app.ok(cmd="type", target=SCREENS + "StoryView/CommentInput/Field", text="Our dog hears it too.")
    app.ok(cmd="tap", target=SCREENS + "StoryView/CommentInput/Submit")
    app.ok(cmd="wait", seconds=0.5)
    assert "Our dog hears it too." in app.texts(SCREENS + "StoryView/Scroll/Content/Comments")
    app.ok(cmd="tap", target=SCREENS + "StoryView/Back")
    app.ok(cmd="wait", seconds=1)
    for i in range(10):
        post(app, f"Cold spot {i}", f"Body {i}")
    # The first page holds ten stories; scrolling to the end brings the eleventh.
    assert not in_feed(app, "Cold spot 9"), "the feed's first page should hold ten stories"
    app.ok(cmd="scroll", target=SCREENS + "Stories/Scroll", y=0)
    app.until(lambda: in_feed(app, "Cold spot 9"), "the second page")
    sign_out(app)

    sign_in(app, "ann@example.com")
    app.ok(cmd="tap", target={"text": "Whispers in the attic"})
    app.ok(cmd="wait", seconds=1.5)
    comments = SCREENS + "StoryView/Scroll/Content/Comments"
    assert "Our dog hears it too." in app.texts(comments), "Ann does not see Bob's comment"
    assert app.get(comments + "/CommentItem/Delete") is False, "Ann may not delete Bob's comment"
    app.ok(cmd="tap", target=SCREENS + "StoryView/DeleteStory")
    app.until(lambda: app.get(SCREENS + "Stories") is True, "the feed after deleting")
    app.ok(cmd="wait", seconds=1)
    assert not in_feed(app, "Whispers in the attic"), "the deleted story is still listed"
    assert in_feed(app, "Cold spot 0"), "Bob's stories are gone"
    app.quit()
    print("two hunters posted, read, commented, paged and deleted")


if __name__ == "__main__":
    main(sys.argv[1])
