// A state file as `tarnscope-cli analyse` reads it, then the analysis, the
// picture layout and the documents it prints, as `analyse` runs them.
#include "cli/DiagnosisJson.h"
#include "diagnosis/PictureLayout.h"

#include <cstddef>
#include <cstdint>
#include <string>

using namespace tarnscope;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    InputError error;
    std::optional<DiagnosisRecord> record
        = RecordFromState(std::string(reinterpret_cast<const char*>(data), size), "state.json", error);
    if (!record) {
        // A refused state always says why.
        if (error.message.empty())
            __builtin_trap();
        return 0;
    }
    // What was read is written back the same way.
    InputError again;
    const std::optional<DiagnosisRecord> reread = RecordFromState(StateJson(*record).dump(), "state.json", again);
    if (!reread || reread->xBadLights != record->xBadLights || reread->yBadLights != record->yBadLights
        || reread->boardSize != record->boardSize || reread->analysisTime != record->analysisTime
        || reread->scanned.x != record->scanned.x || reread->scanned.y != record->scanned.y)
        __builtin_trap();

    BadLightList x = record->xBadLights;
    BadLightList y = record->yBadLights;
    record->result = AnalyseBadLights(x, y, record->boardSize);
    if (!record->result)
        return 0;
    record->layout
        = LayoutPicture(*record->result, record->boardSize, record->serialId, record->analysisTime, record->scanned);
    DiagnosisJson(*record, "analysis").dump();
    DiagnosisSummary(*record);
    return 0;
}
