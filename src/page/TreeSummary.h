// The bounded picture of a whole tree that its page draws, gathered while
// the tree is walked: every folder whose subtree holds at least a share of
// the root's bytes (the share raised until at most a number of folders is
// left), each kept folder's largest files that pass the same bound, and for
// the rest of each kept folder one entry of sums. Every figure is a whole
// subtree's, so each level adds up exactly. Beside it: the tree's largest
// files, the bytes by file type and by time of last change, the folders
// that couldn't be read and the items not walked.
//
// Memory grows with the folders being walked and the bound's survivors,
// not with the number of files: what falls below the bound as the bytes
// seen so far grow is let go during the walk.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vandu::page {

// The groups files are coloured by, from their extension.
enum Group : std::uint8_t {
  kOtherGroup,
  kImages,
  kVideo,
  kAudio,
  kArchives,
  kDocuments,
  kCode,
  kPrograms,
  kGroupCount
};
Group groupOf(std::string_view type);

// A name's type: what follows its last dot, in lower case (ASCII), when
// that is 1 to 16 characters and the dot is not the first; "" otherwise.
std::string typeOf(std::string_view name);
// The same, made in `room` (which it points into) rather than allocated, as
// it is made once for every file of the tree.
inline constexpr std::size_t kLongestType = 16;
std::string_view typeOf(std::string_view name,
                        std::array<char, kLongestType>& room);

// Days since 1970-01-01 to a year and month (1-12), in the proleptic
// Gregorian calendar.
void yearMonthOf(std::int64_t seconds, std::int32_t& year, std::int32_t& month);

struct Figures {
  std::uint64_t bytes = 0;
  std::uint64_t estimate = 0;
  std::uint64_t files = 0;
  std::uint64_t folders = 0;
  std::int64_t newest = 0;  // last change, seconds since 1970; 0: none known
};

struct Limits {
  double share = 0.0001;  // of the root's bytes
  std::size_t folders = 100000;
  std::size_t filesPerFolder = 20;
  std::size_t largest = 1000;
  std::size_t places = 1000;  // where a comparison found the change
  std::size_t types = 5000;   // more are summed as one "(other types)"
  std::size_t listed = 1000;  // unreadable folders, items not walked
};

// The result, in columns. Folders come parents first, the root at 0; each
// one's subfolders largest first.
struct Summary {
  std::uint64_t bound = 0;  // bytes a folder or file needed to be kept
  std::vector<std::string> folderName;      // the root's: its full path
  std::vector<std::uint32_t> folderParent;  // the root's: itself
  std::vector<Figures> folder;
  std::vector<std::uint8_t> folderGroup;   // the group holding most bytes
  std::vector<std::uint64_t> folderItems;  // items directly in it

  std::vector<std::string> fileName;
  std::vector<std::uint32_t> fileFolder;
  std::vector<std::uint64_t> fileBytes, fileEstimate;
  std::vector<std::int64_t> fileTime;
  std::vector<std::uint32_t> fileType;  // into typeName

  // The largest files, largest first: the path below the root, the kept
  // folder nearest above it.
  std::vector<std::string> largestPath;
  std::vector<std::uint32_t> largestFolder;
  std::vector<std::uint64_t> largestBytes, largestEstimate;
  std::vector<std::int64_t> largestTime;

  // Largest first; "" for none, "/" for the types past the limit.
  std::vector<std::string> typeName;
  std::vector<std::uint64_t> typeBytes, typeCount;
  std::vector<std::uint8_t> typeGroup;

  // Bytes and files by year of last change, oldest first (0: unknown),
  // and by month for the twelve months up to the scan's.
  std::vector<std::int32_t> year;
  std::vector<std::uint64_t> yearBytes, yearCount;
  std::int32_t lastMonth = 0;  // year * 12 + month - 1 of the scan
  std::array<std::uint64_t, 12> monthBytes{}, monthCount{};

  std::vector<std::string> unreadable;  // paths below the root
  std::uint64_t unreadableCount = 0;
  std::vector<std::string> notWalked;       // paths below the root
  std::vector<std::uint8_t> notWalkedKind;  // NotWalked
  std::uint64_t notWalkedCount = 0;
};

