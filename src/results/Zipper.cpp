#include "results/Zipper.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <minizip/zip.h>
#include <optional>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnscope {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t COPY_BLOCK_SIZE = 2048;
// Linux has no DOS attributes; these are the bits zip readers expect in the
// low byte of the external attributes.
constexpr unsigned long ATTRIBUTE_FOLDER = 0x10;
constexpr unsigned long ATTRIBUTE_FILE = 0x20;
constexpr int MAX_LINK_HOPS = 40;
constexpr int TEMPORARY_NAME_ATTEMPTS = 100;

bool SyncToDisk(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fdatasync(fd) == 0;
    return ::close(fd) == 0 && synced;
}

bool IsAbsolute(const std::string& path)
{
    return path.starts_with('/');
}

std::string WithTrailingSlash(std::string path)
{
    if (!path.ends_with('/'))
        path += '/';
    return path;
}

// Local last-write time as separate parts (all zero when it cannot be read);
// the library derives the DOS date from them because dosDate is 0.
zip_fileinfo EntryInfo(const std::string& sourcePath, unsigned long attributes)
{
    zip_fileinfo info {};
    struct stat status { };
    std::tm local {};
    if (::stat(sourcePath.c_str(), &status) == 0 && localtime_r(&status.st_mtime, &local) != nullptr) {
        info.tmz_date.tm_sec = static_cast<uInt>(local.tm_sec);
        info.tmz_date.tm_min = static_cast<uInt>(local.tm_min);
        info.tmz_date.tm_hour = static_cast<uInt>(local.tm_hour);
        info.tmz_date.tm_mday = static_cast<uInt>(local.tm_mday);
        info.tmz_date.tm_mon = static_cast<uInt>(local.tm_mon);
        info.tmz_date.tm_year = static_cast<uInt>(local.tm_year + 1900);
    }
    info.external_fa = attributes;
    return info;
}

// The file an archive at `archivePath` replaces: the path itself, or the file
// a link there points at. Nothing when the path names a folder, a device or
// anything else that is not a file: renaming the archive over it would destroy it.
std::optional<fs::path> ArchiveTarget(const std::string& archivePath)
{
    std::error_code error;
    fs::path target = fs::absolute(archivePath, error);
    if (error)
        return std::nullopt;
    for (int hops = 0; fs::is_symlink(fs::symlink_status(target, error)); ++hops) {
        const fs::path link = fs::read_symlink(target, error);
        if (error || hops == MAX_LINK_HOPS)
            return std::nullopt;
        target = link.is_absolute() ? link : target.parent_path() / link;
    }
    const fs::file_status status = fs::status(target, error);
    if (fs::exists(status) && !fs::is_regular_file(status))
        return std::nullopt;
    return target.lexically_normal();
}

