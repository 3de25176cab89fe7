/*
 * Reads a saved result log back into a ParsedResultLog. ReadResultLog cuts the bytes at the packet
 * marker and unshifts everything after it into the packet listing. It splits the part before the
 * marker into numbered lines for HeaderReader, which takes each header row in the order the log
 * writes them. It then parses the listing row by row with ReadPacketLine. A row that does not read
 * as expected adds a LogProblem and reading goes on, so a damaged log still yields every field
 * that could be read.
 */
#include "results/ResultLogReader.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <functional>

namespace tarnscope {

namespace {

constexpr unsigned char PACKET_LOG_SHIFT = 13;
constexpr std::string_view PACKET_MARKER = "\nAuto Ori data:\r\n";
// Rows are cut to this many characters before being copied into a LogProblem.
constexpr std::size_t SHOWN_ROW_LENGTH = 80;

constexpr std::string_view SID_LABEL = "SID: ";
constexpr std::string_view DATE_LABEL = "Diagnosis date time: ";
constexpr std::string_view BOARD_SIZE_LABEL = "Board Size:";
constexpr std::string_view FIRMWARE_LABEL = "Firmware: ";
constexpr std::string_view EXTRA_ID_LABEL = "ExtarID:";
constexpr std::string_view X_LIST_LABEL = "X Coordinate bad lights: ";
constexpr std::string_view Y_LIST_LABEL = "Y Coordinate bad lights: ";
constexpr std::string_view X_HITS_LABEL = "XLED: ";
constexpr std::string_view Y_HITS_LABEL = "YLED: ";
constexpr std::string_view X_INTERFERENCE_LABEL = "X Interrupt:";
constexpr std::string_view Y_INTERFERENCE_LABEL = "Y Interrupt:";
// Same order as the tables of LoggedAdvance; ReadAdvance uses one index for its seen flags and its
// table pointers.
constexpr std::array ADVANCE_LABELS { X_HITS_LABEL, Y_HITS_LABEL, X_INTERFERENCE_LABEL, Y_INTERFERENCE_LABEL };

constexpr std::size_t MIN_SID_DIGITS = 12;
constexpr std::size_t MAX_SID_DIGITS = 24;

// One header line with its 1-based number in the log file, used for problem reports.
struct Line {
    std::string_view text; // without its line break
    int number;
};

// Lines of the text before the packet listing. The log writes every line feed
// as CR LF, so one CR is dropped per line; a list box's own CR stays.
std::vector<Line> SplitLines(std::string_view text)
{
    std::vector<Line> lines;
    int number = 1;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (end != std::string_view::npos && line.ends_with('\r'))
            line.remove_suffix(1);
        lines.push_back({ line, number++ });
        if (end == std::string_view::npos)
            break;
        // When the text ends in a line feed, nothing is left after this, so no empty line is added
        // after it.
        text.remove_prefix(end + 1);
    }
    return lines;
}

// Succeeds only when the whole text is one number that fits `value`; empty text, trailing
// characters or overflow fail, leaving `value` as it was.
bool ParseInt(std::string_view text, auto& value)
{
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end;
}

// Value of one hexadecimal digit of either case, or -1 for anything else.
int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Two hexadecimal digits per byte into `out`; false on any other character.
bool ParseHexBytes(std::string_view hex, std::uint8_t* out)
{
    // Callers pass an even number of digits, and `out` must hold hex.size() / 2 bytes; with an odd
    // count the last digit would not be read.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        const int high = HexDigit(hex[i]);
        const int low = HexDigit(hex[i + 1]);
        if (high < 0 || low < 0)
            return false;
        out[i / 2] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return true;
}

// Only 0-9 and A-F, so lower-case digits fail; empty text passes.
bool IsUpperHex(std::string_view text)
{
    return std::ranges::all_of(text, [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); });
}

bool IsDate(std::string_view text)
{
    // Each 'd' must be a digit and every other character must match exactly; the ranges of months
    // or hours are not checked.
    constexpr std::string_view pattern = "dddd-dd-dd dd:dd:dd";
    if (text.size() != pattern.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (pattern[i] == 'd' ? !digit : text[i] != pattern[i])
            return false;
    }
    return true;
}

// Walks the lines of the log's header rows in the order the log writes them.
class HeaderReader {
public:
    HeaderReader(std::vector<Line> lines, ParsedResultLog& log)
        : m_lines(std::move(lines))
        , m_log(log)
    { }

