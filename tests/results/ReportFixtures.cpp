#include "ReportFixtures.h"

#include "TestFiles.h"
#include "diagnosis/PictureRenderer.h"
#include "diagnosis/ProblemText.h"
#include "results/Zipper.h"
#include "sim/FrameResponder.h"
#include "sim/VirtualFrameBus.h"

#include <QBuffer>
#include <filesystem>
#include <gtest/gtest.h>
#include <minizip/zip.h>

namespace tarnscope::test {

namespace {

// Not a whole number of sweeps for any board: the Y scan cuts an X sweep off.
constexpr double X_COLLECT_SECONDS = 5.72;
constexpr double Y_COLLECT_SECONDS = 2.9;
// The Y scan start is sent again this many packets after the first one was
// answered, as the repeating scan-start timer does before the answer stops it.
constexpr int Y_RESTART_AFTER_PACKETS = 6;
constexpr std::time_t SAVE_TIME = 1'700'000'000;
constexpr unsigned long MS_DOS_HOST = 0;

// Streams `packets` reports after the scan command `code`; accepted data
// packets go into the log and, classified against the answered range, into
// `list`. A frame that does not confirm the scan ignores the command and goes
// on with what it streamed before, which the consumer does not count: the
// axis's range stays cleared.
void Scan(FrameResponder& frame, std::uint8_t code, bool confirmed, int packets, std::string& log, BadLightList& list)
{
    AxisRange range;
    if (confirmed) {
        const ClassifiedReport start
            = ClassifyInputReport(frame.onCommand(BuildCommand(code)).at(0).report.bytes, true);
        ASSERT_EQ(start.kind, ReportKind::ScanStartAnswer);
        range = start.range;
    }
    for (int i = 0; i < packets; ++i) {
        const std::optional<SimReport> next = frame.nextStreamReport();
        if (!next)
            continue; // nothing streams yet
        const HidReport& packet = next->bytes;
        const ClassifiedReport out = ClassifyInputReport(packet, true);
        if (out.kind != ReportKind::DataPacket)
            continue;
        PacketRecord record;
        std::copy_n(packet.begin() + 7, out.valueCount, record.values.begin());
        record.first = out.range.first;
        record.end = out.range.end;
        record.count = out.valueCount;
        AppendPacketLogLine(log, record);
        ClassifyPacket(record, range.end, list);
    }
}

} // namespace

std::string WriteZip(const std::vector<ZipEntrySpec>& entries)
{
    TempDir dir;
    const std::string path = dir / "archive.zip";
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    EXPECT_NE(zip, nullptr);
    if (zip == nullptr)
        return {};
    for (const ZipEntrySpec& entry : entries) {
        zip_fileinfo info {};
        info.tmz_date = { 0, 0, 12, 1, 0, 2024 };
        info.external_fa = entry.attributes;
        const int method = entry.stored ? 0 : Z_DEFLATED;
        EXPECT_EQ(
            zipOpenNewFileInZip4_64(zip, entry.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, method,
                Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, MS_DOS_HOST, 0, 0),
            ZIP_OK);
        if (!entry.data.empty()) {
            EXPECT_EQ(zipWriteInFileInZip(zip, entry.data.data(), static_cast<unsigned>(entry.data.size())), ZIP_OK);
        }
        EXPECT_EQ(zipCloseFileInZip(zip), ZIP_OK);
    }
    EXPECT_EQ(zipClose(zip, nullptr), ZIP_OK);
    return ReadFile(path);
}

std::string PngBytes(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, "PNG"));
    return bytes.toStdString();
}

std::string SimulatedReport::PictureBytes() const
{
    return PngBytes(picture);
}

std::string SimulatedReport::Archive() const
{
    TempDir folder;
    WriteFile(folder / logName, LogBytes());
    WriteFile(folder / pictureName, PictureBytes());
    TempDir out;
    EXPECT_TRUE(CZipper().ZipFolder(folder.path(), out / "report.rep"));
    return ReadFile(out / "report.rep");
}

std::string SimulatedReport::ArchiveWithBackslashes() const
{
    return WriteZip({ { "Velmora\\", {}, 0x10 }, { "Velmora\\" + pictureName, PictureBytes() },
        { "Velmora\\" + logName, LogBytes() } });
}

SimulatedReport SimulateReport(const FrameSpec& frame, std::uint32_t seed, ScannedAxes confirmed)
{
    SimulatedReport report;
    report.frame = frame;
    FrameResponder responder(frame, seed);
    std::string packetLog;
    const int rate = frame.packetsPerSecond;
    Scan(responder, HID_CMD_SCAN_X, confirmed.x, static_cast<int>(rate * X_COLLECT_SECONDS), packetLog,
        report.xBadLights);
    Scan(responder, HID_CMD_SCAN_Y, confirmed.y, Y_RESTART_AFTER_PACKETS, packetLog, report.yBadLights);
    Scan(responder, HID_CMD_SCAN_Y, confirmed.y, static_cast<int>(rate * Y_COLLECT_SECONDS) - Y_RESTART_AFTER_PACKETS,
        packetLog, report.yBadLights);

    BadLightList x = report.xBadLights;
    BadLightList y = report.yBadLights;
    report.result = AnalyseBadLights(x, y, frame.boardSize).value();
    report.layout = LayoutPicture(report.result, frame.boardSize, frame.serialId, SAVE_TIME, confirmed);
    report.picture = RenderPicture(report.layout);

    LogInputs& in = report.logInputs;
    in.serialId = frame.serialId;
    in.boardSize = frame.boardSize;
    in.firmware = frame.firmware;
    in.extraId = ExtraIdReport(frame);
    in.packetLog = packetLog;
    in.saveTime = SAVE_TIME;
    report.logName = LogFileName(frame.serialId);
    report.pictureName = PictureFileName(frame.serialId);
    return report;
}

FrameSpec ScenarioFrame(const std::string& file)
{
    InputError error;
    const auto scenario
        = LoadScenarioFile((std::filesystem::path(TARNSCOPE_SOURCE_DIR) / "scenarios" / file).string(), error);
    EXPECT_TRUE(scenario) << error.message;
    return scenario ? scenario->frames.at(0) : FrameSpec {};
}

} // namespace tarnscope::test
