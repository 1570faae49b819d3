// The texts of "--help" and "--version".
#pragma once

#include <string>

namespace vandu {

// What the command line asks to be printed instead of a run: the usage text
// when an argument is exactly "--help", else the version line when one is
// exactly "--version"; empty when neither is.
std::string requestedText(int argc, char** argv);

std::string usageText();
std::string versionText();    // "vandu 0.9.0\n"
std::string versionNumber();  // "0.9.0"

}  // namespace vandu
