/*
 * Turns diagnosis records and advance reports into the JSON documents and terminal summaries the
 * command line prints, and reads a dumped state back into a record. The output side builds nested
 * objects from three sources: the record's board fields, its result's block tables and problem
 * LEDs, and its picture layout when there is one. The input side parses the text first. Each field
 * is then read by a helper that writes the first error into one shared string, and that string
 * becomes a BadData fault naming the source. StateJson writes exactly the keys RecordFromState
 * reads, so a dumped state can be read back.
 */
#include "cli/DiagnosisJson.h"

#include "cli/CliOutput.h"
#include "common/JsonInput.h"
#include "diagnosis/BoardModel.h"
#include "diagnosis/ProblemText.h"

#include <charconv>
#include <filesystem>
#include <limits>
#include <sstream>
#include <utility>

namespace tarnscope {

namespace {

using nlohmann::json;

// Gives one {length, result} object per block for indexes 0 to count-1. The count comes from the
// model's nX or nY, so the table must hold at least that many entries.
json BlocksJson(const BlockTable& table, int count)
{
    json blocks = json::array();
    for (int b = 0; b < count; ++b)
        blocks.push_back({ { "length", table[b].length }, { "result", table[b].result } });
    return blocks;
}

json LedsJson(const std::vector<ProblemLed>& leds)
{
    json list = json::array();
    for (const ProblemLed& led : leds)
        list.push_back({ { "block", led.block }, { "index", led.index } });
    return list;
}

// Advance positions with the block and index they have on the board (null
// where no block takes them).
json PositionsJson(const std::vector<int>& positions, int axis, int boardSize)
{
    json list = json::array();
    for (int position : positions) {
        // PlaceLed maps the raw position onto the given axis of a board of boardSize. When it
        // returns NO_BLOCK, both "block" and "index" are null, so a reader only has to test one of
        // them.
        const LedPlacement led = PlaceLed(axis, boardSize, position);
        const bool placed = led.block != NO_BLOCK;
        list.push_back({ { "position", position }, { "block", placed ? json(led.block) : json(nullptr) },
            { "index", placed ? json(led.index) : json(nullptr) } });
    }
    return list;
}

json MarksJson(const std::vector<Mark>& marks)
{
    json list = json::array();
    for (Mark mark : marks)
        list.push_back(MarkName(mark));
    return list;
}

json ScannedAxesJson(ScannedAxes scanned)
{
    return { { "x", scanned.x }, { "y", scanned.y } };
}

bool ParseSerialId(const std::string& hex, SerialId& serial)
{
    // Each byte takes two hex digits, so the text must be exactly twice the byte count long. For
    // example, the pair "0A" gives the byte 10.
    if (hex.size() != serial.size() * 2)
        return false;
    for (std::size_t i = 0; i < serial.size(); ++i) {
        const char* begin = hex.data() + 2 * i;
        // Each pair is parsed on its own. The ptr check rejects a pair where only the first
        // character is a digit, such as "7g", which would otherwise stop after one character and
        // still succeed.
        auto [ptr, ec] = std::from_chars(begin, begin + 2, serial[i], 16);
        if (ec != std::errc() || ptr != begin + 2)
            return false;
    }
    return true;
}

// A whole number that fits `T`; anything else (a fraction, a number too large
// for the field) is an error naming the field, never converted.
template<typename T> bool FitWhole(const json& value, T& out)
{
    // nlohmann marks non-negative integers as unsigned, so that branch must come first. in_range
    // refuses a value the type cannot hold, for example 300 for a uint8_t, before the cast could
    // wrap it. Fractions, strings and other kinds fall through to false, and out is left untouched
    // in every failing case.
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (!std::in_range<T>(number))
            return false;
        out = static_cast<T>(number);
        return true;
    }
    if (value.is_number_integer()) {
        const auto number = value.get<std::int64_t>();
        if (!std::in_range<T>(number))
            return false;
        out = static_cast<T>(number);
        return true;
    }
    return false;
}

template<typename T> std::string WholeNumberError(const std::string& field)
{
    // Prints both bounds as numbers. For std::int32_t and the field "xBadLights[2]" it reads
    // "xBadLights[2] must be a whole number from -2147483648 to 2147483647".
    return field + " must be a whole number from " + std::to_string(std::numeric_limits<T>::min()) + " to "
        + std::to_string(std::numeric_limits<T>::max());
}

// `key` of the state; a missing optional one keeps the value as it is.
template<typename T> bool ReadWhole(const json& state, const char* key, bool required, T& out, std::string& error)
{
    const auto value = state.find(key);
    // A missing required key sets the error and fails. A missing optional key succeeds and leaves
    // out as it was, so the record keeps its default value.
    if (value == state.end()) {
        if (required)
            error = std::string(key) + " is missing";
        return !required;
    }
    if (FitWhole(*value, out))
        return true;
    error = WholeNumberError<T>(key);
    return false;
}

bool ReadBadLights(const json& state, const char* key, BadLightList& list, std::string& error)
{
    const auto value = state.find(key);
    // Unlike the whole-number fields, each lights list is required. Elements are converted in
    // order, and the error names the first index that does not fit.
    if (value == state.end() || !value->is_array()) {
        error = std::string(key) + " must be a list of whole numbers";
        return false;
    }
    list.resize(value->size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (!FitWhole((*value)[i], list[i])) {
            error = WholeNumberError<std::int32_t>(std::string(key) + "[" + std::to_string(i) + "]");
            return false;
        }
    }
    return true;
}

// Older states have no "scannedAxes": both axes count as scanned.
bool ReadScannedAxes(const json& state, ScannedAxes& scanned, std::string& error)
{
    const auto value = state.find("scannedAxes");
    // When the key is absent, `scanned` is returned exactly as the caller passed it.
    if (value == state.end())
        return true;
    // Fails when the value is not an object, or when the axis key is missing or not a boolean.
    // Because of the &&, "y" is never looked at when "x" fails.
    const auto flag = [&](const char* axis, bool& out) {
        if (!value->is_object() || !value->contains(axis) || !value->at(axis).is_boolean())
            return false;
        out = value->at(axis).get<bool>();
        return true;
    };
    if (flag("x", scanned.x) && flag("y", scanned.y))
        return true;
    error = "scannedAxes must hold x and y, each true or false";
    return false;
}

} // namespace

