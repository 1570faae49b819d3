#include "ntfs/ReadTree.h"

namespace vandu::ntfs {

bool readTree(VolumeSource& source, Tree& out, std::string& why,
              std::size_t chunkBytes) {
  Table table;
  if (!openTable(source, table, why)) return false;
  TreeBuilder builder(table.records);
  bool added = true;
  const bool read = forEachRecord(
      source, table, chunkBytes,
      [&](FileRecord& record) { return added = builder.add(record, why); },
      why);
  return read && added && builder.finish(out, why);
}

}  // namespace vandu::ntfs
