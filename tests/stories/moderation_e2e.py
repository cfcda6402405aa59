#!/usr/bin/env python3
"""Reporting, moderating and blocking through the real program on a real board server, driven
as users would drive it: Ann posts a story; three other hunters report it, each once (a second
report by the same hunter is refused, and the form says so), and it leaves the feed for Cleo
while Ann still sees it. A moderator (the role given by the server's own command) finds it in the
moderators' queue in Options, which nobody else is offered, and restores it with a reason; a
hunter who is no moderator cannot hide it over HTTP. The moderator suspends Ann, whose next story
is refused in her app with the reason said. Cleo blocks Ann from one of her comments and sees
none of Ann's stories or comments, finds Ann under her blocked people in Options, lifts the block
and sees Ann's story again. Every screen on the way passes the driver's lint.

Ann has a device of her own; the others take turns on a second one (signing out and in).

Usage: moderation_e2e.py PATH_TO_GHOSTHUNT PATH_TO_GHOSTHUNT_SERVER [TEXT_SIZE_PERCENT]
"""
import json
import os
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from driven_app import lint  # noqa: E402
import stories_e2e  # noqa: E402
from stories_e2e import (App, MENU, SCREENS, comment, in_feed, open_feed, open_story,  # noqa: E402
                         post, reopen_feed, sign_out, start_server)

FORM = MENU + "ReportForm/Panel"
TITLE = "The lantern on the stairs"


QUEUE = SCREENS + "Moderation"
DECISION = SCREENS + "ModerationItem"
OPTIONS = SCREENS + "Options/Scroll/Content/"
def look(app, screen):
    """Lint on the current frame; with GH_SHOTS set, a screenshot there too."""
    lint(app, screen)
    shots = os.environ.get("GH_SHOTS")
    if shots:
        app.ok(cmd="screenshot", file=os.path.join(shots, screen.replace(" ", "-") + ".png"))


def call(address, method, path, body=None, token=None, status=None):
    """Sends one request; its JSON answer, or with `status` the refusal's status, which must be
    that one."""
    request = urllib.request.Request(address + path, method=method,
                                     data=None if body is None else json.dumps(body).encode())
    request.add_header("Content-Type", "application/json")
    if token:
        request.add_header("Authorization", "Bearer " + token)
    try:
        with urllib.request.urlopen(request, timeout=10) as answer:
            assert status is None, f"{method} {path} was taken, not refused with {status}"
            return json.loads(answer.read() or b"null")
    except urllib.error.HTTPError as refused:
        if status is not None:
            assert refused.code == status, f"{method} {path} answered {refused.code}, not {status}"
            return json.loads(refused.read() or b"null")
        raise AssertionError(f"{method} {path} was refused: {refused.read().decode()}")


def captioned(app, card, *fields):
    """Each (field, caption) of the card: the caption is drawn whole just above its field, so
    what was typed stays named."""
    for field, text in fields:
        caption = app.ok(cmd="rect", target=f"{card}/{field}Caption")
        box = app.ok(cmd="rect", target=f"{card}/{field}")["rect"]
        assert app.texts(f"{card}/{field}Caption") == [text], f"{field}'s caption is not {text!r}"
        x, y, w, h = caption["rect"]
        seen = caption["visible"]
        assert seen and seen[1] <= y + 1 and seen[1] + seen[3] >= y + h - 1, \
            f"{field}'s caption is not in full view: {caption}"
        assert y + h <= box[1] + 1 and box[1] - (y + h) < 40 and abs(x - box[0]) < 1, \
            f"{field}'s caption {caption['rect']} is not just above it ({box})"


