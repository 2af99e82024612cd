#!/usr/bin/env python3
"""What the patient dialog costs the scanner in CPU at 100 000 patients:
the real quellmar on the simulated board (the Pro), live scanning under an
Xvfb of its own in a network namespace of its own (patientwalk.py's set-up
and database), driven through XTest as the keypad drives it.

    patientcpu.py --binary build/src/quellmar --sim-bin scripts/sim-bin --sim-root scripts/sim-root
                  --resources build/share/quellmar/resources --version 2.8.1
                  [--rounds 5] [--pace 0.4] [--perf DIR]

Each round has two windows of the same wall time, one after the other:
live scanning alone (the baseline), then the operator's open and five
letters: the Patient key, a look at the list, Select on the name field (the
on-screen keyboard), the five letters of a name's beginning at the given
pace, and a look at its match. The process's CPU (utime + stime of all its
threads, /proc/PID/stat) is read at each window's ends; the dialog's extra
is its window's CPU less the baseline's. Between rounds the keyboard and
the dialog close and the unit stands in live scanning. Printed: each
round, the medians, and the threads that took the extra (the simulated
image chain's thread, which stands in for the programmable logic, is one
of the unnamed "quellmar" ones). With --perf, one
more dialog window and one more baseline are recorded with perf record
(call graphs) into DIR, beside a report of each.
"""

import argparse
import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import patientwalk  # noqa: E402  (the patients, the X client)
import walk  # noqa: E402  (the display, root and program set-up)

