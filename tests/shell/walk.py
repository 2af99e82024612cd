#!/usr/bin/env python3
"""The walk: the real quellmar on the simulated board, on each variant, as the
desktop run starts it (scripts/sim-launch.sh: the root's programs and
shipped files, the stand-ins, the restart, a network namespace of its own),
under an X server of its own at 1024x768, driven only through X input
events (xdotool) as an operator drives the keypad. Each step is checked on
the screen (pixels of a region of a screenshot, texts read by tesseract) or
on the log's state lines, and on disk.

    walk.py --binary build/src/quellmar --sim-bin scripts/sim-bin --sim-root scripts/sim-root
            --resources build/share/quellmar/resources --version 2.8.1 [--variant PRO] [--keep DIR]

The steps, per variant: start, live image, gain, the exam type stepped by Up
and Down (its name on the screen, the probe's format applied anew), freeze
and cine, a caliper distance across the phantom's cyst (its label read by
tesseract, against the cyst's size and the distance clicked at the format's
scale), Save (the still's pixels against the live image's phantom) and
Record (each file named for the date and time it was taken), a patient's
exam, Review of the patient's clip (it plays, is renamed and exported to the
stick, the copy byte for byte), the AI's result item and its verdict, every
settings page by its title, Backup, then the exam type stepped, the clip,
the patient and a beef visit removed and a recording added, Restore offering
the archive and bringing the clip back byte for byte, the patient, the visit
and the backup's settings with it (the exam type shown after the restart
after it), deep power-down and back (its time-out 3 s through the simulated
board's scenario) with the sounder's patterns, and the drained battery's
orderly end. A step that fails ends the variant's walk
with the step's name, what it saw and the log's end; the exit status is 1
when a variant failed.
"""

import argparse
import ctypes
import datetime
import glob
import json
import math
import os
import re
import shutil
import signal
import sqlite3
import struct
import subprocess
import sys
import tempfile
import time
import zipfile
import zlib

WIDTH, HEIGHT = 1024, 768
# Where the linear probe's image lies on the screen.
IMAGE = (330, 120, 360, 520)
# The top strip, where a full-screen dialog has its title.
TOP = (0, 0, WIDTH, 30)
# Beside the image at its top, where the AI's result item (the traffic
# lights and the progress) is drawn; black without it.
AI_ITEM = (724, 28, 236, 130)
# The item's progress bar of the features the model gathered: its
# outline alone until the encoder runs, filled as features come, green from
# the 20th on, when the pregnancy head gives its verdict.
AI_BAR = (770, 124, 166, 12)
# The steps of Gain + that bring the phantom's mean above what the plain
# pregnancy model's encoder needs: the detector scores five stripes of the
# view by their mean grey, and at the walk's start (45 dB) the pregnant and
# horn stripes together stay under 0.8, so the item stays on
# "Acquiring..." with an empty bar; at 55 dB they pass it: the uterus
# light turns orange (its score between 50 and 80 %), the ovary's stays
# red, the bar fills and turns green, and the head's verdict stays under
# the 90 % that shows "Pregnant".
AI_GAIN_STEPS = 10
# The screen above the soft-key bar and the patient field: a dialog's title
# and focus frame are orange there.
CONTENT = (0, 25, 960, 670)
# The welcome page's "I have read and agree" row, lit with the focus.
WELCOME_AGREE = (14, 658, 430, 22)
# Where a page or a box has its orange title bar: from the top of the screen
# (a full-screen page's) to the soft keys.
TITLES = (0, 0, 960, 700)
# The phantom's round cyst (docs/SIMULATED_IMAGE.md): black, 10 mm across,
# 25 mm deep; at the walk's depth of 6 cm it lies in the image's upper half,
# below the bright layer and above the other dark structures.
CYST_MM = 10.0
CYST_SEARCH = (242, 230, 476, 220)
# A caliper's label against the phantom's cyst: the label gives 0.1 mm and
# the walk's clicks land on whole pixels (0.08 mm at 12 pixels a
# millimetre); the cyst's edge found from blocks of 4 x 4 pixels is a pixel
# or two inside the true one. Half a millimetre against the cyst, and
# 0.2 mm against the distance clicked, where a scale 5 % off (1.0 mm on
# 20 mm of the vet's measurements) is out.
CYST_BOUND_MM = 0.5
CLICKED_BOUND_MM = 0.2
# The exam type's name in the top strip, white on black, left of the clock.
EXAM_TYPE = (300, 0, 170, 25)
# The linear probe's exam types in the setting's order (their names'):
# live scanning's Up steps to the one before, Down to the next. The walk
# starts on the default, Cow, the last.
EXAM_TYPES = ("Calf", "Cow")
# The patient database's title: over the content area on the Pro, over the
# whole screen on the Lite.
PATIENT_TITLE = (0, 0, 960, 60)
# The database's commands: the Pro's soft keys F1 to F5; on the Lite a row
# of buttons below the list, 204 pixels apart.
PATIENT_COMMANDS = ["Start", "Create", "Edit", "Delete", "End"]
# The review browser's list of folders and files.
REVIEW_LIST = (5, 100, 565, 540)
# The unit's databases, and the visit the walk puts in the beef store.
PATIENT_DATABASE = "/home/dunlith/users/patientdatabase.sqlite"
BEEF_DATABASE = "/home/dunlith/users/beef.sqlite"
BEEF_VISIT = "walk-visit"
# The sounder's patterns, as the beep program's arguments.
BEEP_ENTER_DEEP_POWER_DOWN = "-f 600 -l 250 -n -f 400 -l 200 -n -f 600 -l 250"
BEEP_EXIT_DEEP_POWER_DOWN = "-f 400 -l 250 -n -f 600 -l 200 -n -f 400 -l 250"


# The least time a wait for an event (a log line, a file, a screen, a
# sound) is given before the step fails: a safety net far above the second
# or less the event takes on an idle machine, for a loaded two-core one.
# A wait returns as soon as its event is there.
WAIT_NET_S = 30

# One thread: tesseract's OpenMP threads, on a loaded machine, take seconds
# to read a word that one thread reads in a tenth.
TESSERACT_ENV = {**os.environ, "OMP_THREAD_LIMIT": "1"}


class StepFailed(Exception):
    pass


def millimetres(label):
    """A distance label ("0.99 cm", "9.90 mm") in millimetres; None for
    anything else."""
    found = re.search(r"(\d+\.\d+) ?(cm|mm)", label)
    if not found:
        return None
    return float(found.group(1)) * (10 if found.group(2) == "cm" else 1)


