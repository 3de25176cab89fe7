/*
 * Turns the bytes of a saved report into a ReportInspection: the unpacked archive, the parsed log,
 * a fresh analysis of the logged packets, and a verdict on whether the saved picture matches it.
 * Inspector::Run works in a fixed order, each step writing fields that later steps read. The log
 * is found first, and pictures are located before unknown entries are noted. The picture is loaded
 * before the scanned axes are inferred, and those axes are known before packets are classified.
 * Every finding goes into one problem list that starts as a copy of the archive's own.
 */
#include "results/ReportInspection.h"

#include "diagnosis/ProblemText.h"
#include "results/ResultLog.h"
#include "troubleshoot/LightPlot.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace tarnscope {

namespace {

constexpr std::string_view LOG_START = "SID: ";

bool EndsWithNoCase(std::string_view text, std::string_view suffix)
{
    // Only `text` is lower-cased, so `suffix` must already be in lower case, as every caller here
    // passes it.
    return text.size() >= suffix.size()
        && std::ranges::equal(text.substr(text.size() - suffix.size()), suffix,
            [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

std::vector<std::size_t> FilesEndingWith(const ReportArchive& archive, std::string_view suffix)
{
    std::vector<std::size_t> found;
    for (std::size_t i = 0; i < archive.entries.size(); ++i) {
        // Tests the base names of files only; the result lists archive indices in archive order.
        if (!archive.entries[i].folder && EndsWithNoCase(BaseName(archive.entries[i].name), suffix))
            found.push_back(i);
    }
    return found;
}

// The serial id a picture's name gives: 24 hexadecimal digits and ".png".
std::optional<SerialId> SerialIdOfPictureName(std::string_view name)
{
    // The size check in EndsWithNoCase guarantees at least four characters, so cutting off ".png"
    // cannot underflow.
    name = BaseName(name);
    if (!EndsWithNoCase(name, ".png"))
        return std::nullopt;
    return SerialIdFromHex(name.substr(0, name.size() - 4));
}

// The serial id a light plot's name gives, as LightPlotFileName writes it.
std::optional<SerialId> SerialIdOfLightPlotName(std::string_view name)
{
    name = BaseName(name);
    // Takes the first 2 * size-of-SerialId characters as the id, then checks the whole name
    // against LightPlotFileName of that id, ignoring case, so any other suffix is rejected.
    const std::optional<SerialId> id = SerialIdFromHex(name.substr(0, 2 * std::tuple_size_v<SerialId>));
    if (!id)
        return std::nullopt;
    const std::string expected = LightPlotFileName(*id);
    const bool same = std::ranges::equal(name, expected, [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
    return same ? id : std::nullopt;
}

class Inspector {
public:
    explicit Inspector(ReportInspection& out)
        : m_out(out)
    { }

    void Run(std::string_view bytes)
    {
        // `problems` starts as a copy of the archive's, and later steps append to it.
        m_out.archive = ReadReportArchive(bytes);
        m_out.problems = m_out.archive.problems;
        // Nothing more is learnt from data that did not open as a zip, nor from an archive without
        // a report log.
        if (!m_out.archive.opened)
            return;
        if (!FindLog())
            return;
        const ArchiveEntry& log = m_out.archive.entries[*m_out.logEntry];
        m_out.log = ReadResultLog(log.data);
        FindPictures();
        CheckLogName(log);
        NoteOtherEntries();
        // Reanalyse needs the picture FindPictures chose, RebuildAdvance uses the serial id
        // FindPictures may set, and Decide reads the comparison Reanalyse made.
        Reanalyse();
        RebuildAdvance();
        Decide();
    }

private:
    void Problem(ProblemSeverity severity, const std::string& entry, std::string message)
    {
        m_out.problems.push_back({ severity, entry, std::move(message) });
    }

    bool FindLog()
    {
        // A .log entry counts as the log only if its data starts with "SID: "; entries that were
        // not intact have empty data and never qualify.
        const std::vector<std::size_t> logs = FilesEndingWith(m_out.archive, ".log");
        std::vector<std::size_t> reports;
        std::ranges::copy_if(logs, std::back_inserter(reports),
            [&](std::size_t i) { return std::string_view(m_out.archive.entries[i].data).starts_with(LOG_START); });
        if (reports.empty()) {
            // When no log qualifies, a damaged .log entry is named as the cause in preference to
            // plain absence.
            const bool unreadable
                = std::ranges::any_of(logs, [&](std::size_t i) { return !m_out.archive.entries[i].intact; });
            Problem(ProblemSeverity::Error, {},
                unreadable ? "the log cannot be read" : "no log: no .log entry begins with \"SID: \"");
            return false;
        }
        // Only the second log is named in the warning, and the first in archive order is read.
        if (reports.size() > 1)
            Problem(ProblemSeverity::Warning, m_out.archive.entries[reports[1]].name,
                "more than one log; the first is read");
        m_out.logEntry = reports.front();
        return true;
    }

    // The diagnosis picture and the light plot named after the log's serial
    // id; any other picture is noted.
    void FindPictures()
    {
        const std::string sid = m_out.log.sidText.value_or("");
        const std::vector<SerialId> ids = SerialIdsOfSid(sid);
        // A SID giving exactly one serial id is taken; a matching picture found below overrides
        // it.
        if (ids.size() == 1)
            m_out.serialId = ids.front();
        std::vector<std::size_t> otherPlots;
        for (const std::size_t i : FilesEndingWith(m_out.archive, ".png")) {
            const std::string& name = m_out.archive.entries[i].name;
            // Light plots are tested first, so a plot is never claimed as the diagnosis picture.
            // Only the first plot matching the SID is the report's; the rest are kept as other
            // plots.
            if (const std::optional<SerialId> plotId = SerialIdOfLightPlotName(name)) {
                if (!m_out.lightPlotEntry && SidText(*plotId) == sid)
                    m_out.lightPlotEntry = i;
                else
                    otherPlots.push_back(i);
                continue;
            }
            const std::optional<SerialId> id = SerialIdOfPictureName(name);
            // The first picture named after the SID is the report's own and sets the serial id;
            // everything else waits in m_pictures.
            if (!m_out.pictureEntry && id && SidText(*id) == sid) {
                m_out.pictureEntry = i;
                m_out.serialId = id;
            } else {
                m_pictures.push_back(i);
            }
        }
        // With no named picture, a lone unnamed one is still used, with a warning. Two or more
        // leave no picture, since none can be chosen.
        if (!m_out.pictureEntry && m_pictures.size() == 1) {
            m_out.pictureEntry = m_pictures.front();
            m_pictures.clear();
            Problem(ProblemSeverity::Warning, m_out.archive.entries[*m_out.pictureEntry].name,
                "the picture is not named after the log's serial id");
        }
        for (const std::size_t i : m_pictures)
            Problem(ProblemSeverity::Warning, m_out.archive.entries[i].name,
                "a picture not named after the log's serial id, perhaps of another frame");
        for (const std::size_t i : otherPlots)
            Problem(ProblemSeverity::Warning, m_out.archive.entries[i].name,
                "a light plot not named after the log's serial id, perhaps of another frame");
        // Plots join m_pictures only after the fallback above, so a plot is never picked as the
        // picture, yet NoteOtherEntries still counts it as known.
        m_pictures.insert(m_pictures.end(), otherPlots.begin(), otherPlots.end());
    }

    void CheckLogName(const ArchiveEntry& log)
    {
        // Case-sensitive, unlike the picture and plot names, and skipped when the log has no SID.
        if (m_out.log.sidText && BaseName(log.name) != *m_out.log.sidText + ".log")
            Problem(ProblemSeverity::Warning, log.name, "the log is not named after its serial id");
    }

    void NoteOtherEntries()
    {
        for (std::size_t i = 0; i < m_out.archive.entries.size(); ++i) {
            const ArchiveEntry& entry = m_out.archive.entries[i];
            // Comparing an index with an empty optional is false, so an unset entry marks nothing
            // as known.
            const bool known = entry.folder || i == m_out.logEntry || i == m_out.pictureEntry
                || i == m_out.lightPlotEntry || std::ranges::find(m_pictures, i) != m_pictures.end();
            if (!known)
                Problem(ProblemSeverity::Warning, entry.name, "an entry a report does not hold");
        }
    }

    void Reanalyse()
    {
        const std::vector<LoggedPacket>& packets = m_out.log.packets;
        m_out.split = InferScanSplit(packets);
        // An unknown or missing board size stops short of analysis: packets are still split and
        // classified, but no picture is loaded, compared or laid out.
        const BoardModel* model = m_out.log.boardSize ? FindBoardModel(*m_out.log.boardSize) : nullptr;
        if (model)
            LoadPicture();
        // Without a model or a decoded picture the shown axes stay default, and InferScannedAxes
        // works from the split and the packet count.
        const ShownAxes shown = model && !m_out.picture.isNull() ? ReadShownAxes(m_out.picture, *model) : ShownAxes {};
        m_out.scanned = InferScannedAxes(m_out.split, packets.size(), shown);
        // Must follow InferScannedAxes, which decides whose packets yield bad lights.
        ClassifyPackets();
        if (!model)
            return;
        // The analysis gets copies, so the lists kept in m_out stay as ClassifyPackets built them.
        BadLightList x = m_out.xBadLights;
        BadLightList y = m_out.yBadLights;
        m_out.result = AnalyseBadLights(x, y, *m_out.log.boardSize);
        // Laid out with time 0 and the inferred scanned axes, against which the saved picture is
        // then compared.
        m_out.layout = LayoutPicture(
            *m_out.result, *m_out.log.boardSize, m_out.serialId.value_or(SerialId {}), 0, m_out.scanned.axes);
        if (!m_out.picture.isNull())
            m_out.comparison = ComparePicture(m_out.picture, *m_out.layout, *model);
    }

    // Each packet feeds the light map of its axis; the values of an axis
    // whose scan was never confirmed are not counted, as the consumer did
    // not count them: its range stays the one the scan timer cleared.
    void ClassifyPackets()
    {
        const std::vector<LoggedPacket>& packets = m_out.log.packets;
        m_out.lights.SetBoardSize(m_out.log.boardSize.value_or(0));
        for (std::size_t i = 0; i < packets.size(); ++i) {
            // Packets before firstY belong to X and the rest to Y; each axis's map is reset at its
            // first packet. With firstY 0 every packet is Y and BeginScan runs once.
            const bool x = i < m_out.split.firstY;
            const int axis = x ? SCAN_AXIS_X : SCAN_AXIS_Y;
            const AxisRange& range = x ? m_out.split.xRange : m_out.split.yRange;
            if (i == 0 || i == m_out.split.firstY)
                m_out.lights.BeginScan(axis, range);
            const PacketRecord& record = packets[i].record;
            // Bad lights are collected only for axes counted as scanned, but the light map is fed
            // either way.
            if (x ? m_out.scanned.axes.x : m_out.scanned.axes.y)
                ClassifyPacket(record, range.end, x ? m_out.xBadLights : m_out.yBadLights);
            // Only the first `count` values of a record are fed.
            m_out.lights.Feed(
                axis, record.first, std::span(record.values.data(), static_cast<std::size_t>(record.count)));
        }
    }

    void LoadPicture()
    {
        // The reason is set before returning, so Decide and the picture tab can say why nothing
        // was compared.
        if (!m_out.pictureEntry) {
            m_out.comparison.reason = "the archive holds no picture";
            Problem(ProblemSeverity::Warning, {}, "no picture: the archive was saved without a diagnosis picture");
            return;
        }
        const ArchiveEntry& entry = m_out.archive.entries[*m_out.pictureEntry];
        // A damaged picture entry already carries an archive problem, so only the reason is set
        // here.
        if (!entry.intact) {
            m_out.comparison.reason = "the picture cannot be read from the archive";
            return;
        }
        m_out.picture = QImage::fromData(
            reinterpret_cast<const uchar*>(entry.data.data()), static_cast<int>(entry.data.size()), "PNG");
        // Undecodable bytes leave the picture null, which later steps treat like a missing
        // picture.
        if (m_out.picture.isNull()) {
            m_out.comparison.reason = "the picture is not a readable PNG image";
            Problem(ProblemSeverity::Error, entry.name, m_out.comparison.reason);
        }
    }

    void RebuildAdvance()
    {
        // Without an advance listing in the log nothing is rebuilt and `advance` stays empty.
        if (!m_out.log.advance)
            return;
        const LoggedAdvance& listed = *m_out.log.advance;
        AdvanceSnapshot counters;
        const auto fill = [](AdvanceTable& table, const std::vector<AdvanceEntry>& entries) {
            for (const AdvanceEntry& entry : entries) {
                // Positions outside 0 to ADVANCE_POSITIONS - 1 are dropped; a position listed
                // twice keeps its last count.
                if (entry.position >= 0 && entry.position < ADVANCE_POSITIONS)
                    table[static_cast<std::size_t>(entry.position)] = entry.count;
            }
        };
        fill(counters.xHits, listed.xHits);
        fill(counters.yHits, listed.yHits);
        fill(counters.xInterference, listed.xInterference);
        fill(counters.yInterference, listed.yInterference);
        const int boardSize = m_out.log.boardSize.value_or(0);
        // Rebuilt with the serial id settled above and time 0.
        m_out.advance = BuildAdvanceReport(counters, boardSize, m_out.serialId.value_or(SerialId {}), 0);
        if (!m_out.advance) {
            Problem(ProblemSeverity::Warning, {},
                "board size " + std::to_string(boardSize) + " has no advance report: its lists are not rebuilt");
            return;
        }
        const AdvancePositionCounts counts = AdvancePositions(boardSize).value();
        // Only the X and Y hit list lengths are checked against the board's position counts.
        if (listed.xHits.size() != static_cast<std::size_t>(counts.x)
            || listed.yHits.size() != static_cast<std::size_t>(counts.y))
            Problem(ProblemSeverity::Warning, {},
                "the advance listing counts " + std::to_string(listed.xHits.size()) + " X and "
                    + std::to_string(listed.yHits.size()) + " Y positions, not the " + std::to_string(counts.x)
                    + " and " + std::to_string(counts.y) + " of board size " + std::to_string(boardSize));
        // Compares the rebuilt list-box texts with those the log itself recorded.
        if (m_out.advance->xListBoxText != m_out.log.xListText || m_out.advance->yListBoxText != m_out.log.yListText)
            Problem(ProblemSeverity::Warning, {}, "the X and Y lists differ from those the advance listing gives");
    }

    void Decide()
    {
        const PictureComparison& comparison = m_out.comparison;
        // Differs is given only when both the scan split and the scanned axes are certain;
        // otherwise the verdict stays Uncertain.
        if (!comparison.compared)
            m_out.verdict = PictureVerdict::Uncertain;
        else if (comparison.differences.empty())
            m_out.verdict = PictureVerdict::Agrees;
        else
            m_out.verdict = m_out.split.certain() && m_out.scanned.certain() ? PictureVerdict::Differs
                                                                             : PictureVerdict::Uncertain;
    }

    ReportInspection& m_out;
    std::vector<std::size_t> m_pictures; // pictures other than the report's own
};

} // namespace

const char* PictureVerdictName(PictureVerdict verdict)
{
    // Indexed by the verdict's underlying value, so these names must stay in the enum's order.
    constexpr std::array names { "yes", "no", "uncertain" };
    return names[static_cast<std::size_t>(verdict)];
}

int ReportInspection::ErrorCount() const
{
    // Error-severity problems plus every problem the log parser reported, whatever its kind.
    const auto errors = std::ranges::count(problems, ProblemSeverity::Error, &ReportProblem::severity);
    return static_cast<int>(errors + static_cast<std::ptrdiff_t>(log.problems.size()));
}

bool ReportInspection::FoundFaults() const
{
    // Faults come from three sources: the re-analysis, a picture showing an axis not scanned, and
    // missing or interfering touch positions in the advance report. An absent result contributes
    // none.
    const bool diagnosis = result
        && (result->txChainResult != CHAIN_NONE || result->rxChainResult != CHAIN_NONE
            || !result->x.emitterProblems.empty() || !result->x.receiverProblems.empty()
            || !result->y.emitterProblems.empty() || !result->y.receiverProblems.empty());
    const bool notScanned = PictureShowsNotScanned();
    const bool touch = advance
        && (!advance->missingX.empty() || !advance->missingY.empty() || !advance->interferenceX.empty()
            || !advance->interferenceY.empty());
    return diagnosis || notScanned || touch;
}

bool ReportInspection::PictureShowsNotScanned() const
{
    // Reads what the picture shows rather than what was inferred, so an axis found unscanned only
    // from the packets does not count.
    return scanned.shown.x == AxisShown::NotScanned || scanned.shown.y == AxisShown::NotScanned;
}

ReportInspection InspectReport(std::string_view bytes)
{
    ReportInspection inspection;
    // The Inspector writes straight into `inspection` through a reference, so it must not outlive
    // it.
    Inspector(inspection).Run(bytes);
    return inspection;
}

} // namespace tarnscope
