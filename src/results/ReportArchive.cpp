/*
 * Unpacks a zip archive held in memory into a list of entries and a list of problems, without
 * stopping at the first fault. Minizip is given callbacks that read from a MemoryStream and refuse
 * writes. ArchiveReader walks the central directory in order: it normalises each name, flags
 * suspicious names, and reads each file's data within size limits, checking its CRC. Anything that
 * fails is recorded as a problem and leaves the entry's data empty, so callers can rely on
 * `intact` alone.
 */
#include "results/ReportArchive.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <minizip/unzip.h>
#include <set>

namespace tarnscope {

namespace {

// The zip library reads through these callbacks from a buffer in memory.
struct MemoryStream {
    // The caller's buffer; it must outlive the unzFile reading through this stream.
    std::string_view bytes;
    // Read offset; SeekMemory never moves it past the end.
    std::uint64_t position = 0;
};

// Returns the MemoryStream given as opaque data, so every later callback receives it as its
// stream; the name and mode are ignored.
voidpf ZCALLBACK OpenMemory(voidpf opaque, const void*, int)
{
    return opaque;
}

uLong ZCALLBACK ReadMemory(voidpf, voidpf stream, void* buffer, uLong size)
{
    auto& memory = *static_cast<MemoryStream*>(stream);
    // Clamps to the bytes left; the min gives zero for a position at or past the end instead of a
    // wrapped unsigned difference.
    const std::uint64_t left = memory.bytes.size() - std::min<std::uint64_t>(memory.position, memory.bytes.size());
    const auto count = static_cast<uLong>(std::min<std::uint64_t>(size, left));
    if (count > 0)
        std::memcpy(buffer, memory.bytes.data() + memory.position, count);
    memory.position += count;
    return count;
}

// The stream is read-only: every write reports zero bytes written.
uLong ZCALLBACK WriteNothing(voidpf, voidpf, const void*, uLong)
{
    return 0;
}

ZPOS64_T ZCALLBACK TellMemory(voidpf, voidpf stream)
{
    return static_cast<MemoryStream*>(stream)->position;
}

long ZCALLBACK SeekMemory(voidpf, voidpf stream, ZPOS64_T offset, int origin)
{
    auto& memory = *static_cast<MemoryStream*>(stream);
    std::uint64_t base = 0;
    if (origin == ZLIB_FILEFUNC_SEEK_CUR)
        base = memory.position;
    else if (origin == ZLIB_FILEFUNC_SEEK_END)
        base = memory.bytes.size();
    else if (origin != ZLIB_FILEFUNC_SEEK_SET)
        return -1;
    // Checked without adding, so a huge offset cannot wrap. With 100 bytes, base 90 plus offset 20
    // fails since 90 > 100 - 20.
    if (offset > memory.bytes.size() || base > memory.bytes.size() - offset)
        return -1;
    memory.position = base + offset;
    return 0;
}

// Nothing to release; the buffer belongs to the caller.
int ZCALLBACK CloseMemory(voidpf, voidpf)
{
    return 0;
}

// Reports no stream error.
int ZCALLBACK MemoryError(voidpf, voidpf)
{
    return 0;
}

// Entry names may not exceed the 16-bit length field of the zip format.
constexpr std::size_t MAX_NAME_BYTES = 0xFFFF;
// A total cap on unpacked data of four times the per-entry limit, so many large entries cannot add
// up unchecked.
constexpr std::uint64_t MAX_ARCHIVE_DATA = 4 * MAX_ENTRY_BYTES;
// Entry data is inflated 64 KiB at a time.
constexpr std::size_t READ_BLOCK = 64 * 1024;
// Bit 0 of an entry's general purpose flags marks encryption in the zip format.
constexpr unsigned long FLAG_ENCRYPTED = 0x1;
constexpr unsigned long METHOD_STORED = 0;
constexpr unsigned long METHOD_DEFLATED = 8;
// Used together in ReadEntry: the host sits in the high byte of "version made by", and only an
// MS-DOS host's attributes are read as DOS attributes.
constexpr unsigned long HOST_MS_DOS = 0;
constexpr unsigned long DOS_FOLDER_ATTRIBUTE = 0x10;

class ArchiveReader {
public:
    explicit ArchiveReader(ReportArchive& archive)
        : m_archive(archive)
    { }

