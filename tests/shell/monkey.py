#!/usr/bin/env python3
"""The monkey: the real quellmar on the simulated board, on each variant,
under an X server and in a network namespace of its own (the walk's set-up,
walk.py), driven by a seeded random stream of what a unit meets in a day:
keypad keys and trackpad clicks through the X server, the USB stick pulled
out and plugged in (the desktop keypad's Pause), a battery that steps down
(the simulated gauge's drain), the remote-control client's commands on
its loopback port (each with its caller first, as a client sends them:
keys, state changes, "set" read back in the same piece, "setScanState",
"restart"), other loopback clients that connect and drop, the phone app's
commands through the stand-in phone (the desktop run's fake Wi-Fi daemon
and its hotspot, which the phone's workflow joins at the start), and, from
a stream of their own, short presses of the power button and its triple
press (the key lock, locked and unlocked), held keys, typed text and a
time-zone change (refused on the desktop, which has no time service), and,
from a third stream, the board's own inputs once each: the lid closed and
opened (Scroll Lock; the Pro restarts as the Lite and back), the charger
plugged in and pulled out (Print; the battery sees each change), the
clock set by hand on the Clock page (refused on the desktop), the
patient's name typed on the on-screen keyboard with the keypad's keys,
a full and a read-only stick in place of the stick (the scenario's stick
keys, then Pause; on the Pro a backup to each must end in its "Backup
Failed!" box and leave no archive), and two remote clients from outside
loopback (the stand-in phone's address), after Remote Access is switched
on in the development menu: one the operator pairs (Yes on the "Pair
Remote Client" box, which must show the client's code), which comes back
with its token and must have its commands taken, and one the operator
refuses, which is told so and must be refused a command after. The
stick holds backups (whole, cut short, climbing out of their folder) and
files under hostile names.

    monkey.py --binary quellmar --sim-bin scripts/sim-bin --sim-root scripts/sim-root
              --resources build/share/quellmar/resources --version 2.8.1
              [--seed N] [--seconds S] [--prelude KEY,KEY,... [--reaches STATE]] [--fixed]
              [--no-phone] [--display-lost] [--variant PRO] [--keep DIR]

--prelude plays the keys it names, in order, before the stream (a sequence
the stream once found, played at once; pointer:DX:DY moves the trackpad's
pointer by DX, DY and leaves it there, click:X:Y clicks at X, Y), and fails
unless the state machine then reaches the state --reaches names. --fixed
keeps the command line's seed and length whatever the environment says (a
kept seed's test), --no-phone leaves the phone's commands out of the stream (a seed kept from
before they were in it plays as it was found), and --display-lost plays no
stream: after the prelude the X server goes, and quellmar must end in
order.

It fails on
- a crash: quellmar ends other than in order (a signal, a status other
  than 0, or no "Quit Application" at its end's log);
- a sanitizer's report in its output (a build of the sanitize preset);
- a hang: no answer to the remote control for 5 s, or live scanning whose
  image has not changed for 5 s (no frame drawn: the image area holds
  still in Normal with no box over it, while the GUI may still answer);
- a remote command refused where it must be taken: the command and the
  answer (a setting locked where the unit stands, a probe state it does
  not take and the desktop's refused time zone are no fault);
- a key lost for good: after the stream, and every so often within it, the
  return to live scanning (Freeze, and Select for a box, as an operator
  does) no longer reaches Normal;
- the power-off at the end: a few more of the stream's events, then the
  power button held over what they left open (or over a clip, a backup or
  a restore under way), or the battery's end after a restart, must end
  quellmar in order (status 0 and the board's power-off run), with no
  crash on the way down;
- a broken file after the run, below the unit's folder: a clip that does
  not play to its end (ffprobe), a still that does not decode, a JSON file
  that does not parse, an SQLite database or a backup archive that fails
  its check.
An orderly end the stream itself asked for (a restart after a restore, the
settings' shutdown) starts quellmar again and goes on.

Each variant prints its seed; the same seed plays the same stream again
(the unit's own timing aside). Without --seed a run draws a new one. CTest
plays one fixed seed a variant (CMakeLists.txt), and a seed that failed is
kept there as a test of its own once its fault is mended.
QUELLMAR_MONKEY_SECONDS and QUELLMAR_MONKEY_SEED (a number, or "random")
set the run's length and seed over the command line's; run from the
sanitize preset's build (ctest --preset sanitize -R monkey) it plays that
build's quellmar.
"""

import ctypes
import hashlib
import json
import os
import random
import shutil
import socket
import sqlite3
import struct
import subprocess
import sys
import time
import zipfile

try:
    # A remote client's pairing and its token's proof (python3-cryptography).
    from cryptography.hazmat.primitives import hashes, serialization
    from cryptography.hazmat.primitives.asymmetric.x25519 import X25519PrivateKey, X25519PublicKey
    from cryptography.hazmat.primitives.ciphers.aead import AESGCM
    from cryptography.hazmat.primitives.kdf.hkdf import HKDF
except ImportError:
    AESGCM = None  # main() reports the missing peer

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import walk  # noqa: E402  (the walk's display, root and program set-up)

# The remote-control server's loopback port; a loopback client needs no pairing.
REMOTE_PORT = 49152
# A remote client from outside loopback: the stand-in phone's address on the
# fake Wi-Fi's network (scripts/sim-launch.sh), connecting to the scanner's
# station address there, where the server listens once Remote Access is on.
PHONE_ADDRESS = "192.168.43.1"
STATION_ADDRESS = "192.168.43.20"
# The gate's key derivations: HKDF-SHA256 salts for a pairing and for a
# paired client's proof of its token.
PAIRING_SALT = b"quellmar-pair-v1"
AUTH_SALT = b"qm-auth-v01"
# The AI results' column right of the image (the organs, their lights and
# the features bar), and the beef workflow's panel there, which reaches over
# the image's right edge and down with its session's rows.
AI_RESULTS = (660, 25, 300, 400)
HANG_S = 5.0
# Where a box's title stands, right of the image's orange depth marks.
BOX_TITLES = (300, 60, 424, 400)
# The title bar of a dialog over the whole screen, above where the top bar's
# dialogs put theirs.
FULL_SCREEN_TITLE = (0, 4, 1024, 16)
# The keypad's keys as the X server sends them (the desktop keypad maps
# Insert to Record and Home to Caliper). End, the power button, is left
# out: held, it ends the run.
PRO_KEYS = ["Up", "Down", "Left", "Right", "plus", "minus", "Return", "Escape", "Prior", "Next",
            "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12", "Insert", "Home"]
# The Lite's keypad: no arrows left and right, no Review, Patient or programmable keys.
LITE_KEYS = ["Up", "Down", "plus", "minus", "Return", "Escape", "F1", "F2", "F3", "F4", "F5", "F12", "Insert"]
# Remote commands a client sends: keys, mode changes and questions. Each
# message starts with the caller, a free text that names the sender; the
# command is the second field.
REMOTE_CALLER = "monkey"
REMOTE_KEYS = ["Key_Freeze", "Key_Select", "Key_Review", "Key_Patient", "Key_Save", "Key_F1", "Key_F4",
               "Key_Up", "Key_Down", "Key_GainPlus"]
REMOTE_STATES = ["Normal", "Review", "Menu", "Cineloop", "DeepPwrDn"]
# The settings a remote "set" changes (to a value "list" allows), and its
# refusals that are no fault: a setting locked or disabled where the unit
# stands.
SET_SETTINGS = ["Gain", "Depth", "Contrast", "Gamma", "Persistence", "Enhance", "TxFocus", "TimeFormat"]
SET_REFUSALS = ("SET_ERR_LOCKED", "SET_ERR_DISABLED")
SCAN_STATES = ["Run", "Freeze", "RunIdle", "Update", "DeepPowerDown"]
# What a hand types on a desktop keyboard into a field.
TYPED = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 -'./"
# What the disk check decodes as clips and stills.
CLIPS = (".mp4", ".avi", ".mkv", ".mov")
STILLS = (".jpg", ".jpeg", ".png", ".bmp")
# The phone app's messages through the stand-in phone (tests/palvek/phone.py,
# scripts/sim-phone.sh's pipe): each a function of the stream's random.
PHONE_MESSAGES = [
    lambda r: {"ch": "cmd", "send": {"cmd": "SetGUID", "value": "cow-%d" % r.randrange(1000)}},
    lambda r: {"ch": "cmd", "send": {"cmd": "ShowGUID"}},
    lambda r: {"ch": "cmd", "send": {"cmd": "SetDisplay", "fields": [
        {"Cow": str(r.randrange(100))}, {"Pen": str(r.randrange(10)), "Weight": "%d kg" % r.randrange(200, 700)}]}},
    lambda r: {"ch": "cmd", "send": {"cmd": "GetExamType"}},
    lambda r: {"ch": "cmd", "send": {"cmd": "SetExamType", "value": r.choice(("Cow", "Calf, Min", "Heifer"))}},
    lambda r: {"ch": "cmd", "send": {"cmd": "SetFontSize", "value": r.randrange(12, 48)}},
    lambda r: {"ch": "cmd", "send": {"cmd": "GetUploadUrls"}},
    lambda r: {"ch": "video", "send": {"cmd": "ListVideos"}},
    lambda r: {"ch": r.choice(("cmd", "video")), "drop": True},
]
# The signal handler's last line in the log, before the backtrace.
CRASH_MARKS = ("[SigHandler::segvSigHandler@",)
SANITIZER_MARKS = ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:",
                   "SUMMARY: UndefinedBehaviorSanitizer", "SUMMARY: AddressSanitizer")


