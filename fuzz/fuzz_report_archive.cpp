// A saved .rep archive as a maker receives it: any bytes, a damaged or hostile
// zip file included. Every entry the reader keeps is consistent with what it
// says about it.
#include "results/ReportArchive.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace tarnscope;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const ReportArchive archive = ReadReportArchive({ reinterpret_cast<const char*>(data), size });
    if (!archive.opened && !archive.entries.empty())
        __builtin_trap();
    for (const ArchiveEntry& entry : archive.entries) {
        if (entry.intact && entry.data.size() != entry.size)
            __builtin_trap(); // an intact entry holds the bytes the archive states
        if (!entry.intact && !entry.data.empty())
            __builtin_trap(); // a damaged entry's bytes are never handed on
        if (entry.name.find('\\') != std::string::npos)
            __builtin_trap(); // names use "/" whatever the archive used
    }
    return 0;
}
