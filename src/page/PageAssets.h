// What the page carries besides its data, embedded when the program is
// built: its style and script, and the layout library with its license;
// each of the style and scripts with its SHA-256 in base64, by which the
// page's Content-Security-Policy allows it.
#pragma once

#include <string_view>

namespace vandu::page {

extern const std::string_view kPageStyle, kPageStyleHash;
extern const std::string_view kPageScript, kPageScriptHash;
extern const std::string_view kLayoutLibrary, kLayoutLibraryHash;
extern const std::string_view kLayoutLicense;

}  // namespace vandu::page
