#include "sim/TraceReplay.h"

#include "sim/FrameResponder.h"

#include <algorithm>

namespace tarnscope {

namespace {

constexpr std::int64_t MICROSECONDS_PER_MS = 1000;

int Milliseconds(std::int64_t fromUs, std::int64_t toUs)
{
    return static_cast<int>((toUs - fromUs) / MICROSECONDS_PER_MS);
}

// A report the host sends again this soon after the same one (the scan start
// repeated until the frame confirms it, say) is a retry.
constexpr std::int64_t RETRY_WINDOW_US = 1000000;

// The exchange a new host report repeats, as the host repeats a command or a
// pair of commands (diagnosis mode and scan start) until it is answered.
std::optional<std::size_t> RetryOf(const std::vector<RecordedInterface::Exchange>& exchanges,
    const std::vector<std::int64_t>& timesUs, std::uint8_t code, std::uint8_t parameter, std::int64_t timeUs)
{
    for (std::size_t back = 1; back <= 2 && back <= exchanges.size(); ++back) {
        const std::size_t j = exchanges.size() - back;
        if (exchanges[j].code == code && exchanges[j].parameter == parameter && timeUs - timesUs[j] <= RETRY_WINDOW_US)
            return j;
    }
    return std::nullopt;
}

// The conversation of one trace device, split at each report the host sent.
// The reports after a retry belong to the exchange it repeats, timed from
// that: whether the host repeats itself depends on a few milliseconds, and
// what the frame sent meanwhile must come either way.
bool ReadConversation(const Trace& trace, const TraceDevice& device, RecordedInterface& out, std::string& error)
{
    std::optional<std::int64_t> firstArrivalUs;
    std::vector<std::int64_t> timesUs; // per exchange
    std::vector<std::size_t> owners; // per exchange: the one its answers go to
    for (const TraceEvent& event : trace.events) {
        if (event.device != device.index)
            continue;
        switch (event.kind) {
        case TraceEventKind::Arrived:
            firstArrivalUs = firstArrivalUs.value_or(event.timeUs);
            break;
        case TraceEventKind::Removed:
            break;
        case TraceEventKind::Output: {
            const auto byte
                = [&](std::size_t at) { return at < event.bytes.size() ? event.bytes[at] : std::uint8_t { 0 }; };
            const auto repeated = RetryOf(out.exchanges, timesUs, byte(1), byte(2), event.timeUs);
            owners.push_back(repeated ? owners[*repeated] : out.exchanges.size());
            out.exchanges.push_back({ event.timeUs / MICROSECONDS_PER_MS, byte(1), byte(2), {}, repeated.has_value() });
            timesUs.push_back(event.timeUs);
            break;
        }
        case TraceEventKind::Input: {
            if (event.bytes.size() > HID_REPORT_SIZE) {
                error = "interface " + std::to_string(device.index) + " sent a report of "
                    + std::to_string(event.bytes.size()) + " bytes; a frame sends at most 64";
                return false;
            }
            TimedReport report;
            report.report.length = event.bytes.size();
            std::ranges::copy(event.bytes, report.report.bytes.begin());
            if (out.exchanges.empty()) {
                report.delayMs = Milliseconds(firstArrivalUs.value_or(0), event.timeUs);
                out.prelude.push_back(report);
            } else {
                const std::size_t owner = owners.back();
                report.delayMs = Milliseconds(timesUs[owner], event.timeUs);
                out.exchanges[owner].answers.push_back(report);
            }
            break;
        }
        }
    }
    return true;
}

} // namespace

std::unique_ptr<FrameBehaviour> MakeFrameBehaviour(const FrameSpec& spec, std::uint32_t seed)
{
    if (spec.kind == DeviceKind::Recorded)
        return std::make_unique<TraceResponder>(spec.recording);
    return std::make_unique<FrameResponder>(spec, seed);
}

TraceResponder::TraceResponder(std::shared_ptr<const RecordedInterface> recording)
    : m_recording(std::move(recording))
{ }

std::vector<TimedReport> TraceResponder::onPlug()
{
    if (m_preludeSent)
        return {};
    m_preludeSent = true;
    return m_recording->prelude;
}

CommandReply TraceResponder::reply(std::span<const std::uint8_t> report, std::int64_t atMs)
{
    const std::uint8_t code = report.size() > 1 ? report[1] : 0;
    const std::uint8_t parameter = report.size() > 2 ? report[2] : 0;
    const auto& exchanges = m_recording->exchanges;
    const bool anyTime = m_recording->pace == ReplayPace::AsFastAsRead;
    for (std::size_t i = m_next; i < exchanges.size(); ++i) {
        if (!anyTime && exchanges[i].atMs > atMs + MATCH_AHEAD_MS)
            break;
        if (exchanges[i].code == code && exchanges[i].parameter == parameter) {
            m_next = i + 1;
            // A retry's reports are on their way with those of the report it repeats.
            if (exchanges[i].retry)
                return {};
            return { exchanges[i].answers, true };
        }
    }
    return {};
}

std::optional<Scenario> ScenarioFromTrace(const Trace& trace, ReplayPace pace, std::string& error)
{
    Scenario scenario;
    for (const TraceDevice& device : trace.devices) {
        auto recording = std::make_shared<RecordedInterface>();
        recording->info = device.info;
        recording->pace = pace;
        if (!ReadConversation(trace, device, *recording, error))
            return std::nullopt;
        FrameSpec frame;
        frame.name = "interface" + std::to_string(device.index);
        frame.kind = DeviceKind::Recorded;
        frame.vendorId = device.info.vendorId;
        frame.productId = device.info.productId;
        frame.recording = std::move(recording);
        scenario.frames.push_back(std::move(frame));

        bool arrivals = false;
        for (const TraceEvent& event : trace.events) {
            if (event.device != device.index
                || (event.kind != TraceEventKind::Arrived && event.kind != TraceEventKind::Removed))
                continue;
            arrivals = arrivals || event.kind == TraceEventKind::Arrived;
            const auto action
                = event.kind == TraceEventKind::Arrived ? TimelineEvent::Action::Plug : TimelineEvent::Action::Unplug;
            scenario.timeline.push_back({ Milliseconds(0, event.timeUs), action, scenario.frames.back().name });
        }
        if (!arrivals) // a recording without our presence lines: there all along
            scenario.timeline.push_back({ 0, TimelineEvent::Action::Plug, scenario.frames.back().name });
    }
    std::ranges::stable_sort(scenario.timeline, {}, &TimelineEvent::atMs);
    return scenario;
}

std::optional<Scenario> LoadVirtualFile(const std::string& path, ReplayPace pace, InputError& error)
{
    const auto text = ReadInputFile(path, MAX_TRACE_BYTES, error);
    if (!text)
        return std::nullopt;
    const std::size_t start = text->find_first_not_of(" \t\r\n");
    if (start != std::string::npos && (*text)[start] == '{')
        return ParseScenarioText(*text, path, error);
    std::string problem;
    const auto trace = ParseTrace(*text, problem);
    auto scenario = trace ? ScenarioFromTrace(*trace, pace, problem) : std::nullopt;
    if (!scenario)
        error = { InputFault::BadData, path, path + ": " + problem };
    return scenario;
}

} // namespace tarnscope
