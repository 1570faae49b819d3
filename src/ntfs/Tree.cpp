#include "ntfs/Tree.h"

#include <algorithm>

namespace vandu::ntfs {

std::uint32_t Tree::reparseTag(std::uint32_t record) const {
  const auto found = reparseTags_.find(record);
  return found == reparseTags_.end() ? 0 : found->second;
}

std::span<const Tree::Name> Tree::children(std::uint32_t folder) const {
  if (folder + std::size_t{1} >= childStart_.size()) return {};
  return std::span<const Name>(names_).subspan(
      childStart_[folder], childStart_[folder + 1] - childStart_[folder]);
}

TreeBuilder::TreeBuilder(std::uint64_t records) {
  records = std::min<std::uint64_t>(records, 0xFFFFFFFF);
  tree_.size_.assign(records, 0);
  tree_.allocated_.assign(records, 0);
  tree_.links_.assign(records, 0);
  tree_.sequence_.assign(records, 0);
  tree_.flags_.assign(records, 0);
}

bool RecordBatch::add(const FileRecord& record, std::string& why) {
  if (record.number >= records_) {
    why = "a record past the table's end";
    return false;
  }
  const auto number = static_cast<std::uint32_t>(record.number);
  // A folder's size is that of its index of names.
  Entry entry{record.hasIndexSize ? record.indexSize : record.dataSize,
              record.hasIndexSize ? record.indexAllocated : record.dataAllocated,
              number, number, 0, record.sequence, record.linkCount,
              Tree::kInUseFlag, record.hasIndexSize || record.hasDataSize};
  if (record.isExtension()) {
    // An extension record: what it holds belongs to its base.
    if (record.base.record >= records_ || record.base.record == number) {
      why = "an extension record whose base is out of range";
      return false;
    }
    entry.owner = static_cast<std::uint32_t>(record.base.record);
    extensions_.push_back({number, record.base});
  } else {
    std::uint16_t& flags = entry.flags;
    flags |= Tree::kBaseFlag;
    if (record.directory) flags |= Tree::kDirectoryFlag;
    if (record.reparseNonResident) flags |= Tree::kTagUnreadFlag;
    if (record.interixLink) flags |= Tree::kInterixFlag;
    if (record.asciiTarget) flags |= Tree::kAsciiTargetFlag;
    if (record.hasAttributeList) flags |= Tree::kHasListFlag;
    entry.reparseTag = record.reparseTag;
    if (record.attributeListNonResident) unreadLists_.push_back(number);
    for (const ListEntry& item : record.listEntries) {
      if (item.record.record != number) {
        listed_.push_back({number, item.record});
      }
    }
  }
  for (const FileName& name : record.names) {
    if (name.parent.record >= records_ || name.name.size() > 0xFFFF) {
      why = "a file name out of range";
      return false;
    }
    names_.push_back({static_cast<std::uint32_t>(name.parent.record),
                      entry.owner, static_cast<std::uint16_t>(name.name.size()),
                      name.parent.sequence});
    text_ += name.name;
  }
  entries_.push_back(entry);
  return true;
}

bool TreeBuilder::add(const RecordBatch& batch, std::string& why) {
  for (const RecordBatch::Entry& entry : batch.entries_) {
    tree_.flags_[entry.number] |= entry.flags;
    tree_.sequence_[entry.number] = entry.sequence;
    if (entry.flags & Tree::kBaseFlag) tree_.links_[entry.number] = entry.links;
    if (entry.reparseTag != 0) {
      tree_.reparseTags_[entry.number] = entry.reparseTag;
    }
    if (entry.sized) {
      tree_.size_[entry.owner] = entry.size;
      tree_.allocated_[entry.owner] = entry.allocated;
    }
  }
  if (tree_.text_.size() > 0xFFFFFFFF - batch.text_.size()) {
    why = "a file name out of range";
    return false;
  }
  auto textStart = static_cast<std::uint32_t>(tree_.text_.size());
  for (const RecordBatch::BatchName& name : batch.names_) {
    tree_.names_.push_back({name.parent, name.record, textStart,
                            name.textLength, name.parentSequence});
    textStart += name.textLength;
  }
  tree_.text_ += batch.text_;
  extensions_.insert(extensions_.end(), batch.extensions_.begin(),
                     batch.extensions_.end());
  listed_.insert(listed_.end(), batch.listed_.begin(), batch.listed_.end());
  unreadLists_.insert(unreadLists_.end(), batch.unreadLists_.begin(),
                      batch.unreadLists_.end());
  return true;
}

bool TreeBuilder::checkClaims(std::string& why) {
  const auto& flags = tree_.flags_;
  const auto& sequence = tree_.sequence_;
  // Each extension record's base is in use, the same record still, and
  // names it in its attribute list (where the list lies in the record);
  // each record a list names is an extension record of its base.
  const auto byFromThenTo = [](const Claim& a, const Claim& b) {
    return a.from != b.from ? a.from < b.from : a.to.record < b.to.record;
  };
  std::sort(listed_.begin(), listed_.end(), byFromThenTo);
  std::sort(extensions_.begin(), extensions_.end(), byFromThenTo);
  std::sort(unreadLists_.begin(), unreadLists_.end());
  for (const Claim& c : extensions_) {
    const auto base = static_cast<std::uint32_t>(c.to.record);
    const bool listed =
        std::binary_search(unreadLists_.begin(), unreadLists_.end(), base) ||
        std::binary_search(listed_.begin(), listed_.end(),
                           Claim{base, {c.from, 0}}, byFromThenTo);
    if (!(flags[base] & Tree::kBaseFlag) || !(flags[base] & Tree::kHasListFlag) ||
        sequence[base] != c.to.sequence || !listed) {
      why = "an extension record its base doesn't name (record " +
            std::to_string(c.from) + ")";
      return false;
    }
  }
  for (const Claim& c : listed_) {
    if (c.to.record >= tree_.records()) {
      why = "an attribute list naming a record past the table's end";
      return false;
    }
    const auto found = std::lower_bound(
        extensions_.begin(), extensions_.end(), c.to.record,
        [](const Claim& a, std::uint64_t r) { return a.from < r; });
    if (found == extensions_.end() || found->from != c.to.record ||
        found->to.record != c.from ||
        sequence[found->from] != c.to.sequence) {
      why = "an attribute list naming a record that is not its own (record " +
            std::to_string(c.from) + ")";
      return false;
    }
  }
  return true;
}

bool TreeBuilder::validParent(const Tree::Name& name) const {
  const std::uint16_t flags = tree_.flags_[name.parent];
  return (flags & Tree::kBaseFlag) && (flags & Tree::kDirectoryFlag) &&
         tree_.sequence_[name.parent] == name.parentSequence;
}

bool TreeBuilder::walkFromRoot(std::string& why) {
  auto& flags = tree_.flags_;
  std::vector<std::uint32_t> pending{kRootRecord};
  flags[kRootRecord] |= Tree::kReachedFlag;
  while (!pending.empty()) {
    const std::uint32_t folder = pending.back();
    pending.pop_back();
    if (flags[folder] & Tree::kTagUnreadFlag) {
      why = "a folder whose reparse point lies outside its record";
      return false;
    }
    if (folder != kRootRecord && tree_.isFolderLink(folder)) continue;
    for (const Tree::Name& name : tree_.children(folder)) {
      if (!tree_.isDirectory(name.record)) continue;
      if (flags[name.record] & Tree::kReachedFlag) {
        why = "a folder in two places (record " +
              std::to_string(name.record) + ")";
        return false;
      }
      flags[name.record] |= Tree::kReachedFlag;
      pending.push_back(name.record);
    }
  }
  return true;
}

bool TreeBuilder::findCycles(std::string& why) {
  // The folder each unreached folder lies in: following these from every
  // one either ends (at an orphan, the volume's own files, the tree) or
  // comes back to a folder of the same path.
  const std::uint64_t records = tree_.records();
  std::vector<std::uint32_t> up(records, 0xFFFFFFFF);
  for (const Tree::Name& name : tree_.names_) {
    if (tree_.isDirectory(name.record) && validParent(name)) {
      up[name.record] = name.parent;
    }
  }
  auto& flags = tree_.flags_;
  std::vector<std::uint32_t> path;
  for (std::uint32_t start = 0; start < records; ++start) {
    path.clear();
    std::uint32_t at = start;
    while (at != 0xFFFFFFFF &&
           !(flags[at] & (Tree::kReachedFlag | Tree::kCheckedFlag))) {
      flags[at] |= Tree::kCheckedFlag | Tree::kOnPathFlag;
      path.push_back(at);
      at = up[at];
      if (at != 0xFFFFFFFF && (flags[at] & Tree::kOnPathFlag)) {
        why = "a cycle of folders (record " + std::to_string(at) + ")";
        return false;
      }
    }
    for (const std::uint32_t folder : path) flags[folder] &= ~Tree::kOnPathFlag;
  }
  return true;
}

bool TreeBuilder::finish(Tree& out, std::string& why) {
  if (!(tree_.flags_[kRootRecord] & Tree::kDirectoryFlag)) {
    why = "the root folder's record is not a folder in use";
    return false;
  }
  if (!checkClaims(why)) return false;
  // Names grouped by folder, in table order within each; the names of
  // orphans and of the volume's own files go nowhere.
  std::vector<Tree::Name>& names = tree_.names_;
  std::erase_if(names, [this](const Tree::Name& name) {
    return name.record < kFirstUserRecord || !validParent(name);
  });
  const std::uint64_t records = tree_.records();
  std::vector<std::uint32_t>& start = tree_.childStart_;
  start.assign(records + 1, 0);
  for (const Tree::Name& name : names) ++start[name.parent + 1];
  for (std::uint64_t i = 0; i < records; ++i) start[i + 1] += start[i];
  std::stable_sort(names.begin(), names.end(),
                   [](const Tree::Name& a, const Tree::Name& b) {
                     return a.parent < b.parent;
                   });
  if (!walkFromRoot(why) || !findCycles(why)) return false;
  out = std::move(tree_);
  return true;
}

}  // namespace vandu::ntfs
