#!/usr/bin/env python3
"""The patient walk: the real quellmar on the simulated board, on each
variant, over a patient database of a large practice (100 000 patients),
driven through X input events (XTest) as an operator drives the keypad, in
an X server and a network namespace of its own (as walk.py, whose set-up it
shares).

    patientwalk.py --binary quellmar --sim-bin scripts/sim-bin --sim-root scripts/sim-root
                   --resources build/share/quellmar/resources --version 2.8.1 [--keep DIR]

Per variant: the patient dialog opens from the keys (Patient on the Pro,
the settings' "Patient Database" on the Lite); the beginning of a known
patient's name is typed on the on-screen keyboard, and the time from the
last key to the table showing its one match is measured on the screen;
the match's exam starts, which makes that patient's folder; the dialog,
open again on the exam's patient, is cleared, and the time from the key to
the full list shown is measured too, as is the opening. Each time, from
the key's press to the first grab of the screen the table then stands on,
must stay under a second; the times are printed.
"""

import ctypes
import json
import os
import random
import sqlite3
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import walk  # noqa: E402  (the walk's display, root and program set-up)

PATIENTS = 100000
# The patient to find, in the middle of the table, and what is typed of its
# name: the letter before the last one still leaves a few others.
KNOWN = {"Name": "quenby", "Owner": "harrow", "Rfid": "982000000061803", "Species": "Bovine", "Gender": "F",
         "Neutered": "N", "Birthdate": "2021-04-17", "Weight": 512.5}
KNOWN_KEY = 61803
TYPED = "quenb"
# The on-screen keyboard below the form, and the middle of the screen
# where a box stands.
KEYBOARD = (160, 500, 700, 235)
BOX = (312, 240, 400, 60)
# The longest wait the operator may have after the last key.
LIMIT_S = 1.0
# A screen that stands this long after a change is the one shown.
SETTLED_S = 0.6


class X:
    """A client of the X server through libX11 and libXtst: key events as
    XTest sends them (the keypad's path through the window system), and
    grabs of screen regions, each in a few milliseconds, so that the
    moment a screen is shown is known to within a grab."""

    class Image(ctypes.Structure):
        _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                    ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                    ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                    ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]

    def __init__(self, display):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.xtst = ctypes.CDLL("libXtst.so.6")
        x11, xtst = self.x11, self.xtst
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XDefaultRootWindow.restype = ctypes.c_ulong
        x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x11.XStringToKeysym.restype = ctypes.c_ulong
        x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
        x11.XKeysymToKeycode.restype = ctypes.c_ubyte
        x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x11.XGetImage.restype = ctypes.POINTER(X.Image)
        x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                  ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x11.XDestroyImage.argtypes = [ctypes.POINTER(X.Image)]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.display = x11.XOpenDisplay(display.encode())
        if not self.display:
            raise walk.StepFailed("cannot open the display " + display)
        self.root = x11.XDefaultRootWindow(self.display)

    def close(self):
        if self.display:
            self.x11.XCloseDisplay(self.display)
            self.display = None

    def key(self, name):
        """Presses and releases a key; returns when the server had the press."""
        code = self.x11.XKeysymToKeycode(self.display, self.x11.XStringToKeysym(name.encode()))
        if not code:
            raise walk.StepFailed("no key code for " + name)
        self.xtst.XTestFakeKeyEvent(self.display, code, 1, 0)
        self.x11.XSync(self.display, 0)
        pressed = time.monotonic()
        self.xtst.XTestFakeKeyEvent(self.display, code, 0, 0)
        self.x11.XSync(self.display, 0)
        return pressed

    def grab(self, region):
        """The region's pixels (4 bytes a pixel: blue, green, red, unused),
        and the moment they were read."""
        x, y, w, h = region
        image = self.x11.XGetImage(self.display, self.root, x, y, w, h, 0xFFFFFFFF, 2)  # ZPixmap
        seen = time.monotonic()
        if not image:
            raise walk.StepFailed("no image of the screen")
        try:
            if image.contents.bits_per_pixel != 32:
                raise walk.StepFailed("a screen of %d bits a pixel" % image.contents.bits_per_pixel)
            line = image.contents.bytes_per_line
            data = ctypes.string_at(image.contents.data, line * h)
        finally:
            self.x11.XDestroyImage(image)
        if line != w * 4:
            data = b"".join(data[r * line:r * line + w * 4] for r in range(h))
        return Pixels(w, h, data), seen


