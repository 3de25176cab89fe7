#pragma once

#include "device/PacketQueue.h"
#include "diagnosis/Analysis.h"
#include "diagnosis/PictureLayout.h"
#include "results/ResultLog.h"
#include "sim/Scenario.h"

#include <QImage>
#include <optional>
#include <string>
#include <vector>

namespace tarnscope::test {

// One entry of a zip archive written by a test with the zip library.
struct ZipEntrySpec {
    std::string name; // as stored, separators included
    std::string data;
    unsigned long attributes = 0x20; // MS-DOS attribute word; 0x10 marks a folder
    bool stored = false; // not deflated
};

// The bytes of a new archive holding `entries` in order.
std::string WriteZip(const std::vector<ZipEntrySpec>& entries);

// What the program saves after one automatic diagnosis of a simulated frame
// at the frame's pace, built without a session or a clock: the packets the
// worker would queue and log (X for about 5.7 s, its last sweep cut off by the
// Y scan, then Y for 2.9 s, the Y scan started a second time shortly after the
// first), the bad-light lists the consumer would build, the analysis, the
// picture and the log. A scan the frame does not confirm is drawn not scanned.
struct SimulatedReport {
    FrameSpec frame;
    BadLightList xBadLights;
    BadLightList yBadLights;
    DiagnosisResult result;
    PictureLayout layout;
    QImage picture;
    LogInputs logInputs;
    std::string logName;
    std::string pictureName;

    std::string LogBytes() const { return BuildLogBytes(logInputs); }
    std::string PictureBytes() const;
    // The archive as the program's save writes it.
    std::string Archive() const;
    // The same files as the original platform names them: backslashes, a
    // "sub\" folder entry with the folder attribute, and the files in it.
    std::string ArchiveWithBackslashes() const;
};

SimulatedReport SimulateReport(const FrameSpec& frame, std::uint32_t seed, ScannedAxes confirmed = {});

// A shipped scenario's first frame.
FrameSpec ScenarioFrame(const std::string& file);

std::string PngBytes(const QImage& image);

} // namespace tarnscope::test
