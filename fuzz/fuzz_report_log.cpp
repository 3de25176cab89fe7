// A saved log as a maker receives it: any bytes. Read row by row, its packet
// listing split into the two scans and sorted into bad-light lists as the
// inspection does; whatever it holds, the rows read must hold together.
#include "device/PacketQueue.h"
#include "results/ResultLog.h"
#include "results/ResultLogReader.h"
#include "results/ScanSplit.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace tarnscope;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const ParsedResultLog log = ReadResultLog({ reinterpret_cast<const char*>(data), size });
    const ScanSplit split = InferScanSplit(log.packets);
    if (split.firstY > log.packets.size())
        __builtin_trap();
    BadLightList x;
    BadLightList y;
    for (std::size_t i = 0; i < log.packets.size(); ++i) {
        const PacketRecord& record = log.packets[i].record;
        if (record.count < 0 || record.count > MAX_PACKET_VALUES)
            __builtin_trap(); // a packet never carries more than its report holds
        ClassifyPacket(record, i < split.firstY ? split.xRange.end : split.yRange.end, i < split.firstY ? x : y);
    }
    if (log.sidText) {
        for (const SerialId& id : SerialIdsOfSid(*log.sidText)) {
            if (SidText(id) != *log.sidText)
                __builtin_trap(); // every id found writes the text it was found from
        }
    }
    return 0;
}
