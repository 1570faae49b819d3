/*
 * Builds the tree in one pass over the bytes: RapidJSON pulls characters from a buffered stream
 * and calls the handler for each token. The handler knows its place from a state, its index in the
 * top array and a stack of open folders. An item's fields are gathered until its object closes and
 * the item is added then, so the order of its keys doesn't matter. A refused token ends the parse,
 * after which readExport picks the error to report: failed read first, then the handler's own
 * message, then an empty, cut or malformed text.
 */
#include "compare/ExportReader.h"

#include <cmath>
#include <string_view>
#include <vector>

#include "rapidjson/error/en.h"
#include "rapidjson/reader.h"

namespace vandu::compare {

namespace {

// The source as the stream RapidJSON reads: a byte at a time from a buffer,
// '\0' at the end.
class SourceStream {
 public:
  using Ch = char;
  // Filled at once, since Peek reads nothing itself and must have the first byte ready.
  explicit SourceStream(ByteSource& source) : source_(source) { fill(); }

  // A zero byte in the data looks the same as the end here; atEnd() tells them apart.
  Ch Peek() const { return at_ < end_ ? buffer_[at_] : '\0'; }
  Ch Take() {
    if (at_ >= end_) return '\0';
    const Ch c = buffer_[at_++];
    // Refilled as soon as the last byte is taken, so an empty buffer between calls means the end
    // or a failed read, not a pause.
    if (at_ == end_) fill();
    return c;
  }
  // before_ counts the buffers already used up: 10 bytes into the second full buffer this is 65536
  // + 10 = 65546.
  std::size_t Tell() const { return static_cast<std::size_t>(before_ + at_); }
  bool atEnd() const { return at_ >= end_; }
  bool failed() const { return failed_; }

  // Only reading is done; RapidJSON asks for these in-situ.
  Ch* PutBegin() { return nullptr; }
  void Put(Ch) {}
  void Flush() {}
  std::size_t PutEnd(Ch*) { return 0; }

 private:
  void fill() {
    // Must come before end_ is reset, or the used buffer would drop out of every later offset.
    before_ += end_;
    at_ = end_ = 0;
    if (failed_) return;
    const long long got = source_.read(buffer_, sizeof buffer_);
    if (got < 0) {
      // The buffer stays empty, so the parser takes this for an ordinary end; readExport has to
      // ask failed() to learn the difference.
      failed_ = true;
      return;
    }
    end_ = static_cast<std::size_t>(got);
  }

