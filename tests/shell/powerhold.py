#!/usr/bin/env python3
"""The power button held over a job under way, through the real program on
the simulated board under Xvfb (the walk's set-up, walk.py, and the monkey's
ways to start a job and press the button, monkey.py): End held 1.6 s, as a
hand holds the button, ends quellmar in order with the board's power-off,
while the job's progress box stands over the window and the GUI thread is
held up by the job's work.

    powerhold.py --binary quellmar --sim-bin scripts/sim-bin --sim-root scripts/sim-root
                 --resources build/share/quellmar/resources --version 2.8.1 --during restore|export|clip

restore: the Settings menu's Restore of a whole backup of 64 MB on the
stick, the button held once the restore has begun; its end (the unpacked
files synced, then the restart a restore asks for) must not win over the
power-off. export: Review's Export All of 290 MB of clips onto the stick,
the button held once the export has begun. clip: a clip recorded until
stopped (the Record key), the button held two seconds into it; once
quellmar has ended the clip must play and carry the tags its own end writes
(the metadata text and the maker), read back from the file.

It fails when quellmar does not begin the power-off ("Prepare for
shutdown") after the release (waited for, up to 120 s), restarts, or ends other than with
status 0, "Quit Application" and the board's power-off.
"""

import argparse
import glob
import json
import os
import shutil
import subprocess
import sys
import time
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import monkey  # noqa: E402
import walk  # noqa: E402

# The day the planted clips were recorded on, below the user's folder.
CLIP_DAY = "/home/dunlith/users/User1/Unassigned/20260101"


class PowerHold(monkey.Monkey):
    fake_wifi = False

    def make_root(self):
        walk.Walk.make_root(self)
        self.write("/home/dunlith/users/systemSettings.json", "{\"ShowWelcomeDialog\": 0}\n")
        stick = self.path("/run/media/sda1")
        os.makedirs(stick, exist_ok=True)
        self.planted = set()
        if self.args.during == "clip":
            # Recorded until stopped: no timed end comes before the button.
            self.write("/home/dunlith/users/users.json",
                       "{\"User1\": {\"systemSettings\": {\"RecordLength\": 0}}, \"currentUser\": \"User1\", "
                       "\"userNames\": [\"User1\"]}\n")
        elif self.args.during == "restore":
            # Random bytes in bzip2: 7z takes its seconds to test and unpack
            # them (some 5 s on an idle machine), well past the hold, while the
            # syncs of what it unpacked, off the GUI thread, may take none.
            with zipfile.ZipFile(os.path.join(stick, "backup_20260101-080000.zip"), "w",
                                 compression=zipfile.ZIP_BZIP2, compresslevel=1) as z:
                z.writestr("users/users.json",
                           "{\"User1\": {}, \"currentUser\": \"User1\", \"userNames\": [\"User1\"]}\n")
                z.writestr("users/systemSettings.json", "{\"ShowWelcomeDialog\": 0}\n")
                for i in range(8):
                    z.writestr("users/User1/notes%02d.bin" % i, os.urandom(8 << 20))
        else:
            # Three clips of 8 s of noise at 640 x 480, lossless: 96 MB each.
            folder = self.path(CLIP_DAY)
            os.makedirs(folder, exist_ok=True)
            first = os.path.join(folder, "clip0.mp4")
            subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                            "nullsrc=s=640x480:r=25,geq=random(1)*255:128:128", "-t", "8", "-c:v", "libx264",
                            "-preset", "ultrafast", "-qp", "0", "-pix_fmt", "yuv420p", first], check=True, timeout=120)
            for i in (1, 2):
                shutil.copy(first, os.path.join(folder, "clip%d.mp4" % i))

    def walk(self):
        self.step("start: %s" % self.args.during)
        self.make_root()
        self.start_display()
        self.start_app()
        self.check(self.wait_log(self.state("Normal"), 90), "no Normal state")
        self.focus_window()
        time.sleep(2)
        self.step("the power button held over the %s" % self.args.during)
        log = len(self.log())
        if self.args.during == "restore":
            self.under_way("restore")
            self.check("Restore '" in self.log()[log:], "the restore did not start")
            self.focus_for_keys()
            self.power_button(1.6)
        elif self.args.during == "clip":
            self.under_way("clip")
            self.check("Recording to: " in self.log()[log:], "the clip did not start")
            # Past its first index, which gives it its name.
            time.sleep(2)
            self.focus_for_keys()
            self.power_button(1.6)
        else:
            # Pressed once Export All has begun: its progress box stands over
            # Review, which still has the X input focus.
            self.under_way("export")
            self.check("Export dir: " in self.log()[log:], "the export did not start")
            self.power_button(1.6)
        # The power-off's beginning, waited for: on a loaded machine the
        # job's syncs take seconds more; 120 s is a safety net, far above
        # the second or two it takes on an idle one.
        self.check(self.wait_log("Prepare for shutdown", 120),
                   "no power-off within 120 s of the button's release" + self.stacks())
        try:
            status = self.app.wait(60)
        except subprocess.TimeoutExpired:
            raise monkey.MonkeyFailed("quellmar did not end within 60 s of the power button's hold" + self.stacks())
        log, out = self.log(), self.output()
        self.check(status == 0, "quellmar ended with status %s" % status)
        self.check("Quit Application" in log, "no \"Quit Application\"")
        self.check("simulated board: /sbin/poweroff" in out, "no power-off")
        self.check("simulated board: restarting quellmar" not in out, "quellmar was started again, not powered off")
        if self.args.during == "clip":
            self.check_clip_tags()

    def check_clip_tags(self):
        """The one clip below the users folder plays and carries its final
        tags: the metadata text of its start and the maker."""
        clips = glob.glob(self.path("/home/dunlith/users") + "/**/*.mp4", recursive=True)
        self.check(len(clips) == 1, "not one clip below the users folder: %s" % clips)
        run = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                              "stream=nb_read_frames:format_tags", "-of", "json", clips[0]],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=120)
        self.check(run.returncode == 0 and not run.stderr.strip(), "ffprobe: %s" % run.stderr.strip()[:300])
        probed = json.loads(run.stdout)
        frames = int(probed["streams"][0].get("nb_read_frames", "0"))
        tags = probed.get("format", {}).get("tags", {})
        self.check(frames >= 30, "the clip holds %d frames" % frames)
        self.check(tags.get("description", "").startswith("MetadataCURRENT_TIME="),
                   "the clip's description is %r" % tags.get("description", "")[:80])
        self.check(tags.get("encoder") == "Trevanne", "the clip's maker is %r" % tags.get("encoder"))


def arguments():
    saved = sys.argv
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--during", choices=("restore", "export", "clip"), required=True)
    own, rest = parser.parse_known_args(saved[1:])
    sys.argv = [saved[0]] + rest
    try:
        args = walk.arguments()
    finally:
        sys.argv = saved
    args.during = own.during
    # The monkey's stream is not played: its seed only names the run.
    args.seed, args.seconds, args.phone = 1, 0, False
    return args


if __name__ == "__main__":
    sys.exit(walk.run(arguments(), PowerHold, ("Xvfb", "xdotool", "unshare", "ip", "mkenvimage", "ffmpeg")))