    // Each row is searched for from where the previous one was taken, so after a missing row the
    // next label is searched from the same place.
    void Read()
    {
        ReadSid();
        ExpectBlank();
        ReadDate();
        ExpectBlank();
        ReadNumber(BOARD_SIZE_LABEL, m_log.boardSize);
        ReadNumber(FIRMWARE_LABEL, m_log.firmware);
        ReadExtraId();
        ReadList(X_LIST_LABEL, m_log.xListText);
        ReadList(Y_LIST_LABEL, m_log.yListText);
        ReadAdvance();
    }

private:
    bool AtEnd() const { return m_next >= m_lines.size(); }

    void Problem(const Line& line, std::string message)
    {
        // false: a line of the log file, not of the packet listing.
        m_log.problems.push_back({ line.number, false, std::string(line.text.substr(0, SHOWN_ROW_LENGTH)), message });
    }

    void MissingRow(std::string_view label)
    {
        // When every line has been used, the last line's number is given, or 1 for an empty
        // header.
        const int number = AtEnd() ? (m_lines.empty() ? 1 : m_lines.back().number) : m_lines[m_next].number;
        m_log.problems.push_back({ number, false, {}, "the \"" + std::string(label) + "\" row is missing" });
    }

    // The next line that begins with `label`, with the text after it. Lines
    // passed over on the way are reported; when no line has the label,
    // nothing is taken and the row is reported missing.
    std::optional<std::string_view> TakeRow(std::string_view label)
    {
        std::size_t found = m_next;
        while (found < m_lines.size() && !m_lines[found].text.starts_with(label))
            ++found;
        if (found == m_lines.size()) {
            MissingRow(label);
            return std::nullopt;
        }
        // Blank lines passed over are not reported; any other line passed over is.
        for (; m_next < found; ++m_next) {
            if (!m_lines[m_next].text.empty())
                Problem(m_lines[m_next], "unexpected row before \"" + std::string(label) + "\"");
        }
        // Moves past the taken row, so Current() refers to it.
        return m_lines[m_next++].text.substr(label.size());
    }

    // The row TakeRow took last.
    const Line& Current() const { return m_lines[m_next - 1]; }

    void ExpectBlank()
    {
        // Consumes at most one blank line; when none is there, nothing is reported.
        if (!AtEnd() && m_lines[m_next].text.empty())
            ++m_next;
    }

    void ReadSid()
    {
        const auto sid = TakeRow(SID_LABEL);
        if (!sid)
            return;
        // Stored even when malformed, so the text can still be shown.
        m_log.sidText = std::string(*sid);
        if (sid->size() < MIN_SID_DIGITS || sid->size() > MAX_SID_DIGITS || !IsUpperHex(*sid))
            Problem(Current(), "the serial id is not 12 to 24 upper-case hexadecimal digits");
    }

    void ReadDate()
    {
        const auto date = TakeRow(DATE_LABEL);
        if (!date)
            return;
        // A date that does not fit the pattern is not stored.
        if (IsDate(*date))
            m_log.date = std::string(*date);
        else
            Problem(Current(), "the date is not YYYY-MM-DD HH:MM:SS");
    }

    void ReadNumber(std::string_view label, std::optional<int>& field)
    {
        const auto text = TakeRow(label);
        if (!text)
            return;
        int value = 0;
        if (ParseInt(*text, value))
            field = value;
        else
            Problem(Current(), "not a whole number");
    }

    void ReadExtraId()
    {
        const auto hex = TakeRow(EXTRA_ID_LABEL);
        if (!hex)
            return;
        HidReport report {};
        // Exactly two digits per report byte are needed; any other length or a non-hexadecimal
        // character leaves extraId empty.
        if (hex->size() == 2 * report.size() && ParseHexBytes(*hex, report.data()))
            m_log.extraId = report;
        else
            Problem(Current(), "the extra id is not 128 hexadecimal digits");
    }

    // The heading, then the list box text after a tab, up to the blank line
    // the log ends it with. Inner line breaks of the list keep their own CR,
    // so a list line is never blank.
    void ReadList(std::string_view label, std::string& text)
    {
        // A missing heading, or a heading on the last line, leaves `text` empty.
        if (!TakeRow(label) || AtEnd())
            return;
        std::string_view first = m_lines[m_next].text;
        if (first.starts_with('\t'))
            first.remove_prefix(1);
        else
            Problem(m_lines[m_next], "the list text does not begin with a tab");
        text = std::string(first);
        // Following lines are joined with a line feed and each keeps the CR left at its end, so
        // the joined text has CR LF breaks.
        for (++m_next; !AtEnd() && !m_lines[m_next].text.empty(); ++m_next)
            text += "\n" + std::string(m_lines[m_next].text);
        ExpectBlank();
    }

