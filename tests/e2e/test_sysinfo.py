"""The detail lines of -v9 end to end: the system, the current folder and
the root's volume, in order, before the root is processed."""
import unittest

from harness import MODE, VanduTestCase, native_path


class Verbose(VanduTestCase):

    def test_detail_lines_come_in_order_before_the_root(self):
        root = native_path(self.root)
        result = self.vandu.run(["-v9", root], cwd=self.root)
        self.assertEqual(result.returncode, 0, result.tail())
        processing = result.lines.index("Processing folder [%s] ..." % root)
        head = result.lines[:processing]
        if MODE == "wine":
            drive = r"Z:\\"
            system = ["OS Version 6.1.7601",
                      "OS Not 3,4,5 = 6 and XP and NT,2000,XP,Svr2003."]
            volume = r"Got Volume Info \[\] \[NTFS\]"
        else:
            drive = r"/\S*"
            system = [r"OS Version \d+\.\d+\.\d+",
                      r"OS .+ and .+ and Not 3\.1,95/98/ME,NT = \d+"]
            volume = r"Got Volume Info \[[^]]*\] \[\w+\]"
        expected = [
            r"Got \[GetDiskFreeSpaceExA\] function \.\.\. from KERNEL32\.DLL \.\.\.",
            *system,
            r"cwd=\[%s\]" % root.replace("\\", "\\\\"),
            volume,
            r"Getting free \(X\) of \[%s\] \.\.\." % drive,
            r"Got \(X\) size [0-9.]+[KMG]B, and free [0-9.]+[KMG]B \(T\)",
            r"Info SecPerClus = \d+, BytesPerSec = 512, NumFreeClus = \d+\.",
            r"Total Size = [0-9.]+[KMG]B, free = [0-9.]+[KMG]B bytes \.\.\. ",
        ]
        self.assertEqual(len(head), len(expected), head)
        for line, pattern in zip(head, expected):
            self.assertRegex(line, "^" + pattern + "$")
        self.assertEqual(result.log, self.expected_log(result.lines))


if __name__ == "__main__":
    unittest.main()
