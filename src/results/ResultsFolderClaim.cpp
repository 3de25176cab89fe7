/*
 * Finds a results folder for this program and locks it. Claim tries the numbered folders under the
 * documents folder, then under the fallback folder, then a new private temporary folder. TryClaim
 * makes, opens, write-checks and locks each folder it tries, keeping the open descriptor with its
 * device and inode. Held compares those with what the path names now, and Path claims again
 * whenever that check fails.
 */
#include "results/ResultsFolderClaim.h"

#include "results/ResultsFolder.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnscope {

namespace fs = std::filesystem;

namespace {

constexpr int MAX_FOLDERS = 9;
// A folder removed between opening and locking it is looked at again.
constexpr int CLAIM_ATTEMPTS = 3;

std::string FolderName(int number)
{
    return number == 1 ? "Velmora" : "Velmora-" + std::to_string(number);
}

std::string PrivateTempFolder()
{
    std::error_code error;
    std::string pattern = (fs::temp_directory_path(error) / "tarnscope-XXXXXX").string();
    // mkdtemp creates the folder and replaces the Xs in place, so `pattern` is its path; on
    // failure an empty string is returned, which Claim treats as no folder.
    return ::mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}

std::string OpenFailure(const std::string& folder, int error)
{
    struct stat status { };
    if (::lstat(folder.c_str(), &status) == 0 && S_ISLNK(status.st_mode))
        return "it is a symbolic link";
    return error == ENOTDIR ? "it is not a folder" : std::strerror(error);
}

} // namespace

ResultsFolderClaim::ResultsFolderClaim(ResultsPlaces places, KeptResultsHandler keptResults)
    : m_places(std::move(places))
    , m_keptResults(std::move(keptResults))
{ }

ResultsFolderClaim::~ResultsFolderClaim()
{
    Release();
}

std::string ResultsFolderClaim::Path()
{
    if (!Held()) {
        Release();
        Claim();
        // After the first claim the handler is dropped, so later claims treat folders with kept
        // results as taken.
        m_keptResults = {};
    }
    return m_path;
}

std::string ResultsFolderClaim::TakeNotice()
{
    if (m_noticeGiven || m_notice.empty())
        return {};
    m_noticeGiven = true;
    return m_notice;
}

void ResultsFolderClaim::Release()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_path.clear();
}

void ResultsFolderClaim::Claim()
{
    std::string passedOver; // the first folder that could not be used, and why
    std::string reason;
    const auto attempt = [&](const std::string& folder) {
        std::string why;
        const Attempt result = TryClaim(folder, why);
        // Folders that another program holds are not recorded; only the first folder that could
        // not be made or used goes into the notice.
        if ((result == Attempt::Unusable || result == Attempt::Unmakeable) && passedOver.empty()) {
            passedOver = folder + "/";
            reason = why;
        }
        return result;
    };
    const auto claimUnder = [&](const std::string& base) {
        std::error_code error;
        fs::create_directories(base, error);
        for (int number = 1; number <= MAX_FOLDERS; ++number) {
            const Attempt result = attempt(base + "/" + FolderName(number));
            if (result == Attempt::Claimed)
                return true;
            // Where one folder cannot be made, its siblings cannot either.
            if (result == Attempt::Unmakeable)
                return false;
        }
        return false;
    };

    bool claimed = false;
    for (const std::string& base : { m_places.documentsFolder, m_places.fallbackFolder })
        claimed = claimed || (!base.empty() && claimUnder(base));
    if (!claimed) {
        const std::string temporary = PrivateTempFolder();
        // The temporary folder itself is claimed, not a numbered folder inside it; mkdir fails
        // there with EEXIST, which TryClaim accepts.
        claimed = !temporary.empty() && attempt(temporary) == Attempt::Claimed;
    }
    if (!claimed) {
        // Nothing could be had: writes to the usual folder fail and say so.
        m_path = m_places.documentsFolder + "/" + FolderName(1) + "/";
        return;
    }
    // The notice is set at most once per object, and only when some folder was passed over.
    if (!passedOver.empty() && m_notice.empty())
        m_notice = "The results folder " + passedOver + " could not be used (" + reason + "). Results are kept in "
            + m_path + " instead.";
}

ResultsFolderClaim::Attempt ResultsFolderClaim::TryClaim(const std::string& folder, std::string& reason)
{
    for (int attempt = 0; attempt < CLAIM_ATTEMPTS; ++attempt) {
        // An existing folder is accepted; any other mkdir error means no folder can be made here.
        if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
            reason = std::strerror(errno);
            return Attempt::Unmakeable;
        }
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            reason = OpenFailure(folder, errno);
            return Attempt::Unusable;
        }
        if (::access(folder.c_str(), W_OK) != 0) {
            reason = std::strerror(errno);
            ::close(fd);
            return Attempt::Unusable;
        }
        // Where the file system cannot lock (some network mounts), the folder is
        // used without a lock rather than not at all.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
            ::close(fd);
            return Attempt::Taken;
        }
        struct stat held { };
        struct stat named { };
        if (::fstat(fd, &held) != 0 || ::lstat(folder.c_str(), &named) != 0 || held.st_dev != named.st_dev
            || held.st_ino != named.st_ino) {
            // Removed by the program that held it before we had the lock.
            ::close(fd);
            continue;
        }
        m_fd = fd;
        m_device = held.st_dev;
        m_inode = held.st_ino;
        m_path = folder + "/";
        if (::faccessat(fd, KEPT_RESULTS_MARKER, F_OK, 0) != 0)
            return Attempt::Claimed;
        // With no handler, or one that returns false, the folder is unlocked and counts as taken.
        const bool dealtWith = m_keptResults && m_keptResults(m_path);
        if (!dealtWith) {
            Release();
            return Attempt::Taken;
        }
        // Saving or giving up the kept results may have removed the folder.
        if (Held())
            return Attempt::Claimed;
        Release();
    }
    reason = "it keeps being removed";
    return Attempt::Unusable;
}

bool ResultsFolderClaim::Held() const
{
    if (m_fd < 0)
        return false;
    struct stat named { };
    const std::string folder = m_path.substr(0, m_path.size() - 1);
    // The path must still name a real folder with the stored device and inode; a folder that was
    // removed, or replaced by another folder or a link, is no longer held.
    return ::lstat(folder.c_str(), &named) == 0 && S_ISDIR(named.st_mode) && named.st_dev == m_device
        && named.st_ino == m_inode;
}

} // namespace tarnscope
