// The rule that counts a file of several names (hard links) once, as a
// stage between a source and the consumers behind it: where the one-thread
// walk meets the file first, whatever order a source hands the names on.
//
// The root's own files come first; then each first-level folder's subtree
// in the root's order, and within it the folders depth first in listing
// order, a folder's own files before its subfolders (within one folder,
// the names in byte order stand in for the listing's, so the pick is the
// same at every thread count). A name of several links found below the
// root is held back, with the folder that holds it and every folder above
// it up to the first-level folder kept from done(); when the first-level
// folder's summary comes (every folder before it is done), the first of
// each file's names is handed on as an item of its folder and the others
// never are, then the folders held back are done. The summary's sums lose
// the names not handed on. Everything else passes as it comes.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "stream/FolderConsumer.h"

namespace vandu {

class LinksOnce : public FolderConsumer {
 public:
  // Hands on to `behind`, counting files by `unit` as a walk does.
  LinksOnce(FolderConsumers& behind, std::uint64_t unit)
      : behind_(behind), unit_(unit) {}
  ~LinksOnce() override;
  LinksOnce(const LinksOnce&) = delete;
  LinksOnce& operator=(const LinksOnce&) = delete;

  unsigned concurrentCalls() const override {
    return kFolder | kItems | kFailed | kDone;
  }
  bool wantsLinks() const override { return true; }

  FolderKey root(const TreeItem& root) override;
  FolderKey folder(FolderKey parent, const TreeItem& folder) override;
  void items(FolderKey folder, std::span<const TreeItem> items,
             const Sums& sums) override;
  void failed(FolderKey folder) override;
  void done(FolderKey folder) override;

  void sourceChosen(std::string_view description) override {
    behind_.sourceChosen(description);
  }
  void tableFellBack(std::string_view volume,
                     std::string_view reason) override {
    behind_.tableFellBack(volume, reason);
  }
  void rootListed(const Sums& own) override;
  void listingFailed(ListingFailure why, const std::string& path) override {
    behind_.listingFailed(why, path);
  }
  void firstLevelDone(const std::string& path, const Sums& subtree) override;
  void progress(const Sums& counted, std::string_view firstLevel) override {
    behind_.progress(counted, firstLevel);
  }

  // Whether the rule takes `item` as one name of a file of several.
  static bool isLinked(const TreeItem& item) {
    return countsAsFile(item.kind) && item.links > 1 && item.inode != 0;
  }

 private:
  struct Node;
  // A name held back: where the one-thread walk meets it, and what it is.
  struct Held {
    std::vector<std::uint32_t> place;  // ordinals from the first level down
    std::string name;
    TreeItem item;
    Node* folder;
  };
  struct FirstLevel {
    std::string name;
    Node* node = nullptr;
    std::vector<Held> held;
    std::vector<Node*> delayed;  // done() held back, in the order it came
    Sums dropped;                // names not handed on
    bool resolved = false;
  };

  static FolderKey keyOf(Node* node);
  static Node* nodeOf(FolderKey key);
  Node* make(Node* parent, std::uint32_t firstLevel);
  Sums countOf(const TreeItem& item) const;
  // The first-level folders up to and including `end`'s: their first
  // names handed on, their held folders done.
  void resolve(std::size_t end);
  void forwardDone(Node* node);

  FolderConsumers& behind_;
  const std::uint64_t unit_;
  std::size_t width_ = 0;
  Node* root_ = nullptr;
  std::mutex mutex_;  // the fields below, and each node's holding
  std::set<std::pair<std::uint64_t, std::uint64_t>> seen_;  // device, inode
  Sums rootDropped_;
  std::deque<FirstLevel> firstLevels_;
  std::size_t resolved_ = 0;  // first-level folders resolved
};

}  // namespace vandu
