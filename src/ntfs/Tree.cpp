/*
 * Turns parsed records into a folder tree held in flat arrays indexed by record number. A
 * RecordBatch copies sizes, flags, names and cross-references out of the records without touching
 * the tree, and range-checks the numbers that TreeBuilder::add then uses as indexes. Once the
 * batches are in, finish checks the cross-references, drops names that lie outside the tree,
 * groups the rest by folder and walks the folders. That order matters: dropping needs the sequence
 * numbers, which are freed straight after, and the walks need the grouped names. The tree is moved
 * out only when every step succeeds, which leaves the builder spent.
 */
#include "ntfs/Tree.h"

#include <algorithm>
#include <utility>

namespace vandu::ntfs {
namespace {

// Frees a vector's memory, not only its elements.
template <typename T>
void release(std::vector<T>& v) {
  // clear() would keep the capacity; here the temporary takes over the old buffer and frees it at
  // the end of the statement.
  std::vector<T>().swap(v);
}

}  // namespace

std::uint32_t Tree::reparseTag(std::uint32_t record) const {
  // Tags are kept only for records that have one, so a missing entry means 0, no reparse point.
  const auto found = reparseTags_.find(record);
  return found == reparseTags_.end() ? 0 : found->second;
}

std::uint64_t Tree::size(std::uint32_t record) const {
  if (sizeHigh_[record] == kBigSize) return bigSizes_.at(record);
  return std::uint64_t{sizeHigh_[record]} << 32 | sizeLow_[record];
}

void Tree::setSize(std::uint32_t record, std::uint64_t size) {
  // High part 0xFFFF is itself the marker, so the test is >= and sizes from 0xFFFF00000000 up go
  // aside, though some still fit 48 bits. A size of 0x140000000 is kept as high 1, low 0x40000000;
  // one of 2^48 has high part 0x10000 and goes to the map.
  if (size >> 32 >= kBigSize) {
    sizeHigh_[record] = kBigSize;
    bigSizes_[record] = size;
  } else {
    sizeHigh_[record] = static_cast<std::uint16_t>(size >> 32);
    sizeLow_[record] = static_cast<std::uint32_t>(size);
  }
}

std::span<const Tree::Name> Tree::children(std::uint32_t folder) const {
  // Before groupNames has run childStart_ is empty, so a folder has no children yet. After it
  // there is one entry more than there are records, so that the last folder too has an end.
  if (folder + std::size_t{1} >= childStart_.size()) return {};
  return std::span<const Name>(names_).subspan(
      childStart_[folder], childStart_[folder + 1] - childStart_[folder]);
}

void Tree::putInOrder(std::uint32_t folder,
                      std::span<const std::uint32_t> order) {
  const std::span<const Name> names = children(folder);
  // children() is a view of names_ itself, so the new order is built apart: writing in place would
  // overwrite names still to be read. With names a, b, c the order {2, 0, 1} gives c, a, b.
  std::vector<Name> ordered;
  ordered.reserve(names.size());
  for (const std::uint32_t i : order) ordered.push_back(names[i]);
  std::copy(ordered.begin(), ordered.end(),
            names_.begin() + childStart_[folder]);
  flags_[folder] |= kListedOrderFlag;
}

TreeBuilder::TreeBuilder(std::uint64_t records, bool details, bool times) {
  // The highest record number is then 0xFFFFFFFE, which leaves 0xFFFFFFFF free to mean kNoName.
  records = std::min<std::uint64_t>(records, 0xFFFFFFFF);
  tree_.sizeLow_.assign(records, 0);
  tree_.sizeHigh_.assign(records, 0);
  // An array left empty is the sign that its values aren't kept: the Tree's getters return 0 for
  // it and add() skips it.
  if (details) {
    tree_.allocated_.assign(records, 0);
    tree_.links_.assign(records, 0);
  }
  if (times) tree_.mtimes_.assign(records, 0);
  tree_.flags_.assign(records, 0);
  sequence_.assign(records, 0);
  firstParent_.assign(records, kNoName);
  firstText_.assign(records, 0);
  firstParentSequence_.assign(records, 0);
}

// When this fails, the batch may already hold part of the record's claims and names.
bool RecordBatch::add(const FileRecord& record, std::string& why) {
  if (record.number >= records_) {
    why = "a record past the table's end";
    return false;
  }
  const auto number = static_cast<std::uint32_t>(record.number);
  // A folder's size is that of its index of names.
  Entry entry{
      record.hasIndexSize ? record.indexSize : record.dataSize,
      record.hasIndexSize ? record.indexAllocated : record.dataAllocated,
      record.modified,
      number,
      number,
      0,
      record.sequence,
      record.linkCount,
      Tree::kInUseFlag,
      record.hasIndexSize || record.hasDataSize};
  // An extension record sets no kBaseFlag, so TreeBuilder::add ignores its link count and time;
  // its size and names go to the owner set here.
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
      // A list also names the base record itself, for attributes that stayed there; that is no
      // claim on another record. The same extension record may be listed several times, which the
      // sorted lookups in checkClaims tolerate.
      if (item.record.record != number) {
        listed_.push_back({number, item.record});
      }
    }
  }
  for (const FileName& name : record.names) {
    // The folder's number is checked here because validParent indexes by it. Its sequence number
    // has to wait, as the folder's record may be in another batch.
    if (name.parent.record >= records_ ||
        name.name.size() > NameText::kMaxName) {
      why = "a file name out of range";
      return false;
    }
    names_.push_back({static_cast<std::uint32_t>(name.parent.record),
                      entry.owner, static_cast<std::uint16_t>(name.name.size()),
                      name.parent.sequence});
    // The texts are joined without separators; TreeBuilder::add cuts them apart again by
    // textLength, so names_ and text_ must stay in step.
    text_ += name.name;
  }
  entries_.push_back(entry);
  return true;
}

