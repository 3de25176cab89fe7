/*
 * Reads a whole regular file into a string, refusing directories, any other non-regular file and
 * anything over limit bytes. Each failure fills InputError with a fault kind, the path and a
 * "path: reason" message: BadData for size, Unreadable for everything else.
 */
#include "common/InputFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnscope {

namespace {

// Owns a descriptor and closes it in the destructor, so every early return closes the file;
// copying is deleted so it is closed only once.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd)
        : m_fd(fd)
    { }
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// Returns nullopt_t so that callers can write return Fail(...) from a function that returns an
// optional.
std::nullopt_t Fail(InputError& error, InputFault fault, const std::string& path, const std::string& reason)
{
    error = { fault, path, path + ": " + reason };
    return std::nullopt;
}

std::string TooLarge(std::size_t limit)
{
    return "larger than " + std::to_string(limit) + " bytes, more than any input of this program";
}

} // namespace

std::optional<std::string> ReadInputFile(const std::string& path, std::size_t limit, InputError& error)
{
    error = {};
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; the file-type checks below
    // then reject it.
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.get() < 0)
        return Fail(error, InputFault::Unreadable, path, std::strerror(errno));
    struct stat info { };
    if (::fstat(file.get(), &info) != 0)
        return Fail(error, InputFault::Unreadable, path, std::strerror(errno));
    if (S_ISDIR(info.st_mode))
        return Fail(error, InputFault::Unreadable, path, std::strerror(EISDIR));
    if (!S_ISREG(info.st_mode))
        return Fail(error, InputFault::Unreadable, path, "not a regular file");
    // The recorded size is checked first, so an oversized file is refused before anything is read.
    if (static_cast<std::uintmax_t>(info.st_size) > limit)
        return Fail(error, InputFault::BadData, path, TooLarge(limit));

    std::string text;
    text.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Fail(error, InputFault::Unreadable, path, std::strerror(errno));
        if (n == 0)
            break;
        // The file may have grown since it was measured.
        if (text.size() + static_cast<std::size_t>(n) > limit)
            return Fail(error, InputFault::BadData, path, TooLarge(limit));
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

} // namespace tarnscope
