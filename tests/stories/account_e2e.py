#!/usr/bin/env python3
"""A hunter's control of her own account, through the real program on a real board server:
Ann changes her user name in Options (one another hunter has, in any case, is refused and the
form says so; her next story is signed with the new one). She changes her password in Options (a wrong current one is refused and the form says so) and
signs in with the new one; she exports her data (the file in her data folder holds her story)
and deletes her account with her stories (the story leaves the board). Bea deletes hers keeping
her story, which stays signed "deleted user". Dan has forgotten his password: "Forgot password?"
on the sign-in screen mails him a code (read from a local SMTP sink) that sets a new one, with
which he signs in. On the board embedded in the app a taken user name is refused as well, and a
free one taken. Every screen of the account controls passes the driver's lint.

Usage: account_e2e.py PATH_TO_GHOSTHUNT PATH_TO_GHOSTHUNT_SERVER [TEXT_SIZE_PERCENT]
"""
import glob
import re
import socket
import subprocess
import json
import os
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import stories_e2e  # noqa: E402
import moderation_e2e  # noqa: E402
from moderation_e2e import call, captioned, sign_up  # noqa: E402
from stories_e2e import App, MENU, SCREENS, open_feed, post, start_server  # noqa: E402

FORM = MENU + "AccountForm/"
PASSWORD = FORM + "PasswordPanel"
DELETE = FORM + "DeletePanel"
OPTIONS = SCREENS + "Options/Scroll/Content/"
TOAST = MENU + "Toast"
NAME = MENU + "NameForm/Panel"


def look(app, screen):
    moderation_e2e.look(app, "account " + screen)


def options(app, button):
    app.ok(cmd="tap", target=MENU + "BottomBar/OptionsTab")
    app.ok(cmd="wait", seconds=0.5)
    for y in (1, 0.8, 0.6):  # at large text the button may be further down
        if app.tapped(OPTIONS + button):
            return
        app.ok(cmd="scroll", target=SCREENS + "Options/Scroll", y=y - 0.2)
        app.ok(cmd="frames", n=2)
    raise AssertionError("the Options button " + button + " could not be tapped")


def change_password(app, old, new, refused=None):
    options(app, "ChangePassword")
    app.until(lambda: app.get(PASSWORD) is True, "the password form")
    app.ok(cmd="type", target=PASSWORD + "/Card/Old", text=old)
    app.ok(cmd="type", target=PASSWORD + "/Card/New", text=new)
    assert old not in app.texts(PASSWORD), "a password is shown in the clear"
    captioned(app, PASSWORD + "/Card", ("Old", "Current password"), ("New", "New password"))
    look(app, "password form")
    app.ok(cmd="tap", target=PASSWORD + "/Card/Change")
    if refused:
        app.until(lambda: refused in app.texts(PASSWORD), "the form to say: " + refused)
        look(app, "password refused")
        app.ok(cmd="tap", target=PASSWORD + "/Card/Cancel")
    else:
        app.until(lambda: app.get(PASSWORD) is False, "the password to be changed")
        app.until(lambda: "Your password is changed." in app.texts(TOAST), "the change's toast")


def change_name(app, current, name, taken=False):
    """Chooses `name` in place of `current` in Options; with taken, the board refuses it and the
    form says so, and the user keeps the name they have."""
    options(app, "ChangeUserName")
    app.until(lambda: app.get(NAME) is True, "the user name form")
    field = NAME + "/Card/Name"
    shown = app.ok(cmd="get", target=field, field="TextInput.text")["value"]
    assert shown == current, f"the form opens with {shown!r}, not the current name {current!r}"
    erase(app, field, current)
    app.ok(cmd="type", target=field, text=name)
    look(app, "user name form")
    app.ok(cmd="tap", target=NAME + "/Card/Save")
    if taken:
        app.until(lambda: "That user name is taken. Please choose another one" in app.texts(NAME),
                  "the form to say the name is taken")
        look(app, "user name taken")
        app.ok(cmd="tap", target=NAME + "/Card/Cancel")
        app.until(lambda: app.get(NAME) is False, "the form to close, the name kept")
    else:
        app.until(lambda: app.get(NAME) is False, "the new user name to be saved")
        app.until(lambda: "Your user name is changed." in app.texts(TOAST), "the change's toast")


def erase(app, target, text):
    """Erases `text` typed into the input `target` (a form keeps what was typed)."""
    app.ok(cmd="tap", target=target)
    app.ok(cmd="key", key="End")
    for _ in text:
        app.ok(cmd="key", key="Backspace")