class MonkeyFailed(walk.StepFailed):
    pass


CLONE_NEWNET = 0x40000000


def connect_in(netns, address, timeout, source=None):
    """A TCP connection made inside the network namespace netns names (a
    /proc/<pid>/ns/net path): scripts/sim-launch.sh runs quellmar in a
    namespace of its own, whose loopback the remote control listens on.
    setns moves only this thread, and back once the socket is made; the
    socket stays in the namespace it was made in."""
    libc = ctypes.CDLL(None, use_errno=True)
    own = os.open("/proc/thread-self/ns/net", os.O_RDONLY)
    try:
        target = os.open(netns, os.O_RDONLY)
        try:
            if libc.setns(target, CLONE_NEWNET) != 0:
                raise OSError(ctypes.get_errno(), "setns " + netns)
        finally:
            os.close(target)
        try:
            return socket.create_connection(address, timeout=timeout, source_address=source)
        finally:
            if libc.setns(own, CLONE_NEWNET) != 0:
                raise OSError(ctypes.get_errno(), "setns back")
    finally:
        os.close(own)


# Characters the OCR reads in place of a digit in the box's text.
OCR_DIGITS = str.maketrans({"O": "0", "o": "0", "D": "0", "Q": "0", "I": "1", "l": "1", "i": "1", "|": "1",
                            "Z": "2", "z": "2", "S": "5", "s": "5", "B": "8", "G": "6", "T": "7"})


def shows_code(text, code):
    """Whether the pairing box's text, as the OCR read it, shows the six
    digits of code after "Code:": the OCR misreads a digit or two of a
    line now and then ("07" as "OF"), so five of the six in their places
    are taken for the code (another code than the client's matches five
    of them by chance about once in 20 000)."""
    after = text.split("Code:", 1)[1] if "Code:" in text else text
    shown = "".join(after.translate(OCR_DIGITS).split())
    for start in range(max(1, len(shown) - len(code) + 1)):
        window = shown[start:start + len(code)]
        if len(window) == len(code) and sum(a == b for a, b in zip(window, code)) >= len(code) - 1:
            return True
    return False


def frame(message):
    """One message as the remote control frames it: its UTF-16 big-endian
    bytes after their 32-bit big-endian count."""
    data = message.encode("utf-16-be")
    return struct.pack(">I", len(data)) + data


def read_exactly(sock, count, deadline):
    data = b""
    while len(data) < count:
        sock.settimeout(max(0.05, deadline - time.monotonic()))
        chunk = sock.recv(count - len(data))
        if not chunk:
            raise OSError("closed")
        data += chunk
    return data


def read_message(sock, deadline):
    size = struct.unpack(">I", read_exactly(sock, 4, deadline))[0]
    return "" if size == 0xFFFFFFFF else read_exactly(sock, size, deadline).decode("utf-16-be", "replace")


def gate_message(sock, message, seconds=HANG_S):
    """A gate message (a JSON object) sent, and the gate's answer, parsed."""
    sock.sendall(frame(json.dumps(message, separators=(",", ":"))))
    answer = read_message(sock, time.monotonic() + seconds)
    try:
        parsed = json.loads(answer)
    except ValueError:
        parsed = None
    if not isinstance(parsed, dict):
        raise MonkeyFailed("the pairing gate answered no JSON object: \"%s\"" % answer[:200])
    return parsed


def gate_key(own, peer_public_hex, salt):
    """The session key of one gate exchange, and its transcript hash:
    SHA-256 of the client's public key and the scanner's."""
    peer = bytes.fromhex(peer_public_hex)
    mine = own.public_key().public_bytes(serialization.Encoding.Raw, serialization.PublicFormat.Raw)
    transcript = hashlib.sha256(mine + peer).digest()
    shared = own.exchange(X25519PublicKey.from_public_bytes(peer))
    key = HKDF(algorithm=hashes.SHA256(), length=32, salt=salt, info=transcript).derive(shared)
    return key, transcript


def public_hex(own):
    return own.public_key().public_bytes(serialization.Encoding.Raw, serialization.PublicFormat.Raw).hex()


class Remote:
    """The remote-control client: one QString a message each way (a 32-bit
    big-endian byte count, then UTF-16 big-endian), connected in the
    launch's network namespace (netns() gives its path); connect, when
    given, makes the connection (a paired client's proves its token)."""

    def __init__(self, netns, connect=None):
        self.sock = None
        self.netns = netns
        self.connect = connect or (lambda seconds: connect_in(self.netns(), ("127.0.0.1", REMOTE_PORT), seconds))

    def close(self):
        if self.sock:
            self.sock.close()
            self.sock = None

    def ask(self, message, seconds=HANG_S):
        """The answer, or None when none came in time."""
        answers = self.ask_together([message], seconds)
        return answers[0] if answers else None

    def ask_together(self, messages, seconds=HANG_S):
        """The answers to messages written in one piece, which the server
        reads in one go and answers in order, with nothing of the event
        loop between them; None when they did not all come in time."""
        deadline = time.monotonic() + seconds
        try:
            if not self.sock:
                self.sock = self.connect(seconds)
            self.sock.settimeout(max(0.1, deadline - time.monotonic()))
            self.sock.sendall(b"".join(frame(message) for message in messages))
            answers = []
            for _ in messages:
                size = struct.unpack(">I", self.read(4, deadline))[0]
                answers.append("" if size == 0xFFFFFFFF else self.read(size, deadline).decode("utf-16-be", "replace"))
            return answers
        except (OSError, struct.error):
            self.close()
            return None

    def read(self, count, deadline):
        return read_exactly(self.sock, count, deadline)


