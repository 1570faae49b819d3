/*
 * Picks the one folder for the run's output by trying candidates in a fixed order and stopping at
 * the first that passes. Any making or checking of a folder comes first, and the caller's
 * `takesFiles` has the last word. The result holds either a folder or a refusal, never both.
 */
#include "sysinfo/OutputFolder.h"

#include "platform/Platform.h"

namespace vandu {

namespace {

// Own reaches the last return: the folder passed the check, but `takesFiles` turned it down.
const char* whyRefused(FolderCheck check) {
  switch (check) {
    case FolderCheck::Link:
      return "is a link";
    case FolderCheck::OtherUser:
      return "belongs to another user";
    case FolderCheck::OpenToOthers:
      return "is open to other users";
    case FolderCheck::NotAFolder:
      return "is not a folder";
    case FolderCheck::Missing:
      return "can't be made";
    case FolderCheck::Own:
      break;
  }
  return "takes no files";
}

}  // namespace

OutputFolderChoice chooseOutputFolder(
    const std::string& programFolder,
    const std::function<bool(const std::string&)>& takesFiles,
    BesideProgram beside) {
  if (beside == BesideProgram::First && takesFiles(programFolder)) {
    return {programFolder, ""};
  }
  Platform& os = platform();
  const UserFolders user = os.userFolders();
  if (!user.perUser.empty() && os.makeFolders(user.perUser) &&
      takesFiles(user.perUser)) {
    return {user.perUser, ""};
  }
  if (user.temporary.empty()) {
    return {"", "ERROR: No folder takes the log and the report! (" +
                    programFolder + ")"};
  }
  FolderCheck check = os.checkPrivateFolder(user.temporary);
  // Only a missing folder is made. The second check decides, not what makeFolders returns, so a
  // folder still missing is refused with "can't be made".
  if (check == FolderCheck::Missing) {
    os.makeFolders(user.temporary);
    check = os.checkPrivateFolder(user.temporary);
  }
  if (check == FolderCheck::Own && takesFiles(user.temporary)) {
    return {user.temporary, ""};
  }
  return {"", "ERROR: Output folder [" + user.temporary + "] " +
                  whyRefused(check) + "! No log and no report."};
}

std::string outputFolderLine(const std::string& programFolder,
                             const std::string& folder) {
  return "Output folder [" + folder + "] in place of the program's [" +
         programFolder + "]";
}

}  // namespace vandu
