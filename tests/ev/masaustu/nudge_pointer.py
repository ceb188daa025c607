#!/usr/bin/python3
# Moves the GNOME compositor's pointer by (DX, DY) pixels through a remote-desktop session of its
# own, as the person at the computer moving their mouse would (relative motion needs no screen
# cast). Run inside scripts/with-mutter.sh; prints "tamam" when the move was sent.
#   nudge_pointer.py DX DY
import os, sys

from gi.repository import GLib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "scripts"))
from mutter_bus import call

RD = "org.gnome.Mutter.RemoteDesktop"
(session,) = call(RD, "/org/gnome/Mutter/RemoteDesktop", RD, "CreateSession", None, "(o)")
call(RD, session, RD + ".Session", "Start", None, "()")
call(RD, session, RD + ".Session", "NotifyPointerMotionRelative",
     GLib.Variant("(dd)", (float(sys.argv[1]), float(sys.argv[2]))), "()")
call(RD, session, RD + ".Session", "Stop", None, "()")
print("tamam")
