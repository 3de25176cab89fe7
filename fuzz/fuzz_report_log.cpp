// A saved log as a maker receives it: any bytes. Read row by row, its packet
// listing split into the two scans, the scanned axes found with whatever a
// picture may show, and sorted into bad-light lists as the inspection does;
// whatever it holds, the rows read must hold together.
#include "device/PacketQueue.h"
#include "results/ResultLog.h"
#include "results/ResultLogReader.h"
#include "results/ScanSplit.h"

#include <array>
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
    constexpr std::array SHOWN { AxisShown::Unknown, AxisShown::Scanned, AxisShown::NotScanned };
    for (const AxisShown x : SHOWN) {
        for (const AxisShown y : SHOWN) {
            ScanSplit handed = split;
            const ScannedAxesInference scanned = InferScannedAxes(handed, log.packets.size(), { x, y });
            if (handed.firstY > log.packets.size() || scanned.xPackets != (handed.firstY > 0)
                || scanned.yPackets != (handed.firstY < log.packets.size()))
                __builtin_trap(); // the packets of each axis are where the split says
            if ((x != AxisShown::Unknown && scanned.axes.x != (x == AxisShown::Scanned))
                || (y != AxisShown::Unknown && scanned.axes.y != (y == AxisShown::Scanned)))
                __builtin_trap(); // the picture decides an axis whenever it shows it
        }
    }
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