def sign_in(app, email, password):
    app.until(lambda: app.tapped("LoginScene/Login/Initial/LogIn"), "the sign-in screen")
    app.ok(cmd="wait", seconds=0.8)
    app.ok(cmd="type", target="LoginScene/Login/LogInForm/Content/Email", text=email)
    app.ok(cmd="type", target="LoginScene/Login/LogInForm/Content/Password", text=password)
    app.ok(cmd="tap", target="LoginScene/Login/LogInForm/Content/Submit")


def delete_account(app, password, keep):
    options(app, "DeleteAccount")
    app.until(lambda: app.get(DELETE) is True, "the delete form")
    app.ok(cmd="tap", target=DELETE + "/Card/Delete")
    app.until(lambda: "Enter your password to delete your account." in app.texts(DELETE),
              "the form to ask for the password")
    if keep:
        app.ok(cmd="tap", target=DELETE + "/Card/Keep")
        assert 'Keep my stories as "deleted user"' in app.texts(DELETE + "/Card/Keep")
    app.ok(cmd="type", target=DELETE + "/Card/Password", text=password)
    captioned(app, DELETE + "/Card", ("Password", "Password"))
    look(app, "delete form")
    app.ok(cmd="tap", target=DELETE + "/Card/Delete")
    app.until(lambda: app.get(MENU + "Confirm/Panel") is True, "the question whether to delete")
    look(app, "delete confirmation")
    app.ok(cmd="tap", target=MENU + "Confirm/Panel/Card/Confirm")
    app.until(lambda: app.get("LoginScene/Login/Initial") is True, "the sign-in screen")


def board_stories(address, reader):
    return call(address, "GET", "/v1/db/stories", token=reader["token"]) or {}


def start_mail_sink(maildir):
    """Debian's aiosmtpd on a free loopback port, keeping every mail in `maildir`."""
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        port = probe.getsockname()[1]
    sink = subprocess.Popen(["/usr/bin/python3", "-m", "aiosmtpd", "-n", "-l", f"127.0.0.1:{port}",
                             "-c", "aiosmtpd.handlers.Mailbox", maildir],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for _ in range(100):
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return sink, port
        except OSError:
            time.sleep(0.1)
    sink.kill()
    raise AssertionError("the SMTP sink did not start (python3-aiosmtpd)")


def mailed_code(maildir, address):
    for mail in sorted(glob.glob(os.path.join(maildir, "new", "*")), key=os.path.getmtime):
        text = open(mail, errors="replace").read()
        if address in text and (found := re.search(r"code: ([0-9]{8})", text)):
            return found.group(1)
    return None


def main(program, server_program, size=None):
    work = tempfile.mkdtemp(prefix="gh-account-e2e-")
    maildir = os.path.join(work, "mail")
    sink, mail_port = start_mail_sink(maildir)
    server, address = start_server(server_program, os.path.join(work, "server"), None,
                                   "--smtp-host", "127.0.0.1", "--smtp-port", str(mail_port),
                                   "--smtp-tls", "none", "--smtp-sender", "board@example.com")
    data, embedded_data = os.path.join(work, "device"), os.path.join(work, "embedded")
    for folder in (data, embedded_data) if size else ():
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "settings.json"), "w") as f:
            json.dump({"TextSizePercent": int(size)}, f)
    app = App(program, data, "--board", address)
    embedded = None
    try:
        journey(app, address, data)
        reset(app, address, maildir)
        app.quit()
        embedded = App(program, embedded_data)
        names_on_the_embedded_board(embedded)
    finally:
        app.quit()
        if embedded:
            embedded.quit()
        server.terminate()
        server.wait(timeout=10)
        sink.terminate()
        sink.wait(timeout=10)
    print("a password was changed and used, an account exported and two deleted, "
          "with and without their stories, and a forgotten password was reset from the mail")