enum class NotWalked : std::uint8_t { FolderLink, KernelFs, OtherFs };

// One file of a piece, as a source lists it.
struct FileEntry {
  std::string_view name;
  std::uint64_t bytes = 0, estimate = 0;
  std::int64_t mtime = 0;
};

// An item of a piece counted and not walked.
struct NotWalkedEntry {
  std::string_view name;
  NotWalked why = NotWalked::FolderLink;
};

// Fed as a stream: root(), then for each folder folder() before its
// contents, piece() for each part of what it holds directly (its files,
// the items not walked, and the walk's own sums of them), failed() when it
// can't be listed, done() when it and everything below it is done;
// summary() after the root's done(). Any call but root() and summary() may
// come from several threads at once. A folder is named by the key root()
// or folder() gave.
class TreeSummary {
 public:
  using Key = std::uint64_t;

  TreeSummary(Limits limits, std::int64_t now, char separator);
  ~TreeSummary();

  Key root(std::string_view path);
  Key folder(Key parent, std::string_view name);
  // `direct` are the walk's sums of the piece (a file's size and units, a
  // unit for each item counted as a folder); the subtree's figures are
  // these added up.
  void piece(Key folder, std::span<const FileEntry> files,
             std::span<const NotWalkedEntry> notWalked, const Figures& direct);
  void failed(Key folder);
  void done(Key folder);

  Summary summary();

 private:
  struct KeptFile {
    std::string name;
    std::uint64_t bytes, estimate;
    std::int64_t time;
  };
  struct Folder;
  struct Largest {
    std::uint64_t bytes, estimate;
    std::int64_t time;
    std::uint32_t folder;
    std::string path;
    bool operator>(const Largest& other) const { return bytes > other.bytes; }
  };
  struct TypeSums {
    std::uint64_t bytes = 0, count = 0;
    Group group = kOtherGroup;
  };
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const {
      return std::hash<std::string_view>{}(text);
    }
  };
  using TypeMap =
      std::unordered_map<std::string, TypeSums, Hash, std::equal_to<>>;
  // The sums by type and by time of one share of the threads, each under
  // its own lock, added up at the end.
  struct Shard {
    std::mutex mutex;
    TypeMap types;
    std::unordered_map<std::int32_t, TypeSums> years;
    std::array<TypeSums, 12> months{};
    // The day last seen, its month and its year's sums (null: none yet):
    // a folder's files are often of one day.
    std::int64_t day = 0;
    std::int32_t month = 0;
    TypeSums* year = nullptr;
  };

  static Folder& at(Key key) { return *reinterpret_cast<Folder*>(key); }
  std::string pathOf(const Folder& folder) const;
  std::uint64_t floor() const;
  void letGoBelowFloor();
  void keepLargest(const Folder& in, const FileEntry& file);

  Limits limits_;
  std::int64_t now_;
  char separator_;
  std::int32_t lastMonth_ = 0;
  // Every folder ever handed out keeps its parent; its record goes once it
  // falls below the bound. Under foldersMutex_, with the unreadable ones.
  std::mutex foldersMutex_;
  std::vector<std::uint32_t> parent_;
  std::vector<std::unique_ptr<Folder>> folders_;
  std::atomic<std::uint64_t> seen_{0};    // bytes of the pieces so far
  std::atomic<std::uint64_t> raised_{0};  // a floor raised to bound folders
  std::atomic<std::size_t> keptFiles_{0};
  std::size_t doneHeld_ = 0;
  std::array<Shard, 16> shards_;
  std::mutex largestMutex_;
  std::vector<Largest> largest_;                // a min-heap
  std::atomic<std::uint64_t> largestFloor_{0};  // its least, once full
  std::mutex notWalkedMutex_;
  std::vector<std::string> notWalked_;
  std::vector<std::uint8_t> notWalkedKind_;
  std::uint64_t notWalkedCount_ = 0;
  std::vector<std::string> unreadable_;
  std::uint64_t unreadableCount_ = 0;
};

}  // namespace vandu::page
