// The folder tree that the table's records make: each record's names and
// the folder each name lies in, checked against the records they point to.
//
// A name is part of the tree when its folder is, from the root folder
// down: the volume's own files (the first records, and $Extend with what
// it holds) never are, and neither is a name whose folder is not in use or
// has been reused since (its sequence number differs: an orphan). A folder
// that is a link to another place is part of the tree, but what lies in it
// is not.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ntfs/FileRecord.h"
#include "ntfs/NameText.h"

namespace vandu::ntfs {

inline constexpr std::uint32_t kRootRecord = 5;
// Records below this one are the volume's own.
inline constexpr std::uint32_t kFirstUserRecord = 16;

class Tree {
 public:
  struct Name {
    std::uint32_t record;
    std::uint32_t text;  // where NameText has it
  };

  std::uint64_t records() const { return flags_.size(); }
  bool isDirectory(std::uint32_t record) const {
    return flags_[record] & kDirectoryFlag;
  }
  // A folder reached from the root folder down: part of the tree.
  bool isReached(std::uint32_t record) const {
    return flags_[record] & kReachedFlag;
  }
  // A folder that is a link to another place: not walked.
  bool isFolderLink(std::uint32_t record) const {
    return isDirectory(record) && (reparseTag(record) & kNameSurrogate);
  }
  // A file's unnamed data stream, or a folder's index of names: its size
  // and, where the tree keeps them (ReadOptions::details; else 0), the
  // bytes it takes on the volume and the names the record's header counts.
  std::uint64_t size(std::uint32_t record) const;
  std::uint64_t allocated(std::uint32_t record) const {
    return allocated_.empty() ? 0 : allocated_[record];
  }
  std::uint16_t links(std::uint32_t record) const {
    return links_.empty() ? 0 : links_[record];
  }
  // The time of the last change of the record's data, in seconds since
  // 1970, where the tree keeps it (ReadOptions::times); else 0, as for a
  // record without its standard information.
  std::int64_t mtime(std::uint32_t record) const {
    return mtimes_.empty() ? 0 : mtimes_[record];
  }
  std::uint32_t reparseTag(std::uint32_t record) const;
  // A file whose listing may show it otherwise than the table: a reparse
  // point (its tag read or not) or an Interix link.
  bool isSpecialFile(std::uint32_t record) const {
    return !isDirectory(record) &&
           (reparseTag(record) != 0 || (flags_[record] & kTagUnreadFlag) ||
            isInterixLink(record));
  }
  // A symbolic link kept as a system file (the Interix kind).
  bool isInterixLink(std::uint32_t record) const {
    return flags_[record] & kInterixFlag;
  }
  // The length of an Interix link's target where it is all ASCII, which
  // is then the same in every encoding; 0 for any other record.
  std::uint64_t asciiTargetLength(std::uint32_t record) const {
    return isInterixLink(record) && (flags_[record] & kAsciiTargetFlag)
               ? (size(record) - kInterixMark.size()) / 2
               : 0;
  }

  // The names lying in `folder`: each record's first name in record order,
  // then the others (hard links) in table order.
  std::span<const Name> children(std::uint32_t folder) const;
  std::string_view text(const Name& name) const { return text_.at(name.text); }
  // Puts the names of `folder` in the order `order` gives: each an index
  // into children(folder), every one of them once. The folder is then in
  // its listing's order, which indexOrder (Collation.h) keeps.
  void putInOrder(std::uint32_t folder, std::span<const std::uint32_t> order);
  bool inListedOrder(std::uint32_t folder) const {
    return flags_[folder] & kListedOrderFlag;
  }

  // The volume's upper-case table, by which a folder's names are ordered,
  // where ReadOptions::order asked for it; else empty.
  std::span<const std::uint16_t> upCase() const { return upCase_; }
  void setUpCase(std::vector<std::uint16_t> table) {
    upCase_ = std::move(table);
  }

 private:
  friend class RecordBatch;
  friend class TreeBuilder;
  static constexpr std::uint16_t kInUseFlag = 1;
  static constexpr std::uint16_t kDirectoryFlag = 2;
  static constexpr std::uint16_t kBaseFlag = 4;       // a base record
  static constexpr std::uint16_t kTagUnreadFlag = 8;  // reparse tag unread
  static constexpr std::uint16_t kReachedFlag = 16;
  static constexpr std::uint16_t kCheckedFlag = 32;
  static constexpr std::uint16_t kOnPathFlag = 64;
  static constexpr std::uint16_t kHasListFlag = 128;
  static constexpr std::uint16_t kInterixFlag = 256;
  static constexpr std::uint16_t kAsciiTargetFlag = 512;
  static constexpr std::uint16_t kListedOrderFlag = 1024;

