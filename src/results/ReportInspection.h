#pragma once

#include "advance/AdvanceReport.h"
#include "device/PacketQueue.h"
#include "diagnosis/Analysis.h"
#include "diagnosis/PictureLayout.h"
#include "results/PictureComparison.h"
#include "results/ReportArchive.h"
#include "results/ResultLogReader.h"
#include "results/ScanSplit.h"
#include "troubleshoot/LightMap.h"

#include <optional>
#include <string>
#include <string_view>

namespace tarnscope {

// Whether the saved picture shows what the re-analysis of the packet listing
// finds: "yes", "no", or "uncertain" when the split of the listing was a
// guess, or there was nothing to compare.
enum class PictureVerdict { Agrees, Differs, Uncertain };

const char* PictureVerdictName(PictureVerdict verdict);

// One saved .rep archive taken apart, checked and analysed again.
struct ReportInspection {
    ReportArchive archive;
    std::optional<std::size_t> logEntry; // index into archive.entries
    std::optional<std::size_t> pictureEntry;
    std::optional<std::size_t> lightPlotEntry; // the light plot saved beside the picture
    std::vector<ReportProblem> problems; // the archive's, then the report's own
    ParsedResultLog log; // its problems are kept there, with their lines
    std::optional<SerialId> serialId; // from the picture's name or the SID text
    ScanSplit split;
    ScannedAxesInference scanned; // which axes the frame confirmed the scan of
    BadLightList xBadLights; // as the consumer would have built them
    BadLightList yBadLights;
    LightMap lights; // the light of every LED of both scans
    std::optional<DiagnosisResult> result; // none: no board size with a model, or no packets
    std::optional<PictureLayout> layout;
    QImage picture; // null when missing or unreadable
    PictureComparison comparison;
    std::optional<AdvanceReport> advance; // rebuilt from the advance listing
    PictureVerdict verdict = PictureVerdict::Uncertain;

    // Errors of the archive, of the report and of the log's rows.
    int ErrorCount() const;
    // A chain result or a problem LED, an axis the picture shows not scanned,
    // or a missing or disturbed advance position.
    bool FoundFaults() const;
    // The picture shows an axis not scanned: its legend explains the grey.
    bool PictureShowsNotScanned() const;
};

// Inspects the bytes of an archive: checks the archive and its entries,
// reads the log, splits the packet listing into the two scans, rebuilds the
// bad-light lists the consumer would have built, runs the analysis and the
// picture layout on them and compares the result with the saved picture.
ReportInspection InspectReport(std::string_view bytes);

} // namespace tarnscope
