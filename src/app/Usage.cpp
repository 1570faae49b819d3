/*
 * Builds the texts that replace a run when the command line asks for help or the version.
 * requestedText picks the text from the arguments, and an empty result means that neither was
 * asked for. The usage text is put together from shared parts and from parts chosen by the build's
 * facts, which are passed in so that a test can produce the text of each build on one machine.
 */
#include "app/Usage.h"

#include <cstring>

#include "platform/Platform.h"
#include "sysinfo/VolumeInfo.h"

namespace vandu {

namespace {

// Starts at 1 to pass over the program's name. The whole argument must match, so "--help=1"
// doesn't count.
bool hasArgument(int argc, char** argv, const char* text) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], text) == 0) return true;
  }
  return false;
}

}  // namespace

std::string requestedText(int argc, char** argv) {
  // All arguments are searched for "--help" before any is compared with "--version", so their
  // order on the command line makes no difference.
  if (hasArgument(argc, argv, "--help")) return usageText(runningBuild());
  if (hasArgument(argc, argv, "--version")) return versionText();
  return {};
}

UsageFacts runningBuild() {
  // The separator is asked of the platform in place at run time, so under a fake Windows system
  // the facts are those of Windows whatever the host is.
  return {platform().separator() == '\\',
          besideProgram() == BesideProgram::Never};
}

std::string usageText(const UsageFacts& build) {
  // The "@" marks where the build's own words on hard links go. The first one found is replaced,
  // so no other may stand before it. The limit of 79 columns applies after the replacement: 22
  // columns of option and 56 of the longer wording make 78.
  std::string text =
      R"(Usage: vandu [OPTION...] [FOLDER...]
Shows how much disk space each FOLDER takes (the current folder when none is
given): a line for the files lying directly in it ("."), one for each
first-level folder with all below it, the totals, and the volume's size and
free space. The figures: bytes, estimate on disk, folders, files.

Options:
  -vN              detail: 1 by default; above 2 "Sub-total" lines, above 8
                   the system, folder and volume details
  --one-file-system
                   mount points below FOLDER count as one folder, not walked
  --export=FILE    the whole tree in ncdu's JSON format, which ncdu -f and
                   gdu -f open ("-": standard output); one FOLDER
  --compare=FILE   what changed since the scan FILE holds, an export of
                   vandu, ncdu or gdu ("-": standard input); one FOLDER
  --from=FILE      the tree of an export of vandu, ncdu or gdu in place of a
                   FOLDER ("-": standard input)
  --html=FILE      a page of the whole tree, opened in place of the report
  --no-open        the report is written but not opened
  --count-links-once  @
  --help           this text; --src-path=PATH is accepted and not used
  --version        the version

Environment:
  VANDU_THREADS    the walk's threads: 1 walks in one; unset: from the CPUs
  VANDU_MFT        0 lists every folder, never an NTFS volume's table

)";
  // The Windows build reads no link count: its listing gives none, and its
  // NTFS table walk gives what the listing does.
  text.replace(text.find('@'), 1,
               build.windows
                   ? "accepted; each name counts: this build has no link count"
                   : "a file's hard links count once: in the first folder met");
  // Each build's own folders and opener, and no other's.
  if (build.windows) {
    text +=
        R"(The log tempquon.txt and the report tempquon.htm go beside the program when
it may write there, else to %LOCALAPPDATA%\vandu, else to
%TEMP%\vandu-USERNAME. The report is opened with the program for HTML files.
)";
  } else {
    // The packaged fact matters only in this branch; the Windows text is the same with or without
    // it.
    text +=
        build.packaged
            ? R"(The log tempquon.txt and the report tempquon.htm go to $XDG_CACHE_HOME/vandu
or ~/.cache/vandu, else to $TMPDIR/vandu-UID or /tmp/vandu-UID.
)"
            : R"(The log tempquon.txt and the report tempquon.htm go beside the program when
it may write there, else to $XDG_CACHE_HOME/vandu or ~/.cache/vandu, else to
$TMPDIR/vandu-UID or /tmp/vandu-UID.
)";
    text +=
        "The report is opened in the browser when DISPLAY or WAYLAND_DISPLAY "
        "is set.\n";
  }
  // The raw string opens with a line break, which gives the blank line before the examples. Lines
  // added here count towards the 40 allowed in every build's text.
  text += R"(
Examples:
  vandu --export=last.json photos     (later: --compare=last.json photos)
  vandu --export=- photos | vandu --from=-

Exit status:
  0  every FOLDER scanned and every file written
  1  a FOLDER could not be scanned, or a file or the output not written
  2  the command line or a file it names can't be used: nothing is scanned
)";
  return text;
}

std::string versionText() { return "vandu " + versionNumber() + "\n"; }

// The macro must expand to something a std::string can be made from; the test expects three
// numbers joined by dots.
std::string versionNumber() { return VANDU_VERSION; }

}  // namespace vandu
