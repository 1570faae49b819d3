// The texts of "--help" and "--version".
#pragma once

#include <string>

namespace vandu {

// What the command line asks to be printed instead of a run: the usage text
// when an argument is exactly "--help", else the version line when one is
// exactly "--version"; empty when neither is.
std::string requestedText(int argc, char** argv);

// What the usage text says of the build it is printed by.
struct UsageFacts {
  bool windows = false;   // its folders and opener are Windows's
  bool packaged = false;  // it never writes beside the program
};
UsageFacts runningBuild();

// At most 40 lines of at most 79 columns.
std::string usageText(const UsageFacts& build);
std::string versionText();    // "vandu 0.9.0\n"
std::string versionNumber();  // "0.9.0"

}  // namespace vandu
