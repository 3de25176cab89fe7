#include "results/ResultsFolder.h"

#include <QStandardPaths>
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace tarnscope {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t MIN_SERIAL_DIGITS = 12; // the log's "%X" per byte, all below 0x10
constexpr std::size_t MAX_SERIAL_DIGITS = 24; // two digits per byte
constexpr std::string_view TEMPORARY_INFIX = ".part-";
constexpr std::size_t TEMPORARY_DIGITS = 8;

std::string WithoutTrailingSlashes(std::string path)
{
    while (path.size() > 1 && path.ends_with('/'))
        path.pop_back();
    return path;
}

// The folder itself, never a link to it: whatever a link points at is not ours.
int OpenFolderNoFollow(const std::string& path)
{
    return ::open(WithoutTrailingSlashes(path).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Calls `visit` with the name of every regular file or link directly in the
// folder open as `folderFd`, which it keeps open.
template<typename Visit> void ForEachFile(int folderFd, Visit visit)
{
    const int listFd = ::dup(folderFd);
    if (listFd < 0)
        return;
    DIR* listing = ::fdopendir(listFd);
    if (listing == nullptr) {
        ::close(listFd);
        return;
    }
    while (const dirent* entry = ::readdir(listing)) {
        if (entry->d_type == DT_REG || entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN)
            visit(std::string(entry->d_name));
    }
    ::closedir(listing);
}

} // namespace

std::string DocumentsFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdString();
}

std::string FallbackFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation).toStdString();
}

std::string GetResultsFolder(const std::string& documentsFolder)
{
    const std::string folder = documentsFolder + "/Velmora/";
    // Many Linux accounts have no documents folder yet; without it no result
    // could be written, so it is created along with ours.
    std::error_code error;
    fs::create_directories(folder, error);
    return folder;
}

std::string GetResultsFolder()
{
    return GetResultsFolder(DocumentsFolder());
}

bool IsResultFileName(std::string_view name)
{
    // The light plot's suffix first: it also ends with ".png".
    constexpr std::array<std::string_view, 3> OWN_SUFFIXES { "-light.png", ".png", ".log" };
    const auto suffix
        = std::find_if(OWN_SUFFIXES.begin(), OWN_SUFFIXES.end(), [&](std::string_view s) { return name.ends_with(s); });
    if (suffix == OWN_SUFFIXES.end())
        return false;
    const std::string_view stem = name.substr(0, name.size() - suffix->size());
    return stem.size() >= MIN_SERIAL_DIGITS && stem.size() <= MAX_SERIAL_DIGITS
        && std::all_of(stem.begin(), stem.end(),
            [](char c) { return std::isdigit(static_cast<unsigned char>(c)) || (c >= 'A' && c <= 'F'); });
}

std::string TemporaryResultName(std::string_view finalName, std::uint32_t random)
{
    char digits[TEMPORARY_DIGITS + 1];
    std::snprintf(digits, sizeof digits, "%08x", random);
    return "." + std::string(finalName) + std::string(TEMPORARY_INFIX) + digits;
}

bool IsResultTemporaryName(std::string_view name)
{
    const std::size_t infix = name.rfind(TEMPORARY_INFIX);
    if (!name.starts_with('.') || infix == std::string_view::npos)
        return false;
    const std::string_view digits = name.substr(infix + TEMPORARY_INFIX.size());
    return digits.size() == TEMPORARY_DIGITS && std::all_of(digits.begin(), digits.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c)) || (c >= 'a' && c <= 'f');
    }) && IsResultFileName(name.substr(1, infix - 1));
}

std::vector<std::string> ResultFiles(const std::string& path)
{
    std::vector<std::string> names;
    const int folderFd = OpenFolderNoFollow(path);
    if (folderFd < 0)
        return names;
    ForEachFile(folderFd, [&](std::string name) {
        if (IsResultFileName(name))
            names.push_back(std::move(name));
    });
    ::close(folderFd);
    std::sort(names.begin(), names.end());
    return names;
}

void ClearResultsFolder(const std::string& path)
{
    const int folderFd = OpenFolderNoFollow(path);
    if (folderFd < 0)
        return;
    ForEachFile(folderFd, [&](const std::string& name) {
        if (IsResultFileName(name) || IsResultTemporaryName(name) || name == KEPT_RESULTS_MARKER)
            ::unlinkat(folderFd, name.c_str(), 0);
    });
    ::close(folderFd);
    // Fails, as it should, while anything else is left in the folder.
    ::rmdir(WithoutTrailingSlashes(path).c_str());
}

} // namespace tarnscope
