#!/usr/bin/env python3
"""A hunter posts while the board server is away, through the real program and server: the
feed shows what was read before, marked as an offline copy, also after the program is started
again while the server is still away; the story form says at once that
the story is kept for later and clears; once the server is back the story reaches the board
exactly once (read back over HTTP by a second user's session).

Usage: offline_e2e.py PATH_TO_GHOSTHUNT PATH_TO_GHOSTHUNT_SERVER
"""
import json
import os
import sys
import tempfile
import time
import urllib.parse
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from driven_app import lint  # noqa: E402
from stories_e2e import (App, SCREENS, MENU, in_feed, open_feed, post, sign_up,  # noqa: E402
                         start_server)

WAITING = "Saved. It will be sent when the board can be reached."
MARKER = SCREENS + "Stories/Offline"
TOAST = "MenuScene/Menu/Toast"


def board_stories(address):
    """The titles of the stories on the board, read by a user of their own over HTTP."""
    def call(method, path, body=None, token=None):
        request = urllib.request.Request(address + path, method=method,
                                         data=json.dumps(body).encode() if body else None)
        request.add_header("Content-Type", "application/json")
        if token:
            request.add_header("Authorization", "Bearer " + token)
        with urllib.request.urlopen(request, timeout=5) as answer:
            return json.loads(answer.read())
    account = {"email": "reader@example.com", "password": "password1"}
    try:
        session = call("POST", "/v1/auth/signin", account)
    except urllib.error.HTTPError:
        session = call("POST", "/v1/auth/signup", account)
    stories = call("GET", "/v1/db/stories", token=session["token"]) or {}
    return [story["title"] for story in stories.values()]


def marker_seen(app):
    answer = app.ask(cmd="rect", target=MARKER)
    return bool(answer.get("ok") and answer.get("visible"))


def main(program, server_program):
    work = tempfile.mkdtemp(prefix="gh-offline-e2e-")
    server_data = os.path.join(work, "server")
    server, address = start_server(server_program, server_data)
    port = int(address.rsplit(":", 1)[1])
    ann = App(program, os.path.join(work, "ann"), "--board", address)
    ann.get = lambda target: ann.ask(cmd="get", target=target).get("value")
    try:
        sign_up(ann, "Ann", "ann@example.com")
        post(ann, "Before the storm", "The lights flickered twice.")
        ann.until(lambda: in_feed(ann, "Before the storm"), "the first story in the feed")
        assert not marker_seen(ann), "the feed is marked offline while the server is up"

        server.terminate()
        server.wait(timeout=10)
        # Away from the feed and back: it is read again, from the copy kept on the device.
        ann.ok(cmd="tap", target=MENU + "BottomBar/ProfileTab")
        ann.ok(cmd="wait", seconds=1)
        ann.ok(cmd="tap", target=MENU + "BottomBar/StoriesTab")
        ann.until(lambda: marker_seen(ann), "the offline mark on the feed", seconds=10)
        ann.until(lambda: in_feed(ann, "Before the storm"), "the kept copy of the feed")
        assert "Offline copy" in ann.texts(MARKER)
        lint(ann, "feed while the board is out of reach")

        # Started again with the server still away: the copy kept on the device shows.
        ann.quit()
        ann = App(program, *ann.arguments)
        ann.get = lambda target: ann.ask(cmd="get", target=target).get("value")
        open_feed(ann)
        ann.until(lambda: marker_seen(ann), "the offline mark after a restart", seconds=10)
        ann.until(lambda: in_feed(ann, "Before the storm"), "the kept copy after a restart")

        ann.ok(cmd="tap", target=SCREENS + "Stories/NewStoryButton")
        ann.ok(cmd="wait", seconds=0.5)
        ann.ok(cmd="type", target=SCREENS + "NewStory/Title", text="Posted in the dark")
        ann.ok(cmd="type", target=SCREENS + "NewStory/Body", text="The server was away.")
        began = time.time()
        ann.ok(cmd="tap", target=SCREENS + "NewStory/Post")
        ann.until(lambda: WAITING in ann.texts(TOAST), "the saved-for-later notice", seconds=3)
        assert time.time() - began < 3, "the notice took %.1f s" % (time.time() - began)
        lint(ann, "saved-for-later notice")
        # The form goes back once the button's click has played.
        ann.until(lambda: ann.get(SCREENS + "NewStory") is False, "the form to close", seconds=2)
        assert ann.ask(cmd="get", target=SCREENS + "NewStory/Title",
                       field="TextInput.text").get("value") == "", "the form was not cleared"
        ann.until(lambda: in_feed(ann, "Posted in the dark"), "the kept story in the feed")

        server, _ = start_server(server_program, server_data, port)
        deadline = time.time() + 60
        while board_stories(address).count("Posted in the dark") == 0:
            assert time.time() < deadline, "the kept story never reached the board"
            ann.ok(cmd="wait", seconds=0.2)
            time.sleep(0.1)
        ann.until(lambda: not marker_seen(ann), "the offline mark to go", seconds=30)
        ann.ok(cmd="wait", seconds=2)
        time.sleep(1)
        titles = board_stories(address)
        assert titles.count("Posted in the dark") == 1, f"the board holds {titles}"
        assert titles.count("Before the storm") == 1, f"the board holds {titles}"
    finally:
        ann.quit()
        server.terminate()
        server.wait(timeout=10)
    print("a story posted while the board server was away said so and arrived once")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