// A new file beside `target`, hidden (so that packing its own folder leaves
// it out) and open for writing, with the permissions of the file it replaces.
int CreateTemporaryBeside(const fs::path& target, std::string& temporary)
{
    std::random_device random;
    struct stat replaced { };
    const bool replacing = ::stat(target.c_str(), &replaced) == 0;
    for (int attempt = 0; attempt < TEMPORARY_NAME_ATTEMPTS; ++attempt) {
        temporary
            = (target.parent_path() / ("." + target.filename().string() + "." + std::to_string(random()))).string();
        const int fd = ::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            if (replacing)
                ::fchmod(fd, replaced.st_mode & 07777);
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

// The zip library writes to the descriptor handed over, never opening a path
// itself, so nothing can swap the file in between.
struct HandedOverFile {
    int fd = -1;
    bool taken = false; // the library's stream owns the descriptor now
};

voidpf ZCALLBACK OpenHandedOverFile(voidpf opaque, const void*, int)
{
    auto& file = *static_cast<HandedOverFile*>(opaque);
    std::FILE* stream = ::fdopen(file.fd, "w+b");
    file.taken = stream != nullptr;
    return stream;
}

} // namespace

CZipper::~CZipper()
{
    if (m_zip != nullptr)
        CloseArchive();
}

bool CZipper::ZipFolder(const std::string& folder, const std::string& archivePath)
{
    std::error_code error;
    const fs::path fullFolder = fs::absolute(folder, error);
    const std::string root = error ? folder : fullFolder.string();
    if (!OpenArchive(archivePath, root))
        return false;
    AddFolderContents(root, false);
    return CloseArchive();
}

bool CZipper::OpenArchive(const std::string& archivePath, const std::optional<std::string>& rootFolder)
{
    if (m_zip != nullptr)
        CloseArchive();
    m_rootFolder.clear();
    m_bWriteFailed = false;
    if (archivePath.empty())
        return false;
    const std::optional<fs::path> target = ArchiveTarget(archivePath);
    if (!target)
        return false;
    HandedOverFile file { CreateTemporaryBeside(*target, m_temporary) };
    if (file.fd < 0)
        return false;
    zlib_filefunc64_def files {};
    fill_fopen64_filefunc(&files);
    files.zopen64_file = OpenHandedOverFile;
    files.opaque = &file;
    m_zip = zipOpen2_64(m_temporary.c_str(), APPEND_STATUS_CREATE, nullptr, &files);
    if (m_zip == nullptr) {
        if (!file.taken)
            ::close(file.fd);
        ::unlink(m_temporary.c_str());
        return false;
    }
    m_target = target->string();
    if (!rootFolder)
        m_rootFolder = WithTrailingSlash(target->parent_path().string());
    else if (!rootFolder->empty())
        m_rootFolder = WithTrailingSlash(*rootFolder);
    return true;
}

bool CZipper::AddFile(const std::string& path, bool flatNames)
{
    if (m_zip == nullptr || (!flatNames && path.starts_with("../")))
        return false;
    const std::optional<std::string> name = FileEntryName(path, flatNames);
    const std::string fullPath = CompletePath(path);
    std::error_code error;
    // Also keeps fifos and devices out: opening those could block or never end.
    if (!name || !fs::is_regular_file(fullPath, error) || fs::equivalent(fullPath, m_target, error))
        return false;
    std::ifstream source(fullPath, std::ios::binary);
    if (!source)
        return false;
    if (!OpenEntry(*name, fullPath, ATTRIBUTE_FILE))
        return false;
    const bool copied = CopyIntoEntry(source);
    const bool closed = Check(zipCloseFileInZip(static_cast<zipFile>(m_zip)));
    return copied && closed;
}

bool CZipper::AddFolder(const std::string& path, bool flatNames)
{
    if (m_zip == nullptr)
        return false;
    const std::string fullPath = CompletePath(path);
    const std::optional<std::string> name = FolderEntryName(fullPath, flatNames);
    if (!name)
        return false;
    const bool added
        = OpenEntry(*name, fullPath, ATTRIBUTE_FOLDER) && Check(zipCloseFileInZip(static_cast<zipFile>(m_zip)));
    AddFolderContents(fullPath, flatNames);
    return added;
}

bool CZipper::CloseArchive()
{
    if (m_zip == nullptr)
        return false;
    const bool closed = zipClose(static_cast<zipFile>(m_zip), nullptr) == ZIP_OK;
    // On disk before it takes the chosen name, so that even a crash leaves
    // either the old file or the whole new one.
    const bool good
        = closed && !m_bWriteFailed && SyncToDisk(m_temporary) && ::rename(m_temporary.c_str(), m_target.c_str()) == 0;
    if (!good)
        ::unlink(m_temporary.c_str());
    m_zip = nullptr;
    m_rootFolder.clear();
    m_target.clear();
    m_temporary.clear();
    m_bWriteFailed = false;
    return good;
}

std::string CZipper::CompletePath(const std::string& path) const
{
    return IsAbsolute(path) ? path : m_rootFolder + path;
}

std::optional<std::string> CZipper::NameBelowRoot(const std::string& fullPath) const
{
    if (!fullPath.starts_with(m_rootFolder))
        return std::nullopt;
    std::string name = fullPath.substr(m_rootFolder.size());
    if (name.empty())
        return std::nullopt;
    return name;
}

std::optional<std::string> CZipper::FileEntryName(const std::string& path, bool flatNames) const
{
    if (flatNames)
        return fs::path(path).filename().string();
    if (IsAbsolute(path))
        return NameBelowRoot(path);
    return path.starts_with("./") ? path.substr(2) : path;
}

std::optional<std::string> CZipper::FolderEntryName(const std::string& fullPath, bool flatNames) const
{
    if (!flatNames) {
        const std::optional<std::string> name = NameBelowRoot(fullPath);
        return name ? std::optional(WithTrailingSlash(*name)) : std::nullopt;
    }
    fs::path folder(fullPath);
    if (!folder.has_filename())
        folder = folder.parent_path();
    return WithTrailingSlash(folder.stem().string());
}

bool CZipper::OpenEntry(const std::string& name, const std::string& sourcePath, unsigned long attributes)
{
    const zip_fileinfo info = EntryInfo(sourcePath, attributes);
    return Check(zipOpenNewFileInZip(static_cast<zipFile>(m_zip), name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
        Z_DEFLATED, Z_DEFAULT_COMPRESSION));
}

bool CZipper::CopyIntoEntry(std::istream& source)
{
    std::array<char, COPY_BLOCK_SIZE> block {};
    while (source) {
        source.read(block.data(), block.size());
        const auto count = static_cast<unsigned>(source.gcount());
        if (count == 0)
            break;
        if (!Check(zipWriteInFileInZip(static_cast<zipFile>(m_zip), block.data(), count)))
            return false;
    }
    return true;
}

void CZipper::AddFolderContents(const std::string& folderPath, bool flatNames)
{
    const std::string prefix = WithTrailingSlash(folderPath);
    std::error_code error;
    for (fs::directory_iterator item(prefix, error), end; !error && item != end; item.increment(error)) {
        const std::string name = item->path().filename().string();
        if (name.starts_with('.'))
            continue;
        std::error_code kindError;
        // Symbolic links to folders are not followed: they could loop.
        if (item->is_directory(kindError) && !item->is_symlink(kindError))
            AddFolder(prefix + name, flatNames);
        else
            AddFile(prefix + name, flatNames);
    }
}

bool CZipper::Check(int zipResult)
{
    if (zipResult != ZIP_OK)
        m_bWriteFailed = true;
    return zipResult == ZIP_OK;
}

} // namespace tarnscope
