"""Faults the system can be made to show for real, end to end: a report
path that is a folder, and a program folder that an unprivileged user can't
write to, whose log and report go to the user's cache instead. The console
goes on, one line tells of the fault, and nothing is opened without a
report. The exit status is 1 when the report can't be created. (A full disk
is in test_hostile_io.py.)"""
import os
import subprocess
import unittest

from harness import MODE, VanduTestCase, native_path


class Faults(VanduTestCase):

    def setUp(self):
        super().setUp()
        self.make_file("a/x", 100)
        self.make_file("b", 10)
        self.log_path = os.path.join(self.vandu.bin_dir, "tempquon.txt")
        self.report_path = os.path.join(self.vandu.bin_dir, "tempquon.htm")

    def scan_lines(self, root):
        """The lines of this tree when nothing goes wrong, but the drive's."""
        return ["Processing folder [%s] ..." % root, "., 0.5 KB, 1 KB, 1, 1",
                "a, 0.1 KB, 0.5 KB,0,1", "Totals, 0.6 KB, 1.5 KB, 1, 2, 622, 1,536"]

    def assert_report_refused(self, result, log_written):
        report = native_path(self.report_path)
        errors = [l for l in result.lines if l.startswith("ERROR")]
        self.assertEqual(result.returncode, 1, result.tail())
        self.assertEqual(errors, ["ERROR: Cannot create report file [%s]!" % report])
        self.assertEqual(result.lines[:4], self.scan_lines(native_path(self.root)))
        self.assertEqual(result.lines[-1], errors[0])
        self.assertEqual(result.opener_calls, [])
        self.assertIsNone(result.report)
        if log_written:
            self.assertEqual(result.log, self.expected_log(result.lines))
        else:
            self.assertIsNone(result.log)

    def test_a_report_path_that_is_a_folder(self):
        os.mkdir(self.report_path)
        result = self.vandu.run([native_path(self.root)])
        self.assert_report_refused(result, log_written=True)
        self.assertTrue(os.path.isdir(self.report_path))
        self.assertEqual(os.listdir(self.report_path), [])

    @unittest.skipIf(MODE == "wine", "Wine's prefix belongs to the user who made it")
    def test_an_output_folder_the_user_cannot_write(self):
        # The copy runs as nobody when the tests run as root, and as the
        # user it is otherwise; either way its folder is read-only to it,
        # and the log and the report go to the cache in its home.
        real = self.vandu.exe
        wrapper = os.path.join(self.vandu.stub_dir, "as-nobody")
        switch = ("setpriv --reuid=nobody --regid=nogroup --clear-groups -- "
                  if os.geteuid() == 0 else "")
        home = os.path.join(self.vandu.tmp, "home")
        os.mkdir(home)
        os.chmod(home, 0o777)
        with open(wrapper, "w") as f:
            f.write('#!/bin/sh\nexec %s"%s" "$@"\n' % (switch, real))
        os.chmod(wrapper, 0o755)
        os.chmod(self.vandu.tmp, 0o777)  # the opener may write its record
        os.chmod(self.vandu.bin_dir, 0o555)
        self.vandu.exe = wrapper
        try:
            result = self.vandu.run([self.root], env={"HOME": home, "XDG_CACHE_HOME": ""},
                                     stderr=subprocess.PIPE)
        finally:
            os.chmod(self.vandu.bin_dir, 0o755)
        cache = os.path.join(home, ".cache", "vandu")
        self.assertEqual(result.returncode, 0, result.tail())
        self.assertEqual(result.lines[:4], self.scan_lines(self.root))
        self.assertIsNone(result.log)
        self.assertIsNone(result.report)
        with open(os.path.join(cache, "tempquon.txt"), "rb") as f:
            self.assertEqual(f.read(), self.expected_log(result.lines))
        self.assertEqual(result.opener_calls, [os.path.join(cache, "tempquon.htm")])
        self.assertEqual(result.stderr, b"")

if __name__ == "__main__":
    unittest.main()
