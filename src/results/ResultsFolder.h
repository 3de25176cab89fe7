#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarnscope {

// The user's documents folder as the desktop reports it (may be empty).
std::string DocumentsFolder();
// Where results are kept when the documents folder cannot take them: the
// program's own data folder.
std::string FallbackFolder();

// `documentsFolder` + "/Velmora/", created when missing together with the
// documents folder (a failure shows up when the folder is written to).
std::string GetResultsFolder(const std::string& documentsFolder);
// The results folder under the user's documents folder.
std::string GetResultsFolder();

// The files the program writes into a results folder: pictures and logs named
// after a serial id, 12 to 24 upper-case hexadecimal digits with ".png",
// "-light.png" (the light plot) or ".log". Anything else in the folder belongs to someone else.
bool IsResultFileName(std::string_view name);

// The program writes those files under a temporary name beside the final one
// and renames them into place: "." + the final name + ".part-" + eight
// lower-case hexadecimal digits of `random`. A write that was interrupted
// leaves such a file; the clean-up removes it as the program's own.
std::string TemporaryResultName(std::string_view finalName, std::uint32_t random);
bool IsResultTemporaryName(std::string_view name);

// Left in a results folder by a program that ended with its results unsaved,
// so that the next window start offers them for saving.
constexpr const char* KEPT_RESULTS_MARKER = ".tarnscope-kept";

// Names of the program's own files directly in `path`, sorted.
std::vector<std::string> ResultFiles(const std::string& path);

// Deletes the program's own files directly in `path`, the temporaries of its
// interrupted writes and the kept-results marker, then the folder itself when nothing else is left in it. A folder that
// is a symbolic link is not followed: nothing behind it is deleted.
void ClearResultsFolder(const std::string& path);

} // namespace tarnscope
