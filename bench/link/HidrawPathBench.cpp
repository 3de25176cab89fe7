// The real device path against a bare read() loop, side by side in one run.
// A separate process (this program, started with --feed) writes data packets
// as fast as they are taken into a FIFO that stands as a hidraw node in a fake
// sysfs tree. The reading side is either a bare blocking read() loop on such a
// node, or the hidraw backend, the link's worker and consumer and the light
// map, with the live light view closed or open (refreshing from the map).
// Reported for each: reports/s and CPU of this process per report, their
// ratios and the packets lost. Goals: throughput at least half of the bare
// loop's, CPU per report at most three times, none lost, and with the view
// open throughput within 10 % of the view closed.
#include "FakeHidrawTree.h"
#include "LinkBench.h"
#include "LinkTestDoubles.h"
#include "device/CHIDDevice.h"
#include "device/HidrawBackend.h"
#include "troubleshoot/CLightView.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <fcntl.h>
#include <spawn.h>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tarnscope {
namespace {

using testing_support::FakeHidrawTree;

constexpr std::uint16_t VENDOR_ID = 0xA3F0;
constexpr std::uint16_t PRODUCT_ID = 0xD400;
constexpr std::int64_t REPORTS = 200000;
constexpr int ROUNDS = 5; // each figure is the median of its rounds
constexpr int DONE_POLL_MS = 5;
constexpr auto RUN_LIMIT = std::chrono::seconds(60);
// The main window's client size, where the view is shown.
constexpr int VIEW_WIDTH = 952;
constexpr int VIEW_HEIGHT = 447;

// The feeding process: writes `count` sweep packets into the FIFO at `path`.
int Feed(const char* path, std::int64_t count)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return 1;
    const std::vector<HidReport> packets = SweepPackets();
    for (std::int64_t n = 0; n < count; ++n) {
        const HidReport& packet = packets[static_cast<std::size_t>(n % SWEEP_PACKETS)];
        if (::write(fd, packet.data(), packet.size()) != static_cast<ssize_t>(packet.size()))
            return 1;
    }
    ::close(fd);
    return 0;
}

pid_t StartFeeder(const std::string& fifo, std::int64_t count)
{
    const std::string countText = std::to_string(count);
    std::string self = "/proc/self/exe", feed = "--feed", path = fifo, reports = countText;
    char* argv[] = { self.data(), feed.data(), path.data(), reports.data(), nullptr };
    pid_t pid = 0;
    return posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, environ) == 0 ? pid : -1;
}

struct Figures {
    double reportsPerSecond = 0;
    double cpuMicrosPerReport = 0;
    std::int64_t lost = 0;
    bool failed = false;
};

// Times what runs between `start` (which starts the feeder) and `done`.
class Stopwatch {
public:
    Stopwatch()
        : m_wall(std::chrono::steady_clock::now())
        , m_cpu(ProcessCpuSeconds())
    { }
    void stop(Figures& figures, std::int64_t reports) const
    {
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_wall).count();
        figures.reportsPerSecond = static_cast<double>(reports) / wall;
        figures.cpuMicrosPerReport = (ProcessCpuSeconds() - m_cpu) * 1e6 / static_cast<double>(reports);
    }

private:
    std::chrono::steady_clock::time_point m_wall;
    double m_cpu;
};

// A fake tree with one frame interface whose node is a FIFO.
class FifoNode {
public:
    FifoNode()
    {
        m_tree.addInterface(0, VENDOR_ID, PRODUCT_ID,
            testing_support::ReadDescriptorSample("a3f0_d400_vendor-64.rdesc"), FakeHidrawTree::Node::Fifo);
    }
    std::string path() const { return (m_tree.devRoot() / "hidraw0").string(); }
    FakeHidrawTree& tree() { return m_tree; }

private:
    FakeHidrawTree m_tree;
};

Figures BareRead(std::int64_t reports)
{
    FifoNode node;
    Figures figures;
    const int fd = ::open(node.path().c_str(), O_RDWR | O_CLOEXEC);
    const Stopwatch watch;
    const pid_t feeder = StartFeeder(node.path(), reports);
    HidReport buffer {};
    std::int64_t got = 0;
    while (fd >= 0 && feeder > 0 && got < reports) {
        if (::read(fd, buffer.data(), buffer.size()) == static_cast<ssize_t>(buffer.size()))
            ++got;
    }
    watch.stop(figures, reports);
    figures.lost = reports - got;
    figures.failed = fd < 0 || feeder <= 0;
    if (feeder > 0)
        ::waitpid(feeder, nullptr, 0);
    if (fd >= 0)
        ::close(fd);
    return figures;
}