    static std::optional<std::size_t> AdvanceLabel(std::string_view text)
    {
        // Matches only a line that is exactly the label, trailing space included; the result is
        // its index in ADVANCE_LABELS.
        const auto found = std::ranges::find(ADVANCE_LABELS, text);
        if (found == ADVANCE_LABELS.end())
            return std::nullopt;
        return static_cast<std::size_t>(found - ADVANCE_LABELS.begin());
    }

    // "(position,count)," entries; false at the first character that does not fit.
    static bool ParseEntries(std::string_view text, std::vector<AdvanceEntry>& entries)
    {
        while (!text.empty()) {
            // Every entry must end in "),": "(0,5),(1,3)," gives entries {0,5} and {1,3}, while
            // "(0,5)" fails. Entries read before a failure stay in the table.
            const std::size_t close = text.find("),");
            if (!text.starts_with('(') || close == std::string_view::npos)
                return false;
            const std::string_view pair = text.substr(1, close - 1);
            const std::size_t comma = pair.find(',');
            AdvanceEntry entry;
            if (comma == std::string_view::npos || !ParseInt(pair.substr(0, comma), entry.position)
                || !ParseInt(pair.substr(comma + 1), entry.count))
                return false;
            entries.push_back(entry);
            text.remove_prefix(close + 2);
        }
        return true;
    }

    // What follows the lists: nothing, or the four tables of the advance listing.
    void ReadAdvance()
    {
        std::vector<AdvanceEntry>* table = nullptr;
        std::array<bool, ADVANCE_LABELS.size()> seen {};
        LoggedAdvance advance;
        std::array tables { &advance.xHits, &advance.yHits, &advance.xInterference, &advance.yInterference };
        for (; !AtEnd(); ++m_next) {
            const Line& line = m_lines[m_next];
            if (line.text.empty())
                continue;
            // A label switches the table that the following rows are added to; a repeated label
            // adds its rows to the same table again.
            if (const auto label = AdvanceLabel(line.text)) {
                if (seen[*label])
                    Problem(line, "the advance table appears twice");
                seen[*label] = true;
                table = tables[*label];
            } else if (!table) {
                Problem(line, "unexpected row after the lists");
            } else if (!ParseEntries(line.text, *table)) {
                Problem(line, "not a list of (position,count), entries");
            }
        }
        // With no label seen at all, `advance` stays empty, which is how a log without an advance
        // listing reads.
        if (!table)
            return;
        // Missing tables are reported, and the listing is still stored with those tables empty.
        for (std::size_t i = 0; i < seen.size(); ++i) {
            if (!seen[i])
                MissingRow(ADVANCE_LABELS[i]);
        }
        CheckHitPositions(advance.xHits, X_HITS_LABEL);
        CheckHitPositions(advance.yHits, Y_HITS_LABEL);
        m_log.advance = std::move(advance);
    }

    // The hit tables list every position of the axis from 0 in order.
    void CheckHitPositions(const std::vector<AdvanceEntry>& hits, std::string_view label)
    {
        for (std::size_t i = 0; i < hits.size(); ++i) {
            if (hits[i].position != static_cast<int>(i)) {
                m_log.problems.push_back({ 0, false, std::string(label),
                    "the table skips or repeats a position at entry " + std::to_string(i) });
                return;
            }
        }
    }

    std::vector<Line> m_lines;
    std::size_t m_next = 0;
    ParsedResultLog& m_log;
};

void ReadPacketLine(std::string_view text, int number, ParsedResultLog& log)
{
    // Problems here are marked as in the packet listing and carry the listing's own line number.
    const auto problem = [&](std::string message) {
        log.problems.push_back({ number, true, std::string(text.substr(0, SHOWN_ROW_LENGTH)), std::move(message) });
    };
    const std::size_t comma = text.find(',');
    const std::size_t close = text.find("]:");
    LoggedPacket packet;
    packet.line = number;
    PacketRecord& record = packet.record;
    // The comma must come before "]:". For example, "[3,7]:0A1B" gives first 3, end 7 and the two
    // values 0x0A and 0x1B.
    if (!text.starts_with('[') || comma == std::string_view::npos || close == std::string_view::npos || comma > close
        || !ParseInt(text.substr(1, comma - 1), record.first)
        || !ParseInt(text.substr(comma + 1, close - comma - 1), record.end)) {
        problem("not a \"[first,end]:values\" row");
        return;
    }
    std::string_view hex = text.substr(close + 2);
    if (hex.size() % 2 != 0) {
        problem("odd number of hexadecimal digits");
        return;
    }
    if (hex.size() > 2 * MAX_PACKET_VALUES) {
        // No packet carries more; the worker never logs more.
        problem("more than " + std::to_string(MAX_PACKET_VALUES) + " values; the first are used");
        // After this problem is reported, the row is still read and added from its shortened
        // digits.
        hex = hex.substr(0, 2 * MAX_PACKET_VALUES);
    }
    // A bad digit drops the whole row, including any values already written into the record.
    if (!ParseHexBytes(hex, record.values.data())) {
        problem("a value is not hexadecimal");
        return;
    }
    // The number of bytes parsed, at most MAX_PACKET_VALUES.
    record.count = static_cast<std::int32_t>(hex.size() / 2);
    log.packets.push_back(packet);
}