json BoardJson(const DiagnosisRecord& record)
{
    return { { "size", record.boardSize }, { "firmware", record.firmware },
        { "serialId", SerialIdHex(record.serialId) } };
}

json MeasuredJson(const DiagnosisRecord& record)
{
    // "badLights" holds only the number of suspicious values on each axis, not the values
    // themselves.
    return { { "board", BoardJson(record) },
        { "badLights", { { "x", record.xBadLights.size() }, { "y", record.yBadLights.size() } } } };
}

json DiagnosisJson(const DiagnosisRecord& record, std::string_view kind)
{
    // JsonDocument(kind) provides the base object. update() then merges the "board" and
    // "badLights" keys of MeasuredJson into it at the top level.
    json doc = JsonDocument(kind);
    doc.update(MeasuredJson(record));
    doc["picture"] = record.picturePath.empty() ? json(nullptr) : json(record.picturePath);
    // An axis the frame never confirmed has no verdict: its boxes and cables are "not-scanned".
    doc["scannedAxes"] = ScannedAxesJson(record.scanned);
    // Dereferences both record.result and result.model with no check, so both must be set.
    const DiagnosisResult& result = *record.result;
    const int nX = result.model->nX;
    const int nY = result.model->nY;
    doc["model"] = { { "nX", nX }, { "nY", nY } };
    doc["txChainResult"] = result.txChainResult;
    doc["txChainKind"] = ChainKind(result.txChainResult);
    doc["rxChainResult"] = result.rxChainResult;
    doc["rxChainKind"] = ChainKind(result.rxChainResult);
    // The X emitter and receiver tables are cut to nX blocks, and the Y tables to nY blocks.
    doc["blocks"]
        = { { "emitterX", BlocksJson(result.x.emitter, nX) }, { "emitterY", BlocksJson(result.y.emitter, nY) },
              { "receiverX", BlocksJson(result.x.receiver, nX) }, { "receiverY", BlocksJson(result.y.receiver, nY) } };
    doc["problemLeds"] = { { "emitterX", LedsJson(result.x.emitterProblems) },
        { "emitterY", LedsJson(result.y.emitterProblems) }, { "receiverX", LedsJson(result.x.receiverProblems) },
        { "receiverY", LedsJson(result.y.receiverProblems) } };
    // Without a layout, "boxes", "cables" and "problemText" are left out of the document
    // altogether rather than set to null.
    if (record.layout) {
        const PictureLayout& layout = *record.layout;
        doc["boxes"] = { { "x", MarksJson(layout.xBoxes) }, { "y", MarksJson(layout.yBoxes) } };
        doc["cables"]
            = { { "emitter", MarksJson(layout.emitterCables) }, { "receiver", MarksJson(layout.receiverCables) } };
        doc["problemText"] = layout.problemText;
    }
    return doc;
}

bool DiagnosisFoundProblems(const DiagnosisRecord& record)
{
    // A record with no result reports no problems.
    if (!record.result)
        return false;
    const DiagnosisResult& r = *record.result;
    // A fault is any chain result other than CHAIN_NONE, or any non-empty list among the four
    // problem-LED lists.
    return r.txChainResult != CHAIN_NONE || r.rxChainResult != CHAIN_NONE || !r.x.emitterProblems.empty()
        || !r.x.receiverProblems.empty() || !r.y.emitterProblems.empty() || !r.y.receiverProblems.empty();
}