  void setSize(std::uint32_t record, std::uint64_t size);

  // Sizes in 48 bits, as every file's on a volume Windows makes; any
  // bigger one, its high part kBigSize, is kept aside.
  static constexpr std::uint16_t kBigSize = 0xFFFF;
  std::vector<std::uint32_t> sizeLow_;
  std::vector<std::uint16_t> sizeHigh_;
  std::unordered_map<std::uint32_t, std::uint64_t> bigSizes_;
  std::vector<std::uint64_t> allocated_;
  std::vector<std::uint16_t> links_;
  std::vector<std::int64_t> mtimes_;
  std::vector<std::uint16_t> flags_;
  std::unordered_map<std::uint32_t, std::uint32_t> reparseTags_;
  std::vector<Name> names_;                // grouped by folder
  std::vector<std::uint32_t> childStart_;  // per folder, into names_
  NameText text_;
  std::vector<std::uint16_t> upCase_;
};

// What the tree takes of the records of one piece of a table of
// `records` slots, made by any thread and handed to TreeBuilder::add.
class RecordBatch {
 public:
  explicit RecordBatch(std::uint64_t records) : records_(records) {}

  // False, with the reason, on a record that doesn't fit the table.
  bool add(const FileRecord& record, std::string& why);

 private:
  friend class TreeBuilder;
  struct Entry {
    std::uint64_t size;       // its owner's, where `sized`
    std::uint64_t allocated;  // likewise
    std::int64_t mtime;       // a base record's
    std::uint32_t number;
    std::uint32_t owner;  // itself, or an extension record's base
    std::uint32_t reparseTag;
    std::uint16_t sequence;
    std::uint16_t links;  // a base record's
    std::uint16_t flags;  // the Tree's flags it sets on itself
    bool sized;
  };
  struct BatchName {
    std::uint32_t parent;
    std::uint32_t record;  // its owner: the base record
    std::uint16_t textLength;
    std::uint16_t parentSequence;
  };
  struct Claim {
    std::uint32_t from;
    Reference to;
  };

  std::uint64_t records_;
  std::vector<Entry> entries_;
  std::vector<BatchName> names_;
  std::string text_;
  std::vector<Claim> extensions_;  // extension record -> its base
  std::vector<Claim> listed_;      // base record -> a record its list names
  std::vector<std::uint32_t> unreadLists_;  // bases whose list lies outside
};

// Builds a Tree from the records of a table of `records` slots, in batches
// given in table order (the order of each folder's names).
class TreeBuilder {
 public:
  // With `details`, the tree keeps what each record takes on the volume
  // and its header's count of names; with `times`, its time of last change.
  TreeBuilder(std::uint64_t records, bool details, bool times);

  // False, with the reason, when the tree can't take the batch.
  bool add(const RecordBatch& batch, std::string& why);
  // Checks what the records say of each other and groups the names by
  // folder. False, with the reason, on anything that doesn't add up: an
  // extension record its base doesn't know, a folder in two places, a cycle
  // of folders.
  bool finish(Tree& out, std::string& why);

 private:
  using Claim = RecordBatch::Claim;
  // A name past a record's first: a hard link.
  struct OtherName {
    std::uint32_t record;
    std::uint32_t parent;
    std::uint32_t text;
    std::uint16_t parentSequence;
  };
  static constexpr std::uint32_t kNoName = 0xFFFFFFFF;

  bool checkClaims(std::string& why);
  void dropOutsideNames();
  void groupNames();
  bool walkFromRoot(std::string& why);
  bool findCycles(std::string& why);
  bool validParent(std::uint32_t parent, std::uint16_t sequence) const;

  Tree tree_;
  // Until the names are grouped: each record's sequence number, and its
  // first name's folder (kNoName: none), text and folder's sequence.
  std::vector<std::uint16_t> sequence_;
  std::vector<std::uint32_t> firstParent_;
  std::vector<std::uint32_t> firstText_;
  std::vector<std::uint16_t> firstParentSequence_;
  std::vector<OtherName> otherNames_;
  std::vector<Claim> extensions_;  // extension record -> its base
  std::vector<Claim> listed_;      // base record -> a record its list names
  std::vector<std::uint32_t> unreadLists_;  // bases whose list lies outside
};

}  // namespace vandu::ntfs
