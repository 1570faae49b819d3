// An export file as a source of the stream: the tree it holds, handed to
// the consumers as a walk of the disk hands its own, counted by vandu's
// rules (each file its "asize" and that in whole units, each folder one
// unit; a folder's own sizes count for nothing). The export is read twice:
// once whole, to check it, before anything is handed on; then as the walk.
// What is held while walking is the deepest folder's keys, a piece of
// items and one entry per first-level folder, whatever the export's size.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "compare/ExportReader.h"
#include "stream/Source.h"

namespace vandu::compare {

class ExportSource : public Source {
 public:
  // `open` gives the export's bytes from their start, at each call; null
  // when they can't be had again. Paths are joined with `separator`, and
  // names holding it refused.
  using Opener = std::function<std::unique_ptr<ByteSource>()>;
  ExportSource(Opener open, char separator)
      : open_(std::move(open)), separator_(separator) {}

  // Reads the whole export, checking it; false, with `error` set, when it
  // is no export. Must come first, and succeed, before walk().
  bool check(ReadError& error);
  // What the export says of itself: its root's path, its program.
  const ExportInfo& info() const { return info_; }

  // Reads the export and hands it on in one pass, checking it as it goes,
  // every estimate in `root.unit`s, the root named as the export names it:
  // for consumers that keep what they are handed and let go of it when
  // this is false (`error` set: it is no export). Needs no check().
  bool read(const RootToWalk& root, FolderConsumers& consumers,
            ReadError& error);

  // Hands the tree on, the root named by `root.path`, every estimate in
  // `root.unit`s. The summary comes at the end: the root's own listing is
  // known only once the export's last byte is read.
  bool walk(const RootToWalk& root, FolderConsumers& consumers) override;
  // Why the last walk() stopped short: the bytes read the second time were
  // not those checked.
  const ReadError& walkError() const { return walkError_; }

 private:
  // Reads the export from its start into `visitor`.
  bool readInto(ExportVisitor& visitor, ReadError& error);

  Opener open_;
  char separator_;
  ExportInfo info_;
  ReadError walkError_;
};

}  // namespace vandu::compare