class Pixels:
    def __init__(self, width, height, data):
        self.width, self.height, self.data = width, height, data

    def __eq__(self, other):
        return self.data == other.data

    def text_rows(self):
        """The table rows shown: runs of pixel lines with light text on the
        table's dark ground (a descender's few pixels do not count)."""
        lines = []
        stride = self.width * 4
        for y in range(self.height):
            row = self.data[y * stride:(y + 1) * stride]
            lines.append(sum(1 for i in range(0, stride, 8) if row[i + 1] > 150) > 8)
        runs, inside = 0, False
        for lit in lines:
            if lit and not inside:
                runs += 1
            inside = lit
        return runs


class PatientWalk(walk.Walk):
    def __init__(self, args, variant):
        super().__init__(args, variant)
        self.x = None
        self.times = {}

    def make_root(self):
        super().make_root()
        make_database(self.path("/home/dunlith/users/patientdatabase.sqlite"),
                      os.path.join(self.args.resources, "json", "sqlMetadataTable.jsonc"))

    def stop(self):
        if self.x:
            self.x.close()
        super().stop()

    def press(self, *names):
        for name in names:
            self.x.key(name)
            time.sleep(0.35)

    def until_shown(self, what, region, key, before, seconds=10):
        """Presses the key and waits for the region to change from before
        and then stand; returns the screen shown and the seconds from the
        key's press to the first grab that showed it."""
        pressed = self.x.key(key)
        grabs = []
        while True:
            pixels, seen = self.x.grab(region)
            grabs.append((pixels, seen))
            if pixels != before:
                first = len(grabs) - 1
                while first > 0 and grabs[first - 1][0] == pixels:
                    first -= 1
                if seen - grabs[first][1] >= SETTLED_S:
                    self.keep_shot(what)
                    return pixels, grabs[first][1] - pressed
            if seen - pressed > seconds:
                self.keep_shot(what)
                raise walk.StepFailed("%s: the screen %s in %d s" % (
                    what, "did not change" if pixels == before else "did not settle", seconds))
            time.sleep(0.005)

    def settle(self, region, seconds=10):
        """The region once it has stood unchanged for a while."""
        deadline = time.monotonic() + seconds
        shown, since = self.x.grab(region)
        while time.monotonic() < deadline:
            pixels, seen = self.x.grab(region)
            if pixels != shown:
                shown, since = pixels, seen
            elif seen - since >= SETTLED_S:
                return shown
            time.sleep(0.02)
        return shown

    def keep_shot(self, name):
        """A screenshot to keep, when they are kept."""
        if self.args.keep:
            self.grab(name)

    def timed(self, name, seconds):
        self.times[name] = seconds
        print("[%s] %s: %.3f s" % (self.variant, name, seconds), flush=True)
        self.check(seconds < LIMIT_S, "%s took %.3f s (at most %.1f s)" % (name, seconds, LIMIT_S))

    def open_dialog(self, what):
        """Opens the patient dialog from the keys; returns the seconds from
        the last key to its table shown."""
        if self.pro:
            last = "F8"
        else:
            self.menu_mode()
            self.press("F4", *["Down"] * 7)  # the settings' "Patient Database"
            last = "Return"
        # The live image below moves: any grab of it is the screen before.
        before, _ = self.x.grab(self.table)
        return self.until_shown(what, self.table, last, before)

    def walk(self):
        self.step("start: a unit with %d patients comes up in live scanning" % PATIENTS)
        self.make_root()
        self.start_display()
        self.start_app()
        self.check(self.wait_log(self.state("Normal"), 90), "no Normal state")
        self.xdotool("search", "--sync", "--onlyvisible", "--name", "^quellmar$", "windowfocus", "--sync")
        self.x = X(self.display)
        # The table's rows below the form: on the Pro the dialog fills the
        # content area, on the Lite the whole screen.
        self.table = (10, 280, 920, 205) if self.pro else (10, 255, 920, 235)

        self.step("open: the patient dialog shows the first patients")
        shown, seconds = self.open_dialog("open")
        self.check(shown.text_rows() >= 8, "the opened dialog lists %d rows" % shown.text_rows())
        self.timed("open", seconds)

        self.step("find: the typed beginning of a name shows its one patient")
        # Select on the name field opens the on-screen keyboard; the letters
        # go to it once it is there.
        keyboard, _ = self.until_shown("keyboard", KEYBOARD, "Return", self.x.grab(KEYBOARD)[0])
        for letter in TYPED[:-1]:
            self.press(letter)
        before = self.settle(self.table)
        shown, seconds = self.until_shown("found", self.table, TYPED[-1], before)
        self.check(shown.text_rows() == 1, "the search lists %d rows, not the one patient" % shown.text_rows())
        self.timed("find", seconds)

        self.step("exam: the one match is the known patient")
        self.until_shown("keyboard-closed", KEYBOARD, "KP_Enter", keyboard)
        self.press("Down", "Down", "Return")  # the table, on its one row
        self.keep_shot("chosen")
        if self.pro:
            start = "F1"
        else:
            self.press("Down")  # the Start button below the table
            start = "Return"
        # Its box: "New exam has started!", then live scanning.
        self.until_shown("exam-started", BOX, start, self.x.grab(BOX)[0])
        self.press("Return")
        folder = "/home/dunlith/users/*/Patients/%s" % KNOWN["Name"]
        self.check(self.wait_file(folder, 10), "no exam of %s: no folder %s" % (KNOWN["Name"], folder))
        self.keypad_focus("after the exam's box")

        self.step("clear: the dialog on the exam's patient lists every patient again")
        shown, _ = self.open_dialog("exam-patient")
        self.check(shown.text_rows() == 1, "the dialog of a running exam lists %d rows" % shown.text_rows())
        self.press("Right", "Right", "Down", "Down")  # the Clear button, right of the weight
        shown, seconds = self.until_shown("cleared", self.table, "Return", shown)
        self.check(shown.text_rows() >= 8, "Clear lists %d rows" % shown.text_rows())
        self.timed("clear", seconds)


