#!/usr/bin/env python3
"""The monkey's check of what a run left on the disk (monkey.py,
Monkey.file_fault), on small files of each kind the unit writes: whole
ones pass, and each break a power cut or a lost write leaves (a clip cut
short, a still cut short, a JSON file cut mid-object, a database whose
pages were overwritten, a backup cut short) is told, with what is wrong."""

import json
import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import unittest
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import monkey  # noqa: E402


def cut(path, fraction=0.5):
    with open(path, "rb") as f:
        data = f.read()
    with open(path, "wb") as f:
        f.write(data[:int(len(data) * fraction)])


class DiskCheck(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="quellmar-monkeydisk-")
        self.addCleanup(shutil.rmtree, self.root, True)

    def make(self, name, writer):
        path = os.path.join(self.root, name)
        writer(path)
        return path

    @staticmethod
    def ffmpeg(*words):
        subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-y"] + list(words), check=True)

    def clip(self, path):
        # Two seconds of H.264 at 25 Hz in MP4, as the recorder writes.
        self.ffmpeg("-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=2", "-c:v", "libx264",
                    "-pix_fmt", "yuv420p", path)

    def still(self, path):
        self.ffmpeg("-f", "lavfi", "-i", "testsrc=size=320x240", "-frames:v", "1", path)

    @staticmethod
    def database(path):
        db = sqlite3.connect(path)
        db.execute("CREATE TABLE exam (id INTEGER PRIMARY KEY, cow TEXT)")
        db.executemany("INSERT INTO exam (cow) VALUES (?)", [("cow-%d" % i * 20,) for i in range(2000)])
        db.execute("CREATE INDEX exam_cow ON exam (cow)")
        db.commit()
        db.close()

    @staticmethod
    def backup(path):
        with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
            z.writestr("users/users.json", json.dumps({"currentUser": "User1", "pad": "x" * 4000}))

    @staticmethod
    def text(content):
        def write(path):
            with open(path, "w") as f:
                f.write(content)
        return write

    @staticmethod
    def overwrite_pages(path):
        # A page inside the file (past the header's first page) filled
        # with junk, as a write torn by a power cut leaves it.
        with open(path, "r+b") as f:
            f.seek(4096 * 2)
            f.write(b"\xa5" * 4096)

    def test_whole_files_pass_and_broken_ones_are_told(self):
        cases = [
            # name, writer, break (None: whole), kind counted, words of the fault
            ("clip.mp4", self.clip, None, "clips", ""),
            ("cut.mp4", self.clip, cut, "clips", "does not play to its end"),
            ("empty.mp4", self.text(""), None, "clips", "does not play to its end"),
            ("still.jpg", self.still, None, "stills", ""),
            ("still.png", self.still, None, "stills", ""),
            ("cut.jpg", self.still, lambda p: cut(p, 0.4), "stills", "does not decode"),
            ("cut.png", self.still, lambda p: cut(p, 0.4), "stills", "does not decode"),
            ("settings.json", self.text('{"Gain": 45}\n'), None, "json", ""),
            ("cut.json", self.text('{"Gain": 45, "Depth"'), None, "json", "not JSON"),
            ("empty.json", self.text(""), None, "json", "not JSON"),
            ("exams.sqlite", self.database, None, "databases", ""),
            ("torn.sqlite", self.database, self.overwrite_pages, "databases", "SQLite"),
            # Found by its header, whatever its name.
            ("patients", self.database, self.overwrite_pages, "databases", "SQLite"),
            ("backup_20260101-080000.zip", self.backup, None, "backups", ""),
            ("backup_20260102-080000.zip", self.backup, cut, "backups", "not a whole archive"),
            ("notes.txt", self.text("anything"), None, None, ""),
        ]
        for name, writer, damage, kind, fault in cases:
            with self.subTest(name):
                path = self.make(name, writer)
                if damage:
                    damage(path)
                counts = {"clips": 0, "stills": 0, "json": 0, "databases": 0, "backups": 0}
                found = monkey.Monkey.file_fault(path, counts)
                if fault:
                    self.assertIn(fault, found)
                else:
                    self.assertEqual(found, "")
                self.assertEqual(sum(counts.values()), 0 if kind is None else 1)
                if kind:
                    self.assertEqual(counts[kind], 1)


if __name__ == "__main__":
    if not shutil.which("ffmpeg") or not shutil.which("ffprobe"):
        # Skipped, never passed; under CI, which installs every peer, a failure.
        print("MISSING PEER: ffmpeg, ffprobe not installed")
        sys.exit(1 if os.environ.get("CI") == "true" else 77)
    unittest.main()
