#include "app/Usage.h"

#include <cstring>

namespace vandu {

namespace {

bool hasArgument(int argc, char** argv, const char* text) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], text) == 0) return true;
  }
  return false;
}

}  // namespace

std::string requestedText(int argc, char** argv) {
  if (hasArgument(argc, argv, "--help")) return usageText();
  if (hasArgument(argc, argv, "--version")) return versionText();
  return {};
}

std::string usageText() {
  return R"(Usage: vandu [-vN] [--one-file-system] [--no-open] [--src-path=PATH]
             [FOLDER...]
       vandu [-vN] [--one-file-system] [--no-open] [--compare=FILE]
             [--export=FILE] FOLDER
       vandu [-vN] [--no-open] [--compare=FILE] [--export=FILE] --from=FILE

Shows how much disk space folder trees take. For each FOLDER in turn (the
current folder when none is given) it prints a line for the files lying
directly in it ("."), a line for each first-level folder with the totals of
its subtree, the folder's totals, and its volume's size and free space.

Options:
  -vN              detail of the lines: 1 by default; above 2 the first-level
                   lines are named "Sub-total"; above 8 the system, folder
                   and volume details are added
  --one-file-system
                   every mount point below a FOLDER counts as one folder
                   and is not walked, as those of the kernel's pseudo file
                   systems (proc, sysfs and the like) never are
  --src-path=PATH  accepted and not used
  --compare=FILE   after the folder's lines, what changed since the earlier
                   scan that FILE holds (an export of vandu, ncdu or gdu;
                   - reads it from standard input), and where; takes
                   exactly one FOLDER
  --from=FILE      the tree of FILE, an export of vandu, ncdu or gdu ("-":
                   standard input), in place of a FOLDER: its lines as a
                   scan of it gives them, without the volume's line and
                   report row, which an export holds no figures for
  --export=FILE    the FOLDER's whole tree, every item, written to FILE in
                   ncdu's export format, which ncdu -f and gdu -f open;
                   "-" is standard output, whose lines then go to the log
                   alone; a device or pipe is written into where it
                   stands; takes exactly one FOLDER
  --html=FILE      with either form, a page of every FOLDER's whole tree
                   written to FILE and opened in place of the report (which
                   is still written): a treemap to click into, each
                   folder's items, the largest files, the file types and
                   the ages; it holds the folders and files of at least
                   0.01 % of the bytes (at most 100,000 folders)
  --no-open        the report is written but not handed to the system to
                   open
  --help           print this text and exit
  --version        print the version and exit
Every other argument names a folder, "-h" too.

Environment:
  VANDU_THREADS    the number of worker threads of the walk; 1 walks in one
                   thread; unset, empty, zero, negative or not a number: a
                   default chosen from the CPUs the process may run on
  VANDU_MFT        0 lists every folder; otherwise a folder on an NTFS
                   volume that can be read raw is walked from the volume's
                   master file table, with the same output

Every line also goes to the log tempquon.txt beside the program. After the
last folder the HTML report tempquon.htm is written beside the program and
handed to the system, which opens it with the program for HTML files (on
Linux only with DISPLAY or WAYLAND_DISPLAY set, a graphical session's).
Where no file can be made beside the program, both go to the user's folder
for them, made when missing: %LOCALAPPDATA%\vandu on Windows,
$XDG_CACHE_HOME/vandu or else ~/.cache/vandu on Linux; failing that, to a
folder of the user's own in the temporary folder (%TEMP%\vandu-USERNAME,
$TMPDIR/vandu-UID or /tmp/vandu-UID), refused when it is a link, another
user's or open to others. "-v9" names the folder used.
While a folder is scanned and standard error is a terminal, a status line
there shows what has been counted so far. A second run with the same output
folder waits until the first is done. On a terminal, control characters in
names show as "?". Ctrl-C ends the run at once, with no report.

Exit status:
  0  every folder was scanned, and the report, when one was due, written
  1  a folder could not be scanned (its "FAILED" line), the report could not
     be written whole (also when no folder takes it; an earlier one stays),
     the export or the page could not be written whole, standard output
     could not be written, or memory ran out
  2  the command line can't be carried out, the --compare or --from file
     can't be read or is no export, or the --export or --html file can't
     be made or is one of the run's own files: nothing is scanned, written
     or opened
A subfolder that can't be listed gets an error line and leaves the status
as it is.
)";
}

std::string versionText() { return "vandu " + versionNumber() + "\n"; }

std::string versionNumber() { return VANDU_VERSION; }

}  // namespace vandu
