#!/usr/bin/env python3
"""A stand-in for the desktop portal's file chooser, for tests on a private session bus.

It owns org.freedesktop.portal.Desktop on the bus named by DBUS_SESSION_BUS_ADDRESS, takes
FileChooser.SaveFile and FileChooser.OpenFile questions as the real portal does (the request
object at .../request/<sender>/<handle_token>, then its Response signal), writes each question as
a line of FOLDER/questions.jsonl and answers as FOLDER/answer.json says at the time:
  {"response": 0, "uris": ["file:///..."]}   chosen
  {"response": 1}                            cancelled
  "forge": true                              first a Response from another connection, choosing
                                             file:///forged (the app must not take it)
  "hold": true                               no answer; a Close of the request is written down
It writes FOLDER/ready once it owns the name.

usage: portal_standin.py FOLDER
"""
import json
import os
import sys

import dbus
import dbus.lowlevel
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

REQUEST = "org.freedesktop.portal.Request"
folder = sys.argv[1]


def note(record):
    with open(os.path.join(folder, "questions.jsonl"), "a") as f:
        f.write(json.dumps(record) + "\n")


def results(uris):
    return dbus.Dictionary({"uris": dbus.Array(uris, signature="s")}, signature="sv")


class Request(dbus.service.Object):
    @dbus.service.method(REQUEST)
    def Close(self):
        note({"closed": True})
        self.remove_from_connection()

    @dbus.service.signal(REQUEST, signature="ua{sv}")
    def Response(self, response, results):
        pass


class Chooser(dbus.service.Object):
    @dbus.service.method("org.freedesktop.portal.FileChooser", in_signature="ssa{sv}",
                         out_signature="o", sender_keyword="sender")
    def SaveFile(self, parent, title, options, sender=None):
        return self.ask("SaveFile", title, options, sender)

    @dbus.service.method("org.freedesktop.portal.FileChooser", in_signature="ssa{sv}",
                         out_signature="o", sender_keyword="sender")
    def OpenFile(self, parent, title, options, sender=None):
        return self.ask("OpenFile", title, options, sender)

    def ask(self, method, title, options, sender):
        token = str(options.get("handle_token", "t"))
        path = "/org/freedesktop/portal/desktop/request/%s/%s" % (
            sender[1:].replace(".", "_"), token)
        note({"method": method, "title": str(title),
              "options": {str(k): (bool(v) if isinstance(v, dbus.Boolean) else str(v))
                          for k, v in options.items()}})
        with open(os.path.join(folder, "answer.json")) as f:
            answer = json.load(f)
        request = Request(self.connection, path)

        def respond():
            if answer.get("forge"):
                other = dbus.bus.BusConnection(os.environ["DBUS_SESSION_BUS_ADDRESS"])
                forged = dbus.lowlevel.SignalMessage(path, REQUEST, "Response")
                forged.append(dbus.UInt32(0), results(["file:///forged"]), signature="ua{sv}")
                other.send_message(forged)
                other.flush()
                other.close()
            if not answer.get("hold"):
                request.Response(dbus.UInt32(answer["response"]), results(answer.get("uris", [])))
                request.remove_from_connection()
            return False

        GLib.idle_add(respond)
        return dbus.ObjectPath(path)


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    name = dbus.service.BusName("org.freedesktop.portal.Desktop", bus)
    Chooser(bus, "/org/freedesktop/portal/desktop")
    open(os.path.join(folder, "ready"), "w").close()
    GLib.MainLoop().run()
    del name


if __name__ == "__main__":
    main()
