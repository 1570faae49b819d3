// What the page carries besides its data, embedded when the program is
// built: its style and script, and the layout library with its license.
#pragma once

#include <string_view>

namespace vandu::page {

extern const std::string_view kPageStyle;
extern const std::string_view kPageScript;
extern const std::string_view kLayoutLibrary;
extern const std::string_view kLayoutLicense;

}  // namespace vandu::page
