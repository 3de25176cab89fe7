#pragma once

#include "device/PacketQueue.h"
#include "device/Protocol.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnscope {

// One row of the packet listing, as the worker queued it.
struct LoggedPacket {
    PacketRecord record;
    int line = 0; // 1-based line of the unshifted listing
};

// One "(position,count)," entry of the advance listing.
struct AdvanceEntry {
    int position = 0;
    std::int32_t count = 0;
    bool operator==(const AdvanceEntry&) const = default;
};

// The four tables of the advance listing, in listing order.
struct LoggedAdvance {
    std::vector<AdvanceEntry> xHits;
    std::vector<AdvanceEntry> yHits;
    std::vector<AdvanceEntry> xInterference;
    std::vector<AdvanceEntry> yInterference;
};

// A row that does not read as the log writes it.
struct LogProblem {
    int line = 0; // 1-based; a line of the log file, or of the unshifted listing
    bool inPacketListing = false;
    std::string text; // the row, shortened
    std::string message;
};

// A saved log read back row by row. A row that does not parse leaves its
// field empty and adds a problem; the rows after it are still read.
struct ParsedResultLog {
    std::optional<std::string> sidText; // serial id bytes, each "%X"
    std::optional<std::string> date; // "YYYY-MM-DD HH:MM:SS", the save time
    std::optional<int> boardSize;
    std::optional<int> firmware;
    std::optional<HidReport> extraId;
    std::string xListText; // as the X list box held it, "\r\n" line breaks
    std::string yListText;
    std::optional<LoggedAdvance> advance; // none when no advance report was built
    bool hasPacketListing = false;
    std::string packetListing; // unshifted: "[first,end]:hex" lines, each ending "\n"
    std::vector<LoggedPacket> packets;
    std::vector<LogProblem> problems;
};

// Reads the bytes of a saved log.
ParsedResultLog ReadResultLog(std::string_view bytes);

// Undoes the shift of the packet listing: every byte less 13, so 0x17 is a
// line feed again.
std::string UnshiftPacketListing(std::string_view shifted);

// All serial ids whose log text ("%X" per byte) is `sidText`. A byte below 0x10
// takes one digit, so a text of 13 to 23 digits may fit several ids.
std::vector<SerialId> SerialIdsOfSid(std::string_view sidText);

// The serial id written with "%02X" per byte: 24 hexadecimal digits.
std::optional<SerialId> SerialIdFromHex(std::string_view hex);

} // namespace tarnscope