def journey(app, address, data):
    reader = call(address, "POST", "/v1/auth/signup",
                  {"email": "reader@example.com", "password": "password1"})
    call(address, "PUT", f"/v1/db/users/{reader['uid']}/username", "Cleo", reader["token"])
    sign_up(app, "Ann", "ann@example.com")
    change_name(app, "Ann", "cLEO", taken=True)
    change_name(app, "Ann", "Annabel")
    open_feed(app)
    post(app, "The cold spot in the attic", "It moved when we did.")
    signed = [s.get("author") for s in board_stories(address, reader).values()
              if s.get("title") == "The cold spot in the attic"]
    assert signed == ["Annabel"], f"the story after the change is signed {signed}"

    change_password(app, "not-my-password", "password2", refused="That password is not right.")
    change_password(app, "password1", "password2")
    stories_e2e.sign_out(app)
    sign_in(app, "ann@example.com", "password1")
    app.until(lambda: app.texts("LoginScene/Login/Toast"), "the old password to be refused")
    assert app.get("LoginScene/Login/LogInForm") is True, "the old password still signs in"
    # The form keeps what was typed: the old password is erased first.
    erase(app, "LoginScene/Login/LogInForm/Content/Password", "password1")
    app.ok(cmd="type", target="LoginScene/Login/LogInForm/Content/Password", text="password2")
    app.ok(cmd="tap", target="LoginScene/Login/LogInForm/Content/Submit")
    open_feed(app)

    options(app, "Export")
    app.until(lambda: "exports/account-" in " ".join(app.texts(TOAST)), "the export's toast")
    files = glob.glob(os.path.join(data, "exports", "account-*.json"))
    assert len(files) == 1, f"the export is not in the data folder: {files}"
    exported = json.load(open(files[0]))
    assert "The cold spot in the attic" in json.dumps(exported["stories"]), exported

    delete_account(app, "password2", keep=False)
    titles = [s.get("title") for s in board_stories(address, reader).values()]
    assert "The cold spot in the attic" not in titles, "a deleted account's story stayed"

    sign_up(app, "Bea", "bea@example.com")
    post(app, "Footsteps on the gravel", "Nobody was outside.")
    delete_account(app, "password1", keep=True)
    kept = [s for s in board_stories(address, reader).values()
            if s.get("title") == "Footsteps on the gravel"]
    assert kept and kept[0].get("author") == "deleted user", f"the kept story: {kept}"



def names_on_the_embedded_board(app):
    """Two hunters on one device and the board inside the app: a name the other has is refused,
    a free one taken."""
    sign_up(app, "Ann", "ann@example.com")
    stories_e2e.sign_out(app)
    sign_up(app, "Bea", "bea@example.com")
    change_name(app, "Bea", "ANN", taken=True)
    change_name(app, "Bea", "Beatrice")
    open_feed(app)
    post(app, "Steps in the hall", "Three, then silence.")
    app.ok(cmd="tap", target={"text": "Steps in the hall"})
    app.until(lambda: "Beatrice" in " ".join(app.texts(SCREENS + "StoryView/Scroll/Content")),
              "the story signed with the new name")


RESET = "LoginScene/Login/Reset/Panel"


def reset(app, address, maildir):
    call(address, "POST", "/v1/auth/signup", {"email": "dan@example.com", "password": "password1"})
    app.until(lambda: app.tapped("LoginScene/Login/Initial/LogIn"), "the sign-in screen")
    app.ok(cmd="wait", seconds=0.8)
    app.ok(cmd="scroll", target="LoginScene/Login/LogInForm", y=0)  # at large text it scrolls
    app.until(lambda: app.tapped("LoginScene/Login/LogInForm/Content/Forgot"),
              "Forgot password? on the sign-in screen")
    app.until(lambda: app.get(RESET) is True, "the reset form")
    app.ok(cmd="type", target=RESET + "/EmailCard/Email", text="dan@example.com")
    captioned(app, RESET + "/EmailCard", ("Email", "E-mail"))
    look(app, "reset e-mail")
    app.ok(cmd="tap", target=RESET + "/EmailCard/Send")
    app.until(lambda: app.get(RESET + "/CodeCard") is True, "the code form")
    assert any(app.texts(RESET + "/CodeCard/Message")), "the form does not say a code was sent"
    app.until(lambda: mailed_code(maildir, "dan@example.com"), "the mail with the code")
    code = mailed_code(maildir, "dan@example.com")
    wrong = "00000000" if code != "00000000" else "11111111"
    for given, refused in ((wrong, "That code is not right or has run out."), (code, None)):
        app.ok(cmd="type", target=RESET + "/CodeCard/Code", text=given)
        app.ok(cmd="type", target=RESET + "/CodeCard/NewPassword", text="new-password")
        captioned(app, RESET + "/CodeCard", ("Code", "Code from the e-mail"),
                  ("NewPassword", "New password"))
        look(app, "reset code")
        app.ok(cmd="tap", target=RESET + "/CodeCard/Set")
        if refused:
            app.until(lambda: refused in app.texts(RESET), "the form to say: " + refused)
            look(app, "reset code refused")
            for field, text in (("Code", given), ("NewPassword", "new-password")):
                erase(app, RESET + "/CodeCard/" + field, text)
    app.until(lambda: app.get(RESET) is False, "the new password to be set")
    app.ok(cmd="scroll", target="LoginScene/Login/LogInForm", y=1)
    app.ok(cmd="type", target="LoginScene/Login/LogInForm/Content/Email", text="dan@example.com")
    app.ok(cmd="type", target="LoginScene/Login/LogInForm/Content/Password", text="new-password")
    app.ok(cmd="tap", target="LoginScene/Login/LogInForm/Content/Submit")
    open_feed(app)


if __name__ == "__main__":
    main(*sys.argv[1:])
