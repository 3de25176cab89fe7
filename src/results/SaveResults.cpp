/*
 * Saves a diagnosis run's results. It takes a fixed archive path or asks the user for one, then
 * writes the log into the results folder and zips the program's result files into the archive.
 * ClearResultsFolder runs only after the archive was written, so any failure leaves the folder as
 * it was. Each failure is shown through the prompt and returned as a status. AskBeforeClose turns
 * the outcome of a save callback into the decision to close the window or keep it open.
 */
#include "results/SaveResults.h"

#include "results/ResultsFolder.h"
#include "results/TimeFormat.h"
#include "results/Zipper.h"

#include <cstdio>
#include <filesystem>

namespace tarnscope {

namespace {

constexpr const char* DEFAULT_NAME_PATTERN = "DiagnosisResult%y-%m-%d %H-%M-%S.rep";
constexpr const char* ARCHIVE_FAILED_TEXT = "Open file for write failed,save result faile.";
constexpr const char* LOG_FAILED_TEXT = "The log file could not be written, so the results were not saved.";

// Creates or truncates the file and writes all of `bytes`; false when any of
// it did not reach the file.
bool WriteWholeFile(const std::string& path, const std::string& bytes)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    // A short write counts as failure; an empty `bytes` writes nothing and succeeds if the close
    // does.
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // Buffered data reaches the file only at fclose, so a failing close means lost bytes and is
    // checked too.
    const bool closed = std::fclose(file) == 0;
    return written && closed;
}

std::optional<std::string> ChooseArchivePath(
    UserPrompt& prompt, std::time_t now, const std::optional<std::string>& fixedPath)
{
    // A fixed path skips the dialog entirely.
    if (fixedPath)
        return fixedPath;
    return prompt.askSaveFileName({ FormatLocalTime(DEFAULT_NAME_PATTERN, now), "Text file(*.rep)", "rep" });
}

// Packs the program's own files of the folder, never anything else in it: a
// previous archive saved there, another program's files, the archive itself.
bool ZipResultFiles(const std::string& resultsFolder, const std::string& archivePath)
{
    CZipper zipper;
    if (!zipper.OpenArchive(archivePath, resultsFolder))
        return false;
    for (const std::string& name : ResultFiles(resultsFolder))
        zipper.AddFile(name, false);
    return zipper.CloseArchive();
}

SaveOutcome PackResults(UserPrompt& prompt, const std::string& resultsFolder, const std::string& archivePath)
{
    if (!ZipResultFiles(resultsFolder, archivePath)) {
        prompt.showMessage(ARCHIVE_FAILED_TEXT, "Warning", MessageIcon::Warning);
        return { SaveStatus::ArchiveFailed, archivePath };
    }
    // Clearing comes last, so a failed pack above keeps every file for another attempt.
    ClearResultsFolder(resultsFolder);
    return { SaveStatus::Saved, archivePath };
}

} // namespace

bool WriteResultLog(const std::string& resultsFolder, const LogInputs& inputs)
{
    // Made on demand, as when a picture is written: an earlier save removed it.
    std::error_code error;
    // The error is ignored: an existing folder is no failure, and a folder that could not be made
    // shows up as a failed write below.
    std::filesystem::create_directory(resultsFolder, error);
    return WriteWholeFile(resultsFolder + LogFileName(inputs.serialId), BuildLogBytes(inputs));
}

SaveOutcome SaveResults(UserPrompt& prompt, Clock& clock, const std::function<LogInputs(std::time_t)>& collect,
    const std::optional<std::string>& fixedPath, const std::string& resultsFolder)
{
    // The path is chosen before anything is collected, so a cancelled dialog returns the default
    // outcome (Cancelled, empty path) and `collect` never runs.
    const std::optional<std::string> archivePath = ChooseArchivePath(prompt, clock.calendarTime(), fixedPath);
    if (!archivePath)
        return {};

    // The clock is read again after the dialog, which may have stayed open a while; the log
    // carries the moment of saving, not of asking.
    const std::time_t saveTime = clock.calendarTime();
    LogInputs inputs = collect(saveTime);
    // Set after `collect`, so whatever time `collect` put there is overwritten with the one it was
    // given.
    inputs.saveTime = saveTime;
    if (!WriteResultLog(resultsFolder, inputs)) {
        prompt.showMessage(LOG_FAILED_TEXT, "Warning", MessageIcon::Warning);
        // The chosen path is returned even though no archive was made.
        return { SaveStatus::LogFailed, *archivePath };
    }
    return PackResults(prompt, resultsFolder, *archivePath);
}

SaveOutcome SaveKeptResults(UserPrompt& prompt, Clock& clock, const std::string& resultsFolder)
{
    // No log is written here: the kept results already hold one.
    const std::optional<std::string> archivePath = ChooseArchivePath(prompt, clock.calendarTime(), std::nullopt);
    if (!archivePath)
        return {};
    return PackResults(prompt, resultsFolder, *archivePath);
}

CloseDecision AskBeforeClose(bool saved, UserPrompt& prompt, const std::function<SaveOutcome()>& save)
{
    // Already saved results close without a question.
    if (saved)
        return CloseDecision::Close;
    switch (prompt.showMessage(
        "Diagnosis result is not save, save it?", "Save", MessageIcon::Information, MessageButtons::YesNoCancel)) {
    case MessageAnswer::No:
        return CloseDecision::Close;
    case MessageAnswer::Yes:
        // Yes closes only when the save reports Saved; a cancelled dialog or a failed save keeps
        // the window and its results.
        return save().marksSaved() ? CloseDecision::Close : CloseDecision::StayOpen;
    // Cancel, or any other answer, keeps the window open.
    default:
        return CloseDecision::StayOpen;
    }
}

} // namespace tarnscope
