// The session's results and its end, on simulated frames: two programs at
// once, the frame taken out of its modes, results kept for the next start, a
// documents folder that cannot take them.
#include "app/FrameSession.h"

#include "../results/ArchiveReader.h"
#include "../results/FakeSeams.h"
#include "../results/TestFiles.h"
#include "device/VirtualHidBackend.h"
#include "diagnosis/PictureLayout.h"
#include "results/ResultLog.h"
#include "results/ResultsFolder.h"
#include "sim/VirtualFrameBus.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <filesystem>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <mutex>

namespace tarnscope {
namespace {

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::UnorderedElementsAre;

// Pumps the Qt event loop in slices of at most 20 ms until done() holds or the timeout passes. It
// returns done() once more at the end, so a condition met during the last slice still counts.
template<typename Predicate> bool ProcessEventsUntil(Predicate done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// Command code and parameter of every report the host writes, in order.
class RecordingBackend final : public HidBackend {
public:
    using Commands = std::vector<std::pair<std::uint8_t, std::uint8_t>>;

    // Wraps another backend without owning it. Enumeration passes straight through, and each
    // connection that opens is wrapped so that its writes are logged.
    explicit RecordingBackend(HidBackend& inner)
        : m_inner(inner)
    { }

    std::vector<HidInterfaceInfo> enumerate() override { return m_inner.enumerate(); }
    std::unique_ptr<HidConnection> open(const HidInterfaceInfo& info, OpenError& error) override
    {
        auto connection = m_inner.open(info, error);
        // When the inner open fails, nullptr is returned, and the error holds whatever the inner
        // backend put in it.
        return connection ? std::make_unique<Recording>(std::move(connection), *this) : nullptr;
    }

    // Returns a copy taken under the lock, because writes arrive from the session's threads while
    // the test reads.
    Commands written() const
    {
        std::lock_guard lock(m_mutex);
        return m_written;
    }

private:
    class Recording final : public HidConnection {
    public:
        Recording(std::unique_ptr<HidConnection> inner, RecordingBackend& owner)
            : m_inner(std::move(inner))
            , m_owner(owner)
        { }
        TransferResult read(std::span<std::uint8_t> buffer, std::uint32_t timeoutMs, std::size_t& n) override
        {
            return m_inner->read(buffer, timeoutMs, n);
        }
        TransferResult write(std::span<const std::uint8_t> report, std::uint32_t timeoutMs) override
        {
            {
                std::lock_guard lock(m_owner.m_mutex);
                // Bytes 1 and 2 of each report are logged as (command, parameter), so every report
                // written must be at least three bytes long. The lock is released before the inner
                // write, so a slow write does not hold up written().
                m_owner.m_written.emplace_back(report[1], report[2]);
            }
            return m_inner->write(report, timeoutMs);
        }
        std::uint16_t inputBufferCount() const override { return m_inner->inputBufferCount(); }
        bool isValid() const override { return m_inner->isValid(); }

    private:
        std::unique_ptr<HidConnection> m_inner;
        RecordingBackend& m_owner;
    };

    HidBackend& m_inner;
    mutable std::mutex m_mutex;
    Commands m_written;
};

// A view that ignores every call except setTitle. Tests poll the title to tell when a scan is
// running. It reports a 1920 x 1080 screen and zero progress.
class QuietView final : public SessionView {
public:
    void setTitle(const std::string& title) override { this->title = title; }
    void setButtonEnabled(int, bool) override { }
    int progress() const override { return 0; }
    void setProgress(int) override { }
    void quitProgram() override { }
    void showDiagnosisPicture(const PictureLayout&, bool, bool) override { }
    void setResultText(const std::string&) override { }
    void setListTexts(const std::string&, const std::string&) override { }
    std::string listText(int) const override { return {}; }
    void showAdvanceScreen() override { }
    void closeAdvanceScreen() override { }
    int screenWidth() const override { return 1920; }
    int screenHeight() const override { return 1080; }
    void showCurrentPos(int) override { }

    std::string title;
};

// The serial id 'first', 'first' + 1, … of a simulated frame.
SerialId SerialFrom(std::uint8_t first)
{
    // For 0x10 the bytes are 0x10, 0x11 and so on for the array's size. The uint8_t cast wraps
    // anything past 0xFF.
    SerialId serial {};
    for (std::size_t i = 0; i < serial.size(); ++i)
        serial[i] = static_cast<std::uint8_t>(first + i);
    return serial;
}

// One program: a simulated frame with its own serial id and a session on it.
class Program {
public:
    // Members are built in declaration order. The public prompt and view come first, then the
    // serial, which the bus's scenario uses, then the virtual frames, which the bus and the
    // recorder wrap. The session is built last, on the recorder, so every command it writes is
    // logged.
    Program(const std::string& documents, std::uint8_t serialFirst, FrameSession::Options options = {})
        : m_serial(SerialFrom(serialFirst))
        , m_bus(m_frames, ScenarioWithSerial(m_serial))
        , m_recorder(m_frames)
        , m_session(m_recorder, m_clock, prompt, view, &m_context, WithDocuments(std::move(options), documents))
    {
        // The listener only queues OnDeviceChange on m_context. The session therefore handles
        // device changes in the thread that owns m_context, and only while the test processes
        // events.
        m_frames.setChangeListener([this] {
            QMetaObject::invokeMethod(
                &m_context, [this] { m_session.OnDeviceChange(); }, Qt::QueuedConnection);
        });
        // The bus starts once the session exists. The destructor stops it before any member is
        // destroyed.
        m_bus.start();
    }
    ~Program() { m_bus.stop(); }

    // Starts the session and waits for the frame to be identified.
    bool StartAndConnect()
    {
        m_session.Start();
        // A board size other than zero means the frame has been identified. The wait gives up
        // after 10 seconds.
        return ProcessEventsUntil([this] { return m_session.Link().BoardSize() != 0; }, 10000);
    }
    // A diagnosis finished with nothing collected: its picture is written.
    void Diagnose() { m_session.analyseBadLights(ScannedAxes {}); }

    FrameSession& Session() { return m_session; }
    RecordingBackend::Commands Written() const { return m_recorder.written(); }
    std::string PictureName() const { return PictureFileName(m_serial); }
    std::string LogName() const { return LogFileName(m_serial); }

    test::ScriptedPrompt prompt;
    QuietView view;

private:
    static Scenario ScenarioWithSerial(const SerialId& serial)
    {
        Scenario scenario = DefaultScenario();
        scenario.frames[0].serialId = serial;
        return scenario;
    }
    // A documents folder already set in the options is kept. The config file always lives in the
    // test's documents folder.
    static FrameSession::Options WithDocuments(FrameSession::Options options, const std::string& documents)
    {
        if (!options.documentsFolder)
            options.documentsFolder = documents;
        options.configPath = documents + "/Config.dat";
        return options;
    }
    SerialId m_serial;
    VirtualHidBackend m_frames;
    VirtualFrameBus m_bus;
    RecordingBackend m_recorder;
    SteadyClock m_clock;
    QObject m_context;
    FrameSession m_session;
};

// A missing or damaged archive yields the single entry "(unreadable)", so the matchers fail with a
// message that can be read.
std::vector<std::string> ArchiveEntries(const std::string& archive)
{
    const std::optional<test::ArchiveListing> listing = test::ReadArchive(archive);
    return listing && listing->intact ? test::EntryNames(*listing) : std::vector<std::string> { "(unreadable)" };
}

class FrameSessionTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Each test is skipped when python3 is missing.
        if (!test::HavePython())
            GTEST_SKIP() << "python3 is not installed";
    }