    // Stops at the first unreadable directory record, which also skips the count checks after the
    // loop.
    void Read(unzFile zip)
    {
        unz_global_info64 global {};
        if (unzGetGlobalInfo64(zip, &global) != UNZ_OK) {
            Problem(ProblemSeverity::Error, {}, "the archive's directory cannot be read");
            return;
        }
        int status = unzGoToFirstFile(zip);
        while (status == UNZ_OK) {
            if (!ReadEntry(zip))
                return;
            status = unzGoToNextFile(zip);
        }
        // Any status but end of list means the walk ended on an error rather than after the last
        // entry.
        if (status != UNZ_END_OF_LIST_OF_FILE)
            Problem(ProblemSeverity::Error, {}, "the archive's directory is damaged after the entries listed");
        if (m_archive.entries.empty())
            Problem(ProblemSeverity::Error, {}, "the archive holds no entries");
        else if (m_archive.entries.size() != global.number_entry)
            Problem(ProblemSeverity::Error, {},
                "the archive says it holds " + std::to_string(global.number_entry) + " entries, but "
                    + std::to_string(m_archive.entries.size()) + " could be listed");
    }

private:
    void Problem(ProblemSeverity severity, const std::string& entry, std::string message)
    {
        m_archive.problems.push_back({ severity, entry, std::move(message) });
    }

    // False when the directory cannot be read any further.
    bool ReadEntry(unzFile zip)
    {
        unz_file_info64 info {};
        // One byte more than the longest name, so the zero-filled buffer always stays terminated.
        std::array<char, MAX_NAME_BYTES + 1> name {};
        if (unzGetCurrentFileInfo64(zip, &info, name.data(), name.size(), nullptr, 0, nullptr, 0) != UNZ_OK) {
            Problem(ProblemSeverity::Error, {}, "a directory record of the archive is damaged");
            return false;
        }
        ArchiveEntry entry;
        // size_filename is clamped to the buffer, so a bogus length cannot read past it.
        entry.storedName.assign(name.data(), std::min<std::size_t>(info.size_filename, MAX_NAME_BYTES));
        entry.name = entry.storedName;
        // Backslashes become slashes, so archives written with either separator give the same
        // names; storedName keeps the original.
        std::ranges::replace(entry.name, '\\', '/');
        entry.size = info.uncompressed_size;
        // A folder is a name ending in '/', or an MS-DOS-host entry carrying the DOS folder
        // attribute even without the slash.
        const bool dosFolder = (info.version >> 8) == HOST_MS_DOS && (info.external_fa & DOS_FOLDER_ATTRIBUTE) != 0;
        entry.folder = entry.name.ends_with('/') || dosFolder;
        CheckName(entry.name);
        // Folders hold no data and are not read, so their `intact` stays false.
        if (!entry.folder)
            ReadData(zip, info, entry);
        // The entry is kept whatever became of its data, so the list mirrors the directory.
        m_archive.entries.push_back(std::move(entry));
        return true;
    }

    void CheckName(const std::string& name)
    {
        // Empty names are reported but not added to the set, so each nameless entry gives its own
        // warning and none is called a duplicate.
        if (name.empty())
            Problem(ProblemSeverity::Warning, name, "an entry has no name");
        else if (!m_names.insert(name).second)
            Problem(ProblemSeverity::Warning, name, "the name appears more than once");
        // A leading slash or a drive letter such as "C:" counts as absolute.
        const bool absolute = name.starts_with('/') || (name.size() > 1 && name[1] == ':');
        // Only whole ".." components count: "a/..b" passes, while "a/../b" and ".." do not. Names
        // arrive with backslashes already turned into slashes, so "..\x" is caught too.
        const bool climbs = name == ".." || name.starts_with("../") || name.find("/../") != std::string::npos
            || name.ends_with("/..");
        if (absolute || climbs)
            Problem(ProblemSeverity::Warning, name, "the name points outside the folder it would be unpacked into");
    }

