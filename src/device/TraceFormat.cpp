/*
 * Writes and reads hid-recorder text. The Append functions add pieces of a trace to a caller's
 * string: the preamble, a device header, a device switch, or one event line with its tag, its time
 * and, for reports, a length and hex bytes. ParseTrace splits the text into trimmed lines and
 * feeds them in order to TraceParser, which dispatches on the first characters; a LineReader takes
 * words from the rest of the line and writes any failure, prefixed with the line number, into the
 * shared error string. Each line applies to the device set by the last D: line, 0 before any, and
 * the first failing line ends the parse.
 */
#include "device/TraceFormat.h"

#include "device/ReportDescriptor.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <fstream>
#include <sstream>

namespace tarnscope {

namespace {

constexpr std::int64_t MICROSECONDS = 1000000;
constexpr char HEX_DIGITS[] = "0123456789abcdef";
// Longest pieces of an event line: "# O: ", 19 digits of seconds, the point
// and 6 digits, and a length.
constexpr std::size_t TAG_CHARS_MAX = 5;
// 19 digits of seconds, the point and 6 digits of microseconds.
constexpr std::size_t TIME_CHARS_MAX = 26;
constexpr std::size_t LENGTH_CHARS_MAX = 20;

// The final return is reached only for a value outside the enum.
std::string_view TagOf(TraceEventKind kind)
{
    switch (kind) {
    case TraceEventKind::Input:
        return "E: ";
    case TraceEventKind::Output:
        return "# O: ";
    case TraceEventKind::Arrived:
        return "# A: ";
    case TraceEventKind::Removed:
        return "# U: ";
    }
    return "# ";
}

// "SSSSSS.UUUUUU", seconds padded to six digits as hid-recorder writes them.
char* PutTime(char* out, std::int64_t timeUs)
{
    // Example: 1234567 us gives seconds 1 and micros 234567, written as 000001.234567; seconds
    // with more than six digits are written in full.
    const std::int64_t seconds = timeUs / MICROSECONDS;
    const std::int64_t micros = timeUs % MICROSECONDS;
    char digits[20];
    const char* end = std::to_chars(digits, digits + sizeof digits, seconds).ptr;
    for (auto length = end - digits; length < 6; ++length)
        *out++ = '0';
    out = std::copy(static_cast<const char*>(digits), end, out);
    *out++ = '.';
    // Always six fraction digits, from the hundred-thousands place down, so 5 us is written as
    // .000005.
    for (std::int64_t scale = MICROSECONDS / 10; scale > 0; scale /= 10)
        *out++ = static_cast<char>('0' + micros / scale % 10);
    return out;
}

// " xx xx ..." lower-case.
void AppendHexBytes(std::string& out, std::span<const std::uint8_t> bytes)
{
    // Hex text is built 64 bytes at a time in a stack buffer of 3 characters per byte and appended
    // once per chunk.
    constexpr std::size_t CHUNK = 64;
    char text[3 * CHUNK];
    for (std::size_t start = 0; start < bytes.size(); start += CHUNK) {
        char* pos = text;
        for (std::uint8_t byte : bytes.subspan(start, std::min(CHUNK, bytes.size() - start))) {
            *pos++ = ' ';
            *pos++ = HEX_DIGITS[byte >> 4];
            *pos++ = HEX_DIGITS[byte & 0xF];
        }
        out.append(text, pos);
    }
}

// width pads with leading zeros: 0x1a in base 16 with width 4 gives 001a.
void AppendNumber(std::string& out, std::uint64_t value, int base = 10, int width = 0)
{
    char digits[24];
    const char* end = std::to_chars(digits, digits + sizeof digits, value, base).ptr;
    for (auto length = end - digits; length < width; ++length)
        out += '0';
    out.append(static_cast<const char*>(digits), end);
}

std::string Quoted(std::string_view text)
{
    std::string quoted(1, '"');
    quoted.append(text);
    quoted += '"';
    return quoted;
}

// Digits only, the whole text.
bool ParseWhole(std::string_view text, std::int64_t& value)
{
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars accepts a leading minus, so it is refused here; the whole text must be consumed,
    // so 12a fails.
    return !text.empty() && text.front() != '-' && ec == std::errc {} && ptr == text.data() + text.size();
}

// One line being read: words are taken from the front, each check names the line.
class LineReader {
public:
    LineReader(std::string_view rest, int lineNumber, std::string& error)
        : m_rest(rest)
        , m_line(lineNumber)
        , m_error(error)
    { }