bool TreeBuilder::add(const RecordBatch& batch, std::string& why) {
  for (const RecordBatch::Entry& entry : batch.entries_) {
    tree_.flags_[entry.number] |= entry.flags;
    sequence_[entry.number] = entry.sequence;
    if (entry.flags & Tree::kBaseFlag) {
      if (!tree_.links_.empty()) tree_.links_[entry.number] = entry.links;
      if (!tree_.mtimes_.empty()) tree_.mtimes_[entry.number] = entry.mtime;
    }
    if (entry.reparseTag != 0) {
      tree_.reparseTags_[entry.number] = entry.reparseTag;
    }
    // Owner and extension may come in either order. If base 590 keeps its data in extension record
    // 37, the size arrives first, and the base's own entry, not being sized, must not reset it to
    // 0.
    if (entry.sized) {
      tree_.setSize(entry.owner, entry.size);
      if (!tree_.allocated_.empty()) {
        tree_.allocated_[entry.owner] = entry.allocated;
      }
    }
  }
  std::string_view text = batch.text_;
  for (const RecordBatch::BatchName& name : batch.names_) {
    std::uint32_t at;
    if (!tree_.text_.add(text.substr(0, name.textLength), at)) {
      why = "more names than a tree can hold";
      return false;
    }
    text.remove_prefix(name.textLength);
    // A record's first name goes into the arrays by record number, whichever record it was stored
    // in; further ones are hard links and go to the list.
    if (firstParent_[name.record] == kNoName) {
      firstParent_[name.record] = name.parent;
      firstText_[name.record] = at;
      firstParentSequence_[name.record] = name.parentSequence;
    } else {
      otherNames_.push_back(
          {name.record, name.parent, at, name.parentSequence});
    }
  }
  extensions_.insert(extensions_.end(), batch.extensions_.begin(),
                     batch.extensions_.end());
  listed_.insert(listed_.end(), batch.listed_.begin(), batch.listed_.end());
  unreadLists_.insert(unreadLists_.end(), batch.unreadLists_.begin(),
                      batch.unreadLists_.end());
  return true;
}

