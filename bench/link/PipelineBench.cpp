// The acquisition pipeline end to end: a producer pushes data packets into a
// virtual interface as fast as it takes them (no report dropped), and the
// link's worker reads, accepts and queues them while its consumer sorts them
// into the bad-light lists. Goal: at least 100,000 reports/s with none lost.
// Also the CPU the link costs at the rate a frame streams, 1,000 reports/s,
// and what a trace of the conversation costs: the same pipeline with and
// without the recording tap, run in turns in one benchmark.
#include "LinkBench.h"
#include "LinkTestDoubles.h"
#include "device/CHIDDevice.h"
#include "device/RecordingBackend.h"
#include "device/TraceWriter.h"
#include "device/VirtualHidBackend.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <ctime>
#include <filesystem>
#include <unistd.h>

namespace tarnscope {
namespace {

constexpr std::uint16_t VENDOR_ID = 0xA3F0;
constexpr std::uint16_t PRODUCT_ID = 0xD400;
constexpr std::int32_t AXIS_END = SWEEP_AXIS_END;
constexpr int PACKETS_PER_SWEEP = SWEEP_PACKETS;

// A trace file for the traced pipeline, removed afterwards.
class TraceFile {
public:
    TraceFile()
        : m_path(std::filesystem::temp_directory_path() / ("tarnscope-bench-" + std::to_string(::getpid()) + ".hid"))
    {
        std::string error;
        m_writer = TraceWriter::Open(m_path.string(), error);
        if (!m_writer)
            std::abort();
    }
    ~TraceFile()
    {
        m_writer->close();
        std::filesystem::remove(m_path);
    }
    TraceWriter& writer() { return *m_writer; }

private:
    std::filesystem::path m_path;
    std::unique_ptr<TraceWriter> m_writer;
};

// A link connected to one virtual interface, collecting an X scan; with
// `traced`, through the recording tap into a trace file.
class Pipeline {
public:
    explicit Pipeline(bool traced = false)
        : m_trace(traced ? std::make_unique<TraceFile>() : nullptr)
        , m_tap(traced ? std::make_unique<RecordingBackend>(m_backend, m_trace->writer()) : nullptr)
        , m_device(traced ? static_cast<HidBackend&>(*m_tap) : m_backend)
    {
        m_interface = m_backend.plug({ .vendorId = VENDOR_ID, .productId = PRODUCT_ID, .peer = nullptr });
        m_device.Open(0, VENDOR_ID, PRODUCT_ID);
        m_device.SetTimeouts(30, 30);
        m_link.m_bHandshakeDone = true;
        m_link.m_scanAxis = SCAN_AXIS_X;
        m_link.SetRange(SCAN_AXIS_X, { 0, AXIS_END });
        m_link.m_bCollecting = true;
        m_link.StartThreads();
    }
    ~Pipeline() { m_link.StopThreads(); }