    bool fail(const std::string& what)
    {
        m_error = "line " + std::to_string(m_line) + ": " + what;
        return false;
    }

    // Words are split on spaces only; what remains keeps its leading space, and an empty view
    // means no word is left.
    std::string_view word()
    {
        const std::size_t start = m_rest.find_first_not_of(' ');
        if (start == std::string_view::npos) {
            m_rest = {};
            return {};
        }
        const std::size_t end = m_rest.find(' ', start);
        const std::string_view word = m_rest.substr(start, end - start);
        m_rest = end == std::string_view::npos ? std::string_view {} : m_rest.substr(end);
        return word;
    }

    // base 16 takes no 0x prefix, and a value that does not fit in T fails.
    template<typename T> bool number(T& value, int base, const char* what)
    {
        const std::string_view text = word();
        const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
        if (text.empty() || ec != std::errc {} || ptr != text.data() + text.size())
            return fail(std::string("expected ") + what + ", got " + Quoted(text));
        return true;
    }

    // "S.U": seconds, a point and microseconds (as hid-recorder's readers take it).
    bool time(std::int64_t& timeUs)
    {
        // The fraction is a count of microseconds, not a decimal fraction: 12.5 gives 12000005 and
        // 12.500000 gives 12500000; a fraction of 1000000 or more is refused.
        const std::string_view text = word();
        const std::size_t point = text.find('.');
        std::int64_t seconds = -1;
        std::int64_t micros = -1;
        if (point != std::string_view::npos) {
            const std::string_view whole = text.substr(0, point);
            const std::string_view fraction = text.substr(point + 1);
            // Setting seconds to -1 makes the check below refuse the stamp.
            if (!ParseWhole(whole, seconds) || !ParseWhole(fraction, micros))
                seconds = -1;
        }
        if (seconds < 0 || micros < 0 || micros >= MICROSECONDS)
            return fail(std::string("expected a time stamp seconds.microseconds, got ") + Quoted(text));
        timeUs = seconds * MICROSECONDS + micros;
        return true;
    }

    // A length, then exactly that many hex bytes to the end of the line.
    bool sizedBytes(std::vector<std::uint8_t>& bytes, const char* what)
    {
        std::size_t length = 0;
        if (!number(length, 10, what))
            return false;
        // Bytes are appended to whatever the vector already holds; descriptor() clears it first.
        for (std::string_view text = word(); !text.empty(); text = word()) {
            std::uint8_t byte = 0;
            const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), byte, 16);
            // More than two hex digits are refused even where from_chars would take them, as with
            // 0ff.
            if (text.size() > 2 || ec != std::errc {} || ptr != text.data() + text.size())
                return fail(Quoted(text) + " is not a hex byte");
            bytes.push_back(byte);
        }
        // Example: 3 01 02 fails with says 3 bytes but 2 follow.
        if (bytes.size() != length)
            return fail(std::string(what) + " says " + std::to_string(length) + " bytes but "
                + std::to_string(bytes.size()) + " follow");
        return true;
    }

    // Used for N: and P:, so names and paths containing spaces stay whole.
    std::string_view rest() const
    {
        const std::size_t start = m_rest.find_first_not_of(' ');
        return start == std::string_view::npos ? std::string_view {} : m_rest.substr(start);
    }

private:
    std::string_view m_rest;
    int m_line;
    std::string& m_error;
};

