// A tree of any names, sizes and times as the stream hands it, summed and
// written as a page: no crash or undefined behaviour, the page's data block
// is valid JSON in valid UTF-8 with no '<' in it, and nothing but the
// page's own three script elements ends one.
#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "page/PageWriter.h"
#include "page/TreeSummary.h"

namespace vandu::fuzz {
namespace {

// The input acts as a small program: each opcode byte adds to, fails or closes the innermost
// folder, and open holds the keys from the root down to it.
void checkOne(Input& in) {
  page::Limits limits;
  // The remainders keep each limit small enough for a short input to pass it: a byte of 9 gives 1
  // + 9 % 8 = 2 folders. Only listed can be 0.
  limits.folders = 1 + in.byte() % 8;
  limits.filesPerFolder = 1 + in.byte() % 4;
  limits.largest = 1 + in.byte() % 8;
  limits.types = 2 + in.byte() % 4;
  limits.listed = in.byte() % 4;
  page::TreeSummary tree(limits, in.value<std::int64_t>(), '/');
  std::vector<page::TreeSummary::Key> open{tree.root(in.text(60))};
  while (!in.empty() && open.size() < 64) {
    switch (in.byte() % 5) {
      case 0:
        open.push_back(tree.folder(open.back(), in.text(40)));
        break;
      case 1: {
        const std::string name = in.text(40);
        const page::FileEntry file{name, in.value<std::uint32_t>(),
                                   in.value<std::uint32_t>(),
                                   in.value<std::int64_t>()};
        // The sums are handed over apart from the entry, so they repeat its figures and count one
        // file.
        tree.piece(open.back(), {&file, 1}, {},
                   {file.bytes, file.estimate, 1, 0, 0});
        break;
      }
      case 2: {
        const std::string name = in.text(40);
        const page::NotWalkedEntry item{
            name, static_cast<page::NotWalked>(in.byte() % 3)};
        tree.piece(open.back(), {}, {&item, 1}, {512, 512, 0, 1, 0});
        break;
      }
      case 3:
        tree.failed(open.back());
        break;
      default:
        // The root stays open here, so open.back() is valid for the next operation.
        if (open.size() > 1) {
          tree.done(open.back());
          open.pop_back();
        }
    }
  }
  // Innermost first, so each folder is done before its parent and the root comes last, ahead of
  // summary().
  while (!open.empty()) {
    tree.done(open.back());
    open.pop_back();
  }
  std::vector<page::RootPage> roots(1);
  roots[0].summary = tree.summary();
  const std::string html =
      page::pageHtml({in.text(20), in.value<std::int64_t>(), '/'}, roots);

  std::string lower = html;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  });
  // HTML matches end tags in any case, so a name holding "</SCRIPT" would end the block too; hence
  // the lowered copy.
  FUZZ_CHECK(countOf(lower, "</script") == 3);
  static const std::string kOpen = "id=\"vandu-data\">";
  const std::size_t start = html.find(kOpen) + kOpen.size();
  const std::string data =
      html.substr(start, html.find("</script", start) - start);
  FUZZ_CHECK(data.find('<') == std::string::npos);
  rapidjson::Document parsed;
  // By default RapidJSON lets malformed UTF-8 in strings through; this flag makes it a parse
  // error.
  parsed.Parse<rapidjson::kParseValidateEncodingFlag>(data.c_str(),
                                                      data.size());
  FUZZ_CHECK(!parsed.HasParseError());
}

}  // namespace
}  // namespace vandu::fuzz

VANDU_FUZZ_TARGET(vandu::fuzz::checkOne)