Figures DevicePath(std::int64_t reports, bool viewOpen)
{
    FifoNode node;
    HidrawBackend backend(node.tree().sysfsRoot(), node.tree().devRoot());
    CHIDDevice device(backend);
    Figures figures;
    if (device.Open(0, VENDOR_ID, PRODUCT_ID) != HidStatus::Success) {
        figures.failed = true;
        return figures;
    }
    device.SetTimeouts(30, 30);
    SteadyClock clock;
    QueuedUiThread ui;
    RecordingTimers timers;
    RecordingPrompt prompt;
    RecordingHost host;
    FrameLink link({ device, clock, ui, timers, prompt, host });
    LightFeed feed;
    link.SetPacketObserver(&feed);
    link.m_bHandshakeDone = true;
    link.m_scanAxis = SCAN_AXIS_X;
    link.SetRange(SCAN_AXIS_X, { 0, SWEEP_AXIS_END });
    link.m_bCollecting = true;

    CLightView view(
        feed, [] { return LightViewParams {}; }, nullptr);
    view.resize(VIEW_WIDTH, VIEW_HEIGHT);
    if (viewOpen)
        view.show();
    link.StartThreads();

    const auto sorted = [&] {
        std::size_t total = 0;
        link.WithBadLights([&](BadLightList& x, BadLightList& y) { total = x.size() + y.size(); });
        return total;
    };
    const auto done = [&] {
        return feed.Changes() >= static_cast<std::uint64_t>(reports)
            && sorted() >= static_cast<std::size_t>(reports * BAD_PER_PACKET);
    };
    // The UI thread waits in its event loop, where the view refreshes.
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(std::chrono::duration_cast<std::chrono::milliseconds>(RUN_LIMIT), &loop, &QEventLoop::quit);

    const Stopwatch watch;
    const pid_t feeder = StartFeeder(node.path(), reports);
    poll.start(DONE_POLL_MS);
    if (feeder > 0)
        loop.exec();
    watch.stop(figures, reports);
    link.StopThreads();
    const std::string log = link.PacketLogCopy();
    figures.lost = reports - std::count(log.begin(), log.end(), '\n');
    figures.failed = feeder <= 0 || !done();
    if (feeder > 0)
        ::waitpid(feeder, nullptr, 0);
    return figures;
}

template<typename Field> double Median(std::vector<Figures> runs, Field field)
{
    std::ranges::sort(runs, {}, field);
    return std::invoke(field, runs[runs.size() / 2]);
}

void BM_HidrawPath(benchmark::State& state)
{
    std::vector<Figures> bare, closed, open;
    for (auto _ : state) {
        // Interleaved, so that a busier moment of the machine hits all three.
        for (int round = 0; round < ROUNDS; ++round) {
            bare.push_back(BareRead(REPORTS));
            closed.push_back(DevicePath(REPORTS, false));
            open.push_back(DevicePath(REPORTS, true));
        }
    }
    const auto rate = &Figures::reportsPerSecond;
    const auto cpu = &Figures::cpuMicrosPerReport;
    state.counters["bare_reports_per_s"] = Median(bare, rate);
    state.counters["path_reports_per_s"] = Median(closed, rate);
    state.counters["view_reports_per_s"] = Median(open, rate);
    state.counters["bare_cpu_us"] = Median(bare, cpu);
    state.counters["path_cpu_us"] = Median(closed, cpu);
    state.counters["view_cpu_us"] = Median(open, cpu);
    state.counters["throughput_ratio"] = Median(closed, rate) / Median(bare, rate);
    state.counters["cpu_ratio"] = Median(closed, cpu) / Median(bare, cpu);
    state.counters["view_ratio"] = Median(open, rate) / Median(closed, rate);
    std::int64_t lost = 0;
    bool failed = false;
    for (const auto* runs : { &bare, &closed, &open }) {
        for (const Figures& run : *runs) {
            lost += run.lost;
            failed = failed || run.failed;
        }
    }
    state.counters["lost"] = static_cast<double>(lost);
    if (failed || lost != 0)
        state.SkipWithError("a run failed or lost packets");
}
BENCHMARK(BM_HidrawPath)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace tarnscope

int main(int argc, char** argv)
{
    if (argc == 4 && std::string_view(argv[1]) == "--feed")
        return tarnscope::Feed(argv[2], std::atoll(argv[3]));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
