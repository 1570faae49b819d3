"""The run sequence end to end: progress and failure lines, the log's
bytes, the report and its opener, and the exit status."""
import os
import subprocess
import unittest

from harness import MODE, VanduTestCase, native_path, own_error


class RunSequence(VanduTestCase):

    def test_no_arguments_scans_the_current_folder(self):
        self.make_file("a.txt", 10)
        result = self.vandu.run([], cwd=self.root)
        self.assertEqual(result.returncode, 0, result.tail())
        self.assertEqual(result.lines[0], "Processing folder [%s] ... from [.] ..."
                         % native_path(self.root))
        self.assertEqual(result.log, self.expected_log(result.lines))
        self.assertIsNotNone(result.report)
        self.assertEqual(len(result.opener_calls), 1)

    def test_missing_folder_gives_two_lines_and_no_report(self):
        missing = native_path(os.path.join(self.root, "nope"))
        result = self.vandu.run(["nope"], cwd=self.root)
        expected = [
            "Processing folder [%s] ... from [nope] ..." % missing,
            "ERROR: Not valid directory! [%s] Check!" % missing,
            "Directory nope FAILED! (%s)" % missing,
        ]
        self.assertEqual(result.returncode, 1, result.tail())
        self.assertEqual(result.lines, expected)
        self.assertEqual(result.log, self.expected_log(expected))
        self.assertIsNone(result.report)
        self.assertEqual(result.opener_calls, [])

    def test_missing_then_good_folder_reports_and_opens_once(self):
        self.make_file("sub/b.bin", 1000)
        good = native_path(self.root)
        result = self.vandu.run(["nope", good], cwd=self.root)
        self.assertEqual(result.returncode, 1, result.tail())
        self.assertIn("Directory nope FAILED! (%s)"
                      % native_path(os.path.join(self.root, "nope")), result.lines)
        self.assertIn("Processing folder [%s] ..." % good, result.lines)
        self.assertEqual(result.log, self.expected_log(result.lines))
        self.assertIsNotNone(result.report)
        self.assertEqual(result.report.count(b"<b>Folder: "), 1)
        self.assert_opened_once(result, self.vandu)

    def test_the_opener_is_not_heard_and_is_not_started_when_told_or_without_a_desktop(self):
        self.make_file("a.txt", 10)
        result = self.vandu.run([native_path(self.root)], stderr=subprocess.PIPE)
        self.assertEqual(len(result.opener_calls), 1)
        self.assertNotIn(b"opener's", result.stdout + result.stderr)
        cases = [(["--no-open"], None)]
        if MODE == "native":
            cases.append(([], {"DISPLAY": None, "WAYLAND_DISPLAY": None}))
        for args, env in cases:
            with self.subTest(args=args, env=env):
                result = self.vandu.run(args + [native_path(self.root)],
                                        stderr=subprocess.PIPE, env=env)
                self.assertEqual(result.returncode, 0, result.tail())
                self.assertIsNotNone(result.report)
                self.assertEqual(result.opener_calls, [])
                self.assertEqual(own_error(result.stderr), b"")

    def test_an_argument_longer_than_any_path_fails_its_probe(self):
        long_root = "x" * 5000
        result = self.vandu.run([long_root], cwd=self.root)
        self.assertEqual(result.returncode, 1, result.tail())
        self.assertEqual(len(result.lines), 3)
        self.assertTrue(result.lines[1].startswith("ERROR: Not valid directory! ["))
        self.assertTrue(result.lines[2].startswith("Directory %s FAILED! (" % long_root))
        self.assertIsNone(result.report)


if __name__ == "__main__":
    unittest.main()