def report_story(app, reason, refused=False):
    """Opens the report form on the open story and reports it for `reason`; with refused, the
    board refuses and the form stays, saying why."""
    app.ok(cmd="tap", target=SCREENS + "StoryView/Report")
    app.until(lambda: app.get(FORM) is True, "the report form")
    app.ok(cmd="wait", seconds=0.3)
    look(app, "report form")
    app.ok(cmd="tap", target=FORM + "/Card/" + reason)
    if refused:
        app.until(lambda: "You have reported this already." in app.texts(FORM),
                  "the form to say the story was reported already")
        look(app, "report refused")
        app.ok(cmd="tap", target=FORM + "/Card/Cancel")
    else:
        app.until(lambda: app.get(FORM) is False, "the report to be sent")
    app.ok(cmd="wait", seconds=0.3)


def sign_up(app, name, email):
    """Signs up through the form, scrolled to its end first (at large text it scrolls)."""
    form = "LoginScene/Login/SignUpForm"
    app.until(lambda: app.tapped("LoginScene/Login/Initial/SignUp"), "the sign-in screen")
    app.ok(cmd="wait", seconds=0.8)
    for field, text in (("Username", name), ("Email", email), ("Password", "password1")):
        app.ok(cmd="type", target=f"{form}/Content/{field}", text=text)
    app.ok(cmd="scroll", target=form, y=0)
    app.ok(cmd="frames", n=2)
    stories_e2e.lint(app, "sign-up form filled in")
    app.ok(cmd="tap", target=f"{form}/Content/Submit")
    open_feed(app)


def sign_in_without_reset(app, address, email):
    """Signs in on a board that cannot mail codes (this server has no SMTP server set): the
    sign-in form offers no "Forgot password?", not even after the board has answered."""
    assert call(address, "GET", "/v1/auth/reset") == {"available": False}
    login = "LoginScene/Login/LogInForm/Content/"
    app.until(lambda: app.tapped("LoginScene/Login/Initial/LogIn"), "the sign-in screen")
    app.ok(cmd="wait", seconds=1)
    time.sleep(1)  # the board's answer takes real time
    app.ok(cmd="wait", seconds=1)
    assert app.get(login + "Forgot") is False, "a board without mail offers a password reset"
    look(app, "sign-in form without a password reset")
    app.ok(cmd="type", target=login + "Email", text=email)
    app.ok(cmd="type", target=login + "Password", text="password1")
    app.ok(cmd="tap", target=login + "Submit")
    open_feed(app)


def in_the_other_themes(app, row):
    """The queue and the decision form pass lint in every other theme too (the theme changed as
    Options changes it); the form is left open in the first theme again."""
    themes = 3
    for turn in range(themes):
        app.ok(cmd="call", target="MenuScene/Menu/Header/Night", op="AccessibilityOptions.CycleTheme")
        app.ok(cmd="tap", target=DECISION + "/Back")
        app.until(lambda: app.get(QUEUE + "/Scroll/Content/ModerationRow") is True, "the queue")
        app.ok(cmd="wait", seconds=0.3)
        theme = f"theme {turn + 2}"
        if turn < themes - 1:
            look(app, f"moderators' queue, {theme}")
        app.ok(cmd="tap", target=row)
        app.until(lambda: app.get(DECISION) is True, "the decision form")
        app.ok(cmd="wait", seconds=0.3)
        if turn < themes - 1:
            look(app, f"decision form, {theme}")


def open_options(app):
    app.ok(cmd="tap", target=MENU + "BottomBar/OptionsTab")
    app.ok(cmd="wait", seconds=0.5)


def open_queue(app):
    """Opens Options, waits for the way to the moderators' queue to show and takes it."""
    open_options(app)
    app.until(lambda: app.get(OPTIONS + "Moderation") is True, "the way to the queue")
    look(app, "options of a moderator")
    app.ok(cmd="tap", target=OPTIONS + "Moderation")
    app.until(lambda: app.get(QUEUE + "/Scroll/Content/ModerationRow") is True, "the queue's rows")
    app.ok(cmd="wait", seconds=0.3)


def decide(app, action, reason):
    """Taps one of the decision form's actions (scrolled into view first); with a reason given,
    types it first."""
    content = DECISION + "/Scroll/Content/"
    if reason is not None:
        app.ok(cmd="type", target=content + "Reason", text=reason)
    app.ok(cmd="scroll", target=DECISION + "/Scroll", y=0)
    app.ok(cmd="frames", n=2)
    app.ok(cmd="tap", target=content + action)


