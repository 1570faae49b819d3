/*
 * Checks how single strings are escaped, by exact output, and how a whole page built from a small
 * TreeSummary copes with names that contain markup, by counting and searching in its text.
 */
#include "page/PageWriter.h"

#include <gtest/gtest.h>

#include <string>

namespace vandu::page {
namespace {

std::string json(std::string_view text) {
  std::string out;
  appendJsonString(out, text);
  return out;
}

TEST(PageWriter, NamesBecomeJsonThatNoScriptElementEndsOn) {
  struct Case {
    std::string name, json;
  };
  // The bidirectional controls U+202E and U+202C are expected unchanged, being valid UTF-8 outside
  // the escaped set. The last case gives its length, as the literal would otherwise end at its
  // NUL.
  const Case cases[] = {
      {"plain", "\"plain\""},
      {"</script><script>alert(1)</script>",
       "\"\\u003c/script\\u003e\\u003cscript\\u003ealert(1)\\u003c/"
       "script\\u003e\""},
      {"<img src=x onerror=alert(1)>",
       "\"\\u003cimg src=x onerror=alert(1)\\u003e\""},
      {"\"quoted\" & 'single' \\", "\"\\\"quoted\\\" \\u0026 'single' \\\\\""},
      {"line\nbreak\ttab\x7f", "\"line\\u000abreak\\u0009tab\\u007f\""},
      {"a\u2028b\u2029c", "\"a\\u2028b\\u2029c\""},
      {"\u202Eevil\u202C.txt", "\"\u202Eevil\u202C.txt\""},
      {"caf\xc3\xa9 \xe4\xb8\xad \xf0\x9f\x98\x80",
       "\"caf\xc3\xa9 \xe4\xb8\xad \xf0\x9f\x98\x80\""},
      // Invalid UTF-8: a lone continuation byte, a cut sequence, an
      // overlong '/', a surrogate, past U+10FFFF.
      {"a\x80z", "\"a\\ufffdz\""},
      {"a\xe4\xb8", "\"a\\ufffd\\ufffd\""},
      {"\xc0\xaf", "\"\\ufffd\\ufffd\""},
      {"\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""},
      {"\xf4\x90\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\""},
      {std::string("nul\0in", 6), "\"nul\\u0000in\""},
  };
  for (const Case& c : cases) EXPECT_EQ(json(c.name), c.json) << c.name;
}

TEST(PageWriter, ThePageHoldsItsDataOnceAndAllowsNoRequest) {
  TreeSummary tree(Limits{}, 1700000000, '/');
  const TreeSummary::Key root = tree.root("/data</script>");
  const FileEntry file{"</script><b>x", 10, 4096, 1600000000};
  // The figures are bytes, estimate, files, folders and newest. They have to agree with the one
  // file of 10 bytes, because piece() takes them as given and doesn't sum the files into them.
  tree.piece(root, {&file, 1}, {}, {10, 4096, 1, 0, 0});
  tree.done(root);
  std::vector<RootPage> roots(1);
  roots[0].summary = tree.summary();
  const std::string page = pageHtml({"vandu 1.0", 1700000000, '/'}, roots);
  EXPECT_NE(page.find("default-src 'none'"), std::string::npos);
  // The only ends of script elements are the page's own three.
  std::size_t ends = 0;
  for (std::size_t at = page.find("</script"); at != std::string::npos;
       at = page.find("</script", at + 1)) {
    ++ends;
  }
  // One end each for the data block, the library and the page's script; a name written as itself
  // would raise the count.
  EXPECT_EQ(ends, 3u);
  EXPECT_NE(page.find("\"n\":[\"\\u003c/script\\u003e\\u003cb\\u003ex\"]"),
            std::string::npos);
}

}  // namespace
}  // namespace vandu::page
