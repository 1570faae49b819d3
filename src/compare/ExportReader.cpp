#include "compare/ExportReader.h"

#include <cmath>
#include <string_view>
#include <vector>

#include "rapidjson/error/en.h"
#include "rapidjson/reader.h"

namespace vandu::compare {

namespace {

// What bounds the strings the stream passes: the room of the next one, in
// the bytes it takes as written (escapes included).
class StringBound {
 public:
  virtual std::size_t nextStringRoom() const = 0;

 protected:
  ~StringBound() = default;
};

// The source as the stream RapidJSON reads: a byte at a time from a buffer,
// '\0' at the end. It follows the strings, so that one longer than its
// room stops the reading there, before RapidJSON holds more of it, and a
// byte that ends the reading early (a NUL, a control character in a string)
// can be told from the end.
class SourceStream {
 public:
  using Ch = char;
  SourceStream(ByteSource& source, const StringBound& bound)
      : source_(source), bound_(bound) {
    fill();
  }

  Ch Peek() const { return at_ < end_ ? buffer_[at_] : '\0'; }
  Ch Take() {
    if (at_ >= end_) return '\0';
    const Ch c = buffer_[at_++];
    follow(c);
    if (at_ == end_ && !tooLong_) fill();
    return c;
  }
  std::size_t Tell() const { return static_cast<std::size_t>(before_ + at_); }
  bool atEnd() const { return at_ >= end_; }
  bool failed() const { return failed_; }
  // A string longer than its room was cut off where it passed it.
  bool tooLong() const { return tooLong_; }
  bool inString() const { return inString_; }

  // Only reading is done; RapidJSON asks for these in-situ.
  Ch* PutBegin() { return nullptr; }
  void Put(Ch) {}
  void Flush() {}
  std::size_t PutEnd(Ch*) { return 0; }