def catalogue_columns(path):
    """The patients table's columns and their SQL types, from the shipped
    catalogue (JSON with whole-line comments)."""
    with open(path) as f:
        text = "\n".join(line for line in f.read().splitlines() if not line.lstrip().startswith("//"))
    return json.loads(text)["patients"]


def quoted(name):
    return '"%s"' % name.replace('"', '""')


def make_database(path, catalogue):
    """The patient table as the application makes it (its key column, then
    the catalogue's columns), filled with a practice's herds: common names
    with a number and two hundred owners; among them the known patient and
    nine others whose names begin with all but the last letter typed."""
    columns = catalogue_columns(catalogue)
    for column in KNOWN:
        if column not in columns:
            raise walk.StepFailed("the catalogue has no column " + column)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    database = sqlite3.connect(path)
    definitions = ['"keyId" INTEGER PRIMARY KEY AUTOINCREMENT'] + \
        ["%s %s" % (quoted(name), kind) for name, kind in columns.items()]
    database.execute("CREATE TABLE IF NOT EXISTS \"patients\" (%s)" % ", ".join(definitions))
    names = ["bella", "daisy", "molly", "rosie", "ruby", "lily", "clover", "buttercup", "maisie", "poppy",
             "duke", "bruno", "angus", "hereford", "star", "blossom", "queen", "quill", "bramble", "tilly"]
    owners = ["%s %s" % (first, last) for first in ("ann", "ben", "cara", "dan", "eve", "finn", "gus", "hal")
              for last in ("moor", "fenwick", "oakes", "hale", "ridley", "crane", "marsh", "tate", "wold",
                           "ashby", "barrow", "colt", "drake", "elm", "ford", "glen", "holt", "ives", "jory",
                           "kemp", "lund", "mace", "nash", "orr", "pike")]
    rng = random.Random(50)
    rows = []
    for key in range(1, PATIENTS + 1):
        if key == KNOWN_KEY:
            rows.append(dict(KNOWN, keyId=key))
            continue
        # A few others begin as the known one does, up to its last letter typed.
        name = "quenna%d" % key if key % 10007 == 0 else "%s%d" % (rng.choice(names), key)
        born = "%04d-%02d-%02d" % (rng.randint(2012, 2025), rng.randint(1, 12), rng.randint(1, 28))
        rows.append({"keyId": key, "Name": name, "Owner": rng.choice(owners),
                     "Rfid": "982000%09d" % rng.randint(0, 999999999), "Species": "Bovine",
                     "Gender": rng.choice("FM"), "Neutered": rng.choice(["", "N", "Y"]), "Birthdate": born,
                     "Weight": round(rng.uniform(40, 900), 1)})
    order = ["keyId"] + list(KNOWN)
    with database:
        database.executemany("INSERT INTO \"patients\" (%s) VALUES (%s)" %
                             (", ".join(quoted(c) for c in order), ", ".join("?" * len(order))),
                             ([row[c] for c in order] for row in rows))
    database.close()


def main():
    return walk.run(walk.arguments(), PatientWalk, ("Xvfb", "xdotool", "import", "mkenvimage", "unshare", "ip"),
                    ("libX11.so.6", "libXtst.so.6"), lambda run: ": " + ", ".join(
                        "%s %.0f ms" % (name, seconds * 1000) for name, seconds in run.times.items()))


if __name__ == "__main__":
    sys.exit(main())
