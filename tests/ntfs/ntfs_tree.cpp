// Prints the folder tree of the NTFS volume in a file or device, as the
// table gives it, for tests that compare it with what a mount lists:
//
//   ntfs_tree IMAGE
//
// One "path\tkind\tsize" line per name (see treeListing); exit status 0.
// A volume whose table doesn't add up prints the reason on standard error
// and exits with status 3; one that can't be opened, status 2.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "ntfs/ReadTree.h"
#include "ntfs/TreeListing.h"

namespace {

class FileSource : public vandu::ntfs::VolumeSource {
 public:
  explicit FileSource(int fd) : fd_(fd) {}
  bool read(std::uint64_t offset, std::span<std::uint8_t> into) override {
    std::size_t done = 0;
    while (done < into.size()) {
      const ssize_t n = pread(fd_, into.data() + done, into.size() - done,
                              static_cast<off_t>(offset + done));
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }

 private:
  int fd_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: ntfs_tree IMAGE\n");
    return 2;
  }
  const int fd = open(argv[1], O_RDONLY);
  if (fd < 0) {
    std::perror(argv[1]);
    return 2;
  }
  FileSource source(fd);
  vandu::ntfs::Tree tree;
  std::string why;
  if (!vandu::ntfs::readTree(source, tree, why)) {
    std::fprintf(stderr, "inconsistent: %s\n", why.c_str());
    return 3;
  }
  const std::string listing = vandu::ntfs::test::treeListing(tree);
  std::fwrite(listing.data(), 1, listing.size(), stdout);
  return 0;
}
