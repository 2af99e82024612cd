#!/usr/bin/env python3
"""The review walk: the real quellmar on the simulated board (the Pro), over
a day folder of real short clips, driven through X input events (XTest) as
an operator drives the keypad, in an X server and a network namespace of its
own (as walk.py, whose set-up it shares).

    reviewwalk.py --binary quellmar --sim-bin scripts/sim-bin --sim-root scripts/sim-root
                  --resources build/share/quellmar/resources --version 2.8.1 [--keep DIR]

Review opens on the user's folders; the day folder is opened, and Down moves
from clip to clip, each previewed as the cursor reaches it. For each Down,
the time from the key's press to the browser's list showing the cursor
moved is measured on the screen: a preview that sets its media on the GUI
thread and loads its decoders there holds that paint back. Each must stay
under LIMIT_S, the first one (onto the first clip) too; the times are
printed.
"""

import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import walk  # noqa: E402  (the walk's display, root and program set-up)
from patientwalk import X  # noqa: E402  (key events and grabs through libX11 and libXtst)

CLIPS = 6
DAY = "20261219"
# The browser's list, left of the preview, and the preview.
LIST = (10, 100, 540, 520)
PREVIEW = (580, 70, 370, 600)
# The key's press to the cursor shown on its next row. The paint takes a few
# milliseconds; the first preview that loaded its decoders on the GUI
# thread held it back by a fifth of a second.
LIMIT_S = 0.1


class ReviewWalk(walk.Walk):
    def __init__(self, args, variant):
        super().__init__(args, variant)
        self.x = None
        self.times = []

    def make_root(self):
        super().make_root()
        day = self.path("/home/dunlith/users/User1/Unassigned/" + DAY)
        os.makedirs(day, exist_ok=True)
        first = os.path.join(day, "clip00.mp4")
        # Two seconds of H.264 at the recorder's size, as a recording is.
        subprocess.check_call(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=640x480:rate=30",
                               "-t", "2", "-c:v", "libx264", "-pix_fmt", "yuv420p", first])
        with open(first, "rb") as f:
            data = f.read()
        for i in range(1, CLIPS):
            with open(os.path.join(day, "clip%02d.mp4" % i), "wb") as f:
                f.write(data)

    def stop(self):
        if self.x:
            self.x.close()
        super().stop()

    def down(self):
        """Down; the seconds from its press to the list changed."""
        before, _ = self.x.grab(LIST)
        pressed = self.x.key("Down")
        while True:
            pixels, seen = self.x.grab(LIST)
            if pixels != before:
                return seen - pressed
            if seen - pressed > 5:
                raise walk.StepFailed("Down did not move the cursor in 5 s")
            time.sleep(0.002)

    def walk(self):
        self.step("start: a unit with a day of %d clips comes up in live scanning" % CLIPS)
        self.make_root()
        self.start_display()
        self.start_app()
        self.check(self.wait_log(self.state("Normal"), 90), "no Normal state")
        self.x = X(self.display)
        self.step("review: Down from clip to clip, each previewed")
        self.open_review()
        self.settled("review-list", walk.REVIEW_LIST)
        # The user's folder opened, down to the day, the day opened.
        for key in ("Right", "Down", "Right"):
            self.x.key(key)
            time.sleep(0.8)
        self.grab("review-day")
        for i in range(CLIPS):
            seconds = self.down()
            self.times.append(seconds)
            print("[%s] Down onto clip %d: %.0f ms" % (self.variant, i, seconds * 1000), flush=True)
            self.check(seconds < LIMIT_S, "Down onto clip %d took %.0f ms to show (at most %.0f ms)" % (
                i, seconds * 1000, LIMIT_S * 1000))
            # The preview plays a while, as the operator looks at it.
            time.sleep(1.0)
        # The last clip plays: its frames move the preview.
        playing = self.grab("review-last")
        time.sleep(0.5)
        moved = self.grab("review-last-moved")
        self.check(moved.changed(playing, PREVIEW) > 100, "the last clip's preview stands still")


def main():
    tools = ("Xvfb", "xdotool", "import", "mkenvimage", "unshare", "ip", "ffmpeg")
    return walk.run(walk.arguments(), ReviewWalk, tools, ("libX11.so.6", "libXtst.so.6"),
                    lambda run: ": " + ", ".join("%.0f ms" % (seconds * 1000) for seconds in run.times))


if __name__ == "__main__":
    sys.exit(main())
