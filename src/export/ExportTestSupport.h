// The export's tests' and fuzz target's own: a random tree on the fake with
// what its export must hold, the walk of it exported, and the export read
// back (RapidJSON's document) as comparable text.
#pragma once

#include <rapidjson/document.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "export/TreeExport.h"
#include "platform/FakePlatform.h"
#include "platform/ReplacedFile.h"
#include "scan/FolderScan.h"
#include "scan/Scan.h"
#include "settings/Settings.h"

namespace vandu::exporttest {

// A tree as comparable text: each folder's path, then its items sorted,
// each item's fields as the export has them.
using Tree = std::map<std::string, std::vector<std::string>>;

inline std::string fieldsOf(const rapidjson::Value& info) {
  std::string out;
  for (const auto& field : info.GetObject()) {
    out += std::string(field.name.GetString(), field.name.GetStringLength());
    out += '=';
    if (field.value.IsString()) {
      out +=
          std::string(field.value.GetString(), field.value.GetStringLength());
    } else if (field.value.IsBool()) {
      out += field.value.GetBool() ? "true" : "false";
    } else {
      out += std::to_string(field.value.GetUint64());
    }
    out += ';';
  }
  return out;
}

// Reads a folder's array into `tree`, under `path`, without recursion.
inline void readTree(const rapidjson::Value& top, Tree& tree) {
  std::vector<std::pair<const rapidjson::Value*, std::string>> pending{
      {&top, ""}};
  while (!pending.empty()) {
    auto [folder, parent] = pending.back();
    pending.pop_back();
    const rapidjson::Value& info = (*folder)[0];
    const std::string path =
        parent + "/" +
        std::string(info["name"].GetString(), info["name"].GetStringLength());
    std::vector<std::string>& items = tree[path];
    items.push_back("." + fieldsOf(info));
    for (rapidjson::SizeType i = 1; i < folder->Size(); ++i) {
      const rapidjson::Value& item = (*folder)[i];
      if (item.IsArray()) {
        pending.emplace_back(&item, path);
        // Its block is held against its own entry.
        const rapidjson::Value& name = item[0]["name"];
        items.push_back("folder " +
                        std::string(name.GetString(), name.GetStringLength()));
      } else {
        items.push_back(fieldsOf(item));
      }
    }
    std::sort(items.begin(), items.end());
  }
}

// The export's tree; empty when it is no export of vandu's.
inline Tree parse(const std::string& text) {
  rapidjson::Document document;
  document.Parse(text.data(), text.size());
  Tree tree;
  const auto isInt = [](const rapidjson::Value& v, int n) {
    return v.IsInt() && v.GetInt() == n;
  };
  if (document.HasParseError() || !document.IsArray() || document.Size() != 4 ||
      !isInt(document[0], 1) || !isInt(document[1], 2) ||
      !document[2].IsObject() || !document[2].HasMember("progname") ||
      std::string(document[2]["progname"].GetString()) != "vandu" ||
      !document[3].IsArray()) {
    return tree;
  }
  readTree(document[3], tree);
  return tree;
}

struct Built {
  Tree expected;
  std::vector<std::string> failing;
};

inline std::string fileBlock(const std::string& name, std::uint64_t size) {
  std::string out = "name=" + name + ";";
  if (size) {
    out += "asize=" + std::to_string(size) + ";";
    out += "dsize=" + std::to_string((size + 511) / 512 * 512) + ";";
  }
  return out;
}

// A random tree on the fake, its shape drawn from `rng`, and what its
// export must hold. Names take every byte but the separators and NUL.
template <typename Random>
Built randomTree(FakePlatform& fake, Random& rng, int files) {
  Built built;
  const std::string root = "C:\\r";
  fake.addFolder(root);
  std::vector<std::string> folders{root};
  built.expected["/" + root].push_back(".name=" + root + ";dsize=512;");
  const auto randomName = [&](int index) {
    std::string name;
    const int length = 1 + static_cast<int>(rng() % 12);
    for (int i = 0; i < length; ++i) {
      char c = static_cast<char>(1 + rng() % 255);
      if (c == '\\' || c == '/') c = '_';
      name += c;
    }
    return name + "#" + std::to_string(index);  // no two alike
  };
  const auto exportPath = [&](const std::string& path) {
    std::string out = "/" + root;
    for (std::size_t at = root.size(); at < path.size();) {
      const std::size_t next = path.find('\\', at + 1);
      out += "/" + path.substr(at + 1, next == std::string::npos
                                           ? std::string::npos
                                           : next - at - 1);
      at = next == std::string::npos ? path.size() : next;
    }
    return out;
  };
  for (int i = 0; i < files; ++i) {
    const std::string parent = folders[rng() % folders.size()];
    const std::string name = randomName(i);
    const std::string path = parent + "\\" + name;
    if (rng() % 5 == 0) {
      fake.addFolder(path);
      folders.push_back(path);
      // A folder counts one unit of 512 bytes on disk.
      built.expected[exportPath(parent)].push_back("folder " + name);
      built.expected[exportPath(path)].push_back(".name=" + name +
                                                 ";dsize=512;");
    } else {
      const std::uint64_t size = rng() % 4 ? rng() % 100000 : 0;
      fake.addFile(path, size);
      built.expected[exportPath(parent)].push_back(fileBlock(name, size));
    }
  }
  // Some folders can't be listed: their blocks say so, and hold nothing.
  for (std::size_t i = 1; i < folders.size(); i += 7) {
    fake.failListing(folders[i]);
    built.failing.push_back(exportPath(folders[i]));
  }
  for (const std::string& path : built.failing) {
    auto& items = built.expected[path];
    std::string block = items.front();
    items.clear();
    items.push_back(block + "read_error=true;");
  }
  // Below a failing folder nothing is found.
  for (auto it = built.expected.begin(); it != built.expected.end();) {
    const bool below = std::any_of(
        built.failing.begin(), built.failing.end(), [&](const std::string& f) {
          return it->first.size() > f.size() &&
                 it->first.compare(0, f.size() + 1, f + "/") == 0;
        });
    it = below ? built.expected.erase(it) : std::next(it);
  }
  for (auto& [path, items] : built.expected)
    std::sort(items.begin(), items.end());
  return built;
}

// The walk of the tree at C:\r on `fake` exported by `threads` threads; the
// export's text, empty when it could not be written whole or left other
// files beside it.
inline std::string exportWith(FakePlatform& fake, unsigned threads) {
  const std::string target = "C:\\out\\e.json";
  fake.addFolder("C:\\out");
  {
    FileReplacement file(target);
    TreeExport writer(file, "9.9", 1234);
    FolderScan scan;
    scan.rootPath = "C:\\r";
    scan.bytesPerSector = 512;
    ScanRequest request;
    request.walk.threads = threads;
    request.extras = {&writer};
    walkScan(scan, request);
    if (!file.isOpen() || !writer.finish() || !file.commit()) return {};
  }
  for (const auto& [path, contents] : fake.files) {
    if (path.starts_with("C:\\out\\") && path != target) return {};
  }
  return fake.files[target];
}

}  // namespace vandu::exporttest
