// Every folder a walk found, at every depth, in the order found. Kept as
// names, each with the folder it was found in, so that a tree of millions
// of folders costs its names and a few bytes each, not millions of paths.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vandu {

class FolderList {
 public:
  static constexpr std::uint32_t kInRoot = 0xFFFFFFFF;

  // The folder the walk started in, and the separator between names.
  void setRoot(const std::string& rootPath, char separator);
  // A folder found in folder `parent`: an index into this list, or kInRoot.
  void add(std::uint32_t parent, const char* name, std::size_t length);

  std::size_t size() const { return folders_.size(); }
  std::string_view name(std::size_t index) const;
  // The full path, as the walk forms it: the root's path, then a separator
  // and a name for each folder down to this one.
  std::string path(std::size_t index) const;

 private:
  struct Folder {
    std::uint32_t parent;
    std::uint32_t nameLength;
    std::size_t nameStart;
  };
  std::string rootPath_;
  char separator_ = '\\';
  std::vector<Folder> folders_;
  std::string names_;
};

}  // namespace vandu