    // Pushes `count` packets, `pause` apart (zero: back to back), and waits
    // until the consumer has sorted every one that arrived.
    void run(std::int64_t count, std::chrono::microseconds pause)
    {
        m_link.ClearResults();
        auto next = std::chrono::steady_clock::now();
        for (std::int64_t n = 0; n < count; ++n) {
            const HidReport& packet = m_packets[static_cast<std::size_t>(n % PACKETS_PER_SWEEP)];
            m_backend.pushInputWait(m_interface, packet, HID_WAIT_FOREVER);
            if (pause.count() > 0)
                std::this_thread::sleep_until(next += pause);
        }
        const std::size_t expected = static_cast<std::size_t>(count) * BAD_PER_PACKET;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (badLights() < expected && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    std::size_t badLights()
    {
        std::size_t total = 0;
        m_link.WithBadLights([&](BadLightList& x, BadLightList& y) { total = x.size() + y.size(); });
        return total;
    }
    std::int64_t loggedPackets()
    {
        const std::string log = m_link.PacketLogCopy();
        return std::count(log.begin(), log.end(), '\n');
    }

private:
    VirtualHidBackend m_backend;
    std::unique_ptr<TraceFile> m_trace;
    std::unique_ptr<RecordingBackend> m_tap;
    int m_interface = 0;
    CHIDDevice m_device;
    SteadyClock m_clock;
    QueuedUiThread m_ui;
    RecordingTimers m_timers;
    RecordingPrompt m_prompt;
    RecordingHost m_host;
    FrameLink m_link { { m_device, m_clock, m_ui, m_timers, m_prompt, m_host } };
    const std::vector<HidReport> m_packets = SweepPackets();
};

void ReportLoss(benchmark::State& state, std::int64_t pushed, std::int64_t logged, std::size_t sorted)
{
    state.counters["lost"] = static_cast<double>(pushed - logged);
    state.counters["unsorted"]
        = static_cast<double>(static_cast<std::size_t>(pushed) * BAD_PER_PACKET - sorted) / BAD_PER_PACKET;
    if (logged != pushed)
        state.SkipWithError("packets were lost");
}

// As fast as the link reads.
void BM_PipelineThroughput(benchmark::State& state)
{
    Pipeline pipeline;
    const std::int64_t batch = state.range(0);
    std::int64_t pushed = 0, logged = 0;
    std::size_t sorted = 0;
    for (auto _ : state) {
        pipeline.run(batch, std::chrono::microseconds(0));
        state.PauseTiming();
        pushed += batch;
        logged += pipeline.loggedPackets();
        sorted += pipeline.badLights();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(pushed);
    state.counters["reports_per_s"] = benchmark::Counter(static_cast<double>(pushed), benchmark::Counter::kIsRate);
    ReportLoss(state, pushed, logged, sorted);
}
BENCHMARK(BM_PipelineThroughput)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

double Median(std::vector<double> values)
{
    std::ranges::sort(values);
    return values[values.size() / 2];
}

// The same throughput with the trace recorded and without, in short rounds
// taken in turns (each round in the other order), so both meet the same load
// on a shared machine; the figures are medians over the rounds, traced_ratio
// is traced / plain throughput.
void BM_PipelineTraceCost(benchmark::State& state)
{
    Pipeline plain;
    Pipeline traced(true);
    const std::int64_t batch = state.range(0);
    std::vector<double> plainRates, tracedRates, ratios;
    std::int64_t pushed = 0, logged = 0;
    std::size_t sorted = 0;
    const auto rate = [&](Pipeline& pipeline) {
        const auto start = std::chrono::steady_clock::now();
        pipeline.run(batch, std::chrono::microseconds(0));
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        pushed += batch;
        logged += pipeline.loggedPackets();
        sorted += pipeline.badLights();
        return static_cast<double>(batch) / seconds;
    };
    for (auto _ : state) {
        const bool plainFirst = plainRates.size() % 2 == 0;
        const double first = rate(plainFirst ? plain : traced);
        const double second = rate(plainFirst ? traced : plain);
        plainRates.push_back(plainFirst ? first : second);
        tracedRates.push_back(plainFirst ? second : first);
        ratios.push_back(tracedRates.back() / plainRates.back());
    }
    state.counters["plain_reports_per_s"] = Median(plainRates);
    state.counters["traced_reports_per_s"] = Median(tracedRates);
    state.counters["traced_ratio"] = Median(ratios);
    ReportLoss(state, pushed, logged, sorted);
}
BENCHMARK(BM_PipelineTraceCost)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(21);

// What recording one report costs the thread that reads it (the writer's own
// thread formats and writes meanwhile).
void BM_TraceReportOnReadingThread(benchmark::State& state)
{
    TraceFile trace;
    const HidReport report = SweepPackets().front();
    for (auto _ : state)
        trace.writer().input(0, report);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TraceReportOnReadingThread)->Unit(benchmark::kNanosecond)->Iterations(1000000);

// Paced like a streaming frame: the CPU of the whole process (producer
// included) per 1,000 reports; argument 1: with the trace recorded.
void BM_PipelineCpuAtFrameRate(benchmark::State& state)
{
    Pipeline pipeline(state.range(1) != 0);
    const std::int64_t reports = state.range(0);
    double cpuSeconds = 0;
    std::int64_t pushed = 0, logged = 0;
    std::size_t sorted = 0;
    for (auto _ : state) {
        const double cpuBefore = ProcessCpuSeconds();
        pipeline.run(reports, std::chrono::milliseconds(1));
        cpuSeconds += ProcessCpuSeconds() - cpuBefore;
        pushed += reports;
        logged += pipeline.loggedPackets();
        sorted += pipeline.badLights();
    }
    state.counters["cpu_ms_per_1000"] = cpuSeconds * 1000.0 / (static_cast<double>(pushed) / 1000.0);
    ReportLoss(state, pushed, logged, sorted);
}
BENCHMARK(BM_PipelineCpuAtFrameRate)
    ->Args({ 3000, 0 })
    ->Args({ 3000, 1 })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

} // namespace
} // namespace tarnscope

BENCHMARK_MAIN();