json StateJson(const DiagnosisRecord& record)
{
    // Holds only the analysis inputs under the keys RecordFromState reads. Result, layout and file
    // paths are not stored, so reading the state back gives a record that still has to be
    // analysed.
    return { { "boardSize", record.boardSize }, { "firmware", record.firmware },
        { "serialId", SerialIdHex(record.serialId) }, { "analysisTime", record.analysisTime },
        { "xBadLights", record.xBadLights }, { "yBadLights", record.yBadLights },
        { "scannedAxes", ScannedAxesJson(record.scanned) } };
}

std::optional<DiagnosisRecord> RecordFromState(const std::string& text, const std::string& source, InputError& fault)
{
    const auto parsed = ParseJsonInput(text, source, fault);
    if (!parsed)
        return std::nullopt;
    const json& state = *parsed;
    std::string error;
    // Builds the fault from the current error, prefixed with the source, for example "state.json:
    // boardSize is missing". It then returns nullopt, which converts to the function's optional
    // return type.
    const auto badData = [&] {
        fault = { InputFault::BadData, source, source + ": " + error };
        return std::nullopt;
    };
    if (!state.is_object()) {
        error = "the state is not a JSON object";
        return badData();
    }
    DiagnosisRecord record;
    // The && chain stops at the first reader that fails, so `error` only ever names one problem,
    // and the order of the fields decides which problem is reported.
    const bool read = ReadWhole(state, "boardSize", true, record.boardSize, error)
        && ReadWhole(state, "firmware", false, record.firmware, error)
        && ReadWhole(state, "analysisTime", false, record.analysisTime, error)
        && ReadBadLights(state, "xBadLights", record.xBadLights, error)
        && ReadBadLights(state, "yBadLights", record.yBadLights, error)
        && ReadScannedAxes(state, record.scanned, error);
    if (!read)
        return badData();
    const auto serial = state.find("serialId");
    // The serial id is checked last and is required. It must be a string that ParseSerialId
    // accepts completely, otherwise the read fails.
    if (serial == state.end() || !serial->is_string() || !ParseSerialId(serial->get<std::string>(), record.serialId)) {
        error = "serialId must be 24 hexadecimal digits";
        return badData();
    }
    return record;
}

json AdvanceJson(const AdvanceReport& report, int boardSize)
{
    json doc = JsonDocument("advance");
    doc["boardSize"] = boardSize;
    // Each position list is run through PositionsJson, so every entry carries "position", "block"
    // and "index", and positions outside every block have null block and index.
    doc["missing"] = { { "x", PositionsJson(report.missingX, SCAN_AXIS_X, boardSize) },
        { "y", PositionsJson(report.missingY, SCAN_AXIS_Y, boardSize) } };
    doc["interference"] = { { "x", PositionsJson(report.interferenceX, SCAN_AXIS_X, boardSize) },
        { "y", PositionsJson(report.interferenceY, SCAN_AXIS_Y, boardSize) } };
    doc["xList"] = report.xListBoxText;
    doc["yList"] = report.yListBoxText;
    doc["report"] = report.reportText;
    doc["advanceLog"] = report.advanceLog;
    doc["saved"] = nullptr;
    return doc;
}

std::string MeasuredSummary(const DiagnosisRecord& record)
{
    std::ostringstream out;
    out << "Board size " << record.boardSize << ", firmware " << record.firmware << ", serial id "
        << SerialIdHex(record.serialId) << "\n";
    out << "Suspicious light values: X " << record.xBadLights.size() << ", Y " << record.yBadLights.size() << "\n";
    return out.str();
}

std::string DiagnosisSummary(const DiagnosisRecord& record, const std::string& archive)
{
    // With an archive, only the file name is kept and the archive is added. For example,
    // "/tmp/r/pic.png" with archive "r.rep" prints as "pic.png in r.rep".
    const auto where = [&](const std::string& path) {
        return archive.empty() ? path : std::filesystem::path(path).filename().string() + " in " + archive;
    };
    std::ostringstream out;
    out << MeasuredSummary(record);
    // Like DiagnosisJson, this dereferences record.result without a check.
    const DiagnosisResult& r = *record.result;
    out << "Emitter chain: " << r.txChainResult << ", receiver chain: " << r.rxChainResult << "\n";
    if (record.layout && !record.layout->problemText.empty())
        out << record.layout->problemText;
    // If problems were found, "Problems found." is printed whatever was scanned. If none were
    // found and both axes were scanned, "No problem found." is printed. If none were found and an
    // axis is missing, neither line appears and only the Incomplete line follows.
    if (DiagnosisFoundProblems(record))
        out << "Problems found.\n";
    else if (record.scanned.all())
        out << "No problem found.\n";
    if (!record.scanned.all())
        out << "Incomplete: an axis was not scanned.\n";
    if (!record.picturePath.empty())
        out << "Picture: " << where(record.picturePath) << "\n";
    if (!record.lightPlotPath.empty())
        out << "Light plot: " << where(record.lightPlotPath) << "\n";
    return out.str();
}

} // namespace tarnscope