class TraceParser {
public:
    explicit TraceParser(std::string& error)
        : m_error(error)
    { }

    // Lines arrive already trimmed; empty ones are skipped.
    bool line(std::string_view text, int number)
    {
        if (text.empty())
            return true;
        if (text.front() == '#')
            return comment(text.substr(1), number);
        // Any line that is not a comment must start with one letter and a colon.
        if (text.size() < 2 || text[1] != ':')
            return LineReader({}, number, m_error).fail(std::string("not a hid-recorder line: ") + Quoted(text));
        LineReader in(text.substr(2), number, m_error);
        switch (text.front()) {
        case 'D': {
            int index = 0;
            if (!in.number(index, 10, "a device index"))
                return false;
            if (index < 0)
                return in.fail("a device index is never negative");
            // Later lines apply to this index; device() creates its entry now, so it is listed in
            // devices even when no other line follows.
            m_current = index;
            device();
            return true;
        }
        case 'R':
            return descriptor(in);
        case 'N':
            // N:, P: and I: fill in the current device, which is device 0 before any D: line.
            device().info.name = in.rest();
            return true;
        case 'P':
            device().info.physicalPath = in.rest();
            return true;
        case 'I': {
            HidInterfaceInfo& info = device().info;
            return in.number(info.busType, 16, "the bus (hex)") && in.number(info.vendorId, 16, "the vendor id (hex)")
                && in.number(info.productId, 16, "the product id (hex)");
        }
        case 'E':
            return report(in, TraceEventKind::Input);
        default:
            return in.fail(std::string("unknown line type ") + Quoted(text.substr(0, 2)));
        }
    }

    Trace take() { return std::move(m_trace); }

private:
    // Finds the current device or appends it, which keeps devices in order of first appearance; a
    // linear search over the devices seen so far.
    TraceDevice& device()
    {
        for (TraceDevice& known : m_trace.devices)
            if (known.index == m_current)
                return known;
        return m_trace.devices.emplace_back(TraceDevice { m_current, {} });
    }

    // Our own lines; every other comment is only a comment.
    bool comment(std::string_view text, int number)
    {
        static constexpr std::array<std::pair<std::string_view, TraceEventKind>, 3> OWN { {
            { " O:", TraceEventKind::Output },
            { " A:", TraceEventKind::Arrived },
            { " U:", TraceEventKind::Removed },
        } };
        for (const auto& [tag, kind] : OWN) {
            if (!text.starts_with(tag))
                continue;
            LineReader in(text.substr(tag.size()), number, m_error);
            if (kind == TraceEventKind::Output)
                return report(in, kind);
            // Arrived and Removed lines carry only a time, no bytes.
            TraceEvent event { kind, m_current, 0, {} };
            if (!in.time(event.timeUs))
                return false;
            device();
            m_trace.events.push_back(std::move(event));
            return true;
        }
        return true;
    }

    bool report(LineReader& in, TraceEventKind kind)
    {
        TraceEvent event { kind, m_current, 0, {} };
        if (!in.time(event.timeUs) || !in.sizedBytes(event.bytes, "the report length"))
            return false;
        // device() makes sure the event's device is listed even when no D: line came first.
        device();
        m_trace.events.push_back(std::move(event));
        return true;
    }

    bool descriptor(LineReader& in)
    {
        HidInterfaceInfo& info = device().info;
        // A second R: line for the same device replaces the descriptor rather than adding to it.
        info.reportDescriptor.clear();
        if (!in.sizedBytes(info.reportDescriptor, "the descriptor length"))
            return false;
        const DescriptorParse parsed = ParseReportDescriptor(info.reportDescriptor);
        // A descriptor that does not parse fails the whole trace, with the parser's message and
        // byte offset.
        if (!parsed.ok())
            return in.fail("report descriptor: " + parsed.message);
        info.inputReportLength = parsed.lengths.input;
        info.outputReportLength = parsed.lengths.output;
        info.featureReportLength = parsed.lengths.feature;
        return true;
    }