bool TreeBuilder::checkClaims(std::string& why) {
  const auto& flags = tree_.flags_;
  const auto& sequence = sequence_;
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
    // A list outside its record wasn't read, so its base is taken to name the extension record;
    // the other conditions still hold for it.
    const bool listed =
        std::binary_search(unreadLists_.begin(), unreadLists_.end(), base) ||
        std::binary_search(listed_.begin(), listed_.end(),
                           Claim{base, {c.from, 0}}, byFromThenTo);
    if (!(flags[base] & Tree::kBaseFlag) ||
        !(flags[base] & Tree::kHasListFlag) ||
        sequence[base] != c.to.sequence || !listed) {
      why = "an extension record its base doesn't name (record " +
            std::to_string(c.from) + ")";
      return false;
    }
  }
  for (const Claim& c : listed_) {
    // RecordBatch::add takes listed numbers unchecked, so their range is tested here.
    if (c.to.record >= tree_.records()) {
      why = "an attribute list naming a record past the table's end";
      return false;
    }
    // Sorting put `from` first, so a search by it alone finds the extension record's claim, which
    // must point back to the base that lists it.
    const auto found = std::lower_bound(
        extensions_.begin(), extensions_.end(), c.to.record,
        [](const Claim& a, std::uint64_t r) { return a.from < r; });
    if (found == extensions_.end() || found->from != c.to.record ||
        found->to.record != c.from || sequence[found->from] != c.to.sequence) {
      why = "an attribute list naming a record that is not its own (record " +
            std::to_string(c.from) + ")";
      return false;
    }
  }
  return true;
}

bool TreeBuilder::validParent(std::uint32_t parent,
                              std::uint16_t sequence) const {
  // A free record has no flags and an extension record lacks kBaseFlag, so neither passes. A name
  // that gives its folder as record 16, sequence 2, fails when record 16 now has sequence 1.
  const std::uint16_t flags = tree_.flags_[parent];
  return (flags & Tree::kBaseFlag) && (flags & Tree::kDirectoryFlag) &&
         sequence_[parent] == sequence;
}

void TreeBuilder::dropOutsideNames() {
  // The names of orphans and of the volume's own files go nowhere.
  for (std::uint32_t record = 0; record < firstParent_.size(); ++record) {
    // Only this name is dropped: a record whose first name is an orphan can still be in the tree
    // by a hard link. The root's own name goes too, so the root is never its own child.
    if (firstParent_[record] != kNoName &&
        (record < kFirstUserRecord ||
         !validParent(firstParent_[record], firstParentSequence_[record]))) {
      firstParent_[record] = kNoName;
    }
  }
  std::erase_if(otherNames_, [this](const OtherName& name) {
    return name.record < kFirstUserRecord ||
           !validParent(name.parent, name.parentSequence);
  });
}

void TreeBuilder::groupNames() {
  // A counting sort by folder: the counts make each folder's start, which
  // moves on as its names are placed and is moved back after.
  const std::uint64_t records = tree_.records();
  std::vector<std::uint32_t>& start = tree_.childStart_;
  start.assign(records + 1, 0);
  for (const std::uint32_t parent : firstParent_) {
    // Counting one slot further on makes the sums below starts, not ends. With 4 records, two
    // names in folder 1 and one in folder 2, the counts 0 0 2 1 0 become the starts 0 0 2 3 3.
    if (parent != kNoName) ++start[parent + 1];
  }
  for (const OtherName& name : otherNames_) ++start[name.parent + 1];
  for (std::uint64_t i = 0; i < records; ++i) start[i + 1] += start[i];
  tree_.names_.resize(start[records]);
  for (std::uint32_t record = 0; record < records; ++record) {
    const std::uint32_t parent = firstParent_[record];
    if (parent != kNoName) {
      tree_.names_[start[parent]++] = {record, firstText_[record]};
    }
  }
  for (const OtherName& name : otherNames_) {
    tree_.names_[start[name.parent]++] = {name.record, name.text};
  }
  // Each start now stands at its folder's end, which is the next folder's start: 0 2 3 3 3 moves
  // back to 0 0 2 3 3. It runs downwards because going up would copy start[0] into every slot.
  for (std::uint64_t i = records; i > 0; --i) start[i] = start[i - 1];
  start[0] = 0;
}

