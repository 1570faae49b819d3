"""The report end to end: its bytes on a real tree, and the opener handed
exactly the report's path, also from a folder whose name holds a space and
"&"."""
import os
import unittest

from harness import MODE, Vandu, VanduTestCase, native_path


# Windows names can't hold "<" or ">".
ODD_NAME = "two&b" if MODE == "wine" else "two<b>&"
ODD_ESCAPED = ODD_NAME.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


class Report(VanduTestCase):

    def build(self):
        self.make_file("one/a", 3000)
        self.make_file(ODD_NAME + "/b", 100)
        self.make_file("c", 10)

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
        self.assert_opened_once(result, self.vandu)

    def test_executable_folder_with_space_and_ampersand(self):
        self.build()
        odd = Vandu(bin_name="my tools & (x) ^y")
        try:
            result = odd.run([native_path(self.root)])
            self.assertEqual(result.returncode, 0, result.tail())
            self.assertIsNotNone(result.report)
            self.assert_opened_once(result, odd)
        finally:
            odd.cleanup()


if __name__ == "__main__":
    unittest.main()
