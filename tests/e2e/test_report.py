"""The report end to end: its bytes on a real tree, and the opener handed
exactly the report's path, also from a folder whose name holds a space and
"&"."""
import os
import unittest

from harness import MODE, Vandu, VanduTestCase, native_path, windows_path


# Windows names can't hold "<" or ">".
ODD_NAME = "two&b" if MODE == "wine" else "two<b>&"
ODD_ESCAPED = ODD_NAME.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


class Report(VanduTestCase):

    def build(self):
        self.make_file("one/a", 3000)
        self.make_file(ODD_NAME + "/b", 100)
        self.make_file("c", 10)

    def check_opened(self, result, vandu):
        report = os.path.join(vandu.bin_dir, "tempquon.htm")
        self.assertEqual(len(result.opener_calls), 1)
        if MODE == "wine":
            # cmd /c gets the path inside a second pair of quotes.
            self.assertRegex(result.opener_calls[0], r' /c ""[^"]+""$')
            self.assertTrue(result.opener_calls[0].endswith(
                '/c ""%s""' % windows_path(report)), result.opener_calls[0])
        else:
            self.assertEqual(result.opener_calls[0], report)
        self.assertEqual(result.log_at_open, result.log)

    def test_report_of_a_real_tree(self):
        self.build()
        root = native_path(self.root)
        result = self.vandu.run([root])
        page = result.report
        self.assertIsNotNone(page)
        self.assertTrue(page.startswith(b"<HTML>\r\n"))
        self.assertTrue(page.endswith(b"</HTML>\r\n"))
        self.assertEqual(page.count(b"\n"), page.count(b"\r\n"))
        self.assertEqual(page.count(b"\r"), page.count(b"\r\n"))
        escaped = root.replace("&", "&amp;").encode("utf-8", "surrogateescape")
        self.assertIn(b"<b>Folder: " + escaped + b"</b>", page)
        self.assertIn(b"\r\n" + ODD_ESCAPED.encode() + b"\r\n", page)
        self.assertNotIn(ODD_NAME.encode(), page)
        self.assertIn(b"<b>Total 3</b>", page)
        self.check_opened(result, self.vandu)

    def test_executable_folder_with_space_and_ampersand(self):
        self.build()
        odd = Vandu(bin_name="my tools & (x) ^y")
        try:
            result = odd.run([native_path(self.root)])
            self.assertEqual(result.returncode, 0)
            self.assertIsNotNone(result.report)
            self.check_opened(result, odd)
        finally:
            odd.cleanup()


if __name__ == "__main__":
    unittest.main()
