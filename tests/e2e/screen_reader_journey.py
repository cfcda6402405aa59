#!/usr/bin/env python3
"""The app as a screen reader reads it: a private accessibility bus (dbus-daemon) with its
registry (at-spi2-registryd), the built program driven headless, and the tree read over the bus
by the desktop's own client library (libatspi, through GObject introspection), as a reader does.
Checks the sign-in screen's buttons and fields (roles, names, states), that a secret field reads
as bullets, that the focus moves with Tab and is told of by events, that a button pressed over the
bus acts, and that the menu's tool cards are listed after signing up, told of by children-changed
events.

usage: screen_reader_journey.py PATH_TO_GHOSTHUNT
Exits 0 when the journey holds, 1 with the step that failed and the app's log otherwise."""
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from driven_app import App, DriverError, report_failure  # noqa: E402

REGISTRY = "/usr/libexec/at-spi2-registryd"
LOGIN = "LoginScene/Login/"


def start_bus(work):
    """A private bus that is both the session bus and the accessibility bus, with the registry on
    it; its address is put in this process's environment before libatspi is loaded."""
    socket = os.path.join(work, "bus")
    address = f"unix:path={socket}"
    daemon = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nopidfile",
                               f"--address={address}"], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    deadline = time.time() + 10
    while not os.path.exists(socket):
        if time.time() > deadline or daemon.poll() is not None:
            raise DriverError("the private bus did not start")
        time.sleep(0.02)
    os.environ["DBUS_SESSION_BUS_ADDRESS"] = address
    os.environ["AT_SPI_BUS_ADDRESS"] = address
    os.environ["GH_TEST_SESSION_BUS"] = address
    registry = subprocess.Popen([REGISTRY], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return daemon, registry


class Reader:
    """What a screen reader sees: the desktop's applications and their trees, and the events."""

    def __init__(self):
        import gi
        gi.require_version("Atspi", "2.0")
        from gi.repository import Atspi, GLib
        self.Atspi, self.GLib = Atspi, GLib
        self.events = []
        self.listener = Atspi.EventListener.new(self._heard)
        for kind in ("object:state-changed:focused", "object:children-changed", "focus:"):
            self.listener.register(kind)

    def _heard(self, event):
        try:
            self.events.append((event.type, event.detail1, event.source.get_accessible_id()))
        except Exception:  # the source may be gone by the time the event is read
            self.events.append((event.type, event.detail1, None))

    def pump(self):
        context = self.GLib.MainContext.default()
        while context.iteration(False):
            pass

    def app(self, name):
        desktop = self.Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            child = desktop.get_child_at_index(i)
            if child is not None and child.get_name() == name:
                return child
        return None

    def nodes(self, root):
        """Every node under root: (role name, name, states, object path, the node)."""
        found = []

        def walk(node):
            states = node.get_state_set()
            found.append({"role": node.get_role_name(), "name": node.get_name(),
                          "focused": states.contains(self.Atspi.StateType.FOCUSED),
                          "enabled": states.contains(self.Atspi.StateType.ENABLED),
                          "showing": states.contains(self.Atspi.StateType.SHOWING),
                          "path": node.get_accessible_id(), "node": node})
            for i in range(node.get_child_count()):
                child = node.get_child_at_index(i)
                if child is not None:
                    walk(child)
        walk(root)
        return found


def find(nodes, path):
    for n in nodes:
        if n["path"] == path:
            return n
    raise DriverError(f"{path} is not in the tree a reader sees: "
                      + ", ".join(n["path"] or n["role"] for n in nodes))


def journey(app, reader):
    app.until("the app on the desktop", lambda: reader.app("ghosthunt") is not None, seconds=30)
    root = reader.app("ghosthunt")
    app.until("the sign-in screen", lambda: app.active(LOGIN + "Initial/SignUp"))
    app.wait(0.5)

    # The first screen: its buttons by the texts on them, its window and panel.
    nodes = reader.nodes(root)
    assert nodes[0]["role"] == "application" and nodes[1]["role"] == "frame", nodes[:2]
    sign_up = find(nodes, LOGIN + "Initial/SignUp")
    assert (sign_up["role"], sign_up["name"]) == ("push button", "Create an account"), sign_up
    assert sign_up["enabled"] and sign_up["showing"] and not sign_up["focused"], sign_up
    hidden = [n["path"] for n in nodes if (n["path"] or "").startswith(LOGIN + "SignUpForm")]
    assert not hidden, f"the closed sign-up form is read out: {hidden}"

    # A button pressed over the bus acts as a tap does.
    Atspi = reader.Atspi
    assert Atspi.Action.get_localized_name(sign_up["node"], 0) == "press"
    assert Atspi.Action.do_action(sign_up["node"], 0)
    app.until("the sign-up form", lambda: app.active(LOGIN + "SignUpForm/Content/Username"))
    app.wait(0.5)
    reader.pump()
    assert any(e[0].startswith("object:children-changed") for e in reader.events), \
        "no children-changed event when the form opened"

    # The form's fields: entries named by their labels, the password a secret field.
    nodes = reader.nodes(root)
    table = [("SignUpForm/Content/Username", "entry", "User name"),
             ("SignUpForm/Content/Email", "entry", "E-mail"),
             ("SignUpForm/Content/Password", "password text", "Password"),
             ("SignUpForm/SignUpButton", "push button", "Sign up")]
    for path, role, name in table:
        n = find(nodes, LOGIN + path) if not path.endswith("Button") else \
            next((m for m in nodes if m["name"] == name and m["role"] == role), None)
        assert n is not None and (n["role"], n["name"]) == (role, name), (path, n)
        assert n["enabled"] and n["showing"], n

    # The focus moves with Tab; the reader reads it from the states and hears it as events.
    seen = []
    for _ in range(3):
        reader.events.clear()
        focus = app.ok(cmd="key", key="Tab")["focus"]
        app.ok(cmd="frames", n=2)
        time.sleep(0.1)
        reader.pump()
        focused = [n["path"] for n in reader.nodes(root) if n["focused"]]
        assert focused == [focus], f"driver focus {focus}, read as focused {focused}"
        told = [e for e in reader.events if e[0] == "object:state-changed:focused" and e[1] == 1]
        assert told and told[-1][2] == focus, f"focus on {focus} told as {reader.events}"
        seen.append(focus)
    assert len(set(seen)) == 3, f"Tab did not move the focus: {seen}"

    # What a secret field holds is read as bullets only.
    app.ok(cmd="type", target=LOGIN + "SignUpForm/Content/Password", text="hunter22secret")
    app.ok(cmd="frames", n=2)
    password = find(reader.nodes(root), LOGIN + "SignUpForm/Content/Password")["node"]
    read = reader.Atspi.Text.get_text(password, 0, -1)
    assert "hunter22" not in read and len(read) == len("hunter22secret"), read

    # Signed up, the menu's tool cards are listed, each by its title.
    app.ok(cmd="type", target=LOGIN + "SignUpForm/Content/Username", text="Casper")
    app.ok(cmd="type", target=LOGIN + "SignUpForm/Content/Email", text="casper@example.com")
    reader.events.clear()
    app.tap({"text": "Sign up"})
    app.until("the menu", lambda: app.scenes() == ["Persistent", "MenuScene"])
    app.wait(0.5)
    time.sleep(0.1)
    reader.pump()
    assert any(e[0].startswith("object:children-changed") for e in reader.events), \
        "no children-changed event when the menu came"
    nodes = reader.nodes(root)
    cards = {n["name"] for n in nodes if n["role"] == "push button"
             and (n["path"] or "").startswith("MenuScene/Menu/Screens/Home/Scroll/Content/Grid/")}
    for title in ("Spirit Box", "Word Generator", "Dowsing Rods", "Cat Ball", "Portal",
                  "Camera View", "Rod Test Rig", "Hunts"):
        assert title in cards, f"the tool card {title} is not listed: {sorted(cards)}"
    assert not any((n["path"] or "").startswith("LoginScene") for n in nodes), \
        "the sign-in screen is still read after it closed"


def main():
    program = sys.argv[1]
    work = tempfile.mkdtemp(prefix="gh-reader-e2e-")
    daemon = registry = app = None
    try:
        daemon, registry = start_bus(work)
        reader = Reader()
        app = App(program, os.path.join(work, "data"))
        journey(app, reader)
        print("screen reader journey held")
        return 0
    except (AssertionError, DriverError) as failure:
        if app is None:
            print(f"screen reader journey failed: {failure}")
            return 1
        try:
            app.lines()
        except (DriverError, BrokenPipeError, ValueError):
            pass
        return report_failure("screen reader journey", failure, app, __file__)
    finally:
        if app is not None:
            app.quit()
        for p in (registry, daemon):
            if p is not None:
                p.terminate()
                p.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