    void ReadData(unzFile zip, const unz_file_info64& info, ArchiveEntry& entry)
    {
        // Each check that fails returns before any data is read, leaving `data` empty and `intact`
        // false.
        if ((info.flag & FLAG_ENCRYPTED) != 0) {
            Problem(ProblemSeverity::Error, entry.name, "the entry is encrypted");
            return;
        }
        if (info.compression_method != METHOD_STORED && info.compression_method != METHOD_DEFLATED) {
            Problem(ProblemSeverity::Error, entry.name,
                "unsupported compression method " + std::to_string(info.compression_method));
            return;
        }
        // Sizes are checked before inflating: an entry over 64 MiB, or one pushing the running
        // total past four times that, is refused.
        if (info.uncompressed_size > MAX_ENTRY_BYTES || m_dataBytes + info.uncompressed_size > MAX_ARCHIVE_DATA) {
            Problem(ProblemSeverity::Error, entry.name, "the entry is too large to be a report file");
            return;
        }
        if (unzOpenCurrentFile(zip) != UNZ_OK) {
            Problem(ProblemSeverity::Error, entry.name,
                "the entry's data cannot be read: its header does not match the archive's directory");
            return;
        }
        // The reservation is bounded by the size checks above.
        entry.data.reserve(static_cast<std::size_t>(info.uncompressed_size));
        std::array<char, READ_BLOCK> block {};
        int count = 0;
        while ((count = unzReadCurrentFile(zip, block.data(), block.size())) > 0) {
            entry.data.append(block.data(), static_cast<std::size_t>(count));
            // Stops once more bytes arrive than declared, so a lying header adds at most one block
            // beyond its stated size.
            if (entry.data.size() > info.uncompressed_size)
                break;
        }
        // Closing is what reports a CRC mismatch, so it runs even after a failed read.
        const int closed = unzCloseCurrentFile(zip);
        // Counts the bytes actually read, even when they are discarded below.
        m_dataBytes += entry.data.size();
        // Only the first fault is reported. `intact` needs a clean close on top of the right size
        // and no read error.
        if (count < 0)
            Problem(ProblemSeverity::Error, entry.name, "the entry's data is damaged");
        else if (entry.data.size() != info.uncompressed_size)
            Problem(ProblemSeverity::Error, entry.name,
                "the entry holds " + std::to_string(entry.data.size()) + " bytes, not the "
                    + std::to_string(info.uncompressed_size) + " the archive states");
        else if (closed == UNZ_CRCERROR)
            Problem(ProblemSeverity::Error, entry.name, "the entry's data does not match its checksum");
        else
            entry.intact = closed == UNZ_OK;
        // Any fault empties the data, so damaged bytes are never handed on.
        if (!entry.intact)
            entry.data.clear();
    }

    ReportArchive& m_archive;
    std::set<std::string> m_names;
    std::uint64_t m_dataBytes = 0;
};

// An archive of no entries is its end record alone, which the zip library
// does not open.
bool IsEmptyArchive(std::string_view bytes)
{
    constexpr std::string_view END_RECORD = "PK\x05\x06";
    constexpr std::size_t END_RECORD_SIZE = 22;
    constexpr std::size_t ENTRY_COUNT_AT = 10;
    // Matches only an archive that is nothing but the 22-byte end record with a total entry count
    // of zero; anything before the record makes it fail.
    return bytes.size() >= END_RECORD_SIZE && bytes.starts_with(END_RECORD) && bytes[ENTRY_COUNT_AT] == 0
        && bytes[ENTRY_COUNT_AT + 1] == 0;
}

} // namespace

ReportArchive ReadReportArchive(std::string_view bytes)
{
    ReportArchive archive;
    MemoryStream memory { bytes };
    zlib_filefunc64_def io { OpenMemory, ReadMemory, WriteNothing, TellMemory, SeekMemory, CloseMemory, MemoryError,
        &memory };
    // The name only reaches OpenMemory, which ignores it.
    unzFile zip = unzOpen2_64("memory", &io);
    // An empty archive counts as opened but is still an error, which keeps it apart from data that
    // is not a zip.
    if (zip == nullptr && IsEmptyArchive(bytes)) {
        archive.opened = true;
        archive.problems.push_back({ ProblemSeverity::Error, {}, "the archive holds no entries" });
        return archive;
    }
    if (zip == nullptr) {
        archive.problems.push_back(
            { ProblemSeverity::Error, {}, "not a zip archive, or its directory at the end is missing or damaged" });
        return archive;
    }
    archive.opened = true;
    // The reader fills `archive` directly; unzClose follows whatever it found.
    ArchiveReader(archive).Read(zip);
    unzClose(zip);
    return archive;
}

std::string_view BaseName(std::string_view name)
{
    // "a/b/c.png" gives "c.png", a name with no slash comes back whole, and "a/" gives an empty
    // name.
    const std::size_t slash = name.find_last_of('/');
    return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

} // namespace tarnscope