def back_to_feed(app):
    app.ok(cmd="tap", target=SCREENS + "StoryView/Back")
    app.until(lambda: app.get(SCREENS + "Stories") is True, "the feed")
    app.ok(cmd="wait", seconds=1)


def main(program, server_program, size=None):
    work = tempfile.mkdtemp(prefix="gh-moderation-e2e-")
    server, address = start_server(server_program, os.path.join(work, "server"))
    apps = []

    def device(name):
        data = os.path.join(work, name)
        if size:
            os.makedirs(data, exist_ok=True)
            with open(os.path.join(data, "settings.json"), "w") as f:
                json.dump({"TextSizePercent": int(size)}, f)
        app = App(program, data, "--board", address)
        apps.append(app)
        return app
    try:
        ann, other = device("ann"), device("other")
        journey(ann, other, address, server_program, os.path.join(work, "server"))
    finally:
        for app in apps:
            app.quit()
        server.terminate()
        server.wait(timeout=10)
    print("a story reported by three hunters left the feed, came back when restored, and a "
          "blocked author's story and comments left and came back")


def journey(ann, other, address, server_program, server_data):
    sign_up(ann, "Ann", "ann@example.com")
    post(ann, TITLE, "It swung with no wind at all.")
    open_story(ann, TITLE, "own story")
    assert not ann.get(SCREENS + "StoryView/Report"), "a hunter may report her own story"
    comment(ann, "And again the next night.")
    back_to_feed(ann)

    for i, reason in enumerate(["Spam", "Abuse", "Other"]):
        sign_up(other, f"Reporter{i}", f"reporter{i}@example.com")
        open_story(other, TITLE, "someone else's story")
        report_story(other, reason)
        if i == 0:
            report_story(other, "Other", refused=True)
        back_to_feed(other)
        sign_out(other)

    sign_up(other, "Cleo", "cleo@example.com")
    reopen_feed(other)
    assert not in_feed(other, TITLE), "a story three hunters reported is still in Cleo's feed"
    look(other, "feed without the reported story")
    reopen_feed(ann)
    ann.until(lambda: in_feed(ann, TITLE), "Ann to see her reported story")

    # Nobody but a moderator is offered the queue.
    open_options(other)
    assert other.get(OPTIONS + "Moderation") is False, "a hunter who is no moderator sees the queue"
    look(other, "options of a hunter")
    sign_out(other)

    # A moderator restores it through the queue, with a reason.
    sign_up(other, "Mod", "mod@example.com")
    subprocess.run([server_program, "moderators", "add", "mod@example.com", "--data", server_data],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    open_queue(other)
    row = QUEUE + "/Scroll/Content/ModerationRow"
    texts = other.texts(row)
    assert "Story by Ann" in texts and "3 reporters: spam 1, abuse 1, other 1" in texts \
        and "No decision yet" in texts, f"the queue's row shows {texts}"
    look(other, "moderators' queue")
    other.ok(cmd="tap", target=row)
    other.until(lambda: other.get(DECISION) is True, "the decision form")
    other.ok(cmd="wait", seconds=0.3)
    look(other, "decision form")
    in_the_other_themes(other, row)
    content = DECISION + "/Scroll/Content/"
    decide(other, "Restore", None)
    other.until(lambda: "Write the reason first. It is kept with the decision." in
                other.texts(DECISION), "the form to ask for a reason")
    look(other, "decision asks for a reason")
    other.ok(cmd="type", target=content + "Reason", text="A ghost story, not spam.")
    captioned(other, DECISION + "/Scroll/Content", ("Reason", "Reason"))
    decide(other, "Restore", None)
    other.until(lambda: other.get(QUEUE) is True and
                "Restored: A ghost story, not spam." in other.texts(QUEUE), "the restored decision")
    look(other, "queue after the restore")

    # A hunter who is no moderator cannot hide it over HTTP.
    session = call(address, "POST", "/v1/auth/signup",
                   {"email": "nomod@example.com", "password": "password1"})
    stories = call(address, "GET", "/v1/db/stories", token=session["token"])
    story_id = next(key for key, story in stories.items() if story["title"] == TITLE)
    refusal = call(address, "PUT", "/v1/db/moderation/" + story_id,
                   {"state": "hidden", "story": story_id, "why": "Not mine to hide.",
                    "by": session["uid"], "at": 1}, session["token"], status=403)
    assert refusal["error"]["code"] == "permission_denied", refusal

    # The moderator suspends Ann; her next story is refused, and her app says why.
    other.ok(cmd="tap", target=row)
    other.until(lambda: other.get(DECISION) is True, "the decision form again")
    other.ok(cmd="tap", target=content + "Length")
    other.ok(cmd="frames", n=1)
    assert "Suspend for 7 days" in other.texts(content + "Length")
    other.ok(cmd="type", target=content + "Reason", text="Posting the same story again and again.")
    decide(other, "Suspend", None)
    other.until(lambda: other.get(QUEUE) is True, "the queue after the suspension")
    sign_out(other)
    ann.ok(cmd="tap", target=SCREENS + "Stories/NewStoryButton")
    ann.ok(cmd="wait", seconds=0.5)
    ann.ok(cmd="type", target=SCREENS + "NewStory/Title", text="The lantern again")
    ann.ok(cmd="type", target=SCREENS + "NewStory/Body", text="Once more, on the stairs.")
    ann.ok(cmd="tap", target=SCREENS + "NewStory/Post")
    ann.until(lambda: any("suspended" in text for text in ann.texts(MENU + "Toast")),
              "Ann's app to say her account is suspended")
    look(ann, "a suspended hunter's post refused")
    sign_in_without_reset(other, address, "cleo@example.com")
    reopen_feed(other)
    other.until(lambda: in_feed(other, TITLE) or reopen_feed(other), "the restored story")

    # Cleo blocks Ann from her comment: the story and the comment go.
    open_story(other, TITLE, "restored story")
    comments = SCREENS + "StoryView/Scroll/Content/Comments"
    other.until(lambda: "And again the next night." in other.texts(comments), "Ann's comment")
    other.ok(cmd="tap", target=comments + "/CommentItem/Report")
    other.until(lambda: other.get(FORM) is True, "the report form of a comment")
    assert "Report this comment" in other.texts(FORM)
    look(other, "report form of a comment")
    other.ok(cmd="tap", target=FORM + "/Card/Block")
    other.until(lambda: other.get(FORM) is False, "the block to be written")
    other.until(lambda: "And again the next night." not in other.texts(comments),
                "Ann's comment to go")
    back_to_feed(other)
    reopen_feed(other)
    assert not in_feed(other, TITLE), "a blocked author's story is still in the feed"

    # Her blocked people, in Options: Ann is there, and the block can be lifted.
    other.ok(cmd="tap", target=MENU + "BottomBar/OptionsTab")
    other.ok(cmd="wait", seconds=0.5)
    other.ok(cmd="tap", target=SCREENS + "Options/Scroll/Content/Blocked")
    blocked = SCREENS + "Blocked"
    other.until(lambda: "Ann" in other.texts(blocked), "Ann among the blocked people")
    look(other, "blocked people")
    other.ok(cmd="tap", target=blocked + "/Scroll/Content/BlockedRow/Unblock")
    other.until(lambda: "You block nobody." in other.texts(blocked), "the block to be lifted")
    look(other, "nobody blocked")
    other.ok(cmd="tap", target=blocked + "/Back")
    other.ok(cmd="wait", seconds=0.5)
    open_feed(other)
    other.until(lambda: in_feed(other, TITLE) or reopen_feed(other),
                "Ann's story after the block was lifted")


if __name__ == "__main__":
    main(*sys.argv[1:])
