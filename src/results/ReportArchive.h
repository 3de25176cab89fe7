#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarnscope {

enum class ProblemSeverity { Error, Warning };

// Something wrong with a saved report, said plainly.
struct ReportProblem {
    ProblemSeverity severity = ProblemSeverity::Error;
    std::string entry; // the archive entry concerned, if any
    std::string message;
};

struct ArchiveEntry {
    std::string name; // folders joined by "/", whichever separator the archive used
    std::string storedName; // as the archive holds it
    bool folder = false;
    std::uint64_t size = 0; // uncompressed size the archive states
    std::string data; // a file's bytes; empty when they could not be read
    bool intact = false; // a file read to its end with a matching CRC
};

struct ReportArchive {
    bool opened = false; // a zip archive whose central directory could be read
    std::vector<ArchiveEntry> entries; // in archive order
    std::vector<ReportProblem> problems;
};

// Files larger than this are not unpacked (a damaged or hostile size field).
constexpr std::uint64_t MAX_ENTRY_BYTES = 64ull << 20;

// Reads a zip archive held in memory: every entry, its data checked against
// its CRC. Archives of the original platform name their entries with
// backslashes, with "sub\" folder entries and MS-DOS attributes; they read
// like ours. Every problem is noted and reading goes on where it can.
ReportArchive ReadReportArchive(std::string_view bytes);

// The part of an entry name after its last folder.
std::string_view BaseName(std::string_view name);

} // namespace tarnscope