  ByteSource& source_;
  char buffer_[65536];
  std::size_t at_ = 0;
  std::size_t end_ = 0;
  std::uint64_t before_ = 0;
  bool failed_ = false;
};

// Excluded values of a folder that was counted and not entered: another
// file system (ncdu 1.x "otherfs", 2.x "othfs"), a kernel file system, a
// firm link. Anything else excluded (a pattern) is counted as a file.
bool excludedFolder(std::string_view value) {
  return value == "otherfs" || value == "othfs" || value == "kernfs" ||
         value == "frmlnk";
}

// The SAX handler: follows the export's shape and fills the tree.
class Handler
    : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, Handler> {
 public:
  Handler(SourceStream& stream, std::uint64_t unit, ChangeTree& tree,
          ExportInfo& info)
      : stream_(stream), unit_(unit), tree_(tree), info_(info) {}

  // Stays empty until the handler refuses something, which is how readExport tells a refusal from
  // a JSON syntax error.
  std::string error;
  std::size_t errorOffset = 0;

  bool Null() { return scalar(Value::Other, 0, 0); }
  bool Bool(bool b) { return scalar(b ? Value::True : Value::Other, 0, 0); }
  bool Int(int i) { return Int64(i); }
  bool Uint(unsigned u) { return Uint64(u); }
  bool Int64(std::int64_t i) {
    // A negative number travels as the double, with 0 as its whole part; the timestamp is the one
    // field that accepts it.
    return i < 0 ? scalar(Value::Negative, 0, static_cast<double>(i))
                 : Uint64(static_cast<std::uint64_t>(i));
  }
  bool Uint64(std::uint64_t u) {
    return scalar(Value::Whole, u, static_cast<double>(u));
  }
  bool Double(double d) {
    // 2^64 and above does not fit a size.
    if (d >= 0 && d < 18446744073709551616.0 && std::floor(d) == d)
      return scalar(Value::Whole, static_cast<std::uint64_t>(d), d);
    return scalar(d < 0 ? Value::Negative : Value::Fraction, 0, d);
  }
  bool String(const char* text, rapidjson::SizeType length, bool) {
    // Inside a skipped value a string ends nothing; the outermost closing bracket does that.
    if (skip_ > 0) return true;
    if (state_ == State::InfoValue && key_ == Field::Name) {
      // Copied, as the parser's text doesn't outlive this call.
      name_.assign(text, length);
      hasName_ = true;
    } else if (state_ == State::InfoValue && key_ == Field::Excluded) {
      excluded_.assign(text, length);
    } else if (state_ == State::InfoValue && isSize(key_)) {
      return fail(std::string(keyText()) + " is not a number");
    } else if (!valueOfObject()) {
      return shape();
    }
    afterValue();
    return true;
  }

  bool StartObject() {
    if (skip_ > 0 || valueOfObject()) return enterSkip();
    if (state_ == State::Top && index_ == 2) {
      state_ = State::MetaKey;
      return true;
    }
    if (state_ == State::Folder) {
      // The first object in a folder's array describes the folder itself, the later ones its
      // files. Noted now, because endInfo needs it once the fields are known.
      infoIsFolder_ = firstOfFolder_;
      beginInfo();
      state_ = State::InfoKey;
      return true;
    }
    return shape();
  }
  bool Key(const char* text, rapidjson::SizeType length, bool) {
    if (skip_ > 0) return true;
    const std::string_view key(text, length);
    if (state_ == State::MetaKey) {
      key_ = key == "timestamp" ? Field::Timestamp : Field::Other;
      state_ = State::MetaValue;
      return true;
    }
    key_ = key == "name"       ? Field::Name
           : key == "asize"    ? Field::Asize
           : key == "dsize"    ? Field::Dsize
           : key == "excluded" ? Field::Excluded
                               : Field::Other;
    state_ = State::InfoValue;
    return true;
  }
  bool EndObject(rapidjson::SizeType) {
    if (skip_ > 0) return leaveSkip();
    if (state_ == State::MetaKey) {
      state_ = State::Top;
      ++index_;
      return true;
    }
    return endInfo();
  }

  bool StartArray() {
    // Arrays and objects that are values of a key are skipped before the state is looked at, so
    // they can't be taken for folders.
    if (skip_ > 0 || valueOfObject()) return enterSkip();
    if (state_ == State::Start) {
      state_ = State::Top;
      return true;
    }
    if ((state_ == State::Top && index_ == 3) ||
        (state_ == State::Folder && !firstOfFolder_)) {
      // folders_ holds the folders whose information has been read, so with 32768 of them open the
      // next one is refused before it is entered.
      if (folders_.size() >= kMaxExportDepth)
        return fail("folders nested deeper than " +
                    std::to_string(kMaxExportDepth) + " levels");
      state_ = State::Folder;
      firstOfFolder_ = true;
      return true;
    }
    if (state_ == State::Folder)
      return fail("a folder that does not begin with its information");
    return shape();
  }
  bool EndArray(rapidjson::SizeType) {
    if (skip_ > 0) return leaveSkip();
    if (state_ == State::Top) {
      if (index_ < 4) return fail("the export ends before its root folder");
      state_ = State::Done;
      return true;
    }
    if (state_ == State::Folder) {
      // Nothing was pushed for an empty array, so popping here would remove its parent, or pop an
      // empty stack at the root.
      if (firstOfFolder_)
        return fail("a folder that does not begin with its information");
      // The parent goes on in state Folder with firstOfFolder_ already false, so more items may
      // follow. Popping the root moves index_ from 3 to 4, which the end of the top array checks.
      folders_.pop_back();
      if (folders_.empty()) {
        state_ = State::Top;
        ++index_;
      }
      return true;
    }
    return shape();
  }

 private:
  enum class State {
    Start,
    Top,
    MetaKey,
    MetaValue,
    Folder,
    InfoKey,
    InfoValue,
    Done
  };
  enum class Field { Name, Asize, Dsize, Excluded, Timestamp, Other };
  enum class Value { Whole, Fraction, Negative, True, Other };

  static bool isSize(Field key) {
    return key == Field::Asize || key == Field::Dsize;
  }
  const char* keyText() const {
    return key_ == Field::Asize ? "asize" : "dsize";
  }

  // A value of a key: of the metadata or of an information block.
  bool valueOfObject() const {
    return state_ == State::MetaValue || state_ == State::InfoValue;
  }
  void afterValue() {
    if (state_ == State::MetaValue) state_ = State::MetaKey;
    if (state_ == State::InfoValue) state_ = State::InfoKey;
  }

  bool scalar(Value kind, std::uint64_t whole, double value) {
    if (skip_ > 0) return true;
    if (state_ == State::Top && index_ < 2) {
      if (kind != Value::Whole) return shape();
      // The major version must be 1; the minor one, at index 1, may be any whole number.
      if (index_ == 0 && whole != 1)
        return fail("export format version " + std::to_string(whole) +
                    ", not 1");
      ++index_;
      return true;
    }
    if (state_ == State::MetaValue) {
      // A timestamp of another kind, such as a fraction or null, is passed over and hasTimestamp
      // stays false.
      if (key_ == Field::Timestamp &&
          (kind == Value::Whole || kind == Value::Negative)) {
        info_.hasTimestamp = true;
        info_.timestamp = kind == Value::Whole
                              ? static_cast<std::int64_t>(whole)
                              : static_cast<std::int64_t>(value);
      }
      afterValue();
      return true;
    }
    if (state_ == State::InfoValue) {
      if (isSize(key_)) {
        // dsize is checked like asize although its value is then dropped.
        if (kind != Value::Whole)
          return fail(std::string(keyText()) +
                      " is not a whole number of bytes");
        if (key_ == Field::Asize) asize_ = whole;
      }
      afterValue();
      return true;
    }
    return shape();
  }

  // Without this an item lacking "asize" or "excluded" would take over those of the item before
  // it.
  void beginInfo() {
    hasName_ = false;
    name_.clear();
    excluded_.clear();
    asize_ = 0;
  }

  bool endInfo() {
    if (!hasName_ || name_.empty()) return fail("an item without a name");
    if (name_.size() > ChangeTree::kMaxName)
      return fail("a name longer than any file system allows");
    if (infoIsFolder_) {
      const std::uint32_t parent =
          folders_.empty() ? ChangeTree::kNone : folders_.back();
      if (folders_.empty()) info_.rootPath = name_;
      // The index addOld returns becomes the parent of what follows, until EndArray pops it.
      folders_.push_back(tree_.addOld(parent, name_));
      firstOfFolder_ = false;
    } else if (excludedFolder(excluded_)) {
      // Not pushed: such a folder is a lone object, and no closing bracket would pop it.
      tree_.addOld(folders_.back(), name_);
    } else {
      // Rounds up without adding to asize_ first, which could overflow. With unit 512, 3000 gives
      // 5 + 1 units, so 3072, and 0 stays 0. unit_ must not be zero.
      const std::uint64_t units = asize_ / unit_ + (asize_ % unit_ != 0);
      tree_.addOldFiles(folders_.back(), {asize_, units * unit_, 1});
    }
    state_ = State::Folder;
    return true;
  }

  // A value whose content nothing reads: passed over whole.
  bool enterSkip() {
    // The state is left at the value being skipped, for afterValue to move on from. In
    // "extra":{"deep":[1,{"name":2}]} the count goes 1, 2, 3 and back to 0, and the key is
    // finished once, at 0.
    if (++skip_ > kMaxExportDepth)
      return fail("values nested deeper than any export's");
    return true;
  }
  bool leaveSkip() {
    if (--skip_ == 0) afterValue();
    return true;
  }

  // A value where the export has none of its kind.
  bool shape() {
    if (state_ == State::Start) return fail("not an export: not a JSON array");
    if (state_ != State::Top)
      return fail("an item that is neither a folder nor a file");
    switch (index_) {
      case 0:
        return fail("not an export: no version number first");
      case 1:
        return fail("not an export: no minor version number");
      case 2:
        return fail("not an export: no information block");
      case 3:
        return fail("the root is not a folder");
      default:
        return fail("the export goes on after its root folder");
    }
  }
  bool fail(std::string what) {
    error = std::move(what);
    // The parser reports a bracket before taking it and a scalar after it, so the offset is at the
    // bracket but just past a number or string.
    errorOffset = stream_.Tell();
    return false;
  }

  SourceStream& stream_;
  std::uint64_t unit_;
  ChangeTree& tree_;
  ExportInfo& info_;
  State state_ = State::Start;
  std::size_t index_ = 0;  // of the element of the top array
  Field key_ = Field::Other;
  std::size_t skip_ = 0;
  bool firstOfFolder_ = false;
  bool infoIsFolder_ = false;
  std::vector<std::uint32_t> folders_;  // from the root to the deepest open one
  bool hasName_ = false;
  std::string name_;
  std::string excluded_;
  std::uint64_t asize_ = 0;
};

}  // namespace

bool readExport(ByteSource& source, std::uint64_t unit, ChangeTree& tree,
                ExportInfo& info, ReadError& error) {
  SourceStream stream(source);
  Handler handler(stream, unit, tree, info);
  // The iterative flag below keeps the nesting in the parser's own stack on the heap; recursive
  // parsing could exhaust the call stack on deeply nested folders.
  rapidjson::Reader reader;
  // Not validated as UTF-8: names are the bytes the disk has.
  const rapidjson::ParseResult result =
      reader.Parse<rapidjson::kParseIterativeFlag>(stream, handler);
  // Asked even before success, because the read after the final bracket can fail too, and before
  // the other errors, because a failed read otherwise looks like a truncated file.
  if (stream.failed()) {
    error = {stream.Tell(), "the file could not be read to its end"};
    return false;
  }
  if (result) return true;
  if (!handler.error.empty()) {
    error = {handler.errorOffset, handler.error};
  } else if (stream.Tell() == 0 && stream.atEnd()) {
    error = {0, "the file is empty"};
  } else if (stream.atEnd() && result.Offset() >= stream.Tell()) {
    // Truncated means that the error lies at the end of the bytes. A bad token further back is a
    // JSON error even when the stream has been used up.
    error = {stream.Tell(), "truncated: the file ends inside the export"};
  } else {
    error = {result.Offset(), std::string("not JSON: ") +
                                  rapidjson::GetParseError_En(result.Code())};
  }
  return false;
}

}  // namespace vandu::compare