    std::string& m_error;
    Trace m_trace;
    int m_current = 0;
};

} // namespace

const TraceDevice* Trace::find(int index) const
{
    // The first device with that index, or null when there is none.
    const auto it = std::ranges::find(devices, index, &TraceDevice::index);
    return it == devices.end() ? nullptr : &*it;
}

void AppendTracePreamble(std::string& out)
{
    out += "# Tarnscope trace: hid-recorder text (hid-tools).\n"
           "# Besides E: lines (reports an interface sent), comment lines of our own:\n"
           "# 'O:' a report the host sent, 'A:' the interface is present from then on, 'U:' it went away.\n";
}

void AppendDeviceHeader(std::string& out, int index, const HidInterfaceInfo& info)
{
    AppendDeviceSwitch(out, index);
    out += "R: ";
    AppendNumber(out, info.reportDescriptor.size());
    AppendHexBytes(out, info.reportDescriptor);
    // hid-tools' readers need a name; the path stands in for a missing one.
    out += "\nN: " + (info.name.empty() ? info.path : info.name);
    out += "\nP: " + info.physicalPath;
    out += "\nI: ";
    // Bus in hex without padding; vendor and product as four hex digits.
    AppendNumber(out, info.busType, 16);
    out += ' ';
    AppendNumber(out, info.vendorId, 16, 4);
    out += ' ';
    AppendNumber(out, info.productId, 16, 4);
    out += '\n';
}

void AppendDeviceSwitch(std::string& out, int index)
{
    out += "D: ";
    AppendNumber(out, static_cast<std::uint64_t>(index));
    out += '\n';
}

void AppendTraceEvent(std::string& out, TraceEventKind kind, std::int64_t timeUs, std::span<const std::uint8_t> bytes)
{
    // The writer thread formats every report: built in place, appended in two pieces.
    char head[TAG_CHARS_MAX + TIME_CHARS_MAX + 1 + LENGTH_CHARS_MAX];
    // head holds the longest tag, time, space and length together, so the writes below stay inside
    // it.
    const std::string_view tag = TagOf(kind);
    char* pos = PutTime(std::copy(tag.begin(), tag.end(), head), timeUs);
    // Only Input and Output carry a length and bytes; Arrived and Removed lines end after the
    // time. Example: Output at 1500000 us with bytes 01 ff gives # O: 000001.500000 2 01 ff.
    const bool report = kind == TraceEventKind::Input || kind == TraceEventKind::Output;
    if (report) {
        *pos++ = ' ';
        pos = std::to_chars(pos, std::end(head), bytes.size()).ptr;
    }
    out.append(head, pos);
    if (report)
        AppendHexBytes(out, bytes);
    out += '\n';
}

std::optional<Trace> ParseTrace(std::string_view text, std::string& error)
{
    error.clear();
    TraceParser parser(error);
    int number = 0;
    while (!text.empty()) {
        const std::size_t eol = text.find('\n');
        std::string_view line = text.substr(0, eol);
        text = eol == std::string_view::npos ? std::string_view {} : text.substr(eol + 1);
        // Lines count from 1; a final newline ends the text without adding an empty line.
        ++number;
        // Carriage returns and trailing spaces or tabs are dropped, so files with CRLF line
        // endings read the same.
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.remove_suffix(1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        // The first bad line ends the parse, and error already names it.
        if (!parser.line(line, number))
            return std::nullopt;
    }
    return parser.take();
}

std::optional<Trace> LoadTraceFile(const std::string& path, std::string& error)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = path + ": cannot be read";
        return std::nullopt;
    }
    std::ostringstream text;
    // The whole file is read into memory before parsing.
    text << file.rdbuf();
    auto trace = ParseTrace(text.str(), error);
    // The path goes in front of the parser's line-numbered message.
    if (!trace)
        error = path + ": " + error;
    return trace;
}

} // namespace tarnscope
