#include "common/RuntimeDir.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnscope {

namespace {

// A folder of this user's only, not a link: what XDG_RUNTIME_DIR must be.
bool IsPrivateFolder(const std::string& path)
{
    struct stat info { };
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid()
        && (info.st_mode & 0777) == 0700;
}

} // namespace

void ProvideRuntimeDir()
{
    const char* current = std::getenv("XDG_RUNTIME_DIR");
    if (current && *current)
        return;
    std::error_code ignored;
    const std::string temp = std::filesystem::temp_directory_path(ignored).string();
    // One folder per user, reused from run to run; if someone else's is in
    // its place, a fresh one of our own.
    std::string folder
        = (temp.empty() ? std::string("/tmp") : temp) + "/tarnscope-runtime-" + std::to_string(::getuid());
    ::mkdir(folder.c_str(), 0700);
    if (!IsPrivateFolder(folder)) {
        folder += "-XXXXXX";
        if (!::mkdtemp(folder.data()))
            return;
    }
    ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
}

} // namespace tarnscope