class Screen:
    """One grab of the X screen (RGB, 8 bits a channel)."""

    def __init__(self, data):
        if len(data) != WIDTH * HEIGHT * 3:
            raise StepFailed("screenshot of %d bytes" % len(data))
        self.data = data

    def grey(self, x, y):
        i = (y * WIDTH + x) * 3
        r, g, b = self.data[i], self.data[i + 1], self.data[i + 2]
        return (r * 11 + g * 16 + b * 5) // 32

    def rgb(self, x, y):
        i = (y * WIDTH + x) * 3
        return self.data[i], self.data[i + 1], self.data[i + 2]

    def points(self, region, step=2):
        x0, y0, w, h = region
        for y in range(y0, y0 + h, step):
            for x in range(x0, x0 + w, step):
                yield x, y

    def mean(self, region):
        values = [self.grey(x, y) for x, y in self.points(region)]
        return sum(values) / len(values)

    def deviation(self, region):
        values = [self.grey(x, y) for x, y in self.points(region)]
        m = sum(values) / len(values)
        return (sum((v - m) ** 2 for v in values) / len(values)) ** 0.5

    def changed(self, other, region):
        """Pixels (of every second row and column) whose grey differs by more than 8."""
        return sum(1 for x, y in self.points(region) if abs(self.grey(x, y) - other.grey(x, y)) > 8)

    def row(self, x0, y, w, step=1):
        """The pixels of a row from x0 on, every step-th, as (r, g, b)."""
        start = (y * WIDTH + x0) * 3
        data = self.data[start:start + w * 3]
        return zip(data[0::3 * step], data[1::3 * step], data[2::3 * step])

    def orange(self, region):
        """Pixels (of every second row and column) of the kit's orange: soft-key
        texts, dialog titles, the focus frame."""
        x0, y0, w, h = region
        return sum(1 for y in range(y0, y0 + h, 2) for r, g, b in self.row(x0, y, w, 2)
                   if r > 200 and 70 < g < 170 and b < 90)

    def cyst(self, region):
        """The black disc in a region: its centre and radius in pixels, from
        the blocks of 4 x 4 pixels that are black (a mean grey below 24,
        where the speckle around it is near 128); None without one."""
        x0, y0, w, h = region
        blocks = []
        for y in range(y0, y0 + h - 3, 4):
            for x in range(x0, x0 + w - 3, 4):
                if sum(self.grey(x + i, y + j) for i in range(4) for j in range(4)) < 24 * 16:
                    blocks.append((x + 2, y + 2))
        if len(blocks) < 50:
            return None
        cx = sum(b[0] for b in blocks) / len(blocks)
        cy = sum(b[1] for b in blocks) / len(blocks)
        return round(cx), round(cy), math.sqrt(len(blocks) * 16 / math.pi)

    def text(self, region):
        """The orange text in a region (a measurement's label), read by
        tesseract: each pixel's orange (red less blue, which grey and black
        lack) as ink on white, at three times the size; "" without orange."""
        x0, y0, w, h = region
        ink = {}
        for y in range(y0, y0 + h):
            for x in range(x0, x0 + w):
                r, g, b = self.rgb(x, y)
                ink[x, y] = min(255, max(0, (r - b) * 255 // 200))
        lit = [p for p, v in ink.items() if v > 200]
        if not lit:
            return ""
        left, right = min(p[0] for p in lit) - 6, max(p[0] for p in lit) + 7
        top, bottom = min(p[1] for p in lit) - 6, max(p[1] for p in lit) + 7
        rows = []
        for y in range(top, bottom):
            row = bytes(v for x in range(left, right) for v in (255 - ink.get((x, y), 0),) * 3)
            rows += [row] * 3
        image = b"P5 %d %d 255\n" % (3 * (right - left), 3 * (bottom - top)) + b"".join(rows)
        out = subprocess.run(["tesseract", "stdin", "stdout", "--psm", "7", "-c",
                              "tessedit_char_whitelist=0123456789.cm "],
                             input=image, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=30,
                             env=TESSERACT_ENV)
        return out.stdout.decode("ascii", "replace").strip()

    def is_orange(self, x, y):
        r, g, b = self.rgb(x, y)
        return r > 200 and 70 < g < 170 and b < 90

    def title_bar(self, region=TITLES):
        """The first orange title bar in a region, as (x, y, w, h): rows of
        120 orange pixels or more, at least 20 of them together (a focus
        frame's rows are thinner); None without one."""
        x0, y0, w, h = region
        rows = {}
        for y in range(y0, y0 + h):
            xs = [x for x, (r, g, b) in enumerate(self.row(x0, y, w), x0) if r > 200 and 70 < g < 170 and b < 90]
            if len(xs) >= 120:
                rows[y] = (xs[0], xs[-1])
        groups = []
        for y in sorted(rows):
            if groups and y <= groups[-1][-1] + 2:
                groups[-1].append(y)
            else:
                groups.append([y])
        for group in groups:
            if group[-1] - group[0] >= 20:
                left = min(rows[y][0] for y in group)
                right = max(rows[y][1] for y in group)
                return left, group[0], right - left + 1, group[-1] - group[0] + 1
        return None

    def read(self, region, light=False, ink=150, scale=3):
        """The text in a region, read by tesseract at three times the size:
        as the screen's grey (a title dark on its orange bar), or with light
        only the text brighter than ink as ink (a list's or a box's text on
        dark grey)."""
        x0, y0, w, h = region
        rows = []
        for y in range(y0, y0 + h):
            greys = [self.grey(x, y) for x in range(x0, x0 + w)]
            if light:
                greys = [0 if v > ink else 255 for v in greys]
            row = bytes(v for v in greys for _ in range(scale))
            rows += [row] * scale
        image = b"P5 %d %d 255\n" % (scale * w, scale * h) + b"".join(rows)
        out = subprocess.run(["tesseract", "stdin", "stdout", "--psm", "6"], input=image, stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, timeout=30, env=TESSERACT_ENV)
        return " ".join(out.stdout.decode("utf-8", "replace").split())

    def title(self, region=TITLES):
        """The text of the first title bar in a region; "" without one."""
        bar = self.title_bar(region)
        return self.read(bar) if bar else ""

    def green(self, region):
        """Pixels (of every second row and column) of a clear green."""
        count = 0
        for x, y in self.points(region):
            r, g, b = self.rgb(x, y)
            if g > 180 and r < 120 and b < 120:
                count += 1
        return count

    def coloured(self, region):
        """Pixels (of every second row and column) of a clear colour: the
        scanner's image is grey, what is drawn over it is not."""
        count = 0
        for x, y in self.points(region):
            r, g, b = self.rgb(x, y)
            if max(r, g, b) - min(r, g, b) > 60:
                count += 1
        return count


def probe_format(log):
    """The last format the probe script applied, from its log line ("Format
    L7.5: 476x743 at 242,25, 80754 nm/px, 30 Hz"): (probe, width, height,
    x, y, nanometres a pixel); None without one."""
    found = re.findall(r"Format (\S+): (\d+)x(\d+) at (\d+),(\d+), (\d+) nm/px", log)
    if not found:
        return None
    name, *numbers = found[-1]
    return (name, *map(int, numbers))


def picture(path):
    """A still on disk (a PNG of 8 bits a channel, grey, RGB or RGBA, not
    interlaced) as a Screen, a transparent pixel as black as a viewer over
    black shows it; None for anything else or a size but 1024 x 768."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        return None
    at, header, packed = 8, None, b""
    while at + 8 <= len(data):
        size, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + size]
        at += 12 + size
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            packed += body
        elif kind == b"IEND":
            break
    if not header:
        return None
    width, height, depth, colour, _, _, interlace = header
    channels = {0: 1, 2: 3, 6: 4}.get(colour)
    if (width, height) != (WIDTH, HEIGHT) or depth != 8 or not channels or interlace:
        return None
    try:
        raw = zlib.decompress(packed)
    except zlib.error:
        return None
    stride = width * channels
    if len(raw) != height * (stride + 1):
        return None
    rgb = bytearray()
    previous = bytearray(stride)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        previous = line
        if channels == 1:
            rgb += bytes(v for v in line for _ in range(3))
        elif channels == 3:
            rgb += line
        else:
            for i in range(0, stride, 4):
                alpha = line[i + 3]
                rgb += bytes((line[i] * alpha // 255, line[i + 1] * alpha // 255, line[i + 2] * alpha // 255))
    return Screen(bytes(rgb))


def near_in(word, text):
    """Whether text holds word but for one character read wrong, added or
    left out: tesseract reads a 9 of the box's small digits as a 5 now and
    then ("155329" as "155325"), or sees a stroke between two 1s
    ("231717" as "2317/17"), while a box that lists no archive holds nothing
    near the time stamp."""
    def within_one(a, b):
        if abs(len(a) - len(b)) > 1:
            return False
        if len(a) == len(b):
            return sum(x != y for x, y in zip(a, b)) <= 1
        short, long_ = (a, b) if len(a) < len(b) else (b, a)
        return any(long_[:at] + long_[at + 1:] == short for at in range(len(long_)))
    return any(within_one(word, text[at:at + size])
               for size in (len(word) - 1, len(word), len(word) + 1)
               for at in range(len(text) - size + 1))


class Walk:
    # Whether the run has the fake Wi-Fi daemon and the stand-in phone.
    fake_wifi = False

    def __init__(self, args, variant):
        self.args = args
        self.variant = variant
        self.pro = variant == "PRO"
        # The Lite's keypad has no Left and Right: its gain keys stand in.
        self.left, self.right = ("Left", "Right") if self.pro else ("minus", "plus")
        self.root = tempfile.mkdtemp(prefix="quellmar-walk-%s-" % variant.lower())
        self.xvfb = None
        self.app = None
        self.display = None
        self.shot = 0
        self.step_name = ""
        self.step_started = 0
        self.env = None
        # Where the log of the run after the restore's restart begins.
        self.restarted = 0

    # ---- the environment

    def log(self):
        try:
            with open(self.path("/home/dunlith/logs/quellmar.log"), "rb") as f:
                return f.read().decode("utf-8", "replace")
        except OSError:
            return ""

    def path(self, device_path):
        return self.root + device_path

    def write(self, device_path, text):
        p = self.path(device_path)
        os.makedirs(os.path.dirname(p), exist_ok=True)
        with open(p, "w") as f:
            f.write(text)
        return p

    def link(self, target, device_path):
        p = self.path(device_path)
        os.makedirs(os.path.dirname(p), exist_ok=True)
        os.symlink(target, p)

    def start_display(self):
        """An Xvfb at the device's size on the first display number from 100
        (or $QUELLMAR_TEST_DISPLAY) that no server holds. The number is the machine's: quellmar runs in
        a network namespace of the launch's own, where it reaches the server
        through its socket file in /tmp/.X11-unix, which every namespace
        shares, so the lock file decides (as the launch's own Xvfb does)."""
        first = int(os.environ.get("QUELLMAR_TEST_DISPLAY") or 100)
        number = first
        while number < first + 300:
            if os.path.exists("/tmp/.X%d-lock" % number) or os.path.exists("/tmp/.X11-unix/X%d" % number):
                number += 1
                continue
            self.xvfb = subprocess.Popen(["Xvfb", ":%d" % number, "-screen", "0", "%dx%dx24" % (WIDTH, HEIGHT),
                                          "-nolisten", "tcp"], stderr=subprocess.DEVNULL)
            deadline = time.time() + 20
            while self.xvfb.poll() is None and not self.holds(number) and time.time() < deadline:
                time.sleep(0.05)
            if self.xvfb.poll() is None and self.holds(number):
                self.display = ":%d" % number
                return
            # Another server took the number first: the next one.
            if self.xvfb.poll() is None:
                self.xvfb.kill()
            self.xvfb.wait()
            number += 1
        raise StepFailed("Xvfb gave no display")

    def holds(self, number):
        """Whether this walk's Xvfb holds the display: the lock file names
        it (a server that lost the number to another dies), and its socket
        is there."""
        try:
            with open("/tmp/.X%d-lock" % number) as f:
                mine = int(f.read().strip() or 0) == self.xvfb.pid
        except (OSError, ValueError):
            return False
        return mine and os.path.exists("/tmp/.X11-unix/X%d" % number)

    def make_root(self, welcome=False):
        """The unit's boot environment (its variant, and the version it was
        set up on); without welcome a unit whose welcome steps were done.
        The rest of the root (the shipped files, the programs below it) is
        the desktop run's launch's to lay out."""
        env_text = self.write("/tmp/env.txt", "serial=SIM000001\nmodel_id=%s\nhw_rev=A\nquellmar_version=%s\n" %
                              (self.variant, self.args.version))
        image = self.path("/etc/uboot-env.bin")
        os.makedirs(os.path.dirname(image), exist_ok=True)
        subprocess.run(["mkenvimage", "-s", "0x4000", "-o", image, env_text], check=True)
        self.write("/etc/fw_env.config", "%s 0x0 0x4000\n" % image)
        if not welcome:
            self.write("/home/dunlith/users/systemSettings.json", "{\"ShowWelcomeDialog\": 0}\n")
        # A visit an earlier day at the chute left in the beef store (its
        # tables as the beef workflow makes them).
        beef = self.path(BEEF_DATABASE)
        os.makedirs(os.path.dirname(beef), exist_ok=True)
        db = sqlite3.connect(beef)
        db.executescript("CREATE TABLE Ranches (id TEXT PRIMARY KEY,name TEXT);"
                         "CREATE TABLE Visits (id TEXT PRIMARY KEY,RanchId TEXT,SessionConfig TEXT,Date DATETIME,"
                         "FOREIGN KEY(RanchId) REFERENCES Ranches(id));"
                         "INSERT INTO Ranches VALUES ('walk-ranch', 'Walk Ranch');"
                         "INSERT INTO Visits VALUES ('%s', 'walk-ranch', NULL, '2026-03-05 09:07:02');" % BEEF_VISIT)
        db.close()

    def rows(self, database, table, column, value):
        """The rows of a table of one of the unit's databases whose column
        holds value (a database the program holds open: SQLite's locks
        share it)."""
        db = sqlite3.connect(self.path(database), timeout=10)
        try:
            return db.execute("SELECT COUNT(*) FROM %s WHERE %s = ?" % (table, column), (value,)).fetchone()[0]
        finally:
            db.close()

    def remove_rows(self, database, table, column, value):
        db = sqlite3.connect(self.path(database), timeout=10)
        try:
            with db:
                db.execute("DELETE FROM %s WHERE %s = ?" % (table, column), (value,))
        finally:
            db.close()

    def start_app(self):
        """quellmar as the desktop run starts it (scripts/sim-launch.sh, from
        the build the binary is in): on the root, on this X display, with the
        stand-ins first on PATH, in a network namespace of its own, started
        again after a restart asked for."""
        build = os.path.dirname(os.path.dirname(self.args.binary))
        if os.path.join(build, "src", "quellmar") != self.args.binary:
            raise StepFailed("the launch starts <build>/src/quellmar, not " + self.args.binary)
        env = dict(os.environ)
        for name in ("QUELLMAR_SIM_NETNS", "QUELLMAR_FAKE_WIFI", "QUELLMAR_SIM_USB_STICK", "WAYLAND_DISPLAY"):
            env.pop(name, None)
        env.update({
            "BUILD_DIR": build,
            "QUELLMAR_ROOT": self.root,
            "QUELLMAR_MODEL_ID": self.variant,
            "DISPLAY": self.display,
            "QT_QPA_PLATFORM": "xcb",
        })
        if self.fake_wifi:
            # The fake Wi-Fi daemon and the stand-in phone at its hotspot.
            env["QUELLMAR_FAKE_WIFI"] = "1"
        self.env = env
        out = open(self.path("/tmp/quellmar.out"), "wb")
        self.app = subprocess.Popen(["sh", self.args.launch], env=env, stdout=out, stderr=subprocess.STDOUT,
                                    start_new_session=True)

    def stop(self):
        if self.app and self.app.poll() is None:
            os.killpg(self.app.pid, signal.SIGKILL)
            self.app.wait()
        if self.xvfb and self.xvfb.poll() is None:
            self.xvfb.terminate()
            try:
                self.xvfb.wait(5)
            except subprocess.TimeoutExpired:
                self.xvfb.kill()
                self.xvfb.wait()

    # ---- input and output

    def xdotool(self, *words):
        subprocess.run(["xdotool"] + list(words), env={**os.environ, "DISPLAY": self.display},
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=20)

    def key(self, *names):
        """The keys one after another, each given 0.2 s to take effect."""
        self.tap(*names)
        time.sleep(0.2)

    def tap(self, *names):
        """The keys 0.2 s apart, without the pause after the last: for a
        caller that waits for the state or the screen the last one brings."""
        for i, name in enumerate(names):
            if i:
                time.sleep(0.2)
            self.xdotool("key", "--delay", "40", name)

    def type_text(self, text):
        self.xdotool("type", "--delay", "80", text)
        time.sleep(0.3)

    def keypad_focus(self, what):
        """The X input focus is on one of quellmar's windows, not on the root
        window (where keys reach only what lies below the pointer)."""
        env = {**os.environ, "DISPLAY": self.display}

        def ask(*words):
            return subprocess.run(["xdotool"] + list(words), env=env, stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL, text=True, timeout=20).stdout.split()
        # A job's progress window holds the focus while the job ends (the
        # export syncs the stick first); the focus must come back after it.
        deadline = time.time() + 10
        while True:
            focus = ask("getwindowfocus", "-f")
            windows = ask("search", "--name", "^quellmar$")
            if (focus and focus[0] in windows) or time.time() > deadline:
                break
            time.sleep(0.1)
        self.check(focus and focus[0] in windows, "the input focus left quellmar's windows " + what)

    def grab(self, name=""):
        out = subprocess.run(["import", "-window", "root", "-depth", "8", "rgb:-"],
                             env={**os.environ, "DISPLAY": self.display}, stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, timeout=20).stdout
        screen = Screen(out)
        self.shot += 1
        if self.args.keep:
            base = os.path.join(self.args.keep, "%s-%02d-%s" % (self.variant.lower(), self.shot,
                                                              (name or "shot").replace("/", "-").replace(" ", "-")))
            with open(base + ".rgb", "wb") as f:
                f.write(out)
            subprocess.run(["convert", "-size", "%dx%d" % (WIDTH, HEIGHT), "-depth", "8", "rgb:" + base + ".rgb",
                            base + ".png"], stderr=subprocess.DEVNULL)
            os.remove(base + ".rgb")
        return screen

    def settled(self, name, region, seconds=8):
        """The screen once the region holds still between two grabs (a frame
        on its way when the image froze, a list still being sorted)."""
        deadline = time.time() + seconds
        screen = self.grab(name)
        while time.time() < deadline:
            time.sleep(0.2)
            again = self.grab(name)
            if again.changed(screen, region) == 0:
                return again
            screen = again
        return screen

    def pointer(self):
        """Where the X pointer is (the trackpad's, or the one the Lite's keys move)."""
        out = subprocess.run(["xdotool", "getmouselocation"], env={**os.environ, "DISPLAY": self.display},
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, timeout=20).stdout
        found = re.match(r"x:(\d+) y:(\d+)", out)
        if not found:
            raise StepFailed("no pointer location: " + out)
        return int(found.group(1)), int(found.group(2))

    def click_at(self, point):
        """On the Pro the trackpad: the pointer moved there, a click. The
        Lite's keys move the pointer: Up, Down, - and + in steps that grow
        while presses follow within 200 ms (1 pixel, then six presses each
        of 2, 5 and 10, then 20); a burst stops short of the point, the next
        ones close in, and Select clicks where the pointer is."""
        if self.pro:
            self.xdotool("mousemove", str(point[0]), str(point[1]))
            time.sleep(0.2)
            self.xdotool("click", "1")
            time.sleep(0.3)
            return
        steps = [1] + [2] * 6 + [5] * 6 + [10] * 6 + [20] * 60
        for axis, (less, more) in ((0, ("minus", "plus")), (1, ("Up", "Down"))):
            for _ in range(20):
                gap = point[axis] - self.pointer()[axis]
                if gap == 0:
                    break
                presses, moved = 0, 0
                while moved + steps[presses] <= abs(gap):
                    moved += steps[presses]
                    presses += 1
                self.xdotool("key", "--delay", "40", *[more if gap > 0 else less] * presses)
                time.sleep(0.3)
            self.check(self.pointer()[axis] == point[axis], "the keys did not bring the pointer to %s" % (point,))
        self.key("Return")

    def grab_until(self, name, check, seconds=20):
        deadline = time.time() + max(seconds, WAIT_NET_S)
        screen = self.grab(name)
        while not check(screen) and time.time() < deadline:
            time.sleep(0.2)
            screen = self.grab(name)
        return screen

    def wait_log(self, text, seconds=30, count=1, net=True):
        """Whether the log holds text count times, waited for; net=False
        for a pause that paces a retry and decides nothing."""
        deadline = time.time() + (max(seconds, WAIT_NET_S) if net else seconds)
        while time.time() < deadline:
            if self.log().count(text) >= count:
                return True
            time.sleep(0.1)
        return self.log().count(text) >= count

    def key_until(self, name, text, seconds=8):
        """Presses the key once and waits for one more log line holding text."""
        before = self.log().count(text)
        self.tap(name)
        return self.wait_log(text, seconds, before + 1)

    def wait_file(self, pattern, seconds=20):
        deadline = time.time() + max(seconds, WAIT_NET_S)
        while time.time() < deadline:
            found = glob.glob(self.path(pattern))
            if found:
                return found
            time.sleep(0.2)
        return glob.glob(self.path(pattern))

    def wait_beep(self, pattern, seconds=10):
        """Whether the board's sounder stand-in played the pattern."""
        deadline = time.time() + max(seconds, WAIT_NET_S)
        while True:
            try:
                with open(self.path("/run/quellmar-sim/beep.log")) as f:
                    if pattern in f.read().splitlines():
                        return True
            except OSError:
                pass
            if time.time() >= deadline:
                return False
            time.sleep(0.2)

    def state(self, name):
        return "Current state: '%s'" % name

    def current_state(self):
        lines = [line for line in self.log().splitlines() if "Current state: '" in line]
        return lines[-1].split("Current state: '")[1].rstrip("'") if lines else None

    def menu_mode(self):
        """Select enters the menu mode, where the soft keys show the menu's."""
        if self.current_state() != "Menu":
            self.check(self.key_until("Return", self.state("Menu")), "no menu mode")

    def check(self, ok, what):
        if not ok:
            raise StepFailed(what)

    def step(self, name=None):
        """The next step (None: the walk's end), with the seconds the last
        one took: where the walk's time goes."""
        now = time.time()
        if self.step_name:
            print("[%s]   %.1f s" % (self.variant, now - self.step_started), flush=True)
        self.step_started = now
        if name:
            self.step_name = name
            print("[%s] %s" % (self.variant, name), flush=True)

    # ---- the steps

    def walk(self):
        today = datetime.date.today().strftime("%Y%m%d")

        if self.pro:
            self.step("start: a new unit's welcome steps from the keys, then live scanning")
        else:
            self.step("start: the set-up unit comes up in live scanning")
        self.make_root(welcome=self.pro)
        self.start_display()
        self.start_app()
        if self.pro:
            self.welcome()
        self.check(self.wait_log(self.state("Normal"), 90), "no Normal state")
        self.check(self.wait_log("Compositor in dual mode", 30), "no live image chain")
        # No window manager: the input focus is set once, as a user's first click would.
        self.xdotool("search", "--sync", "--onlyvisible", "--name", "^quellmar$", "windowfocus", "--sync")

        self.step("live: the image moves")
        live = self.grab_until("live", lambda s: s.mean(IMAGE) > 20 and s.deviation(IMAGE) > 10)
        self.check(live.mean(IMAGE) > 20 and live.deviation(IMAGE) > 10,
                   "no speckle in the image (mean %.1f)" % live.mean(IMAGE))
        moved = self.grab_until("live-moved", lambda s: s.changed(live, IMAGE) > 100)
        self.check(moved.changed(live, IMAGE) > 100, "the live image stands still")

        self.step("gain: Gain + brightens the image, Gain - darkens it again")
        before = self.grab("gain-before").mean(IMAGE)
        self.tap(*["plus"] * 6)
        brighter = self.grab_until("gain-up", lambda s: s.mean(IMAGE) > before + 8).mean(IMAGE)
        self.check(brighter > before + 8, "mean %.1f after Gain +, %.1f before" % (brighter, before))
        self.tap(*["minus"] * 6)
        darker = self.grab_until("gain-down", lambda s: s.mean(IMAGE) < brighter - 8).mean(IMAGE)
        self.check(darker < brighter - 8, "mean %.1f after Gain -, %.1f before" % (darker, brighter))

        self.step("exam type: Up steps to the exam type before, Down back, each shown and applied to the probe")
        for key, name in (("Up", EXAM_TYPES[0]), ("Down", EXAM_TYPES[1])):
            formats = self.log().count(" nm/px, ")
            self.tap(key)
            # But for one character read wrong: no two of the names are
            # that near.
            shown = self.grab_until("exam-type-" + name, lambda s: near_in(name, s.read(EXAM_TYPE, light=True)), 10)
            self.check(near_in(name, shown.read(EXAM_TYPE, light=True)), "%s: the top strip names the exam type "
                       "\"%s\", not \"%s\"" % (key, shown.read(EXAM_TYPE, light=True), name))
            # The exam type's settings go to the probe with a format applied
            # anew: the script's format line, once more.
            self.check(self.wait_log(" nm/px, ", 15, formats + 1), "%s: no format applied for %s" % (key, name))
            self.check(self.current_state() == "Normal", "%s left live scanning" % key)

        self.step("freeze: the image holds, the cine loop steps")
        self.check(self.key_until("Escape", self.state("Cineloop")), "Freeze did not freeze")
        frozen = self.settled("frozen", IMAGE)
        time.sleep(0.6)
        held = self.grab("frozen-held")
        self.check(held.changed(frozen, IMAGE) == 0, "the frozen image changes")
        self.tap("Left")
        stepped = self.grab_until("cine-step", lambda s: s.changed(held, IMAGE) > 100, 8)
        self.check(stepped.changed(held, IMAGE) > 100, "Left did not step the cine loop")
        time.sleep(0.6)
        self.check(self.grab("cine-held").changed(stepped, IMAGE) == 0, "the stepped frame does not hold")
        self.check(self.key_until("Escape", self.state("Normal")), "Freeze did not return to live")

        self.step("caliper: a distance across the phantom's cyst measures its 10 mm, within half a millimetre")
        if self.pro:
            self.check(self.key_until("Home", self.state("Caliper")), "Caliper did not start measuring")
        else:
            self.check(self.key_until("Escape", self.state("Cineloop")), "Freeze did not freeze")
            self.check(self.key_until("Return", self.state("Caliper")), "Select did not start measuring")
        cyst = self.settled("caliper", IMAGE).cyst(CYST_SEARCH)
        self.check(cyst, "no black cyst on the frozen image")
        x, y, r = cyst[0], cyst[1], round(cyst[2])
        # The distance from the cyst's top edge to its bottom edge, then its
        # label right of the cyst.
        label = (x + r + 40, y - 15)
        for point in ((x, y - r), (x, y + r), label):
            self.click_at(point)
        region = (label[0] - 15, label[1] - 15, 250, 70)
        shown = self.grab_until("caliper-measured", lambda s: millimetres(s.text(region)) is not None, 5)
        measured = millimetres(shown.text(region))
        self.check(measured is not None and abs(measured - CYST_MM) <= CYST_BOUND_MM,
                   "the cyst (%d pixels across) measures \"%s\"" % (2 * r, shown.text(region)))
        # The label against the distance clicked, at the format's scale.
        applied = probe_format(self.log())
        self.check(applied, "no format line in the log")
        clicked = 2 * r * applied[5] / 1e6
        self.check(abs(measured - clicked) <= CLICKED_BOUND_MM, "%d pixels at %d nm a pixel (%.2f mm) measure %.2f mm" %
                   (2 * r, applied[5], clicked, measured))
        print("[%s]   %.2f mm measured across %d pixels (%.2f mm)" % (self.variant, measured, 2 * r, clicked), flush=True)
        self.check(self.key_until("Escape", self.state("Normal")), "Freeze did not leave the measurement")

        self.step("save and record: a still and a clip in the unassigned day folder")
        day = "/home/dunlith/users/*/Unassigned/" + today + "/"
        live = self.grab("before-still")
        pressed = time.time()
        self.tap("F12")
        stills = self.wait_file(day + "*.png")
        self.check(stills, "no still in " + day)
        self.check_taken_at(stills[0], pressed, time.time())
        self.check_still(stills[0], live)
        pressed = time.time()
        self.check(self.key_until("Insert", "Recording to: "), "Record started no recording")
        started = time.time()
        self.check(self.wait_log("mp4-rec-pipeline received EOS", 60), "the recording did not end")
        clips = self.wait_file(day + "*.mp4")
        self.check(clips, "no clip in " + day)
        self.check_taken_at(clips[0], pressed, started)

        self.step("patient: create a patient, start an exam, record under the patient, end the exam")
        self.patient_exam(today)

        self.step("review: the patient's clip is found in the patient's folder, plays, is renamed and exported")
        patient_day = glob.glob(self.path("/home/dunlith/users/*/Patients/bella/" + today))[0]
        clip = glob.glob(os.path.join(patient_day, "*.mp4"))[0]
        self.open_review()
        self.to_file(clip)
        failures = self.log().count("Failed to play")
        self.popup("Open")
        self.check(self.wait_log(self.state("Replay"), 15), "Open did not replay the clip")
        # The clip's frames move the image; a clip that cannot play stands
        # under its "Cannot play" text.
        playing = self.grab("replay")
        moved = self.grab_until("replay-moved", lambda s: s.changed(playing, IMAGE) > 100, 5)
        self.check(moved.changed(playing, IMAGE) > 100, "the image stands still while the clip plays")
        self.check(self.log().count("Failed to play") == failures,
                   "the clip did not play: " + self.log().split("Failed to play")[-1].splitlines()[0])
        self.check(self.key_until("Escape", self.state("Review")), "Freeze did not come back to the browser")
        renamed = self.rename_current(clip, "walk")
        self.check(renamed, "no clip renamed to *walk.mp4 in " + patient_day)
        self.keypad_focus("after the rename's box")
        # The keypad still reaches the browser after the rename's box: the
        # renamed clip exported from the context menu lands on the stick.
        self.popup("Export")
        exported = self.wait_file("/run/media/sda1/dunlithQYR/*/Patients/bella/" + today + "/*walk.mp4", 20)
        self.check(exported, "nothing exported to the stick after the rename")
        with open(renamed, "rb") as f, open(exported[0], "rb") as g:
            original, copy = f.read(), g.read()
        self.check(copy == original, "the stick's copy of %s (%d bytes) differs from the clip (%d bytes)" %
                   (os.path.basename(renamed), len(copy), len(original)))
        self.check(not glob.glob(self.path("/run/media/sda1/dunlithQYR/*/Unassigned")),
                   "Export took more than the current clip to the stick")
        self.keypad_focus("after the export")
        self.leave_review()

        self.step("AI on: the model's result item is drawn beside the image; on the phantom, with the gain "
                  "raised, the plain pregnancy model gathers its features for its verdict")
        before = self.grab("ai-off").coloured(AI_ITEM)
        self.menu_mode()
        self.key("F1")  # Scan Settings, on Exam Type
        time.sleep(1)
        self.key("Down", "Return", "Down", "Return")  # Kelbry Model: the first model
        # The disclaimer over the whole screen, its title across the top.
        disclaimer = self.grab_until("ai-disclaimer", lambda s: s.orange(TOP) > 1500, 10)
        self.check(disclaimer.orange(TOP) > 1500, "no disclaimer for the model")
        self.tap("Return")  # its Accept
        gone = self.grab_until("ai-accepted", lambda s: s.orange(TOP) < 1500, 10)
        self.check(gone.orange(TOP) < 1500, "Accept did not close the disclaimer")
        self.key("Escape")  # Back
        self.leave_menu_mode()
        drawn = self.grab_until("ai-on", lambda s: s.coloured(AI_ITEM) > before + 100, 20)
        self.check(drawn.coloured(AI_ITEM) > before + 100, "no result item beside the image (%d coloured pixels, "
                   "%d before)" % (drawn.coloured(AI_ITEM), before))
        # The result: the features bar fills and turns green.
        self.tap(*["plus"] * AI_GAIN_STEPS)
        verdict = self.grab_until("ai-features", lambda s: s.green(AI_BAR) > 150, 30)
        self.check(verdict.green(AI_BAR) > 150, "the model gathered no features on the phantom (%d green points in "
                   "the features bar)" % verdict.green(AI_BAR))
        self.key(*["minus"] * AI_GAIN_STEPS)

        self.step("settings: every entry opens and Back leaves it")
        self.settings_entries()

        self.step("backup to the stick, and Restore brings back what it holds")
        self.backup_and_restore(today)

        self.step("deep power-down: the idle probe powers down after the time-out, a key wakes it")
        self.check(self.wait_log(self.state("DeepPwrDn"), 30), "no deep power-down after the time-out")
        self.check(self.wait_beep(BEEP_ENTER_DEEP_POWER_DOWN), "the sounder played no entry pattern")
        # The probe is off: the last image stands; only the screen saver's
        # logo jumps over it (a few thousand points, where a live image
        # changes nearly all of them).
        first = self.grab("deep-power-down")
        time.sleep(1)
        changed = self.grab("deep-power-down-held").changed(first, IMAGE)
        self.check(changed < 15000, "the image moves in deep power-down (%d points changed)" % changed)
        self.check(self.key_until("Right", self.state("Normal")), "a key did not leave deep power-down")
        self.check(self.wait_beep(BEEP_EXIT_DEEP_POWER_DOWN), "the sounder played no exit pattern")
        awake = self.grab("awake")
        moved = self.grab_until("awake-moved", lambda s: s.changed(awake, IMAGE) > 100)
        self.check(moved.changed(awake, IMAGE) > 100, "the image stands still after deep power-down")

        self.step("battery: the drained battery ends the run in order")
        # The restore's restart read the scenario (see backup_and_restore).
        self.check(self.wait_log("Battery exhausted: shutting down", 60), "no power-off on the empty battery")
        try:
            status = self.app.wait(60)
        except subprocess.TimeoutExpired:
            raise StepFailed("quellmar did not end after the power-off")
        self.check(status == 0, "quellmar ended with %d" % status)
        # Only what the run on the drained battery wrote: the run before
        # the restore's restart ended in order too.
        end = self.log()[self.restarted:]
        self.check("Battery exhausted" in end and "Quit Application" in end.split("Battery exhausted")[-1],
                   "no orderly end after the power-off")

    # ---- helpers of the steps

    def check_still(self, path, live):
        """The still is the live image's phantom: speckle as bright as the
        screen's, and the cyst at the screen's depth and size (its place
        across moves with the tissue's drift, 1.5 mm each way)."""
        still = picture(path)
        self.check(still, "%s is no 1024 x 768 picture" % os.path.basename(path))
        mean, spread = still.mean(IMAGE), still.deviation(IMAGE)
        self.check(mean > 20 and spread > 10 and abs(mean - live.mean(IMAGE)) < 0.2 * live.mean(IMAGE),
                   "the still's image has a mean grey of %.1f (deviation %.1f), the screen's %.1f" %
                   (mean, spread, live.mean(IMAGE)))
        seen, kept = live.cyst(CYST_SEARCH), still.cyst(CYST_SEARCH)
        self.check(seen, "no cyst on the live image")
        self.check(kept and abs(kept[0] - seen[0]) <= 40 and abs(kept[1] - seen[1]) <= 4 and
                   abs(kept[2] - seen[2]) <= 0.1 * seen[2],
                   "the still's cyst %s is not the screen's %s (centre and radius, pixels)" %
                   (kept and "(%d, %d) r %.1f" % kept, "(%d, %d) r %.1f" % seen))

    def check_taken_at(self, path, pressed, seen):
        """The still's or clip's name holds the date and time it was taken
        at ("<probe>-<exam>-20260305-09-07-02.png"), on the unit's clock (the
        host's, in the simulated board): between the key's press and the
        moment its file or its recording was seen, to the second the name
        keeps."""
        name = os.path.basename(path)
        found = re.search(r"-(\d{8}-\d\d-\d\d-\d\d)(-\d+)?\.(png|mp4)$", name)
        self.check(found, "%s holds no date and time" % name)
        try:
            stamp = time.mktime(time.strptime(found.group(1), "%Y%m%d-%H-%M-%S"))
        except ValueError:
            stamp = None
        self.check(stamp is not None and int(pressed) - 1 <= stamp <= seen + 1,
                   "%s is named for another time than %s, when it was taken" %
                   (name, time.strftime("%Y%m%d-%H-%M-%S", time.localtime(pressed))))

    def welcome(self):
        """The README's welcome keys: Down, one press at a time, until the
        agree box is lit, Select ticks it and Select presses Apply, Left and
        Select answer the country question Yes, Up and Select skip the
        tutorial."""
        self.check(self.wait_log("Welcome page shown", 90), "no welcome page")
        self.xdotool("search", "--sync", "--onlyvisible", "--name", "^quellmar$", "windowfocus", "--sync")

        def lit(s):
            # A focused check box's text is the lighter orange.
            return sum(1 for x, y in s.points(WELCOME_AGREE) if s.rgb(x, y)[0] > 200 and
                       s.rgb(x, y)[0] - s.rgb(x, y)[2] > 90) > 60
        for _ in range(120):
            if lit(self.grab("welcome")):
                break
            self.key("Down")
        self.check(lit(self.grab("welcome-agree")), "Down did not reach the agree box")
        self.check(self.key_until("Return", "Data Policy has been accepted", 5), "Select did not tick the agree box")
        self.check(self.key_until("Return", "Welcome dialog disabled", 5), "Select did not press Apply")
        self.check(self.box("country question"), "Apply asked nothing")
        self.key(self.left)
        self.check(self.key_until("Return", "Tutorial page shown", 20), "Yes did not end the welcome page")
        self.key("Up")
        self.check(self.key_until("Return", self.state("Normal"), 20), "Skip did not leave the tutorial")

    def open_review(self):
        if self.pro:
            self.check(self.key_until("F6", self.state("Review"), 15), "Review did not open")
        else:
            self.menu_mode()
            self.check(self.key_until("F3", self.state("Review"), 15), "Review did not open from the menu")

    MEDIA = ("jpg", "png", "bmp", "mp4")

    def popup(self, entry):
        """An entry of the browser's context menu (Triangle), reached from
        the first entry (Up wraps to the last). With more than one file in
        the user's folders the menu adds "Open All", "Delete All" and "Export
        All"; the stick adds the Export entries."""
        files = [f for f in glob.glob(self.path("/home/dunlith/users/*/**/*"), recursive=True)
                 if f.rsplit(".", 1)[-1] in self.MEDIA]
        many = len(files) > 1
        entries = ["Open"] + ["Open All"] * many + ["Delete"] + ["Delete All"] * many
        entries += ["Export"] + ["Export All"] * many + ["Rename"]
        self.key("F11")
        time.sleep(0.5)
        self.grab("menu-" + entry)
        place = entries.index(entry)
        self.key(*(["Up"] * (len(entries) - place) if place else []), "Return")

    @classmethod
    def listed(cls, folder):
        """A folder's rows in the review browser: the folders, then the media
        files, each in the order of their names."""
        names = [n for n in os.listdir(folder)
                 if os.path.isdir(os.path.join(folder, n)) or n.rsplit(".", 1)[-1] in cls.MEDIA]
        return sorted(names, key=lambda n: (not os.path.isdir(os.path.join(folder, n)), n.lower()))

    def to_file(self, path):
        """From the top row of the browser (the user's folders, none opened):
        down to each folder of the path, opened (Right) and into it (Down),
        then down to the file."""
        self.settled("review-list", REVIEW_LIST)
        folder = glob.glob(self.path("/home/dunlith/users/*/"))[0].rstrip("/")
        parts = os.path.relpath(path, folder).split(os.sep)
        keys = []
        for depth, name in enumerate(parts):
            keys += ["Down"] * self.listed(folder).index(name)
            folder = os.path.join(folder, name)
            if depth < len(parts) - 1:
                keys += [self.right, "Down"]
        self.key(*keys)

    def type_in_field(self, text):
        """Select on a text field opens the on-screen keyboard; the text,
        then its Enter."""
        self.key("Return")
        time.sleep(0.8)
        self.type_text(text)
        self.key("KP_Enter")
        time.sleep(0.5)

    def patient_exam(self, today):
        self.open_patients()  # on its patient field
        self.type_in_field("bella")
        # Create: the form with the name; the owner right of it, then down
        # past Neutered to Create.
        self.patient_command("Create")
        time.sleep(1.5)
        self.key(self.right)
        self.type_in_field("smith")
        self.key("Down", "Down")
        self.grab("patient-create")
        self.check(self.key_until("Return", "New patient added to database!", 10), "Create added no patient")
        self.check(self.box("patient-added"), "Create showed no box")
        self.tap("Return")  # the box: "New patient added to database!"
        self.check(self.box_gone("patient-added-closed"), "the patient's box did not close")
        self.keypad_focus("after the patient's box")
        # Start: the exam runs; its box, then live scanning (on the Lite the
        # menu mode the database was opened from).
        self.patient_command("Start")
        self.check(self.box("exam-started"), "Start showed no box")
        self.tap("Return")
        self.check(self.box_gone("exam-started-closed"), "the exam's box did not close")
        self.keypad_focus("after the exam's box")
        self.leave_menu_mode()
        patient_day = "/home/dunlith/users/*/Patients/bella/" + today + "/"
        self.check(self.key_until("Insert", "Recording to: "), "Record started no recording")
        self.check(self.wait_log("mp4-rec-pipeline received EOS", 60, 2), "the recording did not end")
        self.check(self.wait_file(patient_day + "*.mp4"), "no clip in " + patient_day)
        # End from the database: a still is unassigned again.
        self.open_patients()
        self.patient_command("End")
        # "End Exam": the box stands on No; Left to Yes.
        self.check(self.box("end-exam"), "End asked nothing")
        self.tap(self.left, "Return")
        self.check(self.box_gone("end-exam-closed"), "the end of the exam's box did not close")
        self.close_patients()
        stills = len(glob.glob(self.path("/home/dunlith/users/*/Unassigned/" + today + "/*.png")))
        self.key("F12")
        deadline = time.time() + 10
        while time.time() < deadline and \
                len(glob.glob(self.path("/home/dunlith/users/*/Unassigned/" + today + "/*.png"))) <= stills:
            time.sleep(0.2)
        self.check(len(glob.glob(self.path("/home/dunlith/users/*/Unassigned/" + today + "/*.png"))) > stills,
                   "a still after the exam's end is not unassigned")

    def open_patients(self):
        """The patient database: the Pro's Patient key; on the Lite the
        settings menu's "Patient Database"."""
        if self.pro:
            self.tap("F8")
        else:
            self.menu_mode()
            self.tap("F4", *["Down"] * 7, "Return")
        shown = self.grab_until("patients", lambda s: s.orange(PATIENT_TITLE) > 3000, 10)
        self.check(shown.orange(PATIENT_TITLE) > 3000, "the patient database did not open")

    def close_patients(self):
        """The Pro's Patient key again; the Lite's Back, then out of the menu mode."""
        self.tap("F8" if self.pro else "Escape")
        closed = self.grab_until("patients-closed", lambda s: s.orange(PATIENT_TITLE) < 1000, 10)
        self.check(closed.orange(PATIENT_TITLE) < 1000, "the patient database did not close")
        self.leave_menu_mode()

    def patient_command(self, name):
        """One of the database's commands: the Pro's soft key; on the Lite
        Down to the row of buttons (on its first, Start), then along it."""
        place = PATIENT_COMMANDS.index(name)
        if self.pro:
            self.key("F%d" % (place + 1))
            return

        def lit(s, i):
            return s.orange((8 + 204 * i, 702, 190, 24)) > 300
        for _ in range(8):
            if lit(self.grab("patients-down"), 0):
                break
            self.key("Down")
        self.key(*[self.right] * place)
        self.check(lit(self.grab("patients-" + name), place), "the focus is not on " + name)
        self.key("Return")

    def orange_box(self):
        """Whether a box stands in the middle of the screen (its orange title)."""
        return self.grab("box?").orange((312, 240, 400, 60)) > 300

    def box(self, name, seconds=10):
        """Whether a box comes up in the middle of the screen within seconds:
        its orange title there, narrower than a form's (the patient's Create
        form has its title across the same place)."""
        def shown(s):
            bar = s.title_bar((140, 230, 744, 110))
            return s.orange((312, 240, 400, 60)) > 300 and bar is not None and bar[2] < 600
        return shown(self.grab_until(name, shown, seconds))

    def box_gone(self, name, seconds=10):
        """Whether the box in the middle of the screen is gone within seconds."""
        return self.grab_until(name, lambda s: s.orange((312, 240, 400, 60)) <= 300, seconds).orange(
            (312, 240, 400, 60)) <= 300

    def has_left(self, state, seconds):
        """Whether the state machine has left state within seconds."""
        deadline = time.time() + seconds
        while self.current_state() == state and time.time() < deadline:
            time.sleep(0.1)
        return self.current_state() != state

    def leave_menu_mode(self):
        for _ in range(3):
            if self.current_state() != "Menu":
                return
            self.key("Escape")
            self.has_left("Menu", 0.8)
        self.check(self.current_state() != "Menu", "Back did not leave the menu mode")

    def leave_review(self):
        for _ in range(3):
            if self.current_state() != "Review":
                return
            self.key("Escape")
            self.has_left("Review", 1)
        self.check(self.current_state() != "Review", "Freeze did not leave Review")

    def rename_current(self, path, name):
        """Rename from the context menu, the name typed at the end of the old
        one on the on-screen keyboard, its Enter, the dialog's OK, then Yes
        in the box that asks. Returns the renamed clip, or None."""
        day = os.path.dirname(path)
        self.popup("Rename")
        time.sleep(1.0)
        self.grab("rename-keyboard")
        # The name field opens the on-screen keyboard: the name's end, Enter.
        self.type_text(name)
        self.grab("rename-typed")
        self.key("KP_Enter")
        time.sleep(0.5)
        self.grab("rename-dialog")
        # The rename dialog's OK, then Yes in the box.
        self.key("Down", "Return")
        time.sleep(0.8)
        self.grab("rename-box")
        self.key("Return")
        self.grab("renamed")
        deadline = time.time() + 10
        while time.time() < deadline:
            found = glob.glob(os.path.join(day, "*" + name + ".mp4"))
            if found:
                return found[0]
            time.sleep(0.2)
        return None

    def settings_entries(self):
        # The settings menu's entries that open a page, by their place (the
        # menu opens on the first), with the page's title: System (2) and
        # Eject are not pages.
        entries = [("System Info", "System Info"), None, ("Clock", "Clock Settings"), ("Audio", "Audio Options"),
                   ("Video", "Video Options"), ("Miscellaneous", "Miscellaneous"), ("Gain/TGC", "Gain Settings")]
        entries += [("Patient Database", "Patient Database")] * (not self.pro) + [("Keyboard", "Keyboard Settings")]
        self.menu_mode()
        base = self.grab("menu-mode").orange(CONTENT)
        for place, item in enumerate(entries, 1):
            if not item:
                continue
            entry, title = item
            self.key("F4", *["Down"] * (place - 1))
            self.tap("Return")
            page = self.grab_until("page-" + entry, lambda s: title in s.title(), 10)
            self.check(title in page.title(), "%s did not open its page \"%s\": the title reads \"%s\"" %
                       (entry, title, page.title()))
            self.tap("Escape")
            left = self.grab_until("left-" + entry, lambda s: s.orange(CONTENT) < base + 150, 10)
            self.check(left.orange(CONTENT) < base + 150, "Back did not leave " + entry)
            self.keypad_focus("after " + entry)
        self.check(self.key_until("Escape", self.state("Normal")), "Back did not leave the menu mode")

    def system_entry(self, place):
        """An entry of the settings menu's System submenu, by its place."""
        self.menu_mode()
        self.key("F4", "Down", "Right", *["Down"] * (place - 1))
        self.key("Return")

    def backup_and_restore(self, today):
        clip = glob.glob(self.path("/home/dunlith/users/*/Patients/bella/*/*walk.mp4"))[0]
        with open(clip, "rb") as f:
            recorded = f.read()
        self.system_entry(3)  # Backup
        archives = self.wait_file("/run/media/sda1/backup_*.zip", 60)
        self.check(archives, "no backup on the stick")
        self.check(self.wait_log("Backup '/home/dunlith/'", 5), "no backup logged")
        # The job's progress window holds the focus until the job has ended.
        self.keypad_focus("after the backup")
        # The settings as backed up; then the exam type stepped back on the
        # live screen, which the unit saves as its own.
        backed_up = self.archived_settings(archives[0])
        self.leave_menu_mode()
        self.tap("Up")
        changed = self.wait_settings_change(backed_up)
        self.check(changed, "stepping the exam type to %s changed no setting the backup holds" % EXAM_TYPES[0])
        # After the backup the clip goes, the patient and the beef visit
        # go from their databases, and a recording comes that the backup
        # does not hold.
        self.check(self.rows(PATIENT_DATABASE, "patients", "Name", "bella") == 1, "no patient bella to back up")
        self.check(self.rows(BEEF_DATABASE, "Visits", "id", BEEF_VISIT) == 1, "no beef visit to back up")
        os.remove(clip)
        self.remove_rows(PATIENT_DATABASE, "patients", "Name", "bella")
        self.remove_rows(BEEF_DATABASE, "Visits", "id", BEEF_VISIT)
        later = os.path.join(os.path.dirname(clip.replace("/Patients/bella/", "/Unassigned/")), "after-backup.png")
        os.makedirs(os.path.dirname(later), exist_ok=True)
        shutil.copy(glob.glob(self.path("/home/dunlith/users/*/Unassigned/" + today + "/*.png"))[0], later)
        self.system_entry(4)  # Restore: its list on the archive, then its Restore button
        # The box's own text: the archive's name in its list, not "No
        # backup files found on the USB."
        shown = self.grab_until("restore", lambda s: s.title(CONTENT) == "Restore", 10)
        bar = shown.title_bar(CONTENT)
        self.check(bar and shown.title(CONTENT) == "Restore", "Restore did not open: the title reads \"%s\"" %
                   shown.title(CONTENT))
        # The list's small digits are read with a low ink threshold, which
        # keeps their smoothed strokes whole: at the default one tesseract
        # reads "004721" as "004/71" or "004/?21" now and then. Two more
        # readings stand behind it; a box that lists no archive holds
        # nothing near the stamp in any of them.
        stamp = os.path.basename(archives[0])[len("backup_"):-len(".zip")]
        readings = []
        for ink, scale in ((110, 3), (110, 2), (150, 2)):
            readings.append(shown.read((bar[0], bar[1] + bar[3], bar[2], 60), light=True, ink=ink, scale=scale))
            if near_in(stamp, readings[-1].replace(" ", "")):
                break
        self.check(near_in(stamp, readings[-1].replace(" ", "")), "Restore does not offer %s: the box reads %s" %
                   (os.path.basename(archives[0]), " or ".join('"%s"' % r for r in readings)))
        # The restarted run reads the scenario of the last steps: the probe
        # laid down a second after it scans, deep power-down 3 s after that,
        # and a battery that is empty (2 %) 20 s after the start, once deep
        # power-down has come and gone, read every second (the unit reads
        # it every 10 s and ends on the third reading below 2 %).
        self.write("/etc/quellmar-sim/scenario", "r5.idle-after-s=1\ntimeout.deep-power-down-s=3\n"
                   "gauge.capacity=12\ngauge.drain-s=2\ntimeout.system-monitor-s=1\n")
        starts = self.log().count(self.state("Welcome"))
        self.tap("Return", "Return")
        self.check(self.wait_log("Restore '", 60), "the restore did not start")
        self.check(self.wait_log(self.state("Welcome"), 90, starts + 1), "quellmar did not start again after the restore")
        self.restarted = len(self.log())
        # The backup's files are back as they were: the clip, byte for
        # byte. The restore unpacks the archive over the home folder, so
        # what came after the backup stays.
        self.check(os.path.exists(clip), "the clip is not restored")
        with open(clip, "rb") as f:
            self.check(f.read() == recorded, "the restored clip differs from the one backed up")
        self.check(os.path.exists(later), "the restore removed a recording made after the backup")
        self.check(self.rows(PATIENT_DATABASE, "patients", "Name", "bella") == 1, "the patient is not restored")
        self.check(self.rows(BEEF_DATABASE, "Visits", "id", BEEF_VISIT) == 1, "the beef visit is not restored")
        # The backup's settings, not the unit's since: on disk, and the
        # exam type the restarted run shows.
        now = self.unit_settings()
        kept = ["%s is %s, the backup's %s" % (key, json.dumps(now.get(key)), json.dumps(backed_up.get(key)))
                for key in sorted(changed) if now.get(key) != backed_up.get(key)]
        self.check(not kept, "the restore kept the unit's own settings: " + "; ".join(kept))
        name = EXAM_TYPES[1]
        shown = self.grab_until("restored-exam-type", lambda s: near_in(name, s.read(EXAM_TYPE, light=True)), 20)
        self.check(near_in(name, shown.read(EXAM_TYPE, light=True)), "after the restore the top strip names the exam "
                   "type \"%s\", not the backup's \"%s\"" % (shown.read(EXAM_TYPE, light=True), name))

    # The settings files below the users folder, each setting by its path in
    # its file ("users.json/User1/scanSettings/L7.5/examType").
    SETTINGS_FILES = ("users.json", "systemSettings.json")

    @staticmethod
    def settings_leaves(prefix, value, into):
        if isinstance(value, dict):
            for key, inner in value.items():
                Walk.settings_leaves(prefix + "/" + key, inner, into)
        else:
            into[prefix] = value
        return into

    def unit_settings(self):
        leaves = {}
        for name in self.SETTINGS_FILES:
            try:
                with open(self.path("/home/dunlith/users/" + name)) as f:
                    self.settings_leaves(name, json.load(f), leaves)
            except (OSError, ValueError):
                pass  # being replaced, or not written yet: no settings of it
        return leaves

    def archived_settings(self, archive):
        leaves = {}
        with zipfile.ZipFile(archive) as z:
            for name in self.SETTINGS_FILES:
                entries = sorted((e for e in z.namelist() if e == name or e.endswith("users/" + name)), key=len)
                if entries:
                    self.settings_leaves(name, json.loads(z.read(entries[0])), leaves)
        self.check(leaves, "the backup holds no settings")
        return leaves

    def wait_settings_change(self, backed_up, seconds=30):
        """The settings the backup holds that the unit has saved otherwise
        since, once it has."""
        deadline = time.time() + seconds
        while True:
            now = self.unit_settings()
            changed = {key for key in backed_up if key in now and now[key] != backed_up[key]}
            if changed or time.time() > deadline:
                return changed
            time.sleep(0.2)


def arguments():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--sim-bin", required=True)
    parser.add_argument("--sim-root", required=True)
    parser.add_argument("--resources", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--variant", action="append")
    parser.add_argument("--launch", help="the desktop run's launch (default: sim-launch.sh beside --sim-bin)")
    parser.add_argument("--keep", help="keep the screenshots and logs here")
    parser.add_argument("--in-namespace", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    # The root's links to them hold these paths.
    if not args.launch:
        args.launch = os.path.join(os.path.dirname(os.path.abspath(args.sim_bin)), "sim-launch.sh")
    for name in ("binary", "sim_bin", "sim_root", "resources", "launch"):
        setattr(args, name, os.path.abspath(getattr(args, name)))
    return args


def run(args, walk_class, tools, libraries=(), summary=lambda walk: ""):
    """Walks each variant with walk_class in a network namespace of its own;
    0 when every variant walked, 77 (skipped) when a peer is missing."""
    missing = [tool for tool in tools if not shutil.which(tool)]
    for library in libraries:
        try:
            ctypes.CDLL(library)
        except OSError:
            missing.append(library)
    if missing:
        # Skipped, never passed; under CI, which installs every peer, a failure.
        print("MISSING PEER: %s not installed" % ", ".join(missing))
        return 1 if os.environ.get("CI") == "true" else 77
    if not args.in_namespace:
        # A network namespace of its own, with only the loopback up.
        return subprocess.call(["unshare", "-n", "--", "sh", "-c", 'ip link set lo up && exec "$@"', "sh",
                                sys.executable] + sys.argv + ["--in-namespace"])
    if args.keep:
        os.makedirs(args.keep, exist_ok=True)
    failed = []
    for variant in args.variant or ["PRO", "LITE"]:
        walk = walk_class(args, variant)
        started = time.time()
        try:
            walk.walk()
            walk.step()
            print("[%s] walked in %.0f s%s" % (variant, time.time() - started, summary(walk)), flush=True)
        except Exception as e:  # a step's failure, or a tool's
            failed.append(variant)
            print("[%s] FAILED at \"%s\": %s" % (variant, walk.step_name, e), flush=True)
            print("---- the log's end\n" + walk.log()[-4000:], flush=True)
        finally:
            walk.stop()
            log = walk.path("/home/dunlith/logs/quellmar.log")
            if args.keep and os.path.exists(log):
                shutil.copy(log, os.path.join(args.keep, "%s-quellmar.log" % variant.lower()))
            shutil.rmtree(walk.root, ignore_errors=True)
    return 1 if failed else 0


def main():
    return run(arguments(), Walk, ("Xvfb", "xdotool", "import", "tesseract", "mkenvimage", "fw_setenv", "unshare",
                                   "ip"))


if __name__ == "__main__":
    sys.exit(main())
