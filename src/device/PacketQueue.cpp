/*
 * Turns data packets read from a frame into queued records, sorts their suspicious light values
 * into bad-light entries, and writes packet-log lines. MakePacketRecord copies a classified
 * packet; ClassifyPacket runs each copied value through BadLightKind; AppendPacketLogLine formats
 * a record as text.
 */
#include "device/PacketQueue.h"

#include <algorithm>
#include <charconv>

namespace tarnscope {

int BadLightKind(std::uint8_t value)
{
    // The receiver band is checked first. For example, 127 gives 1, 50 gives 2, and 110 or 200
    // gives 0.
    if (value >= 124 && value <= 130)
        return BAD_LIGHT_KIND_RECEIVER;
    if (value <= 105)
        return BAD_LIGHT_KIND_EMITTER;
    return 0;
}

PacketRecord MakePacketRecord(const HidReport& report, const ClassifiedReport& packet)
{
    PacketRecord record;
    record.first = packet.range.first;
    record.end = packet.range.end;
    record.count = packet.valueCount;
    // The light values start at byte 7 of the report.
    std::copy_n(report.begin() + 7, packet.valueCount, record.values.begin());
    return record;
}

void ClassifyPacket(const PacketRecord& record, std::int32_t axisEnd, BadLightList& list)
{
    for (int j = 0; j < record.count; ++j) {
        const int kind = BadLightKind(record.values[j]);
        const std::int32_t index = record.first + j;
        // For example, with first 10 and j 3, an emitter value becomes 20013; with axisEnd 100,
        // indices 98 and up are dropped.
        if (kind == 0 || index <= 2 || index >= axisEnd - 2)
            continue;
        list.push_back(kind * 10000 + index);
    }
}

void AppendPacketLogLine(std::string& log, const PacketRecord& record)
{
    // Built in place and appended once: the worker logs every collected packet.
    static constexpr char digits[] = "0123456789abcdef";
    // Room for two numbers of up to 12 characters each, the four marks, two hex digits per value,
    // and the newline.
    std::array<char, 2 * 12 + 4 + 2 * std::tuple_size_v<decltype(record.values)> + 1> line;
    char* out = line.data();
    *out++ = '[';
    out = std::to_chars(out, out + 12, record.first).ptr;
    *out++ = ',';
    out = std::to_chars(out, out + 12, record.end).ptr;
    *out++ = ']';
    *out++ = ':';
    // The clamp keeps a bad count from reading past `values` or writing past `line`.
    const int count = std::clamp(record.count, 0, static_cast<int>(record.values.size()));
    for (int j = 0; j < count; ++j) {
        *out++ = digits[record.values[static_cast<std::size_t>(j)] >> 4];
        *out++ = digits[record.values[static_cast<std::size_t>(j)] & 0x0F];
    }
    *out++ = '\n';
    log.append(line.data(), out);
}

} // namespace tarnscope
