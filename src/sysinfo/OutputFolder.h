// Where the run's log and report go: beside the program when it may write
// there, else in the user's own folders for them.
#pragma once

#include <functional>
#include <string>

namespace vandu {

// The folder chosen, or none, with the line that says why none.
struct OutputFolderChoice {
  std::string folder;   // empty when no folder would do
  std::string refusal;  // the error line when none would do
};

// Whether the program's own folder is the first choice (a zip, a build from
// source) or never one (the program as a package installs it, in a system
// folder that root may write in, whose files no package would own).
enum class BesideProgram { First, Never };

// The first of these that `takesFiles` (for a run, whose lock of the
// folder's output files can be taken there): the program's
// folder, unless Never; the user's folder for the program's files, made
// when missing; a folder of the user's own in the temporary folder, made
// for the user alone when missing, and used only when it is a plain folder
// (no link) that the user owns and no one else may open, since another
// user may have made it first. Prints nothing.
OutputFolderChoice chooseOutputFolder(
    const std::string& programFolder,
    const std::function<bool(const std::string&)>& takesFiles,
    BesideProgram beside = BesideProgram::First);

// The line at a high Verbosity that names the folder chosen in place of
// the program's.
std::string outputFolderLine(const std::string& programFolder,
                             const std::string& folder);

}  // namespace vandu
