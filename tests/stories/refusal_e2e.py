#!/usr/bin/env python3
"""A hunter posts to a board whose rules refuse the post, through the real program and a real
server started with those rules: the form says why (the refusal, not "posted"), keeps what was
typed and stays open; a post the rules take says "Story posted successfully" once the board has
it. Then the feed's event streams, counted by the server: one per story shown, more as the reader
pages down, and back to the opening page's once the feed is left.

Usage: refusal_e2e.py PATH_TO_GHOSTHUNT PATH_TO_GHOSTHUNT_SERVER PATH_TO_BOARD_RULES
"""
import json
import os
import re
import sys
import tempfile
import time
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from driven_app import lint  # noqa: E402
from stories_e2e import App, SCREENS, MENU, in_feed, open_feed, sign_up, start_server  # noqa: E402

TOAST = "MenuScene/Menu/Toast"
FORM = SCREENS + "NewStory/"
TOO_LONG = "A title far too long for this board"
REFUSED = "Permission denied."  # the board says no more; the reason is in its log


def call(address, method, path, body=None, token=None):
    request = urllib.request.Request(address + path, method=method,
                                     data=json.dumps(body).encode() if body is not None else None)
    request.add_header("Content-Type", "application/json")
    if token:
        request.add_header("Authorization", "Bearer " + token)
    with urllib.request.urlopen(request, timeout=5) as answer:
        return answer.read().decode()


def open_streams(address):
    metrics = call(address, "GET", "/metrics")
    found = re.search(r"^board_open_streams (\d+)", metrics, re.M)
    assert found, "the server counts no streams"
    return int(found.group(1))


def stories_by_another(address, count):
    """count stories, older than any the app posts, written over HTTP by a second user."""
    session = json.loads(call(address, "POST", "/v1/auth/signup",
                              {"email": "cleo@example.com", "password": "password1"}))
    for i in range(count):
        story = {"title": f"Old {i:02}", "postDate": "", "authorId": session["uid"],
                 "author": "Cleo", "content": "Long ago.", "votes": 0,
                 "timestamp": 1000 + i, "appVersion": 110621}
        call(address, "PUT", f"/v1/db/stories/old{i:02}", story, session["token"])


def main(program, server_program, rules_source):
    work = tempfile.mkdtemp(prefix="gh-refusal-e2e-")
    with open(rules_source, encoding="utf-8") as source:
        rules = source.read()
    strict = rules.replace("member title: text 1..200", "member title: text 1..12")
    assert strict != rules, "the rules file has no title limit to tighten"
    rules_file = os.path.join(work, "strict.rules")
    with open(rules_file, "w", encoding="utf-8") as out:
        out.write(strict)
    server, address = start_server(server_program, os.path.join(work, "server"), None,
                                   "--rules", rules_file)
    ann = App(program, os.path.join(work, "ann"), "--board", address)
    try:
        sign_up(ann, "Ann", "ann@example.com")
        ann.ok(cmd="tap", target=SCREENS + "Stories/NewStoryButton")
        ann.ok(cmd="wait", seconds=0.5)
        ann.ok(cmd="type", target=FORM + "Title", text=TOO_LONG)
        ann.ok(cmd="type", target=FORM + "Body", text="The rules will not have it.")
        ann.ok(cmd="tap", target=FORM + "Post")
        ann.until(lambda: REFUSED in ann.texts(TOAST), "the refusal to be shown", seconds=10)
        toast = ann.ok(cmd="rect", target=TOAST + "/Text")
        assert toast["visible"], f"the refusal is not in view: {toast}"
        lint(ann, "a refused story")
        assert "Story posted successfully" not in ann.texts(TOAST)
        assert ann.get(SCREENS + "NewStory") is True, "the form closed on a refusal"
        for field, typed in (("Title", TOO_LONG), ("Body", "The rules will not have it.")):
            kept = ann.ask(cmd="get", target=FORM + field, field="TextInput.text").get("value")
            assert kept == typed, f"the {field} field holds {kept!r} after the refusal"
        logged = [line["text"] for line in ann.ok(cmd="log")["lines"]]
        assert any("refused a story" in line for line in logged), "the refusal was not logged"

        ann.ok(cmd="wait", seconds=3.5)  # the refusal's toast ends
        ann.ok(cmd="type", target=FORM + "Title", text="")  # the caret into the title
        for key in ("Delete", "Backspace"):
            for _ in TOO_LONG:
                ann.ok(cmd="key", key=key)
        ann.ok(cmd="type", target=FORM + "Title", text="Short title")
        title = ann.ask(cmd="get", target=FORM + "Title", field="TextInput.text").get("value")
        assert title == "Short title", f"the title reads {title!r}"
        ann.ok(cmd="tap", target=FORM + "Post")
        ann.until(lambda: "Story posted successfully" in ann.texts(TOAST), "the post to be taken")
        ann.until(lambda: ann.get(SCREENS + "Stories") is True, "the feed after posting")
        ann.until(lambda: in_feed(ann, "Short title"), "the story in the feed")

        # The feed keeps the stories it shows synced: one stream each, not the whole feed.
        stories_by_another(address, 14)  # with Ann's: 15, so two pages
        ann.ok(cmd="tap", target=MENU + "BottomBar/ToolsTab")
        ann.ok(cmd="wait", seconds=0.5)
        open_feed(ann)
        ann.until(lambda: in_feed(ann, "Old 09"), "the first page")
        ann.until(lambda: open_streams(address) == 10, "a stream for each of the ten shown")
        for _ in range(20):
            ann.ok(cmd="scroll", target=SCREENS + "Stories/Scroll", y=0)
            ann.ok(cmd="wait", seconds=0.3)
            if in_feed(ann, "Short title"):
                break
        ann.until(lambda: in_feed(ann, "Short title"), "the second page")
        ann.until(lambda: open_streams(address) == 15, "a stream for each of the fifteen shown")
        ann.ok(cmd="tap", target=MENU + "BottomBar/ToolsTab")
        ann.until(lambda: open_streams(address) == 10,
                  "the second page's streams to end once the feed is left")
    finally:
        ann.quit()
        server.terminate()
        server.wait(timeout=10)
    print("a refused story said why and kept its text; the feed streamed only what it showed")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2], sys.argv[3])