void ReadPacketListing(ParsedResultLog& log)
{
    std::string_view rest = log.packetListing;
    int number = 1;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        // A last row without a line end is reported and still parsed.
        if (end == std::string_view::npos) {
            log.problems.push_back({ number, true, std::string(line.substr(0, SHOWN_ROW_LENGTH)),
                "the last row has no line end: the log may be cut short" });
        }
        // An empty row is reported and adds no packet.
        if (line.empty())
            log.problems.push_back({ number, true, {}, "empty row" });
        else
            ReadPacketLine(line, number, log);
        if (end == std::string_view::npos)
            break;
        rest.remove_prefix(end + 1);
        ++number;
    }
}

} // namespace

std::string UnshiftPacketListing(std::string_view shifted)
{
    // The subtraction is done on unsigned char, so it wraps modulo 256 whatever the sign of char.
    std::string text(shifted.size(), '\0');
    std::ranges::transform(shifted, text.begin(),
        [](char c) { return static_cast<char>(static_cast<unsigned char>(c) - PACKET_LOG_SHIFT); });
    return text;
}

ParsedResultLog ReadResultLog(std::string_view bytes)
{
    ParsedResultLog log;
    const std::size_t marker = bytes.find(PACKET_MARKER);
    std::string_view header = bytes;
    if (marker != std::string_view::npos) {
        // The header keeps the marker's leading line feed, so its last row ends in a line feed
        // like the others.
        header = bytes.substr(0, marker + 1);
        log.hasPacketListing = true;
        log.packetListing = UnshiftPacketListing(bytes.substr(marker + PACKET_MARKER.size()));
    }
    std::vector<Line> lines = SplitLines(header);
    // A blank line left at the very end, as when a CR LF is followed by the marker's line feed, is
    // dropped so HeaderReader does not read it as a row.
    if (!lines.empty() && lines.back().text.empty() && header.ends_with('\n'))
        lines.pop_back();
    HeaderReader(std::move(lines), log).Read();
    if (log.hasPacketListing)
        ReadPacketListing(log);
    else
        log.problems.push_back({ 0, false, {}, "the \"Auto Ori data:\" row is missing: no packet listing" });
    return log;
}

std::optional<SerialId> SerialIdFromHex(std::string_view hex)
{
    SerialId id {};
    // Exactly two digits per id byte, of either case; any other length gives none.
    if (hex.size() != 2 * id.size() || !ParseHexBytes(hex, id.data()))
        return std::nullopt;
    return id;
}

std::vector<SerialId> SerialIdsOfSid(std::string_view sidText)
{
    std::vector<SerialId> found;
    // Lower-case digits or other characters give no id.
    if (!IsUpperHex(sidText))
        return found;
    SerialId id {};
    // Each byte is one digit (below 0x10) or two digits not starting with 0.
    std::function<void(std::size_t, std::size_t)> place = [&](std::size_t byte, std::size_t at) {
        // `byte` is the next id byte to fill and `at` is the next digit to use. Once every byte is
        // filled, the id counts only if every digit was used.
        const std::size_t left = id.size() - byte;
        if (left == 0) {
            if (at == sidText.size())
                found.push_back(id);
            return;
        }
        const std::size_t digits = sidText.size() - at;
        // Prunes splits that cannot finish, since each remaining byte needs one or two digits.
        // With 12 bytes and 13 digits, exactly one byte takes two digits, which gives at most 12
        // ids.
        if (digits < left || digits > 2 * left)
            return;
        id[byte] = static_cast<std::uint8_t>(HexDigit(sidText[at]));
        place(byte + 1, at + 1);
        // A two-digit byte cannot start with 0, because "%X" writes values from 0x10 up without a
        // leading zero.
        if (sidText[at] != '0' && at + 1 < sidText.size()) {
            id[byte] = static_cast<std::uint8_t>(HexDigit(sidText[at]) << 4 | HexDigit(sidText[at + 1]));
            place(byte + 1, at + 2);
        }
    };
    place(0, 0);
    return found;
}

} // namespace tarnscope
