// The texts of an export in ncdu's JSON format (major version 1, minor 2),
// which ncdu and gdu open: the header, and each item's information block.
// A folder is an array whose first element is its block and whose other
// elements are its items; any other item is its block alone.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "stream/Item.h"

namespace vandu::exportjson {

// `"` and `\` escaped, every byte below 0x20 and 0x7F written as an
// escape, and every byte from 0x80 as it is, so a reader gets back the
// bytes of the name, UTF-8 or not.
void appendString(std::string& out, std::string_view bytes);

// The opening of the export, up to the root's array: the format's version
// and the program's name, version and the time of the scan (seconds since
// 1970).
std::string header(std::string_view version, std::int64_t timestamp);

// A folder's array, opened up to its information block, which is left
// open so that its listing error can still be added: its name, the sizes
// that are not 0, `dev` when `withDevice`, and `mtime` when known. Every
// item's block has its `mtime` (seconds since 1970), as ncdu -e and gdu
// write it, when the source gives one after 1970.
void openFolder(std::string& out, const TreeItem& folder, bool withDevice);
// What closes a folder's block: its listing error, if any, and the brace.
void closeFolderBlock(std::string& out, bool readError);

// Any other item whole: a file or other item as its block (with the
// hard-link fields of one with more than one link, and `notreg` for what is
// neither a file nor a folder), a folder counted and not walked as an array
// of its block alone, with `excluded`. Written at `at`, into room of
// itemRoom(item.name) bytes; returns where it ends. The room is made once
// for all the items of a folder, as an item's text is made for every item
// of the tree.
std::size_t itemRoom(std::string_view name);
char* putItem(char* at, const TreeItem& item, bool withDevice);

// Why a folder was not walked, as every reader of the format takes it:
// "otherfs" is read as another file system by ncdu 1.x (which writes
// "othfs" itself but reads that back as an excluded pattern) and written by
// ncdu 2.x; gdu shows such a folder whatever the value.
std::string_view excludedValue(ItemKind kind);

}  // namespace vandu::exportjson