 private:
  void follow(Ch c) {
    if (!inString_) {
      if (c == '"') {
        inString_ = true;
        room_ = bound_.nextStringRoom();
      }
      return;
    }
    if (escaped_) {
      escaped_ = false;
    } else if (c == '\\') {
      escaped_ = true;
    } else if (c == '"') {
      inString_ = false;
      return;
    }
    if (room_-- == 0) {
      tooLong_ = true;
      end_ = at_;  // nothing more is read
    }
  }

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
  const StringBound& bound_;
  char buffer_[65536];
  std::size_t at_ = 0;
  std::size_t end_ = 0;
  std::uint64_t before_ = 0;
  bool failed_ = false;
  bool inString_ = false;
  bool escaped_ = false;
  bool tooLong_ = false;
  std::size_t room_ = 0;
};

// The longest key any export has is a few letters ("read_error"); a string
// may be written with each byte escaped (six bytes as written).
constexpr std::size_t kMaxKey = 64;
constexpr std::size_t kEscaped = 6;
// Sizes and their sums stay below 2^63, as every signed figure of them.
constexpr std::uint64_t kMaxSize = std::uint64_t{1} << 63;
// Times from the year 1 to the year 9999.
constexpr std::int64_t kFirstTime = -62135596800;
constexpr std::int64_t kLastTime = 253402300799;
// Values no export has (objects or arrays inside an item's information)
// are passed over, up to this depth.
constexpr std::size_t kMaxSkipDepth = 64;

// What a name of an item may not be: none of these is a file's name.
const char* badName(std::string_view name, char separator) {
  if (name.empty()) return "an item without a name";
  if (name == "." || name == "..") return "an item named \".\" or \"..\"";
  if (name.find('/') != name.npos || name.find(separator) != name.npos)
    return "a name holding a path separator";
  if (name.find('\0') != name.npos) return "a name holding a NUL character";
  return nullptr;
}

// The SAX handler: follows the export's shape and hands it on.
class Handler : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, Handler>,
                public StringBound {
 public:
  Handler(char separator, ExportVisitor& visitor, ExportInfo& info)
      : separator_(separator), visitor_(visitor), info_(info) {}

  void attach(const SourceStream& stream) { stream_ = &stream; }

  // Stays empty until the handler refuses something, which is how readExport tells a refusal from
  // a JSON syntax error.
  std::string error;
  std::size_t errorOffset = 0;

  std::size_t nextStringRoom() const override {
    return keyNext() ? kEscaped * kMaxKey : kEscaped * kMaxExportName;
  }
  // What a string cut off for its length was.
  const char* tooLongText() const {
    return keyNext() ? "a key longer than any export's"
                     : "a name longer than any file system allows";
  }

  bool Null() { return scalar(Value::Other, 0, 0); }
  bool Bool(bool b) { return scalar(b ? Value::True : Value::Other, 0, 0); }
  bool Int(int i) { return Int64(i); }
  bool Uint(unsigned u) { return Uint64(u); }
  bool Int64(std::int64_t i) {
    return i < 0 ? scalar(Value::Negative, 0, static_cast<double>(i))
                 : Uint64(static_cast<std::uint64_t>(i));
  }
  bool Uint64(std::uint64_t u) {
    return scalar(Value::Whole, u, static_cast<double>(u));
  }
  bool Double(double d) {
    // 2^64 and above is held as the largest whole number, larger than any
    // size or time.
    if (d >= 18446744073709551616.0)
      return scalar(Value::Whole, ~std::uint64_t{0}, d);
    if (d >= 0 && std::floor(d) == d)
      return scalar(Value::Whole, static_cast<std::uint64_t>(d), d);
    return scalar(d < 0 ? Value::Negative : Value::Fraction, 0, d);
  }
  bool String(const char* text, rapidjson::SizeType length, bool) {
    if (skip_ > 0) return true;
    if (length > kMaxExportName)
      return fail("a name longer than any file system allows");
    if (state_ == State::InfoValue && key_ == Field::Name) {
      name_.assign(text, length);
      hasName_ = true;
    } else if (state_ == State::InfoValue && key_ == Field::Excluded) {
      excluded_.assign(text, length);
    } else if (state_ == State::MetaValue && key_ == Field::Program) {
      info_.program.assign(text, length);
    } else if (state_ == State::InfoValue && isNumber(key_)) {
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
    if (state_ == State::Folder && !unwalked_) {
      infoIsFolder_ = firstOfFolder_;
      entry_ = {};
      hasName_ = false;
      name_.clear();
      excluded_.clear();
      state_ = State::InfoKey;
      return true;
    }
    return shape();
  }
  bool Key(const char* text, rapidjson::SizeType length, bool) {
    if (skip_ > 0) return true;
    if (length > kMaxKey) return fail("a key longer than any export's");
    const std::string_view key(text, length);
    if (state_ == State::MetaKey) {
      key_ = key == "timestamp"  ? Field::Timestamp
             : key == "progname" ? Field::Program
                                 : Field::Other;
      state_ = State::MetaValue;
      return true;
    }
    key_ = key == "name"         ? Field::Name
           : key == "asize"      ? Field::Asize
           : key == "dsize"      ? Field::Dsize
           : key == "mtime"      ? Field::Mtime
           : key == "dev"        ? Field::Device
           : key == "ino"        ? Field::Inode
           : key == "nlink"      ? Field::Links
           : key == "hlnkc"      ? Field::HardLinked
           : key == "excluded"   ? Field::Excluded
           : key == "notreg"     ? Field::NotRegular
           : key == "read_error" ? Field::ReadError
                                 : Field::Other;
    state_ = State::InfoValue;
    return true;
  }
  bool EndObject(rapidjson::SizeType) {
    if (skip_ > 0) return leaveSkip();
    if (state_ == State::MetaKey) {
      state_ = State::Top;
      ++index_;
      visitor_.begin(info_);
      return true;
    }
    return endInfo();
  }

  bool StartArray() {
    if (skip_ > 0 || valueOfObject()) return enterSkip();
    if (state_ == State::Start) {
      state_ = State::Top;
      return true;
    }
    if ((state_ == State::Top && index_ == 3) ||
        (state_ == State::Folder && !firstOfFolder_ && !unwalked_)) {
      state_ = State::Folder;
      firstOfFolder_ = true;
      return true;
    }
    if (state_ == State::Folder && unwalked_)
      return fail("a folder not entered that holds items");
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
      if (firstOfFolder_)
        return fail("a folder that does not begin with its information");
      if (unwalked_) {
        unwalked_ = false;
        return true;
      }
      visitor_.end(folders_.back());
      folders_.pop_back();
      devices_.pop_back();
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
  enum class Field {
    Name,
    Asize,
    Dsize,
    Mtime,
    Device,
    Inode,
    Links,
    HardLinked,
    Excluded,
    NotRegular,
    ReadError,
    Timestamp,
    Program,
    Other
  };
  enum class Value { Whole, Fraction, Negative, True, Other };

  bool keyNext() const {
    return skip_ == 0 && (state_ == State::InfoKey || state_ == State::MetaKey);
  }
  static bool isNumber(Field key) {
    return key == Field::Asize || key == Field::Dsize || key == Field::Mtime;
  }
  const char* keyText() const {
    return key_ == Field::Asize   ? "asize"
           : key_ == Field::Dsize ? "dsize"
                                  : "mtime";
  }

  // A value of a key: of the metadata or of an information block.
  bool valueOfObject() const {
    return state_ == State::MetaValue || state_ == State::InfoValue;
  }
  void afterValue() {
    if (state_ == State::MetaValue) state_ = State::MetaKey;
    if (state_ == State::InfoValue) state_ = State::InfoKey;
  }

  // A time, whole seconds since 1970, within the years 1 to 9999.
  static bool inTimeRange(Value kind, std::uint64_t whole, double value) {
    if (kind == Value::Whole)
      return whole <= static_cast<std::uint64_t>(kLastTime);
    return kind == Value::Negative && value >= static_cast<double>(kFirstTime);
  }
  static std::int64_t timeOf(Value kind, std::uint64_t whole, double value) {
    return kind == Value::Whole ? static_cast<std::int64_t>(whole)
                                : static_cast<std::int64_t>(value);
  }

  bool scalar(Value kind, std::uint64_t whole, double value) {
    if (skip_ > 0) return true;
    if (state_ == State::Top && index_ < 2) {
      if (kind != Value::Whole) return shape();
      if (index_ == 0 && whole != 1)
        return fail("export format version " + std::to_string(whole) +
                    ", not 1");
      ++index_;
      return true;
    }
    if (state_ == State::MetaValue) {
      if (key_ == Field::Timestamp &&
          (kind == Value::Whole || kind == Value::Negative)) {
        if (!inTimeRange(kind, whole, value))
          return fail("timestamp is no time between the years 1 and 9999");
        info_.hasTimestamp = true;
        info_.timestamp = timeOf(kind, whole, value);
      }
      afterValue();
      return true;
    }
    if (state_ == State::InfoValue) {
      if (!infoValue(kind, whole, value)) return false;
      afterValue();
      return true;
    }
    return shape();
  }

  bool infoValue(Value kind, std::uint64_t whole, double value) {
    const bool yes = kind == Value::True;
    switch (key_) {
      case Field::Mtime:
        if (!inTimeRange(kind, whole, value))
          return fail("mtime is no time between the years 1 and 9999");
        entry_.mtime = timeOf(kind, whole, value);
        return true;
      case Field::Asize:
      case Field::Dsize:
        if (kind != Value::Whole)
          return fail(std::string(keyText()) +
                      " is not a whole number of bytes");
        if (whole >= kMaxSize)
          return fail(std::string(keyText()) + " is larger than any file");
        (key_ == Field::Asize ? entry_.asize : entry_.dsize) = whole;
        return true;
      // What only an export written again keeps: taken when whole.
      case Field::Device:
        if (kind == Value::Whole) entry_.device = whole;
        return true;
      case Field::Inode:
        if (kind == Value::Whole) entry_.inode = whole;
        return true;
      case Field::Links:
        if (kind == Value::Whole)
          entry_.links = static_cast<std::uint32_t>(
              whole < 0xFFFFFFFFu ? whole : 0xFFFFFFFFu);
        return true;
      case Field::HardLinked:
        // An older ncdu writes no "nlink": a file it saw of several names
        // has two at least.
        if (yes && entry_.links < 2) entry_.links = 2;
        return true;
      case Field::NotRegular:
        entry_.notRegular = yes;
        return true;
      case Field::ReadError:
        entry_.readError = yes;
        return true;
      default:
        return true;
    }
  }

  bool endInfo() {
    if (!hasName_) return fail("an item without a name");
    if (folders_.empty()) {
      // The root's name is its path.
      if (name_.empty()) return fail("an item without a name");
      if (name_.find('\0') != name_.npos)
        return fail("a name holding a NUL character");
    } else if (const char* bad = badName(name_, separator_)) {
      return fail(bad);
    }
    entry_.name = name_;
    entry_.excluded = excluded_;
    // An item without "dev" lies on its folder's device.
    if (entry_.device == 0 && !devices_.empty())
      entry_.device = devices_.back();
    state_ = State::Folder;
    if (infoIsFolder_) {
      firstOfFolder_ = false;
      if (!folders_.empty() && excludedFolder(excluded_)) {
        // Written as a folder, it was not entered: an item like any.
        unwalked_ = true;
        return item();
      }
      entry_.walked = true;
      // gdu 5.37 and later give a folder its subtree's totals.
      if (info_.program == "gdu") entry_.asize = entry_.dsize = 0;
      if (folders_.empty()) info_.rootPath = name_;
      const std::uint64_t parent =
          folders_.empty() ? ExportVisitor::kNoParent : folders_.back();
      folders_.push_back(visitor_.folder(parent, entry_));
      devices_.push_back(entry_.device);
      return true;
    }
    return item();
  }

  bool item() {
    if (!excludedFolder(excluded_)) {
      bytes_ += entry_.asize;
      if (bytes_ >= kMaxSize)
        return fail("the sizes add up to more than any disk holds");
    }
    visitor_.item(folders_.back(), entry_);
    return true;
  }

  // A value whose content nothing reads: passed over whole.
  bool enterSkip() {
    if (++skip_ > kMaxSkipDepth)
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
    if (unwalked_) return fail("a folder not entered that holds items");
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
    errorOffset = stream_->Tell();
    return false;
  }

  const SourceStream* stream_ = nullptr;
  char separator_;
  ExportVisitor& visitor_;
  ExportInfo& info_;
  State state_ = State::Start;
  std::size_t index_ = 0;  // of the element of the top array
  Field key_ = Field::Other;
  std::size_t skip_ = 0;
  bool firstOfFolder_ = false;
  bool infoIsFolder_ = false;
  bool unwalked_ = false;               // in the array of a folder not entered
  std::vector<std::uint64_t> folders_;  // from the root to the deepest open one
  std::vector<std::uint64_t> devices_;  // theirs
  ExportEntry entry_;
  bool hasName_ = false;
  std::string name_;
  std::string excluded_;
  std::uint64_t bytes_ = 0;  // of every file so far
};

// The byte RapidJSON stopped at, said as a person would: a character that
// has no place in an export.
std::string unexpectedByte(unsigned char c, bool inString) {
  static const char digits[] = "0123456789ABCDEF";
  const std::string code = std::string("0x") + digits[c >> 4] + digits[c & 15];
  if (inString)
    return "a name holding the control character " + code +
           " as it is, where an export writes it escaped";
  return "not an export: it holds the byte " + code;
}

}  // namespace

// Excluded values of a folder that was counted and not entered: another
// file system (ncdu 1.x "otherfs", 2.x "othfs"), a kernel file system, a
// firm link. Anything else excluded (a pattern) is counted as a file.
bool excludedFolder(std::string_view value) {
  return value == "otherfs" || value == "othfs" || value == "kernfs" ||
         value == "frmlnk";
}

bool readExport(ByteSource& source, char separator, ExportVisitor& visitor,
                ExportInfo& info, ReadError& error) {
  Handler handler(separator, visitor, info);
  SourceStream stream(source, handler);
  handler.attach(stream);
  rapidjson::Reader reader;
  // Not validated as UTF-8: names are the bytes the disk has.
  const rapidjson::ParseResult result =
      reader.Parse<rapidjson::kParseIterativeFlag>(stream, handler);
  if (stream.failed()) {
    error = {stream.Tell(), "the file could not be read to its end"};
    return false;
  }
  if (result) return true;
  const auto stopped = static_cast<unsigned char>(stream.Peek());
  if (stream.tooLong()) {
    error = {stream.Tell(), handler.tooLongText()};
  } else if (!handler.error.empty()) {
    error = {handler.errorOffset, handler.error};
  } else if (stream.Tell() == 0 && stream.atEnd()) {
    error = {0, "the file is empty"};
  } else if (stream.atEnd() && result.Offset() >= stream.Tell()) {
    error = {stream.Tell(), "truncated: the file ends inside the export"};
  } else if (result.Offset() == stream.Tell() && stopped < 0x20 &&
             (stopped == 0 || stream.inString())) {
    // RapidJSON takes a NUL for the end, and tells a control character in a
    // string as an encoding or escape fault.
    error = {stream.Tell(), unexpectedByte(stopped, stream.inString())};
  } else {
    error = {result.Offset(), std::string("not JSON: ") +
                                  rapidjson::GetParseError_En(result.Code())};
  }
  return false;
}

}  // namespace vandu::compare