# The Pro's Patient key; the name field has the focus when the dialog opens.
PATIENT_KEY = "F8"
# The operator's pauses: a look at the opened list, the keyboard coming up,
# and a look at the match after the last letter.
LOOK_S = 1.5
KEYBOARD_S = 1.0
AFTER_S = 1.5
# The unit stands in live scanning this long before a round's baseline.
STAND_S = 3.0
TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    """utime + stime of the whole process, all its threads."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def thread_seconds(pid):
    """Each thread's utime + stime by its name (threads of one name summed),
    the GUI thread (the process's first) apart."""
    threads = {}
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/stat" % (pid, tid)) as f:
                text = f.read()
        except OSError:
            continue
        name = text[text.index("(") + 1:text.rindex(")")] + (" (GUI)" if int(tid) == pid else "")
        fields = text.rsplit(")", 1)[1].split()
        threads[name] = threads.get(name, 0) + (int(fields[11]) + int(fields[12])) / TICKS
    return threads


def difference(after, before):
    return {name: seconds - before.get(name, 0) for name, seconds in after.items()}


class PatientCpu(patientwalk.PatientWalk):
    def __init__(self, args, variant):
        super().__init__(args, variant)
        self.pid = None
        self.rounds = []
        self.threads = {}

    def window(self, seconds, actions=()):
        """The process's CPU over a window of the given wall time, the
        actions run at their offsets in it; the threads' CPU beside it."""
        started = time.monotonic()
        cpu, threads = cpu_seconds(self.pid), thread_seconds(self.pid)
        for offset, action in actions:
            wait = started + offset - time.monotonic()
            if wait > 0:
                time.sleep(wait)
            action()
        wait = started + seconds - time.monotonic()
        if wait > 0:
            time.sleep(wait)
        late = time.monotonic() - started - seconds
        self.check(late < 0.2, "the window ran %.2f s over its time" % late)
        return cpu_seconds(self.pid) - cpu, difference(thread_seconds(self.pid), threads)

    def operator(self):
        """The keys of the open and the five letters, at their offsets."""
        pace = self.args.pace
        actions = [(0.0, lambda: self.x.key(PATIENT_KEY)), (LOOK_S, lambda: self.x.key("Return"))]
        for i, letter in enumerate(patientwalk.TYPED):
            actions.append((LOOK_S + KEYBOARD_S + i * pace, lambda letter=letter: self.x.key(letter)))
        seconds = LOOK_S + KEYBOARD_S + (len(patientwalk.TYPED) - 1) * pace + AFTER_S
        return seconds, actions

    def close_dialog(self):
        """The keyboard's Enter, the Patient key again: live scanning."""
        self.x.key("KP_Enter")
        time.sleep(0.5)
        self.x.key(PATIENT_KEY)
        time.sleep(STAND_S)

    def perf(self, name, seconds, actions):
        out = os.path.join(self.args.perf, name + ".data")
        recorder = subprocess.Popen(["perf", "record", "-g", "-F", "999", "-p", str(self.pid), "-o", out],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(0.5)
        cpu, _ = self.window(seconds, actions)
        recorder.send_signal(2)
        recorder.wait(30)
        with open(os.path.join(self.args.perf, name + ".txt"), "w") as report:
            subprocess.run(["perf", "report", "-i", out, "--no-children", "--sort", "comm,dso,symbol",
                            "--stdio", "-g", "none", "--percent-limit", "0.3"], stdout=report,
                           stderr=subprocess.DEVNULL)
        print("[%s] perf %s: %.2f s of CPU in %.1f s -> %s" % (self.variant, name, cpu, seconds, out), flush=True)

    def walk(self):
        self.step("start: a unit with %d patients comes up in live scanning" % patientwalk.PATIENTS)
        self.make_root()
        self.start_display()
        self.start_app()
        self.check(self.wait_log(self.state("Normal"), 90), "no Normal state")
        self.xdotool("search", "--sync", "--onlyvisible", "--name", "^quellmar$", "windowfocus", "--sync")
        self.x = patientwalk.X(self.display)
        with open(self.path("/tmp/sim-run/quellmar.pid")) as f:
            self.pid = int(f.read())
        self.table = (10, 280, 920, 205)
        time.sleep(STAND_S * 2)

        seconds, actions = self.operator()
        self.step("rounds: %.1f s of live scanning, then %.1f s of the dialog, %d times" %
                  (seconds, seconds, self.args.rounds))
        for number in range(self.args.rounds):
            base, base_threads = self.window(seconds)
            used, used_threads = self.window(seconds, actions)
            # The typed beginning found its one patient: the window measured
            # what the operator does.
            rows = self.settle(self.table).text_rows()
            self.check(rows == 1, "round %d: the search lists %d rows, not the one patient" % (number + 1, rows))
            self.close_dialog()
            self.rounds.append((base, used))
            for name, extra in difference(used_threads, base_threads).items():
                self.threads.setdefault(name, []).append(extra)
            print("[%s] round %d: live %.2f s, dialog %.2f s, extra %.2f s" %
                  (self.variant, number + 1, base, used, used - base), flush=True)

        if self.args.perf:
            self.step("perf: one dialog window and one of live scanning")
            os.makedirs(self.args.perf, exist_ok=True)
            self.perf("dialog", seconds, actions)
            self.settle(self.table)
            self.close_dialog()
            self.perf("live", seconds, ())

        base = statistics.median(r[0] for r in self.rounds)
        used = statistics.median(r[1] for r in self.rounds)
        extra = statistics.median(r[1] - r[0] for r in self.rounds)
        print("[%s] medians over %d rounds of %.1f s: live %.2f s, dialog %.2f s (%.2fx), extra %.2f s" %
              (self.variant, len(self.rounds), seconds, base, used, used / base if base else 0, extra), flush=True)
        for name, extras in sorted(self.threads.items(), key=lambda item: -statistics.median(item[1]))[:8]:
            print("[%s]   thread %-16s extra %.2f s" % (self.variant, name, statistics.median(extras)), flush=True)


def main():
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--pace", type=float, default=0.4, help="seconds from letter to letter")
    parser.add_argument("--perf", help="record a dialog window and a baseline with perf into this folder")
    own, rest = parser.parse_known_args()
    if own.perf:
        own.perf = os.path.abspath(own.perf)
    # walk's own arguments, and these again for the namespace's run.
    sys.argv = [sys.argv[0]] + rest
    args = walk.arguments()
    args.rounds, args.pace, args.perf = own.rounds, own.pace, own.perf
    args.variant = ["PRO"]
    sys.argv += ["--rounds", str(own.rounds), "--pace", str(own.pace)] + (["--perf", own.perf] if own.perf else [])
    return walk.run(args, PatientCpu, ("Xvfb", "xdotool", "mkenvimage", "unshare", "ip"),
                    ("libX11.so.6", "libXtst.so.6"))


if __name__ == "__main__":
    sys.exit(main())
