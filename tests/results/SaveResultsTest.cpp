/*
 * Tests the saving of diagnosis results. SaveResults takes the archive path from a fixed path or,
 * without one, from the scripted prompt's save dialog. It collects log inputs at the clock's time,
 * writes the log into the results folder, packs the log and the own files into the archive, and
 * removes the folder after a successful save. A cancelled dialog stops before collecting, while a
 * failed log or archive leaves the results in place and shows one warning. SaveKeptResults packs a
 * kept folder as it stands, and AskBeforeClose turns a Yes/No/Cancel answer and a save outcome
 * into a close decision.
 */
#include "results/SaveResults.h"

#include "ArchiveReader.h"
#include "FakeSeams.h"
#include "TestFiles.h"
#include "results/ResultsFolder.h"

#include <algorithm>
#include <filesystem>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tarnscope {
namespace {

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::UnorderedElementsAre;

// With the fixture's UTC0 zone this time gives the default name DiagnosisResult24-03-05
// 07-08-09.rep.
constexpr std::time_t SAVE_TIME = 1709622489; // 2024-03-05 07:08:09 UTC
// The log name expected in the folder and in the archive after a save with these inputs.
constexpr const char* LOG_NAME = "1A0FF102345678.log";
constexpr const char* PICTURE_NAME = "1A0FF102345678.png";

class SaveResultsTest : public testing::Test {
protected:
    // Looping tests call SetUp again, because a successful save removes the folder and its
    // picture.
    void SetUp() override
    {
        fs::create_directory(m_results);
        test::WriteFile(m_results + PICTURE_NAME, "picture bytes");
    }

    // With fixedPath set the dialog is not shown, as the batch pass checks through saveRequests.
    SaveOutcome Save(const std::optional<std::string>& fixedPath = {})
    {
        return SaveResults(m_prompt, m_clock, m_collect, fixedPath, m_results);
    }

    // The collector below returns saveTime 0, yet the packed log must equal
    // BuildLogBytes(Inputs(SAVE_TIME)).
    LogInputs Inputs(std::time_t saveTime) const
    {
        LogInputs inputs;
        inputs.serialId = { 0x01, 0x0A, 0x00, 0xFF, 0x10, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08 };
        inputs.boardSize = 84;
        inputs.firmware = 7;
        inputs.xListText = "3, 17\r\n";
        inputs.packetLog = "[1,2]:0a\n[3,4]:ff\n";
        inputs.saveTime = saveTime;
        return inputs;
    }

    // The error_code overload turns a missing folder into an empty list instead of an exception;
    // directory order is unspecified, so multi-file checks are unordered.
    std::vector<std::string> FolderFiles() const
    {
        std::vector<std::string> names;
        std::error_code error;
        for (const auto& item : fs::directory_iterator(m_results, error))
            names.push_back(item.path().filename().string());
        return names;
    }

    // Exactly one message with the Warning caption and icon; an empty text skips the wording
    // check.
    void ExpectOneWarning(const std::string& text)
    {
        ASSERT_EQ(m_prompt.messages.size(), 1U);
        EXPECT_EQ(m_prompt.messages[0].caption, "Warning");
        EXPECT_EQ(m_prompt.messages[0].icon, MessageIcon::Warning);
        if (!text.empty()) {
            EXPECT_EQ(m_prompt.messages[0].text, text);
        }
    }

