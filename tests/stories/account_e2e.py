#!/usr/bin/env python3
"""A hunter's control of her own account, through the real program on a real board server:
Ann changes her password in Options (a wrong current one is refused and the form says so) and
signs in with the new one; she exports her data (the file in her data folder holds her story)
and deletes her account with her stories (the story leaves the board). Bea deletes hers keeping
her story, which stays signed "deleted user". Every screen of the account controls passes the
driver's lint.

With a text size other than 100 % only the account controls are linted (the screens passed on
the way do not all reflow yet).

Usage: account_e2e.py PATH_TO_GHOSTHUNT PATH_TO_GHOSTHUNT_SERVER [TEXT_SIZE_PERCENT]
"""
import glob
import json
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import stories_e2e  # noqa: E402
import moderation_e2e  # noqa: E402
from moderation_e2e import call, sign_up  # noqa: E402
from stories_e2e import App, MENU, SCREENS, open_feed, post, start_server  # noqa: E402

FORM = MENU + "AccountForm/"
PASSWORD = FORM + "PasswordPanel"
DELETE = FORM + "DeletePanel"
OPTIONS = SCREENS + "Options/Scroll/Content/"
TOAST = MENU + "Toast"
OWN = ("Menu/AccountForm/", "Options/Scroll/Content/ChangePassword",
       "Options/Scroll/Content/Export", "Options/Scroll/Content/DeleteAccount", "Menu/Confirm/")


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
    look(app, "password form")
    app.ok(cmd="tap", target=PASSWORD + "/Card/Change")
    if refused:
        app.until(lambda: refused in app.texts(PASSWORD), "the form to say: " + refused)
        look(app, "password refused")
        app.ok(cmd="tap", target=PASSWORD + "/Card/Cancel")
    else:
        app.until(lambda: app.get(PASSWORD) is False, "the password to be changed")
        app.until(lambda: "Your password is changed." in app.texts(TOAST), "the change's toast")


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
    look(app, "delete form")
    app.ok(cmd="tap", target=DELETE + "/Card/Delete")
    app.until(lambda: app.get(MENU + "Confirm/Panel") is True, "the question whether to delete")
    look(app, "delete confirmation")
    app.ok(cmd="tap", target=MENU + "Confirm/Panel/Card/Confirm")
    app.until(lambda: app.get("LoginScene/Login/Initial") is True, "the sign-in screen")


def board_stories(address, reader):
    return call(address, "GET", "/v1/db/stories", token=reader["token"]) or {}


def main(program, server_program, size=None):
    if size and int(size) != 100:
        stories_e2e.lint = lambda app, screen: []
        moderation_e2e.EVERY_SCREEN = False
        moderation_e2e.OWN_SCREENS = OWN
    work = tempfile.mkdtemp(prefix="gh-account-e2e-")
    server, address = start_server(server_program, os.path.join(work, "server"))
    data = os.path.join(work, "device")
    if size:
        os.makedirs(data, exist_ok=True)
        with open(os.path.join(data, "settings.json"), "w") as f:
            json.dump({"TextSizePercent": int(size)}, f)
    app = App(program, data, "--board", address)
    try:
        journey(app, address, data)
    finally:
        app.quit()
        server.terminate()
        server.wait(timeout=10)
    print("a password was changed and used, an account exported and two deleted, "
          "with and without their stories")


def journey(app, address, data):
    reader = call(address, "POST", "/v1/auth/signup",
                  {"email": "reader@example.com", "password": "password1"})
    sign_up(app, "Ann", "ann@example.com")
    post(app, "The cold spot in the attic", "It moved when we did.")

    change_password(app, "not-my-password", "password2", refused="That password is not right.")
    change_password(app, "password1", "password2")
    stories_e2e.sign_out(app)
    sign_in(app, "ann@example.com", "password1")
    app.until(lambda: app.texts("LoginScene/Login/Toast"), "the old password to be refused")
    assert app.get("LoginScene/Login/LogInForm") is True, "the old password still signs in"
    # The form keeps what was typed: the old password is erased first.
    app.ok(cmd="tap", target="LoginScene/Login/LogInForm/Content/Password")
    app.ok(cmd="key", key="End")
    for _ in "password1":
        app.ok(cmd="key", key="Backspace")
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


if __name__ == "__main__":
    main(*sys.argv[1:])