bool TreeBuilder::walkFromRoot(std::string& why) {
  auto& flags = tree_.flags_;
  // A stack of its own rather than recursion, so a deep chain of folders can't exhaust the call
  // stack.
  std::vector<std::uint32_t> pending{kRootRecord};
  flags[kRootRecord] |= Tree::kReachedFlag;
  while (!pending.empty()) {
    const std::uint32_t folder = pending.back();
    pending.pop_back();
    // Without its tag there is no telling whether the folder is a link, and so whether what lies
    // in it belongs to the tree.
    if (flags[folder] & Tree::kTagUnreadFlag) {
      why = "a folder whose reparse point lies outside its record";
      return false;
    }
    if (folder != kRootRecord && tree_.isFolderLink(folder)) continue;
    for (const Tree::Name& name : tree_.children(folder)) {
      if (!tree_.isDirectory(name.record)) continue;
      // Folders are marked when pushed, not when popped, so a second name is caught even in the
      // same parent. This also ends the walk on any cycle reached from the root.
      if (flags[name.record] & Tree::kReachedFlag) {
        why = "a folder in two places (record " + std::to_string(name.record) +
              ")";
        return false;
      }
      flags[name.record] |= Tree::kReachedFlag;
      pending.push_back(name.record);
    }
  }
  return true;
}

bool TreeBuilder::findCycles(std::string& why) {
  // A folder not reached from the root hangs below an orphan or the
  // volume's own files, or lies on a cycle: below itself. Each is walked
  // down once, the folders on the way marked.
  auto& flags = tree_.flags_;
  // The index is that of the next child to look at, so a folder resumes where it left off once the
  // one below it is done. With 16 and 17 each lying in the other, the path goes 16, 17, then meets
  // 16 still on it: a cycle.
  std::vector<std::pair<std::uint32_t, std::size_t>> path;  // folder, child
  for (std::uint32_t top = 0; top < tree_.records(); ++top) {
    if (!tree_.isDirectory(top) ||
        (flags[top] & (Tree::kReachedFlag | Tree::kCheckedFlag))) {
      continue;
    }
    flags[top] |= Tree::kCheckedFlag | Tree::kOnPathFlag;
    path.push_back({top, 0});
    while (!path.empty()) {
      const std::uint32_t folder = path.back().first;
      const std::span<const Tree::Name> children = tree_.children(folder);
      if (path.back().second == children.size()) {
        flags[folder] &= ~Tree::kOnPathFlag;
        path.pop_back();
        continue;
      }
      // The index moves on before push_back below, which may reallocate path.
      const std::uint32_t child = children[path.back().second++].record;
      if (!tree_.isDirectory(child)) continue;
      if (flags[child] & Tree::kOnPathFlag) {
        why = "a cycle of folders (record " + std::to_string(child) + ")";
        return false;
      }
      // A checked folder that is off the path was already walked to its end without a cycle, so
      // each folder is entered once at most.
      if (flags[child] & (Tree::kReachedFlag | Tree::kCheckedFlag)) continue;
      flags[child] |= Tree::kCheckedFlag | Tree::kOnPathFlag;
      path.push_back({child, 0});
    }
  }
  return true;
}

bool TreeBuilder::finish(Tree& out, std::string& why) {
  if (!(tree_.flags_[kRootRecord] & Tree::kDirectoryFlag)) {
    why = "the root folder's record is not a folder in use";
    return false;
  }
  if (!checkClaims(why)) return false;
  dropOutsideNames();
  // dropOutsideNames was the last to read the sequence numbers; freeing them now makes room before
  // groupNames allocates the grouped names.
  release(sequence_);
  release(firstParentSequence_);
  groupNames();
  release(firstParent_);
  release(firstText_);
  release(otherNames_);
  if (!walkFromRoot(why) || !findCycles(why)) return false;
  out = std::move(tree_);
  return true;
}

}  // namespace vandu::ntfs
