// The path rules that the real platforms and the fake share, on paths of
// both systems: each runs in either build, as none asks the system.
#include "platform/PathRules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/PlatformTestSupport.h"

namespace vandu {
namespace {

TEST(PathRules, DriveUpToTheFirstColon) {
  // After the path come the expected hasDrive, driveRoot, pathAfterDrive and isDriveRoot.
  const SplitCase cases[] = {
      {"C:\\", true, "C:\\", "\\", true},
      {"C:\\data", true, "C:\\", "\\data", false},
      {"C:", true, "C:\\", "", false},
      {"C:\\\\", true, "C:\\", "\\\\",
       false},  // only one backslash is the root
      {"C:/", true, "C:\\", "/", false},
      {"a:b:c", true, "a:\\", "b:c", false},
      {"any name:\\", true, "any name:\\", "\\", true},
      {":\\x", true, ":\\", "\\x", false},
      {"\\\\server\\share", false, "", "\\\\server\\share", false},
      {"", false, "", "", false},
  };
  // The path goes along with the expected values, as each case carries both.
  for (const SplitCase& c : cases) expectSplit(splitAtColon(c.path), c);
}

// "/home/user/mntx" begins with the text of "/home/user/mnt", but an "x" follows where a slash
// would have to, so it falls back to "/home" and keeps "/user/mntx".
TEST(PathRules, DriveAtTheLongestMountPointThatHoldsThePath) {
  const std::vector<std::string> mounts = {"/", "/home", "/home/user/mnt",
                                           "/media/my disk"};
  // A path equal to its mount point has "/" as its rest, not an empty string, and is the only kind
  // marked as a root.
  const SplitCase cases[] = {
      {"/", true, "/", "/", true},
      {"/usr/lib", true, "/", "/usr/lib", false},
      {"/home", true, "/home", "/", true},
      {"/home/x", true, "/home", "/x", false},
      {"/homework", true, "/", "/homework", false},
      {"/home/user/mnt", true, "/home/user/mnt", "/", true},
      {"/home/user/mnt/x", true, "/home/user/mnt", "/x", false},
      {"/home/user/mntx", true, "/home", "/user/mntx", false},
      {"/media/my disk/a", true, "/media/my disk", "/a", false},
      {"/a:b", true, "/", "/a:b", false},  // a colon is a name
  };
  for (const SplitCase& c : cases) {
    expectSplit(splitAtMountPoint(c.path, mounts), c);
  }
  // Without a table every path is on "/".
  expectSplit(splitAtMountPoint("/home/x", {}),
              {"/home/x", true, "/", "/home/x", false});
  // A later, shorter mount doesn't hide a longer one listed before it.
  const std::vector<std::string> reversed(mounts.rbegin(), mounts.rend());
  // Reversed, the list has "/home/user/mnt" before "/home" and "/", so taking the last match
  // instead of the longest would fail here.
  expectSplit(splitAtMountPoint("/home/user/mnt/x", reversed),
              {"/home/user/mnt/x", true, "/home/user/mnt", "/x", false});
}

TEST(PathRules, DotsResolvedByName) {
  struct Case {
    std::string path;
    char separator;
    std::string expected;
  };
  // A path that resolves to its root gives an empty string, with the root left to the caller.
  // Names such as "..." and "..b" only look like dots and stay.
  const Case cases[] = {
      {"\\a\\..\\b", '\\', "\\b"},
      {"\\\\a\\.\\b\\", '\\', "\\a\\b"},
      {"\\..\\..\\x", '\\', "\\x"},
      {"\\a\\..", '\\', ""},
      {"", '\\', ""},
      {"a/b\\c", '\\', "\\a/b\\c"},  // the other separator is part of a name
      {"/a/.../..b/b..", '/', "/a/.../..b/b.."},
      {"a//b/./c/", '/', "/a/b/c"},
      {"/x/link/..", '/', "/x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(resolveByName(c.path, c.separator), c.expected) << c.path;
  }
}

TEST(PathRules, LinuxFullPathsByText) {
  struct Case {
    std::string currentFolder, path, expected;
  };
  // From "/home/user", "../../.." takes out both parts, and the third ".." has nothing left to
  // remove. An empty path and "." both give the current folder.
  const Case cases[] = {
      {"/home/user", "/", "/"},
      {"/home/user", "/..", "/"},
      {"/home/user", "/../../x", "/x"},
      {"/home/user", "//a///b/", "/a/b"},
      {"/home/user", "/a/./b/../c", "/a/c"},
      {"/home/user", ".", "/home/user"},
      {"/home/user", "", "/home/user"},
      {"/home/user", "..", "/home"},
      {"/home/user", "../../..", "/"},
      {"/home/user", "x//y/.", "/home/user/x/y"},
      {"/home/user", "C:", "/home/user/C:"},
      {"/home/user", "a\\b", "/home/user/a\\b"},
      {"/", "x", "/x"},
      {"", "x", "/x"},  // no current folder to stand on
  };
  for (const Case& c : cases) {
    EXPECT_EQ(textualFullPath(c.path, c.currentFolder), c.expected)
        << c.currentFolder << " " << c.path;
  }
}

TEST(PathRules, NamesMatchWhateverTheCase) {
  struct Case {
    std::string a, b;
    bool equal;
  };
  // "[" and "{" are 0x5B and 0x7B, apart by the same 0x20 as "A" and "a", so a comparison that
  // merely ignored that bit would take them for equal.
  const Case cases[] = {
      {"KERNEL32.DLL", "KERNEL32.DLL", true},
      {"kernel32.dll", "KERNEL32.DLL", true},
      {"Kernel32.Dll", "kERNEL32.dLL", true},
      {"c:", "C:", true},
      {"", "", true},
      {"KERNEL32.DL", "KERNEL32.DLL", false},
      {"KERNEL32.DLL ", "KERNEL32.DLL", false},
      {"KERNEL33.DLL", "KERNEL32.DLL", false},
      {"C:", "D:", false},
      {"[", "{", false},  // one case apart in ASCII, but no letters
  };
  // Both orders are tried, as the result must not depend on which name comes first.
  for (const Case& c : cases) {
    EXPECT_EQ(equalsIgnoringCase(c.a, c.b), c.equal) << c.a << " " << c.b;
    EXPECT_EQ(equalsIgnoringCase(c.b, c.a), c.equal) << c.b << " " << c.a;
  }
}

TEST(UserFolders, LinuxFoldersAreAbsoluteAndResolvedByName) {
  struct Case {
    const char *xdgCacheHome, *home, *tmpDir;
    std::string perUser, temporary;
  };
  // The second case has no cache folder and falls back to HOME, where "/h//x/../y" becomes "/h/y".
  // In the third all values are relative, so perUser is empty and the temporary folder is under
  // "/tmp". In the last "/" resolves to nothing, and the name must still follow a single slash.
  const Case cases[] = {
      {"/c/", "/h", "/t/", "/c/vandu", "/t/vandu-7"},
      {"", "/h//x/../y", "", "/h/y/.cache/vandu", "/tmp/vandu-7"},
      {"c", "h", "t", "", "/tmp/vandu-7"},
      {"/", "", "/", "/vandu", "/vandu-7"},
  };
  for (const Case& c : cases) {
    // The user number is fixed at 7, which is where the "-7" in the expected temporary folders
    // comes from.
    const UserFolders folders =
        linuxUserFolders(c.xdgCacheHome, c.home, c.tmpDir, 7);
    EXPECT_EQ(folders.perUser, c.perUser) << c.xdgCacheHome << " " << c.home;
    EXPECT_EQ(folders.temporary, c.temporary) << c.tmpDir;
  }
}

TEST(UserFolders, WindowsFoldersTakeOneBackslashBeforeTheName) {
  struct Case {
    const char *localAppData, *tempPath, *userName;
    std::string perUser, temporary;
  };
  // Without a user name the temporary folder ends in the bare name, with no dash. Without the
  // environment's folders both results stay empty instead of becoming a path at a drive's root.
  const Case cases[] = {
      {"C:\\L", "C:\\T\\", "me", "C:\\L\\vandu", "C:\\T\\vandu-me"},
      {"C:\\L\\", "C:\\", "", "C:\\L\\vandu", "C:\\vandu"},
      {"", "", "me", "", ""},
  };
  for (const Case& c : cases) {
    const UserFolders folders =
        windowsUserFolders(c.localAppData, c.tempPath, c.userName);
    EXPECT_EQ(folders.perUser, c.perUser) << c.localAppData;
    EXPECT_EQ(folders.temporary, c.temporary) << c.tempPath;
  }
}

}  // namespace
TEST(PathRules, MountsBelowAFolderAreThoseInsideItByWholeNames) {
  // "/rx/sys" shares its first letters with "/r" but isn't inside it. "/r/a/b" and "/r/dev" are
  // listed twice with types that change the answer in opposite directions: the first ends as a
  // kernel file system, the second as an ordinary one.
  const std::vector<MountedType> table = {
      {"/", "ext4"},          {"/r", "ext4"},      {"/r/proc", "proc"},
      {"/rx/sys", "sysfs"},   {"/r/a/b", "tmpfs"}, {"/r/a/b", "cgroup2"},
      {"/r/dev", "devtmpfs"}, {"/r/dev", "tmpfs"}};
  // Mounted over: the last mount of a point counts.
  EXPECT_EQ(
      mountsBelowFolder("/r", table),
      (std::vector<MountBelow>{{"proc", true}, {"a/b", true}, {"dev", false}}));
  // A slash at the folder's end must make no difference.
  EXPECT_EQ(mountsBelowFolder("/r/", table), mountsBelowFolder("/r", table));
  // Of the eight rows "/" drops out and two points are repeats, which leaves five.
  EXPECT_EQ(mountsBelowFolder("/", table).size(), 5u);  // "/" itself not
  // A mount point isn't below itself, and nothing else in the table lies under it.
  EXPECT_TRUE(mountsBelowFolder("/r/proc", table).empty());
  EXPECT_FALSE(isKernelFileSystem("ext4"));
  EXPECT_FALSE(isKernelFileSystem("tmpfs"));
  EXPECT_TRUE(isKernelFileSystem("binfmt_misc"));
}

// Names are made and read back, then near misses are tried, since besideMaker must refuse a file
// that merely resembles one of its own.
TEST(PathRules, NamesBesideATargetTellTheirProcessAndNothingElseDoes) {
  EXPECT_EQ(besidePrefix("e.json", 77, 0x0123456789abcdef),
            "e.json.77-0123456789abcdef-");
  // The largest 32-bit process number, with a small token that has to be padded to 16 digits to be
  // recognised.
  const std::string made = besidePrefix("e.json", 4294967295u, 5) + "12";
  EXPECT_EQ(besideMaker("e.json", made), 4294967295u);
  // Process 0 is a valid answer and differs from no answer, which is why an optional is returned.
  EXPECT_EQ(besideMaker("e.json", "e.json.0-0000000000000000-0"), 0u);
  // Near misses: among them are a prefix without a count, numbers with a leading zero, a token in
  // capitals or one digit short, a process number one above 32 bits, a missing process number,
  // another target's name and a letter in place of the dot.
  for (const char* other :
       {"e.json", "e.json.", "e.json.77-77", "e.json.77-0123456789abcdef-",
        "e.json.77-0123456789abcdef-1x", "e.json.077-0123456789abcdef-1",
        "e.json.77-0123456789ABCDEF-1", "e.json.77-0123456789abcde-1",
        "e.json.4294967296-0123456789abcdef-1", "e.json.-0123456789abcdef-1",
        "f.json.77-0123456789abcdef-1", "e.jsonx77-0123456789abcdef-1",
        "e.json.77-0123456789abcdef-01"}) {
    EXPECT_FALSE(besideMaker("e.json", other).has_value()) << other;
  }
  // A long name is cut to leave room, never inside a character.
  const std::string accented = "a" + std::string(150, 'n') + [] {
    // Two bytes each: 151 single bytes and 40 of these make 231, more than the 200 that are kept.
    std::string text;
    for (int i = 0; i < 40; ++i) text += "\xC3\xA9";
    return text;
  }();
  const std::string prefix = besidePrefix(accented, 4294967295u, ~0ull);
  const std::string kept = prefix.substr(0, prefix.find(".4294967295-"));
  // The accented characters start at odd offsets from 151 on, so byte 200 is the second half of
  // one and the cut moves back to 199.
  EXPECT_EQ(kept.size(), 199u);
  EXPECT_TRUE(accented.starts_with(kept));
  // The prefix has 199 bytes of the name, a dot, ten digits, a dash, 16 digits and a dash, 228 in
  // all, so a ten-digit count brings it to 238.
  EXPECT_LE(prefix.size() + 10, 255u);  // with a count of ten digits
  // The reader gets the full name, not the cut one, and has to shorten it in the same way to find
  // its process.
  EXPECT_EQ(besideMaker(accented, prefix + "9"), 4294967295u);
}

}  // namespace vandu
