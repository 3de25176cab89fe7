#pragma once

#include <iosfwd>
#include <optional>
#include <string>

namespace tarnscope {

// Packs a folder, files and subfolders recursively, into a new zip archive
// with entry names relative to a root folder. Entry names use "/" and folders
// end with "/". Names beginning with "." are left out. An archive appears whole
// or not at all: it is written under a temporary name beside the chosen path
// and renamed into place once complete, so a failed or killed write leaves
// whatever was at the chosen path as it was.
class CZipper {
public:
    CZipper() = default;
    CZipper(const CZipper&) = delete;
    CZipper& operator=(const CZipper&) = delete;
    // Closes an archive that is still open.
    virtual ~CZipper();

    // Packs everything in `folder` into a new archive at `archivePath`,
    // replacing any file there (through a link, the file it points at). A file
    // that cannot be read is left out without notice, and so is the archive
    // itself. False when the archive could not be created, written or closed,
    // or the path names something other than a file; then nothing changed there.
    bool ZipFolder(const std::string& folder, const std::string& archivePath);

    // Starts the archive under its temporary name. The root is the archive's
    // own directory when `rootFolder` is missing, and no root at all when it
    // is empty.
    bool OpenArchive(const std::string& archivePath, const std::optional<std::string>& rootFolder = std::nullopt);
    // Relative paths are taken relative to the root; absolute ones must lie
    // inside it. With `flatNames` the entry is the bare file name.
    bool AddFile(const std::string& path, bool flatNames);
    // Adds the folder's own entry, then everything inside it.
    bool AddFolder(const std::string& path, bool flatNames);
    // Completes the archive and puts it in place. False when no archive was
    // open, or any write to it failed; then the temporary file is removed.
    bool CloseArchive();

private:
    std::string CompletePath(const std::string& path) const;
    std::optional<std::string> NameBelowRoot(const std::string& fullPath) const;
    std::optional<std::string> FileEntryName(const std::string& path, bool flatNames) const;
    std::optional<std::string> FolderEntryName(const std::string& fullPath, bool flatNames) const;
    bool OpenEntry(const std::string& name, const std::string& sourcePath, unsigned long attributes);
    bool CopyIntoEntry(std::istream& source);
    void AddFolderContents(const std::string& folderPath, bool flatNames);
    // Notes a failed library call: the archive is then not a good one.
    bool Check(int zipResult);

    void* m_zip = nullptr;
    std::string m_rootFolder;
    std::string m_target; // where the finished archive goes
    std::string m_temporary; // where it is written until then
    bool m_bWriteFailed = false;
};

} // namespace tarnscope
