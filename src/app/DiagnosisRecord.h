#pragma once

#include "device/PacketQueue.h"
#include "device/Protocol.h"
#include "diagnosis/Analysis.h"
#include "diagnosis/PictureLayout.h"

#include <ctime>
#include <optional>
#include <string>

namespace tarnscope {

// One automatic diagnosis: its inputs as collected and what became of them.
struct DiagnosisRecord {
    int boardSize = 0;
    int firmware = 0;
    SerialId serialId {};
    std::time_t analysisTime = 0;
    BadLightList xBadLights; // as collected, in list order
    BadLightList yBadLights;
    ScannedAxes scanned; // the axes whose scan the frame confirmed
    std::optional<DiagnosisResult> result; // none: the board size has no model
    std::optional<PictureLayout> layout;
    std::string picturePath; // empty when no PNG was written
    std::string lightPlotPath; // empty unless the light plot was asked for and written
};

// Lays out the picture of an analysed record, renders it and writes it as PNG
// into `folder`. Nothing for a record without a result.
void DrawRecordPicture(DiagnosisRecord& record, const std::string& folder);

} // namespace tarnscope