    // UTC0 is a TZ string for UTC with no offset, so the default name is the same on every
    // machine.
    test::ScopedTimeZone m_zone { "UTC0" };
    test::TempDir m_documents;
    // Built after m_documents, which is declared before it; the trailing slash lets file names be
    // appended.
    std::string m_results = m_documents / "Velmora/";
    std::string m_archive = m_documents / "saved.rep";
    test::ScriptedPrompt m_prompt;
    test::FixedClock m_clock { SAVE_TIME };
    std::vector<std::time_t> m_collectTimes;
    // Records each time the save asks for inputs, so tests can check it asked once per save, at
    // the clock's time, or not at all.
    std::function<LogInputs(std::time_t)> m_collect = [this](std::time_t time) {
        m_collectTimes.push_back(time);
        return Inputs(0);
    };
};

// A nullopt in saveNames answers the dialog with cancel: nothing is collected, written or shown.
TEST_F(SaveResultsTest, CancelledDialogChangesNothing)
{
    m_prompt.saveNames = { std::nullopt };

    const SaveOutcome outcome = Save();

    EXPECT_EQ(outcome.status, SaveStatus::Cancelled);
    EXPECT_FALSE(outcome.marksSaved());
    EXPECT_THAT(FolderFiles(), ElementsAre(PICTURE_NAME));
    EXPECT_THAT(m_collectTimes, IsEmpty());
    EXPECT_THAT(m_prompt.messages, IsEmpty());
}

// The default name is DiagnosisResult, then two-digit year, month and day, then hours, minutes and
// seconds joined by dashes.
TEST_F(SaveResultsTest, DialogOffersDefaultNameAndRepFilter)
{
    m_prompt.saveNames = { m_archive };

    EXPECT_EQ(Save().status, SaveStatus::Saved);

    ASSERT_EQ(m_prompt.saveRequests.size(), 1U);
    EXPECT_EQ(m_prompt.saveRequests[0].defaultName, "DiagnosisResult24-03-05 07-08-09.rep");
    EXPECT_EQ(m_prompt.saveRequests[0].filter, "Text file(*.rep)");
    EXPECT_EQ(m_prompt.saveRequests[0].defaultSuffix, "rep");
}

TEST_F(SaveResultsTest, PacksLogAndPictureThenEmptiesFolder)
{
    // ReadArchive needs python3, so without it the test is skipped.
    if (!test::HavePython())
        GTEST_SKIP() << "python3 is not installed";
    // The same save runs once through the dialog and once with a fixed path; both collect at
    // SAVE_TIME, which gives the two times checked at the end.
    for (const bool batch : { false, true }) {
        SCOPED_TRACE(batch ? "fixed path" : "file dialog");
        // The previous pass removed the folder, so SetUp makes it and the picture again, and the
        // dialog records are cleared.
        SetUp();
        m_prompt.saveNames = { m_archive };
        m_prompt.saveRequests.clear();

        const SaveOutcome outcome = batch ? Save(m_archive) : Save();

        EXPECT_EQ(outcome.status, SaveStatus::Saved);
        EXPECT_TRUE(outcome.marksSaved());
        EXPECT_EQ(outcome.archivePath, m_archive);
        EXPECT_EQ(m_prompt.saveRequests.size(), batch ? 0U : 1U);
        EXPECT_THAT(m_prompt.messages, IsEmpty());
        EXPECT_FALSE(fs::exists(m_results));

        const std::optional<test::ArchiveListing> listing = test::ReadArchive(m_archive);
        ASSERT_TRUE(listing.has_value());
        EXPECT_THAT(test::EntryNames(*listing), UnorderedElementsAre(LOG_NAME, PICTURE_NAME));
        for (const test::ArchiveEntry& entry : listing->entries) {
            if (entry.name == LOG_NAME) {
                EXPECT_EQ(entry.data, BuildLogBytes(Inputs(SAVE_TIME)));
            }
        }
    }
    EXPECT_THAT(m_collectTimes, ElementsAre(SAVE_TIME, SAVE_TIME));
}

// The first save removed the folder with its picture, so the second archive holds only a newly
// written log, whose bytes match the first.
TEST_F(SaveResultsTest, SecondSaveHoldsOnlyItsLogWithTheSameListing)
{
    if (!test::HavePython())
        GTEST_SKIP() << "python3 is not installed";
    const std::string second = m_documents / "second.rep";
    ASSERT_EQ(Save(m_archive).status, SaveStatus::Saved);
    ASSERT_EQ(Save(second).status, SaveStatus::Saved);

    const auto listings = test::ReadArchives({ m_archive, second });
    const std::optional<test::ArchiveListing>& first = listings[0];
    const std::optional<test::ArchiveListing>& again = listings[1];
    ASSERT_TRUE(first && again);
    ASSERT_THAT(test::EntryNames(*again), ElementsAre(LOG_NAME));
    const auto firstLog = std::find_if(
        first->entries.begin(), first->entries.end(), [](const auto& entry) { return entry.name == LOG_NAME; });
    ASSERT_NE(firstLog, first->entries.end());
    EXPECT_EQ(again->entries[0].data, firstLog->data);
}

// An archive written inside the results folder, directly or in a subfolder, must be whole and hold
// only the log and the picture. The user's keep.txt and an earlier .rep are neither packed nor
// removed, so the folder remains and is removed by hand.
TEST_F(SaveResultsTest, ArchiveInsideTheResultsFolderIsWholeAndHoldsOnlyResults)
{
    if (!test::HavePython())
        GTEST_SKIP() << "python3 is not installed";
    for (const char* place : { "in.rep", "sub/in.rep" }) {
        SCOPED_TRACE(place);
        SetUp();
        fs::create_directory(m_results + "sub");
        test::WriteFile(m_results + "keep.txt", "the user's");
        test::WriteFile(m_results + "earlier.rep", "an earlier archive");
        const std::string archive = m_results + place;

        ASSERT_EQ(Save(archive).status, SaveStatus::Saved);

        const std::optional<test::ArchiveListing> listing = test::ReadArchive(archive);
        ASSERT_TRUE(listing.has_value());
        EXPECT_TRUE(listing->intact);
        EXPECT_THAT(test::EntryNames(*listing), UnorderedElementsAre(LOG_NAME, PICTURE_NAME));
        EXPECT_FALSE(fs::exists(m_results + LOG_NAME));
        EXPECT_FALSE(fs::exists(m_results + PICTURE_NAME));
        EXPECT_EQ(test::ReadFile(m_results + "keep.txt"), "the user's");
        EXPECT_EQ(test::ReadFile(m_results + "earlier.rep"), "an earlier archive");
        fs::remove_all(m_results);
    }
}

// The kept folder holds a log from an interrupted run plus the marker. The cancelled first call
// leaves all three files; the second packs the log as it was, collects nothing, and removes the
// folder together with the marker.
TEST_F(SaveResultsTest, KeptResultsAreSavedAsTheyWereKept)
{
    if (!test::HavePython())
        GTEST_SKIP() << "python3 is not installed";
    test::WriteFile(m_results + LOG_NAME, "log of the interrupted run");
    test::WriteFile(m_results + KEPT_RESULTS_MARKER, "");
    m_prompt.saveNames = { std::nullopt, m_archive };

    EXPECT_EQ(SaveKeptResults(m_prompt, m_clock, m_results).status, SaveStatus::Cancelled);
    EXPECT_THAT(FolderFiles(), UnorderedElementsAre(PICTURE_NAME, LOG_NAME, KEPT_RESULTS_MARKER));

    EXPECT_EQ(SaveKeptResults(m_prompt, m_clock, m_results).status, SaveStatus::Saved);
    const std::optional<test::ArchiveListing> listing = test::ReadArchive(m_archive);
    ASSERT_TRUE(listing.has_value());
    EXPECT_THAT(test::EntryNames(*listing), UnorderedElementsAre(LOG_NAME, PICTURE_NAME));
    for (const test::ArchiveEntry& entry : listing->entries) {
        if (entry.name == LOG_NAME) {
            EXPECT_EQ(entry.data, "log of the interrupted run");
        }
    }
    EXPECT_THAT(m_collectTimes, IsEmpty()) << "no new log";
    EXPECT_FALSE(fs::exists(m_results));
}

// The archive's folder does not exist, so opening the archive fails: one warning, no archive, and
// the written log stays beside the picture, so the results are kept.
TEST_F(SaveResultsTest, UnwritableArchiveKeepsResultsUnsaved)
{
    const std::string unwritable = m_documents / "missing/saved.rep";

    const SaveOutcome outcome = Save(unwritable);

    EXPECT_EQ(outcome.status, SaveStatus::ArchiveFailed);
    EXPECT_FALSE(outcome.marksSaved());
    ExpectOneWarning("Open file for write failed,save result faile.");
    EXPECT_THAT(FolderFiles(), UnorderedElementsAre(PICTURE_NAME, LOG_NAME));
    EXPECT_FALSE(fs::exists(unwritable));
}

// A directory at the log path makes creating the log fail; a link to /dev/full lets it open but
// makes writes fail for lack of space. Either way the save stops before the archive and keeps the
// picture.
TEST_F(SaveResultsTest, UnwritableLogKeepsResultsAndMakesNoArchive)
{
    const struct {
        const char* name;
        void (*block)(const std::string& logPath);
    } cases[] = {
        { "log cannot be created", [](const std::string& log) { fs::create_directory(log); } },
        { "log line cannot be written", [](const std::string& log) { fs::create_symlink("/dev/full", log); } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        const std::string log = m_results + LOG_NAME;
        c.block(log);
        // Cleared per case, so ExpectOneWarning counts only this save's message.
        m_prompt.messages.clear();

        const SaveOutcome outcome = Save(m_archive);

        EXPECT_EQ(outcome.status, SaveStatus::LogFailed);
        EXPECT_FALSE(outcome.marksSaved());
        ExpectOneWarning("");
        EXPECT_FALSE(fs::exists(m_archive));
        EXPECT_TRUE(fs::exists(m_results + PICTURE_NAME));
        // Removes the blocking directory or link itself, so the next case starts clean.
        fs::remove(log);
    }
}

// One row of the close table: whether results were already saved, the answer given, the status the
// save returns, and the expected asking, saving and decision.
struct CloseCase {
    const char* name;
    bool saved;
    MessageAnswer answer;
    SaveStatus saveStatus;
    bool asks;
    bool saves;
    CloseDecision decision;
};

// Already saved closes without asking; Cancel stays open; No closes unsaved; Yes saves once and
// closes only when the save reports Saved.
TEST(AskBeforeCloseTest, ClosesOnlyWhenResultsAreSavedOrGivenUp)
{
    const CloseCase cases[] = {
        { "already saved", true, MessageAnswer::Yes, SaveStatus::Saved, false, false, CloseDecision::Close },
        { "cancel", false, MessageAnswer::Cancel, SaveStatus::Saved, true, false, CloseDecision::StayOpen },
        { "no", false, MessageAnswer::No, SaveStatus::Saved, true, false, CloseDecision::Close },
        { "yes, saved", false, MessageAnswer::Yes, SaveStatus::Saved, true, true, CloseDecision::Close },
        { "yes, dialog cancelled", false, MessageAnswer::Yes, SaveStatus::Cancelled, true, true,
            CloseDecision::StayOpen },
        { "yes, log failed", false, MessageAnswer::Yes, SaveStatus::LogFailed, true, true, CloseDecision::StayOpen },
        { "yes, archive failed", false, MessageAnswer::Yes, SaveStatus::ArchiveFailed, true, true,
            CloseDecision::StayOpen },
    };
    for (const CloseCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScriptedPrompt prompt;
        prompt.answers = { c.answer };
        int saves = 0;
        // The callback counts its calls, so each case checks that the save ran exactly once or not
        // at all.
        const CloseDecision decision = AskBeforeClose(c.saved, prompt, [&] {
            ++saves;
            return SaveOutcome { c.saveStatus, {} };
        });

        EXPECT_EQ(decision, c.decision);
        EXPECT_EQ(saves, c.saves ? 1 : 0);
        ASSERT_EQ(prompt.messages.size(), c.asks ? 1U : 0U);
        if (c.asks) {
            EXPECT_EQ(prompt.messages[0].text, "Diagnosis result is not save, save it?");
            EXPECT_EQ(prompt.messages[0].caption, "Save");
            EXPECT_EQ(prompt.messages[0].buttons, MessageButtons::YesNoCancel);
        }
    }
}

} // namespace
} // namespace tarnscope