class Monkey(walk.Walk):
    # The phone's workflow runs, joined to the stand-in phone's hotspot.
    fake_wifi = True

    def __init__(self, args, variant):
        super().__init__(args, variant)
        self.seed = args.seed if args.seed is not None else random.SystemRandom().randrange(1 << 31)
        self.random = random.Random("%d-%s" % (self.seed, variant))
        self.phone_random = random.Random("%d-%s-phone" % (self.seed, variant))
        self.remote = Remote(self.launch_netns)
        # The boxes the way back has answered: by turns the answer at hand
        # and the other one.
        self.box_answers = 0
        self.quits = 0
        self.base_orange = 0
        self.events = 0
        self.restarts = 0
        self.phone_messages = 0
        # What the other inputs draw from, a stream of their own like the
        # phone's: a kept seed's keys stay as they were found.
        self.input_random = random.Random("%d-%s-inputs" % (self.seed, variant))
        self.inputs = 0
        # The board's own inputs (the lid, the charger, a full or read-only
        # stick), from a stream of their own: each is played once in an
        # order the stream draws, the charger again after that; those the
        # stream did not reach are played after it.
        self.device_random = random.Random("%d-%s-devices" % (self.seed, variant))
        self.device_plays = self.device_random.sample(["lid", "charger", "stick full", "stick read-only", "clock",
                                                                  "keyboard"], 6)
        # A remote client from outside loopback that pairs (the operator's
        # Yes on the unit), comes back with its token and is taken, and one
        # the operator refuses, which is refused from then on; placed in
        # that order by a stream of their own.
        pairing_random = random.Random("%d-%s-pairing" % (self.seed, variant))
        for play in ("remote client paired", "remote client refused"):
            self.device_plays.insert(pairing_random.randrange(len(self.device_plays) + 1), play)
        # The run's start (the server's first line) in which the development
        # menu was revealed; its Remote Access is off again after a restart.
        self.revealed = None
        self.devices_played = []
        self.stick_kind = None
        # The remote commands taken, by command word.
        self.answered = {}
        # The settings a remote "set" changes, as "list" describes them.
        self.described = {}
        self.played = []
        # The live image as last seen changing: (the log's count of state
        # changes, the image area's pixels, when).
        self.still = None

    def stop(self):
        self.remote.close()
        super().stop()

    def make_root(self):
        super().make_root()
        # The battery steps down through the low-battery warnings over the
        # run and never reaches the empty battery's end (2 %): 30 % falling
        # 1 % every seconds/25.
        drain = max(2, int(self.args.seconds / 25))
        self.write("/etc/quellmar-sim/scenario", "gauge.capacity=30\ngauge.drain-s=%d\n" % drain)
        self.plant_stick()
        # No inactivity time-out while it plays: deep power-down is one of
        # the remote commands.
        self.write("/home/dunlith/users/systemSettings.json", "{\"ShowWelcomeDialog\": 0}\n")
        # The user's workflow is the phone's, whose hotspot ("Barn", saved
        # in the fake daemon) it joins at the start.
        self.write("/home/dunlith/users/users.json",
                   "{\"User1\": {\"systemSettings\": {\"Workflow\": \"Ferrowyn\", \"PalvekSsid\": \"Barn\"}}, "
                   "\"currentUser\": \"User1\", \"userNames\": [\"User1\"]}\n")

    def plant_stick(self):
        """The stick a hand brings: backups (one whole, one cut short, one
        whose members climb out of the folder or name an absolute path) and
        files under hostile names. The disk check leaves these out: they
        are the stick's, not the unit's."""
        stick = self.path("/run/media/sda1")
        os.makedirs(stick, exist_ok=True)
        users = {"users/users.json": "{\"User1\": {}, \"currentUser\": \"User1\", \"userNames\": [\"User1\"]}\n",
                 "users/systemSettings.json": "{\"ShowWelcomeDialog\": 0}\n"}
        with zipfile.ZipFile(os.path.join(stick, "backup_20260101-080000.zip"), "w") as z:
            for name, text in users.items():
                z.writestr(name, text)
            # A recording's worth of bytes, so that the restore takes the
            # seconds a power button can meet it in.
            z.writestr("users/User1/notes.bin", self.input_random.randbytes(48 << 20))
        whole = open(os.path.join(stick, "backup_20260101-080000.zip"), "rb").read()
        with open(os.path.join(stick, "backup_20260102-080000.zip"), "wb") as f:
            f.write(whole[:len(whole) // 2])
        with zipfile.ZipFile(os.path.join(stick, "backup_20260103-080000.zip"), "w") as z:
            for name, text in users.items():
                z.writestr(name, text)
            z.writestr("users/../../../../monkey-escaped", "out of the folder\n")
            z.writestr("/tmp/monkey-escaped-absolute", "an absolute path\n")
        for name in ("a clip; rm -rf x.mp4", "-rf.jpg", "$(reboot).png", "tab\there.mp4", "new\nline.jpg",
                     "kuh-\u00fcber-\u725b.mp4", "quote'\"back`.json", "x" * 240 + ".mp4", ".hidden.mp4",
                     "empty.mp4", "not-a-still.jpg"):
            with open(os.path.join(stick, name), "wb") as f:
                f.write(b"" if name == "empty.mp4" else b"not what its name says\n")
        os.makedirs(os.path.join(stick, "folder.mp4"), exist_ok=True)
        os.symlink("..", os.path.join(stick, "loop"))
        self.planted = set()
        for folder, _, files in os.walk(stick):
            self.planted.update(os.path.join(folder, name) for name in files)

    def output(self):
        try:
            with open(self.path("/tmp/quellmar.out"), "rb") as f:
                return f.read().decode("utf-8", "replace")
        except OSError:
            return ""

    def check_alive(self):
        """A sanitizer's report or a crash fails; after an orderly end the
        stream asked for, quellmar runs again (the start's loop restarts it
        when a restart was asked for; otherwise it is started here)."""
        out = self.output()
        for mark in SANITIZER_MARKS:
            if mark in out:
                at = out.index(mark)
                raise MonkeyFailed("a sanitizer's report: " + out[max(0, at - 200):at + 3000])
        log = self.log()
        for mark in CRASH_MARKS:
            if mark in log:
                raise MonkeyFailed("a crash: %s\n---- the backtrace\n%s" % (
                    log[log.index(mark):].splitlines()[0], self.backtrace()))
        status = self.app.poll()
        if status is None and log.count("Quit Application") == self.quits:
            return
        if status is not None and (status != 0 or "Quit Application" not in log[-3000:]):
            raise MonkeyFailed("quellmar ended with status %s%s\n%s" % (
                status, " (a signal)" if status < 0 or status > 128 else "", out[-3000:]))
        self.restarts += 1
        self.quits = log.count("Quit Application")
        print("[%s] quellmar ended in order after event %d; it runs again" % (self.variant, self.events), flush=True)
        starts = log.count(self.state("Normal"))
        if status is not None:
            self.start_app()
        self.check(self.wait_log(self.state("Normal"), 120, starts + 1), "no Normal state after the new start")
        self.focus_window()

    def backtrace(self):
        try:
            with open(self.path("/home/dunlith/logs/backtrace.log"), "rb") as f:
                return f.read().decode("utf-8", "replace")[-6000:]
        except OSError:
            return "(none)"

    def focus_window(self):
        # No window manager: the input focus is set as a user's first click would.
        self.xdotool("search", "--sync", "--onlyvisible", "--name", "^quellmar$", "windowfocus", "--sync")

    def focus_for_keys(self):
        """The input focus for a key that must reach the unit: a window of
        quellmar's that holds it (a box over the main window, which blocks
        input to the main window) keeps it; otherwise, fallen to the root
        window, the main window gets it."""
        held = subprocess.run(["xdotool", "getwindowfocus", "getwindowpid"], env={**os.environ, "DISPLAY": self.display},
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, timeout=20)
        if held.returncode != 0 or not held.stdout.strip().isdigit():
            self.focus_window()

    def launch_netns(self):
        with open(self.path("/tmp/sim-run/netns.pid")) as f:
            return "/proc/%d/ns/net" % int(f.read().strip())

    def ask(self, command, remote=None):
        """The answer to one command, sent as a client sends it (the caller
        first); no answer at all is a hang."""
        remote = remote or self.remote
        message = REMOTE_CALLER + ";" + command
        answer = remote.ask(message)
        if answer is None:
            # A crash or an orderly end in the meantime is no hang: the
            # process's end is waited for a moment (a sanitizer's report and
            # the backtrace take their time).
            deadline = time.monotonic() + 20
            while self.app.poll() is None and time.monotonic() < deadline and \
                    not any(mark in self.log() for mark in CRASH_MARKS):
                time.sleep(0.5)
            self.check_alive()
            answer = remote.ask(message)
        if answer is None:
            raise MonkeyFailed("a hang: no answer to the remote command \"%s\" for %.0f s (after %s)%s" % (
                command, HANG_S, ", ".join(self.played[-12:]), self.stacks()))
        return answer

    def take(self, command, refusals=(), seconds=HANG_S, remote=None):
        """A command the unit must take: an answer other than "OK: ..."
        fails the run with the command and the answer, unless it holds one
        of the refusals the command may meet where it stands (a setting
        locked in this state). remote: the client that sends it (the
        loopback one unless told)."""
        answer = self.ask(command, remote) if seconds == HANG_S else self.ask_slow(command, seconds)
        word = command.split(";")[0]
        # Without a window manager the input focus falls to the root
        # window when a box closes; the device's one screen always has a
        # window that holds it. Given back, the key must be taken once the
        # program has seen the focus come (its FocusIn, after the X server's
        # own change that focus_window waits for; a refused key posts
        # nothing, so asking again sends no key twice): up to a safety net
        # far above the moment that takes.
        deadline = time.monotonic() + 60
        while answer.startswith("ERROR: No focused window") and time.monotonic() < deadline:
            self.focus_window()
            answer = self.ask(command, remote)
            if answer.startswith("ERROR: No focused window"):
                time.sleep(0.2)
        if answer.startswith("OK: ") or any(refusal in answer for refusal in refusals):
            self.answered[word] = self.answered.get(word, 0) + 1
            if word != "getModel" or self.answered[word] == 1:
                print("[%s] remote %s: %s" % (self.variant, command, answer.splitlines()[0][:100]), flush=True)
            return answer
        raise MonkeyFailed("the remote command \"%s\" was refused: \"%s\" (after %s)" % (
            command, answer[:300], ", ".join(self.played[-12:])))

    def ask_slow(self, command, seconds):
        answer = self.remote.ask(REMOTE_CALLER + ";" + command, seconds)
        if answer is None:
            raise MonkeyFailed("a hang: no answer to the remote command \"%s\" for %.0f s" % (command, seconds))
        return answer

    def lose_display(self):
        """The X server goes away under the running program while the
        phone's workflow draws in the scene: quellmar ends in order, with
        the status of Qt's exit(), and crashes on none of its widgets."""
        self.step("the display lost")
        self.check(self.wait_log("Palvek command client connected", 60), "the phone's workflow did not connect")
        self.check_alive()
        self.xvfb.kill()
        self.xvfb.wait()
        try:
            status = self.app.wait(60)
        except subprocess.TimeoutExpired:
            raise MonkeyFailed("quellmar did not end within 60 s of the display's loss" + self.stacks())
        crash = self.crash_on_the_way_down()
        if crash:
            raise MonkeyFailed("a crash on the way out: " + crash)
        log = self.log()
        self.check(status == 1, "quellmar ended with status %s, not exit()'s 1" % status)
        for step in ("The display is gone: the shutdown steps run now", "Prepare for shutdown", "Destroy Probe",
                     "Ended after the display was lost"):
            self.check(step in log, "no \"%s\" on the way out" % step)

    def crash_on_the_way_down(self):
        """The signal handler's line or a sanitizer's report in the log or
        the output of an ended run, from there on; empty when there is none."""
        for mark in CRASH_MARKS + SANITIZER_MARKS:
            for text in (self.log(), self.output()):
                if mark in text:
                    return text[text.index(mark):][:3000]
        return ""

    @staticmethod
    def question_box(screen):
        """A box over the screen: its orange title narrower than a form's and
        centred, as a box stands, however tall it is (a list of files to
        delete puts its title high above the middle). The probe starts below
        the title bar of a dialog over the whole screen, and a dialog in a
        corner (the Bluetooth relay's) is not centred. Its title and the
        lines below it, where a box says what it asks, as (x, y, w, h);
        None without one."""
        bar = screen.title_bar((200, 60, 624, 400))
        if bar is None or bar[2] >= 600 or abs(bar[0] + bar[2] // 2 - walk.WIDTH // 2) > 40:
            return None
        return bar[0], bar[1], bar[2], min(bar[3] + 45, walk.HEIGHT - bar[1])

    def check_back_to_live(self, after):
        """Freeze and the way back reach Normal; if they do not, a program
        that no longer answers is told as a hang (keys cannot reach a GUI
        thread that stands still), and either way with where its threads
        stand."""
        if self.back_to_live():
            return
        played = ", ".join(self.played[-12:])
        self.take("getModel")
        raise MonkeyFailed("a key lost for good: Freeze no longer reaches Normal after %s (%s)%s" %
                           (after, played, self.stacks()))

    def stacks(self):
        """Where each of the hung program's threads stands, by gdb (when
        the machine has it): the seed may not hang again on a replay."""
        if shutil.which("gdb") is None:
            return ""
        found = subprocess.run(["pgrep", "-g", str(self.app.pid), "-x", "quellmar"], stdout=subprocess.PIPE,
                               text=True).stdout.split()
        if not found:
            return ""
        try:
            out = subprocess.run(["gdb", "-p", found[0], "-batch", "-nx", "-ex", "thread apply all bt 30"],
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=120).stdout
        except subprocess.TimeoutExpired:
            return "\n---- gdb did not answer within 120 s"
        threads = out[out.find("\nThread "):] if "\nThread " in out else out
        return "\n---- its threads\n" + threads[:40000]

    def quiet_grab(self):
        out = subprocess.run(["import", "-window", "root", "-depth", "8", "rgb:-"],
                             env={**os.environ, "DISPLAY": self.display}, stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, timeout=20).stdout
        return walk.Screen(out)

    @staticmethod
    def image_area(screen):
        x, y, w, h = walk.CONTENT
        return b"".join(screen.data[((y + row) * walk.WIDTH + x) * 3:((y + row) * walk.WIDTH + x + w) * 3]
                        for row in range(h))

    def live_moves(self):
        """Whether the image changes within HANG_S (back in live scanning)."""
        first = self.image_area(self.quiet_grab())
        deadline = time.monotonic() + HANG_S
        while time.monotonic() < deadline:
            time.sleep(0.3)
            if self.image_area(self.quiet_grab()) != first:
                return True
        return False

    def check_frames(self):
        """A hang of the display: live scanning, nothing over the image,
        and the image area the same for HANG_S (the board's frames change
        it each frame, and at 1 Hz in idle mode)."""
        log = self.log()
        changes = log.count("Current state: '")
        if self.current_state() != "Normal":
            self.still = None
            return
        screen = self.quiet_grab()
        if self.orange_over_image(screen) > self.base_orange + 400:
            self.still = None
            return
        pixels = self.image_area(screen)
        now = time.monotonic()
        if self.still and self.still[0] == changes and self.still[1] == pixels:
            if now - self.still[2] >= HANG_S:
                raise MonkeyFailed("a hang: live scanning drew no frame for %.0f s (after %s)%s" % (
                    now - self.still[2], ", ".join(self.played[-12:]), self.stacks()))
            return
        self.still = (changes, pixels, now)

    def tell_phone(self, message):
        """One order to the stand-in phone, through its pipe; a phone that
        is gone (it ends at a line it cannot read) fails the run."""
        try:
            fd = os.open(self.path("/tmp/sim-run/phone.in"), os.O_WRONLY | os.O_NONBLOCK)
        except OSError as e:
            raise MonkeyFailed("the stand-in phone is gone: %s" % e)
        try:
            os.write(fd, (json.dumps(message, separators=(",", ":")) + "\n").encode())
        finally:
            os.close(fd)

    # ---- the stream

    def one_event(self):
        r = self.random.random()
        keys = PRO_KEYS if self.pro else LITE_KEYS
        if r < 0.70:
            key = self.random.choice(keys)
            self.played.append(key)
            self.xdotool("key", "--delay", "30", key)
            time.sleep(self.random.choice((0.05, 0.15, 0.4)))
        elif r < 0.80:
            x, y = self.random.randrange(walk.WIDTH), self.random.randrange(walk.HEIGHT)
            self.played.append("click %d,%d" % (x, y))
            self.xdotool("mousemove", str(x), str(y), "click", "1")
            time.sleep(0.2)
        elif r < 0.85:
            # The stick pulled out or plugged in.
            self.played.append("Pause")
            self.xdotool("key", "Pause")
            time.sleep(0.5)
        else:
            choice = self.random.random()
            if choice < 0.6:
                command = "keyPress;Quellmar::" + self.random.choice(REMOTE_KEYS)
            elif choice < 0.9:
                command = "changeSysState;%s;Normal" % self.random.choice(REMOTE_STATES)
            else:
                command = self.random.choice(("getScanState", "get;Gain", "list"))
            self.played.append("remote " + command)
            self.take(command)
            time.sleep(0.1)
        if self.input_random.random() < 0.05:
            self.other_input()
        # A kept seed's stream (--fixed) plays as it was found, without them.
        if not self.args.fixed and self.device_random.random() < 0.03:
            self.device_input()
        # What the phone app sends, now and then, drawn from a stream of
        # its own: a seed's keys and events are the same with the phone as
        # they were before it.
        if self.args.phone and self.phone_random.random() < 0.06:
            message = self.phone_random.choice(PHONE_MESSAGES)(self.phone_random)
            self.played.append("phone " + json.dumps(message.get("send", message), separators=(",", ":")))
            self.tell_phone(message)
            self.phone_messages += 1
            time.sleep(0.1)
        self.events += 1

    # ---- the other inputs: each a hand's or a client's, drawn from the
    # inputs' own stream

    def power_button(self, hold_s):
        """The power button pressed for hold_s, as the desktop offers it
        (End drives the board's GPIO line 80); held 1 s or longer it is the
        orderly power-off."""
        self.xdotool("keydown", "End")
        time.sleep(hold_s)
        self.xdotool("keyup", "End")

    def key_lock(self):
        """Three short presses of the power button, each within a second of
        the one before, lock the keypad; three more unlock it. A press the
        series missed (the GUI thread late) leaves the lock as it stood, so
        the series is played until the toggles are even again."""
        start = self.log().count("Toggle keyboard lock")
        for _ in range(6):
            seen = self.log().count("Toggle keyboard lock")
            for press in range(3):
                if press:
                    time.sleep(0.3)
                self.power_button(0.1)
            self.wait_log("Toggle keyboard lock", 3, seen + 1, net=False)
            toggles = self.log().count("Toggle keyboard lock") - start
            if toggles >= 2 and toggles % 2 == 0:
                return
            if toggles % 2:
                # Locked: the keys a hand tries meanwhile are dropped.
                for key in self.input_random.sample(PRO_KEYS if self.pro else LITE_KEYS, 2):
                    self.xdotool("key", key)
            # The next series starts a second after this one's last press.
            time.sleep(1.2)
        raise MonkeyFailed("the key lock's triple presses toggled it %d times in 6 series" % toggles)

    def remote_set(self):
        """A setting set to a value its description allows, and read back in
        the same piece: the reading is what the set answered."""
        name = self.input_random.choice(SET_SETTINGS)
        if name not in self.described:
            answer = self.take("list;" + name, ("not found",))
            self.described[name] = json.loads(answer[4:]) if answer.startswith("OK: ") else None
        described = self.described[name]
        if described is None:
            return "remote set %s (not on this variant)" % name
        if "options" in described:
            value = self.input_random.choice(described["options"])
        else:
            low, high, step = described["min"], described["max"], max(1, described["step"])
            value = str(low + step * self.input_random.randrange((high - low) // step + 1))
        command = "set;%s;%s" % (name, value)
        answers = self.remote.ask_together([REMOTE_CALLER + ";" + command, REMOTE_CALLER + ";get;" + name])
        if answers is None:
            self.ask("getModel")  # a crash, an orderly end or a hang
            return "remote " + command + " (no answer)"
        taken, read = answers
        print("[%s] remote %s: %s, get: %s" % (self.variant, command, taken[:80], read[:80]), flush=True)
        if taken.startswith("OK: "):
            self.answered["set"] = self.answered.get("set", 0) + 1
            self.check(read == taken, "the remote \"%s\" answered \"%s\", but get reads \"%s\"" %
                       (command, taken, read))
        elif not any(refusal in taken for refusal in SET_REFUSALS):
            raise MonkeyFailed("the remote command \"%s\" was refused: \"%s\" (after %s)" % (
                command, taken[:300], ", ".join(self.played[-12:])))
        return "remote " + command

    def remote_restart(self):
        """A client's restart: quellmar restarts once the client has closed
        the connection, and comes up again."""
        quits = self.log().count("Quit Application")
        self.take("restart")
        self.remote.close()
        self.check(self.wait_log("Restart quellmar", 20), "no restart after the remote \"restart\"")
        self.check(self.wait_log("Quit Application", 60, quits + 1), "quellmar did not end for the remote restart")
        self.check_alive()

    def drop_client(self):
        """Another loopback client connects and drops: at once, within half
        a message, or after one command it does not wait the answer of."""
        how = self.input_random.choice(("at once", "half a message", "unanswered"))
        try:
            sock = connect_in(self.launch_netns(), ("127.0.0.1", REMOTE_PORT), HANG_S)
        except OSError as e:
            raise MonkeyFailed("the remote control took no second client: %s" % e)
        try:
            data = frame(REMOTE_CALLER + "-2;getScanState")
            if how == "half a message":
                sock.sendall(data[:len(data) // 2])
            elif how == "unanswered":
                sock.sendall(data)
        finally:
            sock.close()
        return "client dropped " + how

    # ---- the board's own inputs: the lid, the charger, a stick of another
    # kind

    def device_input(self):
        """The next of the board's inputs: the lid closed and opened, the
        charger plugged in and pulled out, the clock set by hand, the
        patient's name typed on the on-screen keyboard, or a full or
        read-only stick brought (and the stick of the ordinary kind
        brought back at the next one, or after the stream)."""
        if self.stick_kind:
            self.bring_stick(None)
        what = self.device_plays.pop(0) if self.device_plays else "charger"
        if what == "lid":
            self.lid()
        elif what == "charger":
            self.charger()
        elif what == "clock":
            self.clock()
        elif what == "keyboard":
            self.typed_on_keyboard()
        elif what == "remote client paired":
            self.remote_client(True)
        elif what == "remote client refused":
            self.remote_client(False)
        else:
            self.bring_stick(what.split()[1])
        self.devices_played.append(what)
        self.played.append(what)
        print("[%s] the board's input: %s" % (self.variant, what), flush=True)

    def devices_after_the_stream(self):
        if self.args.fixed:
            return
        while self.device_plays:
            self.device_input()
        if self.stick_kind:
            self.bring_stick(None)
        if not self.pro:
            # The Lite has no lid monitor: its key changed nothing.
            self.check("Lid Closed" not in self.log() and "Lid Opened" not in self.log(),
                       "the Lite watched the lid (it has none to watch)")

    def board_said(self, text, count, seconds=10):
        """Whether the simulated board said text (its standard error) count
        times within seconds."""
        deadline = time.monotonic() + seconds
        while self.output().count(text) < count and time.monotonic() < deadline:
            time.sleep(0.1)
        return self.output().count(text) >= count

    def lid(self):
        """The lid closed and opened again (Scroll Lock, the board's lid
        line). The Pro restarts as the Lite with the lid closed and as the
        Pro again with it open; the Lite, which watches no lid, goes on.
        The keypad is checked first (the way back to live scanning): the
        restart starts a fresh program, and a keypad dead in a menu the
        stream left open since the last check would go unseen."""
        if self.pro:
            self.check_back_to_live("the stream, before the lid's restart")
        for closed in (True, False):
            said = "Simulated board: lid %s" % ("closed" if closed else "opened")
            seen = self.output().count(said)
            quits = self.log().count("Quit Application")
            sensed = "Lid Closed" if closed else "Lid Opened"
            chosen = "Lid closed, use LITE model" if closed else "Lid open, use PRO model"
            sensed_before, chosen_before = self.log().count(sensed), self.log().count(chosen)
            self.focus_for_keys()
            self.xdotool("key", "Scroll_Lock")
            self.check(self.board_said(said, seen + 1), "the board's lid did not move (no \"%s\")" % said)
            if not self.pro:
                self.take("getModel")
                continue
            self.check(self.wait_log(sensed, 10, sensed_before + 1), "no \"%s\" after the lid moved" % sensed)
            self.check(self.wait_log("Quit Application", 60, quits + 1), "quellmar did not end for the lid's restart")
            self.check_alive()
            self.check(self.log().count(chosen) > chosen_before, "the new start did not log \"%s\"" % chosen)
            model = self.take("getModel")
            self.check(("Lite" if closed else "Pro") in model, "with the lid %s the model reads \"%s\"" % (
                "closed" if closed else "open", model))

    def charger(self):
        """The charger plugged in and pulled out again (Print): each change
        reaches the battery through the charger's uevent; the battery's
        status lines (its DebugLog, on for the while) say what it holds,
        and mains plugged in enables charging anew."""
        self.take("set;DebugLog;1")
        for plugged in (True, False):
            said = "Simulated board: charger %s" % ("plugged in" if plugged else "pulled out")
            seen = self.output().count(said)
            online = "m_Online %d" % plugged
            held, enabled = self.log().count(online), self.log().count("Enable charging.")
            self.focus_for_keys()
            self.xdotool("key", "Print")
            self.check(self.board_said(said, seen + 1), "the board's charger did not change (no \"%s\")" % said)
            self.check(self.wait_log(online, 10, held + 1),
                       "the battery did not see the charger %s" % ("plugged in" if plugged else "pulled out"))
            if plugged:
                self.check(self.wait_log("Enable charging.", 10, enabled + 1), "mains came, but charging was not "
                           "enabled")
            time.sleep(self.device_random.choice((0.2, 1.0, 3.0)))
        self.take("set;DebugLog;0")

    def clock(self):
        """The clock set by hand on the settings' Clock page, an hour forward
        or back (its Time row: Select, Up or Down, Select): refused here, as
        the desktop has no time service, and said in the log; the page is
        left with Freeze."""
        self.check_back_to_live("the clock's change")
        refused = self.log().count("Failed to SetTime to")
        self.menu_mode()
        self.key("F4", "Down", "Down")
        self.tap("Return")
        self.key(*["Down"] * 4)
        self.key("Return", self.device_random.choice(("Up", "Down")), "Return")
        self.check(self.wait_log("Failed to SetTime to", 15, refused + 1),
                   "the clock set by hand: no refusal logged (the desktop has no time service)")
        self.key("Escape")

    def typed_on_keyboard(self):
        """The patient's name typed on the on-screen keyboard, as a hand
        types it: the database opened, Select on its name field, then the
        keypad over the keyboard's keys (the arrows, or the gain keys on
        the Lite, and Select) with a few desktop keys typed between, and
        Enter or Freeze at the end; the way back must still reach live
        scanning."""
        self.check_back_to_live("the keyboard's typing")
        self.open_patients()
        self.key("Return")
        moves = ["Up", "Down", "Left", "Right", "Return"] if self.pro else ["Up", "Down", "plus", "minus", "Return"]
        typed = []
        for _ in range(self.device_random.randrange(8, 30)):
            if self.device_random.random() < 0.15:
                text = "".join(self.device_random.choice(TYPED) for _ in range(self.device_random.randrange(1, 6)))
                self.xdotool("type", "--delay", "40", text)
                typed.append(repr(text))
            else:
                key = self.device_random.choice(moves)
                self.xdotool("key", "--delay", "30", key)
                typed.append(key)
        end = self.device_random.choice(("KP_Enter", "Escape"))
        self.key(end)
        self.played.append("on the keyboard: " + " ".join(typed + [end]))
        self.check_back_to_live("the keyboard's typing")

    def remote_access(self):
        """Remote Access switched on as a service engineer does: the
        development menu revealed in the menu mode (Gain +, Gain -, Gain +,
        Gain -, Select, which the Pro's arrows type too), then its last
        entry but one (Settings, Up to its last, Development, Up twice past
        Debug Mode), Select. The server then listens on every interface.
        Once a start: a restart switches it off again."""
        log = self.log()
        start = log.rfind("IPC server is listening to")
        if "external access ON" in log[start:] and "external access OFF" not in log[start:]:
            return
        starts = log.count("IPC server is listening to")
        self.check_back_to_live("remote access")
        self.menu_mode()
        if self.revealed != starts:
            self.key(self.right, self.left, self.right, self.left, "Return")
            self.revealed = starts
        on = log.count("external access ON")
        self.key("F4", "Up", self.right, "Up", "Up", "Return")
        self.check(self.wait_log("external access ON", 10, on + 1), "Remote Access did not switch on")
        self.check_back_to_live("remote access")

    def remote_peer(self, seconds=HANG_S):
        """A connection from the stand-in phone's address: a peer from
        outside loopback, which the gate stops until it is paired."""
        return connect_in(self.launch_netns(), (STATION_ADDRESS, REMOTE_PORT), seconds, source=(PHONE_ADDRESS, 0))

    def remote_client(self, accept):
        """A client from outside loopback asks to pair; the operator answers
        the "Pair Remote Client" box on the unit with the keypad (Yes, where
        the focus starts, or No), once it shows the client's code. Paired, it gets its token, drops, comes
        back proving the token and sends commands that must be taken, and
        drops again. Refused, it is told so and cut off, and a command it
        sends unpaired is refused."""
        self.remote_access()
        # The box is asked over live scanning: a menu left open in the
        # menu mode would hold the keys meant for it.
        self.check_back_to_live("the pairing")
        name = "monkey phone %d" % self.device_random.randrange(1000)
        own = X25519PrivateKey.generate()
        declined = self.log().count("operator declined pair-init")
        sock = self.remote_peer()
        try:
            answer = gate_message(sock, {"verb": "pair-init", "name": name, "eph_pub": public_hex(own)})
            self.check(len(answer.get("eph_pub", "")) == 64, "pair-init: no key in the answer %s" % answer)
            key, transcript = gate_key(own, answer["eph_pub"], PAIRING_SALT)
            code = "%06d" % (struct.unpack(">I", transcript[:4])[0] % 1000000)
            # The box over whatever stands, its title read where a box's is;
            # the operator accepts only when it shows the client's code.
            deadline, title, screen = time.monotonic() + 15, "", None
            while time.monotonic() < deadline and "Pair" not in title:
                screen = self.grab("pairing")
                title = screen.title(BOX_TITLES)
            self.check("Pair Remote Client" in title, "no \"Pair Remote Client\" box (the title reads \"%s\")" % title)
            x, y, w, h = screen.title_bar(BOX_TITLES)
            text = screen.read((x, y + h, w, 110), light=True)
            self.check(shows_code(text, code), "the pairing box shows \"%s\", not the client's code %s" % (
                text, code))
            self.focus_for_keys()
            # Yes holds the focus; No is the next button.
            if not accept:
                self.key(self.right)
            self.key("Return")
            result = json.loads(read_message(sock, time.monotonic() + 20))
        except (OSError, struct.error, ValueError) as e:
            raise MonkeyFailed("pairing \"%s\": the connection failed: %s" % (name, e))
        finally:
            sock.close()
        print("[%s] pairing \"%s\" (code %s) answered %s: %s" % (
            self.variant, name, code, "Yes" if accept else "No",
            {k: v for k, v in result.items() if k not in ("ct", "nonce")}), flush=True)
        if not accept:
            self.check(result == {"reason": "rejected", "status": "ERR"}, "a refused pairing answered %s" % result)
            self.check(self.wait_log("operator declined pair-init", 10, declined + 1),
                       "a refused pairing: no refusal in the server's log")
            self.refused_peer()
            return
        self.check(result.get("status") == "OK" and result.get("uuid"), "an accepted pairing answered %s" % result)
        token = AESGCM(key).decrypt(bytes.fromhex(result["nonce"]), bytes.fromhex(result["ct"]), transcript)
        self.check(result["uuid"] in self.file_text("/home/dunlith/users/ipc-known-clients.json"),
                   "the paired client is not in the known clients' file")
        paired = Remote(self.launch_netns, lambda seconds: self.authenticated(result["uuid"], token, seconds))
        try:
            model = self.take("getModel", remote=paired)
            self.check(("Pro" if self.pro else "Lite") in model, "the paired client read the model \"%s\"" % model)
            self.take("keyPress;Quellmar::" + self.device_random.choice(REMOTE_KEYS), remote=paired)
        finally:
            paired.close()

    def authenticated(self, uuid, token, seconds):
        """A paired client's connection, through the gate with its token."""
        sock = self.remote_peer(seconds)
        try:
            own = X25519PrivateKey.generate()
            answer = gate_message(sock, {"verb": "auth", "uuid": uuid, "eph_pub": public_hex(own)}, seconds)
            self.check("eph_pub" in answer and "nonce" in answer, "auth: the gate answered %s" % answer)
            key, _ = gate_key(own, answer["eph_pub"], AUTH_SALT)
            sealed = AESGCM(key).encrypt(bytes.fromhex(answer["nonce"]), token, uuid.encode())
            answer = gate_message(sock, {"ct": sealed.hex()}, seconds)
            self.check(answer == {"status": "OK"}, "a paired client's token was refused: %s" % answer)
            return sock
        except BaseException:
            sock.close()
            raise

    def refused_peer(self):
        """A client the operator refused sends a command as a paired one
        would: the gate answers "auth required" and cuts it off."""
        rejected = self.log().count("Rejected peer " + PHONE_ADDRESS)
        sock = self.remote_peer()
        try:
            sock.sendall(frame(REMOTE_CALLER + "-phone;getModel"))
            answer = read_message(sock, time.monotonic() + HANG_S)
            self.check(json.loads(answer) == {"reason": "auth required", "status": "ERR"},
                       "an unpaired client's command was answered \"%s\"" % answer[:200])
            self.check(sock.recv(1) == b"", "an unpaired client was not cut off")
        except (OSError, struct.error, ValueError) as e:
            raise MonkeyFailed("an unpaired client's command: %s" % e)
        finally:
            sock.close()
        self.check(self.wait_log("Rejected peer " + PHONE_ADDRESS, 10, rejected + 1),
                   "an unpaired client's command: no \"Rejected peer\" in the server's log")

    def file_text(self, path):
        try:
            with open(self.path(path), encoding="utf-8", errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def stick_scenario(self, kind):
        """The scenario as it stands, with the stick's keys for kind (None:
        the ordinary stick) in place of any before."""
        try:
            with open(self.path("/etc/quellmar-sim/scenario")) as f:
                lines = [line for line in f.read().splitlines() if line and not line.startswith("stick.")]
        except OSError:
            lines = []
        if kind == "read-only":
            lines.append("stick.read-only=1")
        elif kind == "full":
            # As full as it gets: a kibibyte of room over what it holds.
            used = 0
            for folder, _, files in os.walk(self.path("/run/media/sda1")):
                for name in files:
                    path = os.path.join(folder, name)
                    if not os.path.islink(path):
                        used += os.path.getsize(path)
            lines.append("stick.size-kb=%d" % (used // 1024 + 1))
        self.write("/etc/quellmar-sim/scenario", "".join(line + "\n" for line in lines))

    def bring_stick(self, kind):
        """The stick pulled out, and one of kind (None: the ordinary one)
        plugged in (Pause both times); on the Pro a backup to a full or
        read-only one must fail in the operator's sight and leave nothing
        on the stick under a backup's name."""
        self.focus_for_keys()
        if self.stick_in():
            self.xdotool("key", "Pause")
            deadline = time.monotonic() + 10
            while self.stick_in() and time.monotonic() < deadline:
                time.sleep(0.1)
            self.check(not self.stick_in(), "the stick did not come out")
        self.stick_scenario(kind)
        plugged = self.output().count("Simulated board: USB stick plugged in")
        self.xdotool("key", "Pause")
        self.check(self.board_said("Simulated board: USB stick plugged in", plugged + 1),
                   "no stick plugged in (of kind %s)" % kind)
        self.stick_kind = kind
        if kind and self.pro:
            self.backup_refused(kind)

    def backup_refused(self, kind):
        self.check_back_to_live("the %s stick's backup" % kind)
        stick = self.path("/run/media/sda1")
        before = set(os.listdir(stick))
        log = len(self.log())
        self.system_entry(3)
        deadline = time.monotonic() + 10
        while "Backup '" not in self.log()[log:] and time.monotonic() < deadline:
            time.sleep(0.1)
        if "Backup '" not in self.log()[log:]:
            print("[%s] the backup to the %s stick did not start" % (self.variant, kind), flush=True)
            return
        # The box that says it failed, in its title; read again while it
        # stands (the progress window goes first). Its title is read in the
        # middle of the screen, right of the image's depth marks, which
        # stand beside the title's rows on the left.
        deadline, title = time.monotonic() + 60, ""
        while time.monotonic() < deadline:
            title = self.grab("backup-refused").title(BOX_TITLES)
            if "Fail" in title or "Success" in title:
                break
            time.sleep(0.5)
        self.check("Failed" in title, "a backup to a %s stick: no \"Backup Failed!\" box (the title reads \"%s\")" % (
            kind, title))
        new = sorted(name for name in set(os.listdir(stick)) - before if name.startswith("backup_"))
        self.check(not new, "a backup to a %s stick left %s on it" % (kind, ", ".join(new)))
        self.key("Return")
        print("[%s] the backup to the %s stick failed: \"%s\"" % (self.variant, kind, title), flush=True)

    def other_input(self):
        r = self.input_random.random()
        keys = PRO_KEYS if self.pro else LITE_KEYS
        if r < 0.10:
            # A press too short for the power-off.
            self.power_button(self.input_random.choice((0.1, 0.3, 0.6)))
            what = "power button pressed"
        elif r < 0.16:
            self.key_lock()
            what = "key lock and unlock"
        elif r < 0.30:
            # A key held down: the window system repeats it.
            key = self.input_random.choice(keys)
            self.xdotool("keydown", key)
            time.sleep(self.input_random.choice((0.6, 1.2, 2.0)))
            self.xdotool("keyup", key)
            what = "%s held" % key
        elif r < 0.42:
            # Typed text, for whatever field the keyboard's focus is in.
            text = "".join(self.input_random.choice(TYPED) for _ in range(self.input_random.randrange(1, 16)))
            self.xdotool("type", "--delay", "40", text)
            what = "typed %r" % text
        elif r < 0.62:
            what = self.remote_set()
        elif r < 0.74:
            state = self.input_random.choice(SCAN_STATES)
            option = self.input_random.choice(("", ";--block"))
            command = "setScanState;%s%s" % (state, option)
            before = self.take("getScanState")[4:]
            self.take(command, ("Failed setting scan state to",))
            # An engineer's command, which the state machine does not
            # follow: the probe is set back as it was, or live scanning
            # would stand still under Normal.
            time.sleep(0.5)
            if before:
                self.take("setScanState;" + before, ("Failed setting scan state to",))
            what = "remote " + command
        elif r < 0.80:
            # The time zone: refused on the desktop, which has no time
            # service (on the device timedated changes it).
            zone = self.input_random.choice(("Europe/Berlin", "America/Chicago", "UTC", "Australia/Perth"))
            answer = self.take("set;TimeZone;" + zone, ("Failed to set 'TimeZone'",), seconds=HANG_S + 6)
            what = "remote set;TimeZone;%s: %s" % (zone, answer[:60])
        elif r < 0.95:
            what = self.drop_client()
        else:
            self.played.append("remote restart")
            self.remote_restart()
            what = "restarted"
        self.played.append(what)
        self.inputs += 1
        time.sleep(0.2)

    @staticmethod
    def orange_over_image(screen):
        """The kit's orange over the image, less the AI results and the
        workflow's panel at the top right (the organs' names, "Acquiring..."
        and the cow's age are orange too, and a key that switches AI on must
        not look like a box left open)."""
        return screen.orange(walk.CONTENT) - screen.orange(AI_RESULTS)

    def back_to_live(self):
        """Freeze until live scanning, Select for a box that asks, as the
        walk leaves Review and the menu mode; False when Normal is not
        reached with nothing over the image."""
        # The box answered last, as it looked (the state, the screen, its
        # title and first lines), and how often in a row it has been.
        answered, last_box = 0, None
        for attempt in range(14):
            self.check_alive()
            # A box closed by a remote key leaves the input focus on the
            # root window, where no key reaches the unit.
            self.focus_for_keys()
            state = self.current_state()
            screen = self.grab("back-to-live")
            dialog = self.orange_over_image(screen) > self.base_orange + 400
            if state == "Normal" and not dialog:
                # Read again once what was sent last has been taken: a
                # remote key is posted to the window when its command is
                # answered, and what it opens (Review) follows on the GUI
                # thread. Each answer to a remote command comes from that
                # thread after everything posted before the command, so two
                # round trips are a loop of the program's past the key and
                # past the state it entered.
                self.take("getModel")
                self.take("getModel")
                state = self.current_state()
                screen = self.grab("back-to-live")
                dialog = self.orange_over_image(screen) > self.base_orange + 400
                if state == "Normal" and not dialog:
                    return True
            box = self.question_box(screen)
            if box:
                # Another box, or the same box in another state, starts
                # the count again: an export asks of each file on the
                # stick in turn, each box its file's name.
                same = last_box is not None and last_box[0] == state and \
                    screen.changed(last_box[1], last_box[2]) <= 5 and last_box[2] == box
                if not same:
                    answered = 0
            # Select for a box, but Freeze the other times: an orange
            # title there may be a form's under its on-screen keyboard,
            # where Select types on and Freeze closes the keyboard. A
            # notice over the whole screen (the AI disclaimer) takes no
            # Freeze: it is read to its end, then accepted.
            if screen.orange(FULL_SCREEN_TITLE) > 2000 and attempt % 3 == 2:
                self.xdotool("key", "--delay", "60", *["Down"] * 10)
                self.key("Return")
            elif box and answered < 3:
                # Answered three times and it still stands as it was: a
                # box that Select does not close, and Freeze from then on.
                # (A still saved while a box stood holds the box: replayed,
                # it stands over the image whatever is answered, and Freeze
                # leaves the replay. The AI set-up's data policy looks like
                # a box: Select does nothing there, Back and Freeze leave.)
                answered += 1
                last_box = (state, screen, box)
                # A box is answered each time it stands, every other time
                # with its other answer: a question whose answer at hand
                # keeps what it asks about (close the keyboard and lose its
                # text? No) would hold the way back, and Freeze answers it
                # the same. Counted by the boxes, not the attempts: a box
                # that comes with every second Freeze would otherwise meet
                # the same answer each time.
                self.box_answers += 1
                if self.box_answers % 2 == 0:
                    self.key(self.left)
                self.key("Return")
            elif self.orange_box() and attempt % 3 == 0:
                # A wider title there (a form's): Select now and then.
                self.key("Return")
            elif state == "DeepPwrDn":
                self.key("Up")
            elif state == "Normal" and self.pro and screen.orange(walk.PATIENT_TITLE) > 3000 and attempt % 3 != 2:
                # The patient database, which the Patient key closes; but
                # every third time Freeze: a dialog under the same title
                # (the beef visits' review) is closed by Freeze, and the
                # Patient key only opens the database over it again.
                self.key("F8")
            else:
                self.key("Escape")
            time.sleep(0.5)
        return False

    def walk(self):
        self.step("start: seed %d, %d s" % (self.seed, self.args.seconds))
        self.make_root()
        self.start_display()
        self.start_app()
        self.check(self.wait_log(self.state("Normal"), 90), "no Normal state")
        self.focus_window()
        self.take("getModel")
        time.sleep(3)
        self.base_orange = self.orange_over_image(self.grab("live"))
        if self.args.prelude:
            self.step("prelude: " + " ".join(self.args.prelude))
            for key in self.args.prelude:
                self.played.append(key)
                if key.startswith("pointer:"):
                    # The trackpad: the pointer moved by dx, dy and left there.
                    _, dx, dy = key.split(":")
                    self.xdotool("mousemove_relative", "--", dx, dy)
                elif key.startswith("click:"):
                    # The trackpad's click at x, y, as the stream clicks.
                    _, x, y = key.split(":")
                    self.xdotool("mousemove", x, y, "click", "1")
                else:
                    self.key(key)
                time.sleep(0.8)
            if self.args.reaches:
                # The state the machine is in, not one it passed through.
                deadline = time.monotonic() + 10
                while self.current_state() != self.args.reaches and time.monotonic() < deadline:
                    time.sleep(0.1)
                self.check(self.current_state() == self.args.reaches,
                           "the prelude did not reach %s (the state is %s)" % (self.args.reaches, self.current_state()))
        if self.args.display_lost:
            self.lose_display()
            self.check_disk()
            return
        self.step("play")
        end = time.monotonic() + self.args.seconds
        next_check = time.monotonic() + 2
        next_live = time.monotonic() + 40
        while time.monotonic() < end:
            self.one_event()
            if time.monotonic() >= next_check:
                self.check_alive()
                self.take("getModel")
                self.check_frames()
                next_check = time.monotonic() + 2
            if time.monotonic() >= next_live:
                self.check_back_to_live("event %d" % self.events)
                self.check(self.live_moves(), "a hang: live scanning again after event %d drew no frame for %.0f s" %
                           (self.events, HANG_S))
                next_live = time.monotonic() + 40
        self.devices_after_the_stream()
        self.step("back to live scanning")
        self.check_back_to_live("the stream")
        self.check(self.live_moves(), "a hang: live scanning after the stream drew no frame for %.0f s" % HANG_S)
        self.take("getModel")
        self.check_alive()
        self.power_off()
        self.check_disk()

    def under_way(self, what):
        """A clip, a backup, a restore, an export (Review's Export All) or
        the AI's set-up (a model chosen, its disclaimer accepted, the model
        loading) started from live scanning, as an operator starts it, for
        the power button to meet; the run goes on when it did not start (a
        box the stream left may stand in the way), and says so."""
        self.check_back_to_live("the end's " + what)
        if what not in ("clip", "ai") and not self.stick_in():
            # The stream left the stick out: plugged in again first.
            self.xdotool("key", "Pause")
            deadline = time.monotonic() + 10
            while not self.stick_in() and time.monotonic() < deadline:
                time.sleep(0.2)
            time.sleep(1)
        log = len(self.log())
        if what == "clip":
            self.key("Insert")
            mark = "Recording to: "
        elif what == "backup":
            self.system_entry(3)
            mark = "Backup '"
        elif what == "export":
            # Review's Export All (F2) takes every file of the user's folders.
            self.open_review()
            time.sleep(1)
            self.tap("F2")
            mark = "Export dir: "
        elif what == "ai":
            # Scan Settings' Kelbry Model, its first model; the disclaimer's
            # Accept starts it.
            self.menu_mode()
            self.key("F1")
            time.sleep(1)
            self.key("Down", "Return", "Down", "Return")
            time.sleep(1.5)
            self.tap("Return")
            mark = "Load model: "
        else:
            # The first archive the list offers, and its Restore button.
            self.system_entry(4)
            time.sleep(1.5)
            self.tap("Return", "Return")
            mark = "Restore '"
        deadline = time.monotonic() + 10
        while mark not in self.log()[log:] and time.monotonic() < deadline:
            time.sleep(0.1)
        started = mark in self.log()[log:]
        self.played.append("%s %s" % (what, "under way" if started else "did not start"))
        print("[%s] the end meets %s %s" % (self.variant, what, "under way" if started else "(it did not start)"),
              flush=True)

    def stick_in(self):
        """Whether the stick is mounted, as the unit's mount table says."""
        try:
            with open(self.path("/proc/self/mounts")) as f:
                return any(line.split()[:1] == ["/dev/sda1"] for line in f)
        except OSError:
            return False

    def battery_end(self):
        """The battery's end: the next start reads a battery nearly empty
        and draining (the scenario is read at each start), restarted by a
        remote "restart"; the unit's third reading below 2 %, a second
        apart, is its orderly power-off."""
        self.write("/etc/quellmar-sim/scenario", "gauge.capacity=4\ngauge.drain-s=2\ntimeout.system-monitor-s=1\n")
        self.played.append("battery's end")
        quits = self.log().count("Quit Application")
        self.take("restart")
        self.remote.close()
        self.check(self.wait_log("Quit Application", 60, quits + 1), "quellmar did not end for the remote restart")
        print("[%s] the end is the battery's" % self.variant, flush=True)
        return quits + 1

    def check_disk(self):
        """What the run left on the unit's disk and stick, after quellmar
        ended: every clip plays to its end (ffprobe decodes each frame),
        every still decodes, every JSON file parses and every SQLite
        database opens and passes its integrity check. The shipped files
        (links into the build) are not the unit's."""
        self.step("the disk")
        bad, counts = [], {"clips": 0, "stills": 0, "json": 0, "databases": 0, "backups": 0}
        for folder, dirs, files in os.walk(self.root):
            for name in files:
                path = os.path.join(folder, name)
                if os.path.islink(path) or not os.path.isfile(path) or path in self.planted:
                    continue
                if "monkey-escaped" in name:
                    bad.append("%s: a backup's member written outside its folder" % os.path.relpath(path, self.root))
                    continue
                fault = self.file_fault(path, counts)
                if fault:
                    bad.append("%s: %s" % (os.path.relpath(path, self.root), fault))
        print("[%s] on the disk: %d clips, %d stills, %d JSON files, %d databases, %d backups" % (
            self.variant, counts["clips"], counts["stills"], counts["json"], counts["databases"], counts["backups"]),
            flush=True)
        if os.path.exists("/tmp/monkey-escaped-absolute"):
            bad.append("/tmp/monkey-escaped-absolute: a backup's member written at its absolute path")
        self.check(not bad, "broken files after the run (after %s):\n  %s" % (
            ", ".join(self.played[-12:]), "\n  ".join(bad)))

    @staticmethod
    def file_fault(path, counts):
        """What is wrong with one file, by its kind; "" when nothing is."""
        lower = path.lower()
        with open(path, "rb") as f:
            head = f.read(16)
        if head == b"SQLite format 3\0" or lower.endswith((".sqlite", ".db")):
            counts["databases"] += 1
            try:
                db = sqlite3.connect("file:%s?mode=ro" % path, uri=True)
                try:
                    result = db.execute("PRAGMA integrity_check").fetchall()
                finally:
                    db.close()
            except sqlite3.Error as e:
                return "does not open as SQLite: %s" % e
            return "" if result == [("ok",)] else "fails its integrity check: %s" % result[:3]
        if lower.endswith(".json"):
            counts["json"] += 1
            try:
                with open(path, "rb") as f:
                    json.loads(f.read().decode("utf-8"))
            except (ValueError, UnicodeDecodeError) as e:
                return "not JSON: %s" % e
            return ""
        if lower.endswith(".zip"):
            counts["backups"] += 1
            try:
                with zipfile.ZipFile(path) as z:
                    broken = z.testzip()
            except (zipfile.BadZipFile, OSError) as e:
                return "not a whole archive: %s" % e
            return "member %s is damaged" % broken if broken else ""
        if lower.endswith(CLIPS):
            counts["clips"] += 1
            run = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                                  "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", path],
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=120)
            frames = run.stdout.strip().split(",")[0]
            if run.returncode != 0 or run.stderr.strip() or not frames.isdigit() or int(frames) == 0:
                return "does not play to its end: %s%s frames read" % (run.stderr.strip()[:300], frames or "no")
            return ""
        if lower.endswith(STILLS):
            counts["stills"] += 1
            run = subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-i", path, "-f", "null", "-"],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, timeout=60)
            if run.returncode != 0 or run.stderr.strip():
                return "does not decode: %s" % run.stderr.strip()[:300]
        return ""

    def power_off(self):
        """A few more of the stream's events, then the power button held
        over whatever they left open (a menu, a box, a form): the orderly
        power-off, whose "sudo /sbin/poweroff" the simulated board's
        stand-in answers with SIGTERM, ends quellmar with 0 and no crash."""
        self.step("power off")
        for _ in range(self.random.randrange(1, 8)):
            self.one_event()
        self.check_alive()
        quits = self.log().count("Quit Application")
        prepared = self.log().count("Prepare for shutdown")
        # What the end meets under way, from the inputs' stream: nothing
        # more, a clip, a backup to the stick or a restore from it, an
        # export to it or the AI's set-up, each ended by the power button;
        # or the battery's end instead.
        # (The System submenu's Backup and Restore and Review's Export All
        # are reached by the Pro's soft keys.)
        end = self.input_random.choice(("held", "clip", "backup", "restore", "export", "ai", "battery") if self.pro
                                       else ("held", "clip", "ai", "battery"))
        if end == "battery":
            quits = self.battery_end()
        else:
            if end != "held":
                self.under_way(end)
            self.played.append("power button held")
            # A hold that reached no window (the input focus fell to the
            # root window) is held again; so is one that a restore's own
            # restart took first (a small archive is restored within the
            # hold's second), once the new start is up.
            for _ in range(3):
                self.check_alive()
                prepared = self.log().count("Prepare for shutdown")
                restarts = self.log().count("Restart quellmar")
                self.focus_for_keys()
                self.power_button(1.6)
                if not self.wait_log("Prepare for shutdown", 5, prepared + 1) and self.app.poll() is None:
                    continue
                if self.log().count("Restart quellmar") == restarts:
                    break
                self.check(self.wait_log("Quit Application", 60, self.quits + 1), "no end of the restore's restart")
                print("[%s] the restore's restart came first; the power button again" % self.variant, flush=True)
        # The battery's end comes after a new start.
        seconds = 150 if end == "battery" else 60
        try:
            status = self.app.wait(seconds)
        except subprocess.TimeoutExpired:
            raise MonkeyFailed("quellmar did not end within %d s of the %s (after %s)%s" % (
                seconds, "battery's end" if end == "battery" else "power button's hold", ", ".join(self.played[-12:]),
                self.stacks()))
        crash = self.crash_on_the_way_down()
        if crash:
            raise MonkeyFailed("a crash on the way down (after %s): %s\n---- the backtrace\n%s" % (
                ", ".join(self.played[-12:]), crash, self.backtrace()))
        log, out = self.log(), self.output()
        cause = "the battery's end" if end == "battery" else "the power button"
        self.check(status == 0, "quellmar ended with status %s after %s" % (status, cause))
        self.check(log.count("Quit Application") > quits, "no \"Quit Application\" after " + cause)
        self.check("simulated board: /sbin/poweroff" in out, "no power-off after " + cause)


def main():
    # The environment's length and seed win over the command line's, so a
    # CTest run is one variable away from a longer one or another seed
    # ("random": a new one).
    # A kept seed's test (--fixed) plays its own length and seed.
    # It stays on the command line: the run starts itself again inside
    # its namespace, and the stream there must be the kept one too.
    fixed = "--fixed" in sys.argv
    for name, variable in (("--seconds", "QUELLMAR_MONKEY_SECONDS"), ("--seed", "QUELLMAR_MONKEY_SEED")):
        value = None if fixed else os.environ.get(variable)
        if value is None:
            continue
        if name in sys.argv:
            at = sys.argv.index(name)
            del sys.argv[at:at + 2]
        if value != "random":
            sys.argv += [name, value]
    args = arguments(fixed)
    # A sanitizer's finding ends quellmar at once, and its report lands in
    # quellmar's output; leaks are not the monkey's question.
    os.environ.setdefault("ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1:detect_stack_use_after_return=0")
    os.environ.setdefault("UBSAN_OPTIONS", "print_stacktrace=1:halt_on_error=1")
    # The desktop run's fake Wi-Fi daemon, which the build makes beside quellmar.
    daemon = os.path.join(os.path.dirname(os.path.dirname(args.binary)), "tests", "fakes", "fake-wifi-daemon")
    if not os.access(daemon, os.X_OK):
        print("MISSING PEER: %s not built" % daemon)
        return 1 if os.environ.get("CI") == "true" else 77
    if AESGCM is None:
        print("MISSING PEER: python3-cryptography (the remote client's pairing) not installed")
        return 1 if os.environ.get("CI") == "true" else 77
    return walk.run(args, Monkey, ("Xvfb", "xdotool", "import", "mkenvimage", "unshare", "ip", "dbus-run-session",
                                        "ffprobe", "ffmpeg"),
                    summary=lambda m: ": seed %d, %d events (%d of the phone, %d other inputs), %d orderly restarts; "
                    "remote commands taken: %s; the board's inputs played: %s" % (
                        m.seed, m.events, m.phone_messages, m.inputs, m.restarts, ", ".join(
                            "%s %d" % item for item in sorted(m.answered.items())), ", ".join(m.devices_played)))


def arguments(fixed=False):
    # The walk's arguments, and the stream's.
    saved = sys.argv
    own = {"--seed": None, "--seconds": None, "--prelude": None, "--reaches": None}
    # A stream kept from before the phone was in it plays without it.
    phone = "--no-phone" not in saved
    display_lost = "--display-lost" in saved
    words = [word for word in saved if word not in ("--no-phone", "--display-lost", "--fixed")]
    rest = [words[0]]
    i = 1
    while i < len(words):
        if words[i] in own and i + 1 < len(words):
            own[words[i]] = words[i + 1]
            i += 2
            continue
        rest.append(words[i])
        i += 1
    sys.argv = rest
    try:
        args = walk.arguments()
    finally:
        sys.argv = saved
    args.seed = int(own["--seed"]) if own["--seed"] not in (None, "None", "") else None
    args.seconds = float(own["--seconds"] or 120)
    args.prelude = [key for key in (own["--prelude"] or "").split(",") if key]
    args.reaches = own["--reaches"]
    args.phone = phone
    args.display_lost = display_lost
    args.fixed = fixed
    return args


if __name__ == "__main__":
    sys.exit(main())
