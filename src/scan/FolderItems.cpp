/*
 * Turns find results into the items that consumers receive, singly or gathered in an ItemPiece.
 * The piece joins the names in one text and notes where each begins; items() must be called after
 * the last add() to point the items at them.
 */
#include "scan/FolderItems.h"

#include "scan/FolderListing.h"

namespace vandu {

void ItemPiece::clear() {
  items_.clear();
  nameStarts_.clear();
  names_.clear();
}

void ItemPiece::add(const FindData& found, ItemKind kind,
                    std::uint64_t estimate) {
  nameStarts_.push_back(names_.size());
  names_ += found.name;
  items_.push_back(itemOf(found, kind, details, estimate));
}

std::span<const TreeItem> ItemPiece::items() {
  // The names are pointed at only now, when the text holding them is whole.
  for (std::size_t i = 0; i < items_.size(); ++i) {
    // For "ab" and "cde" the starts are 0 and 2, so the first name ends at 2 and the last at the
    // text's length, 5.
    const std::size_t end =
        i + 1 < items_.size() ? nameStarts_[i + 1] : names_.size();
    items_[i].name =
        std::string_view(names_).substr(nameStarts_[i], end - nameStarts_[i]);
  }
  return items_;
}

TreeItem itemOf(const FindData& found, ItemKind kind, bool details,
                std::uint64_t estimate) {
  TreeItem item;
  item.name = found.name;
  item.kind = kind;
  item.size = found.size;
  item.mtime = found.mtime;
  item.allocated = details ? found.allocated : estimate;
  // A file's own look-up gives these; a folder's is a detail.
  if (details || countsAsFile(kind)) {
    item.device = found.device;
    item.inode = found.inode;
    item.links = found.links;
  }
  return item;
}

TreeItem rootItem(Lister& lister, const std::string& path, char separator,
                  bool details, std::uint64_t unit) {
  FindData facts;
  if (details) {
    std::string pattern = path;
    if (!pattern.empty() && pattern.back() != separator) pattern += separator;
    pattern += walk::kWildcard;
    FindData first;
    // The first entry found is ignored; the listing is opened only to ask about the folder itself.
    // If it fails, the facts keep their defaults and nothing needs closing.
    if (lister.findFirst(pattern, first)) {
      lister.listedFolder(facts);
      lister.findClose();
    }
  }
  TreeItem root = itemOf(facts, ItemKind::Folder, details, unit);
  root.name = path;
  return root;
}

}  // namespace vandu