    test::TempDir m_documents;
    // The folder expected to hold the results. It ends in a slash, the same as ResultsFolder
    // returns it.
    std::string m_usual = m_documents / "Velmora/";
};

// The first program takes the usual folder, which already holds one of the user's files. The
// second program takes the "-2" folder. Each archive holds only its own frame's picture and log,
// the user's file survives, and the second folder is gone after shutdown.
TEST_F(FrameSessionTest, TwoProgramsAtOnceNeitherEmptyNorMixEachOthersResults)
{
    fs::create_directory(m_usual);
    test::WriteFile(m_usual + "keep.txt", "the user's");
    Program first(m_documents.path(), 0x10);
    Program second(m_documents.path(), 0x20);
    ASSERT_TRUE(first.StartAndConnect());
    ASSERT_TRUE(second.StartAndConnect());
    first.Diagnose();
    second.Diagnose();
    ASSERT_EQ(first.Session().ResultsFolder(), m_usual);
    ASSERT_EQ(second.Session().ResultsFolder(), m_documents / "Velmora-2/");

    // Each program saves and then shuts down in turn, so the second program's results must outlive
    // the first program's shutdown.
    const std::string firstArchive = m_documents / "first.rep";
    ASSERT_EQ(first.Session().OnSave(firstArchive).status, SaveStatus::Saved);
    first.Session().Shutdown();
    const std::string secondArchive = m_documents / "second.rep";
    ASSERT_EQ(second.Session().OnSave(secondArchive).status, SaveStatus::Saved);
    second.Session().Shutdown();

    EXPECT_THAT(ArchiveEntries(firstArchive), UnorderedElementsAre(first.PictureName(), first.LogName()));
    EXPECT_THAT(ArchiveEntries(secondArchive), UnorderedElementsAre(second.PictureName(), second.LogName()));
    EXPECT_EQ(test::ReadFile(m_usual + "keep.txt"), "the user's");
    EXPECT_FALSE(fs::exists(m_documents / "Velmora-2")) << "emptied and removed at the end";
}

TEST_F(FrameSessionTest, ShutdownTakesTheFrameOutOfAdvanceModeThenDiagnosisModeLast)
{
    // The last command sent at shutdown leaves diagnosis mode. The command that leaves advance
    // mode appears only when advance mode was entered.
    constexpr std::pair<std::uint8_t, std::uint8_t> LEAVE_DIAGNOSIS { HID_CMD_DIAG_MODE, 0 };
    for (const bool advance : { false, true }) {
        SCOPED_TRACE(advance ? "in advance mode" : "in the middle of a scan");
        Program program(m_documents.path(), 0x10);
        ASSERT_TRUE(program.StartAndConnect());
        if (advance)
            ASSERT_TRUE(program.Session().OnAdvanceDiagnosis());
        else
            ASSERT_TRUE(ProcessEventsUntil([&] { return program.view.title.ends_with("X Scaning..."); }, 10000));
        // Only the commands written after this count belong to the shutdown.
        const std::size_t before = program.Written().size();

        program.Session().Shutdown();

        const RecordingBackend::Commands all = program.Written();
        const RecordingBackend::Commands sent(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.back(), LEAVE_DIAGNOSIS);
        const bool leftAdvance
            = std::any_of(sent.begin(), sent.end(), [](const auto& c) { return c.first == HID_CMD_ADVANCE_LEAVE; });
        EXPECT_EQ(leftAdvance, advance);
        // When Shutdown returns, the link's threads have stopped.
        EXPECT_FALSE(program.Session().Link().ThreadsRunning());
    }
}

// KeepUnsavedResults leaves the picture, the log and a marker file in the usual folder.
TEST_F(FrameSessionTest, UnsavedResultsOfAnInterruptedRunAreOfferedAtTheNextStart)
{
    {
        Program interrupted(m_documents.path(), 0x10);
        ASSERT_TRUE(interrupted.StartAndConnect());
        interrupted.Diagnose();
        interrupted.Session().KeepUnsavedResults();
        interrupted.Session().Shutdown();
    }
    const std::string picture = PictureFileName(SerialFrom(0x10));
    const std::string log = LogFileName(SerialFrom(0x10));
    ASSERT_THAT(ResultFiles(m_usual), UnorderedElementsAre(picture, log));
    ASSERT_TRUE(fs::exists(m_usual + KEPT_RESULTS_MARKER));

    // With offerKeptResults, Start asks once. After Cancel the kept files stay where they are, and
    // the new session works in the "-2" folder.
    const FrameSession::Options window { .offerKeptResults = true };
    {
        Program later(m_documents.path(), 0x30, window);
        later.prompt.answers = { MessageAnswer::Cancel };
        later.Session().Start();
        ASSERT_EQ(later.prompt.messages.size(), 1U);
        EXPECT_EQ(later.prompt.messages[0].text, "Diagnosis result is not save, save it?");
        EXPECT_EQ(later.Session().ResultsFolder(), m_documents / "Velmora-2/") << "kept results are not mixed in";
        EXPECT_THAT(ResultFiles(m_usual), UnorderedElementsAre(picture, log));
        later.Session().Shutdown();
    }
    {
        // With the default options Start asks nothing, leaves the kept files alone and also uses
        // the "-2" folder.
        Program batch(m_documents.path(), 0x30);
        batch.Session().Start();
        EXPECT_TRUE(batch.prompt.messages.empty()) << "the command-line tool cannot ask and leaves them be";
        EXPECT_EQ(batch.Session().ResultsFolder(), m_documents / "Velmora-2/");
        batch.Session().Shutdown();
    }
    const std::string archive = m_documents / "kept.rep";
    // Answering Yes and giving an archive name saves the kept files into that archive. The usual
    // folder is then emptied and used again.
    Program next(m_documents.path(), 0x30, window);
    next.prompt.answers = { MessageAnswer::Yes };
    next.prompt.saveNames = { archive };
    next.Session().Start();
    EXPECT_THAT(ArchiveEntries(archive), UnorderedElementsAre(picture, log));
    EXPECT_EQ(next.Session().ResultsFolder(), m_usual);
    EXPECT_TRUE(ResultFiles(m_usual).empty());
    next.Session().Shutdown();
}

// After a save, KeepUnsavedResults keeps nothing, and the usual folder does not remain after
// shutdown.
TEST_F(FrameSessionTest, SavedResultsAreNotKeptAtAnInterruption)
{
    Program program(m_documents.path(), 0x10);
    ASSERT_TRUE(program.StartAndConnect());
    program.Diagnose();
    ASSERT_EQ(program.Session().OnSave(m_documents / "saved.rep").status, SaveStatus::Saved);
    program.Session().KeepUnsavedResults();
    program.Session().Shutdown();
    EXPECT_FALSE(fs::exists(m_usual));
}

// A plain file stands where the documents folder should be, so the results go to the fallback
// folder. The save still holds both files, and exactly one message names both paths.
TEST_F(FrameSessionTest, ResultsGoElsewhereWhenDocumentsCannotTakeThemTellingOnce)
{
    const std::string notAFolder = m_documents / "Documents";
    test::WriteFile(notAFolder, "a file where the documents folder should be");
    const test::TempDir fallback;
    Program program(m_documents.path(), 0x10, { .documentsFolder = notAFolder, .fallbackFolder = fallback.path() });
    ASSERT_TRUE(program.StartAndConnect());
    program.Diagnose();
    const std::string archive = m_documents / "saved.rep";
    ASSERT_EQ(program.Session().OnSave(archive).status, SaveStatus::Saved);

    EXPECT_THAT(ArchiveEntries(archive), UnorderedElementsAre(program.PictureName(), program.LogName()));
    ASSERT_EQ(program.prompt.messages.size(), 1U);
    EXPECT_THAT(program.prompt.messages[0].text, HasSubstr(notAFolder + "/Velmora/"));
    EXPECT_THAT(program.prompt.messages[0].text, HasSubstr(fallback / "Velmora/"));
    program.Session().Shutdown();
}

// A folder at the picture's path makes writing the picture fail. The diagnosis is still recorded,
// but with an empty picture path, and exactly one message names the results folder.
TEST_F(FrameSessionTest, APictureThatCannotBeSavedIsReported)
{
    Program program(m_documents.path(), 0x10);
    ASSERT_TRUE(program.StartAndConnect());
    ASSERT_EQ(program.Session().ResultsFolder(), m_usual);
    fs::create_directory(m_usual + program.PictureName()); // a folder where the picture goes

    program.Diagnose();

    ASSERT_TRUE(program.Session().LastDiagnosis().has_value());
    EXPECT_TRUE(program.Session().LastDiagnosis()->picturePath.empty());
    ASSERT_EQ(program.prompt.messages.size(), 1U);
    EXPECT_EQ(program.prompt.messages[0].text, "The diagnosis picture could not be saved in " + m_usual + ".");
    program.Session().Shutdown();
}

} // namespace
} // namespace tarnscope
