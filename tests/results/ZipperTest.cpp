/*
 * Tests CZipper, which packs a folder into a zip archive. Each test gets a small sample tree in a
 * fresh temporary directory, and the result is read back through test::ReadArchive as an
 * ArchiveListing. SetUp writes the SAMPLE_ITEMS plus two dot-files that no archive may contain.
 * Only after that does it stamp fixed local modification times, so later writes cannot move a
 * folder's time. Tests drive both ZipFolder and the OpenArchive, AddFile or AddFolder,
 * CloseArchive sequence, whose adds and close fail when nothing is open. Failure cases check that
 * the target path and its neighbours are left as they were, and tests that read archives back skip
 * when python3 is missing.
 */
#include "results/Zipper.h"

#include "ArchiveReader.h"
#include "TestFiles.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace tarnscope {
namespace {

namespace fs = std::filesystem;
using test::ArchiveListing;
using testing::IsEmpty;
using testing::UnorderedElementsAre;

// One file or folder of the sample tree; a null data means the file gets PictureBytes instead.
struct SampleItem {
    const char* path; // relative to the folder; ends with "/" for a folder
    const char* data;
    // Year, month, day, hour, minute, second, passed in that order to test::LocalTime and compared
    // field by field with the entry's stored time.
    std::array<int, 6> modified; // local time, month 1..12
};

// Times are set in this order, so a folder follows its contents.
constexpr SampleItem SAMPLE_ITEMS[] = {
    { "a.log", "SID: 1A0FF102345678\r\n", { 2021, 6, 15, 13, 45, 31 } },
    { "sub/b.png", nullptr, { 2019, 1, 2, 3, 4, 5 } },
    { "sub/", nullptr, { 2020, 12, 31, 23, 59, 58 } },
};

// Larger than one copy block and barely compressible.
std::string PictureBytes()
{
    // Deterministic, so every call gives the same 5000 bytes and tests can rebuild the expected
    // content; for i = 1 the byte is 7919 & 0xFF = 239.
    std::string bytes;
    for (int i = 0; i < 5000; ++i)
        bytes += static_cast<char>((i * 7919 + i / 13) & 0xFF);
    return bytes;
}

class ZipperTest : public testing::Test {
protected:
    void SetUp() override
    {
        // m_temp exists already, so one level suffices here; deeper paths are made per item below.
        fs::create_directory(m_folder);
        for (const SampleItem& item : SAMPLE_ITEMS) {
            const std::string path = m_folder + "/" + item.path;
            // For "sub/" the parent path of ".../sub/" is ".../sub" itself, so the folder item
            // creates its own directory.
            fs::create_directories(fs::path(path).parent_path());
            // Folder items only get a directory; files get their text or the picture bytes.
            if (!std::string_view(item.path).ends_with('/'))
                test::WriteFile(path, item.data ? item.data : PictureBytes());
        }
        // Dot-files at the top and inside a subfolder, which no test expects to see in an archive.
        test::WriteFile(m_folder + "/.hidden", "not archived");
        test::WriteFile(m_folder + "/sub/.x", "not archived");
        // A separate pass after all writes, since writing sub/b.png would otherwise change the
        // time already set on sub/.
        for (const SampleItem& item : SAMPLE_ITEMS) {
            const auto& t = item.modified;
            test::SetModificationTime(m_folder + "/" + item.path, test::LocalTime(t[0], t[1], t[2], t[3], t[4], t[5]));
        }
    }

    // When the archive cannot be read, records a non-fatal failure and returns an empty listing,
    // so the rest of the test runs and fails on its own expectations instead of on an empty
    // optional.
    ArchiveListing Read(const std::string& archive)
    {
        const std::optional<ArchiveListing> listing = test::ReadArchive(archive);
        EXPECT_TRUE(listing.has_value()) << archive << " is not a readable zip archive";
        return listing.value_or(ArchiveListing {});
    }

    // A zone away from UTC shows whether entry times are local.
    test::ScopedTimeZone m_zone { "TST-5:30" };
    // Must stay declared before m_folder and m_archive, whose initializers build paths under it;
    // the time zone above is set up before either.
    test::TempDir m_temp;
    std::string m_folder = m_temp / "Velmora";
    std::string m_archive = m_temp / "out.rep";
};

TEST_F(ZipperTest, ArchiveHoldsTheFolderWithNamesTimesAndAttributes)
{
    if (!test::HavePython())
        GTEST_SKIP() << "python3 is not installed";
    ASSERT_TRUE(CZipper().ZipFolder(m_folder, m_archive));
    // The unzip tool is an optional second reader; its check only runs where it is installed.
    if (test::HaveUnzip()) {
        EXPECT_TRUE(test::UnzipTestPasses(m_archive));
    }

    const ArchiveListing listing = Read(m_archive);
    EXPECT_TRUE(listing.intact);
    EXPECT_THAT(listing.comment, IsEmpty());
    const std::vector<std::string> names = test::EntryNames(listing);
    ASSERT_THAT(names, UnorderedElementsAre("a.log", "sub/", "sub/b.png"));
    // The folder entry must precede the entries inside it.
    EXPECT_LT(std::find(names.begin(), names.end(), "sub/"), std::find(names.begin(), names.end(), "sub/b.png"));

    for (const SampleItem& item : SAMPLE_ITEMS) {
        SCOPED_TRACE(item.path);
        // Dereferenced without a check; the ASSERT on the names above guarantees every sample path
        // has an entry.
        const auto entry = std::find_if(
            listing.entries.begin(), listing.entries.end(), [&](const auto& e) { return e.name == item.path; });
        const bool isFolder = std::string_view(item.path).ends_with('/');
        // Folder entries hold no data.
        EXPECT_EQ(entry->data, isFolder ? "" : (item.data ? item.data : PictureBytes()));
        std::array<int, 6> expectedTime = item.modified;
        // Zip times keep even seconds only, so 31 becomes 30 and 5 becomes 4 while 58 stays 58.
        expectedTime[5] &= ~1; // two-second resolution
        EXPECT_EQ(entry->dateTime, expectedTime);
        // Method 8 is deflate in the zip format.
        EXPECT_EQ(entry->compressType, 8);
        // MS-DOS attribute bits: 0x10 marks a directory, 0x20 sets the archive bit on files.
        EXPECT_EQ(entry->externalAttributes, isFolder ? 0x10U : 0x20U);
        EXPECT_EQ(entry->internalAttributes & ~1U, 0U) << "bit 0 is the library's own text flag";
        EXPECT_THAT(entry->extra, IsEmpty());
        EXPECT_THAT(entry->comment, IsEmpty());
    }
}

// An empty folder must still give an archive the reader accepts, with no entries at all.
TEST_F(ZipperTest, EmptyFolderGivesValidEmptyArchive)
{
    if (!test::HavePython())
        GTEST_SKIP() << "python3 is not installed";
    const std::string empty = m_temp / "empty";
    fs::create_directory(empty);

    ASSERT_TRUE(CZipper().ZipFolder(empty, m_archive));

    const ArchiveListing listing = Read(m_archive);
    EXPECT_TRUE(listing.intact);
    EXPECT_THAT(listing.entries, IsEmpty());
}

// Output must be byte-identical whether the folder is named plainly, with a trailing slash, or
// relative to the working directory with a relative archive path too.
TEST_F(ZipperTest, TrailingSlashAndRelativeFolderGiveTheSameArchive)
{
    ASSERT_TRUE(CZipper().ZipFolder(m_folder, m_archive));
    const std::string plain = test::ReadFile(m_archive);
    ASSERT_FALSE(plain.empty());

    const std::string withSlash = m_temp / "slash.rep";
    ASSERT_TRUE(CZipper().ZipFolder(m_folder + "/", withSlash));
    EXPECT_EQ(test::ReadFile(withSlash), plain);

    const fs::path workingFolder = fs::current_path();
    // The working directory is restored before the ASSERT, so a failure cannot leave later tests
    // running inside m_temp.
    fs::current_path(m_temp.path());
    // Both paths are relative, so the archive lands in m_temp.
    const bool zipped = CZipper().ZipFolder("Velmora", "relative.rep");
    fs::current_path(workingFolder);
    ASSERT_TRUE(zipped);
    EXPECT_EQ(test::ReadFile(m_temp / "relative.rep"), plain);
}

TEST_F(ZipperTest, ExistingFileIsReplaced)
{
    ASSERT_TRUE(CZipper().ZipFolder(m_folder, m_archive));
    const std::string fresh = test::ReadFile(m_archive);

    const std::string reused = m_temp / "reused.rep";
    // Far larger than the archive, so leftover bytes would show if the old file were not replaced
    // as a whole.
    test::WriteFile(reused, std::string(100000, 'x'));
    ASSERT_TRUE(CZipper().ZipFolder(m_folder, reused));

    EXPECT_EQ(test::ReadFile(reused), fresh);
}

// Each case names an archive path that cannot be created; ZipFolder must return false and no file
// may appear there.
TEST_F(ZipperTest, UnwritableArchiveFailsAndLeavesNoArchive)
{
    const std::string empty = m_temp / "empty";
    fs::create_directory(empty);
    const struct {
        const char* name;
        std::string folder;
        std::string archive;
    } cases[] = {
        { "empty path", m_folder, "" },
        { "missing directory", m_folder, m_temp / "missing/out.rep" },
        { "directory under /proc", m_folder, "/proc/tarnscope-out.rep" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(CZipper().ZipFolder(c.folder, c.archive));
        // For the empty path fs::exists simply reports false.
        EXPECT_FALSE(fs::exists(c.archive));
    }
    // A failed archive must not touch the source folder.
    EXPECT_TRUE(fs::exists(m_folder + "/a.log"));
}

// Writes beyond `bytes` fail with EFBIG for the life of the object, as on a
// full disk, without needing one.
class ScopedFileSizeLimit {
public:
    // Only the soft limit changes; the hard limit is kept from the previous setting so the
    // destructor can raise the soft one back.
    explicit ScopedFileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_previous);
        // Ignoring SIGXFSZ turns an over-limit write into an EFBIG error instead of the signal
        // ending the test process.
        m_previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit { bytes, m_previous.rlim_max };
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~ScopedFileSizeLimit()
    {
        // Restores the saved limit first, then the saved handler.
        setrlimit(RLIMIT_FSIZE, &m_previous);
        std::signal(SIGXFSZ, m_previousHandler);
    }
    // Not copyable, so the saved limit and handler are restored exactly once.
    ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

private:
    rlimit m_previous {};
    void (*m_previousHandler)(int) = nullptr;
};

// Sorted, so comparisons do not depend on directory iteration order.
std::vector<std::string> FolderNames(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(folder))
        names.push_back(item.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Each case points ZipFolder at an existing entry of places that it must not ruin, then checks
// that the folder lists the same names, with no leftover partial file.
TEST_F(ZipperTest, FailedArchiveLeavesWhatWasThereAndNoPartialFile)
{
    const std::string places = m_temp / "places";
    fs::create_directory(places);
    test::WriteFile(places + "/old.rep", "older archive");
    test::WriteFile(places + "/pointed-at.rep", "file behind a link");
    fs::create_symlink("pointed-at.rep", places + "/link.rep");
    // Writes to /dev/full fail with ENOSPC.
    fs::create_symlink("/dev/full", places + "/full.rep");
    fs::create_directory(places + "/taken.rep");
    // mknod may need privileges; haveNode records whether it worked, and the device-node case is
    // skipped when it did not.
    const bool haveNode = ::mknod((places + "/node.rep").c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0;
    const std::vector<std::string> before = FolderNames(places);

    const struct {
        const char* name;
        const char* archive;
        bool diskFull;
    } cases[] = {
        { "older archive, disk full while writing", "old.rep", true },
        { "link to a file, disk full while writing", "link.rep", true },
        { "link to a device", "full.rep", false },
        { "a folder", "taken.rep", false },
        { "a device node", "node.rep", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (std::string_view(c.archive) == "node.rep" && !haveNode)
            continue;
        bool zipped = true;
        {
            // A 100-byte limit only for disk-full cases; the block ends the object, lifting the
            // limit before the folder is listed and the expectations run.
            const auto limit = c.diskFull ? std::make_unique<ScopedFileSizeLimit>(100) : nullptr;
            zipped = CZipper().ZipFolder(m_folder, places + "/" + c.archive);
        }
        EXPECT_FALSE(zipped);
        EXPECT_EQ(FolderNames(places), before) << "no partial file, nothing removed";
    }
    // After all cases, the original contents, links and device are unchanged.
    EXPECT_EQ(test::ReadFile(places + "/old.rep"), "older archive");
    EXPECT_EQ(test::ReadFile(places + "/pointed-at.rep"), "file behind a link");
    EXPECT_TRUE(fs::is_symlink(places + "/link.rep"));
    EXPECT_TRUE(fs::is_symlink(places + "/full.rep"));
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
    EXPECT_TRUE(!haveNode || fs::is_character_file(places + "/node.rep"));
}

// Writing through a symbolic link keeps the link and gives the file it points at the same bytes a
// direct write produces.
TEST_F(ZipperTest, ArchiveThroughALinkReplacesTheFileItPointsAt)
{
    test::WriteFile(m_temp / "real.rep", "older archive");
    fs::create_symlink("real.rep", m_temp / "link.rep");

    ASSERT_TRUE(CZipper().ZipFolder(m_folder, m_temp / "link.rep"));
    ASSERT_TRUE(CZipper().ZipFolder(m_folder, m_archive));

    EXPECT_TRUE(fs::is_symlink(m_temp / "link.rep"));
    EXPECT_EQ(test::ReadFile(m_temp / "real.rep"), test::ReadFile(m_archive));
}

// The archive being written inside the zipped folder is left out, so the second run does not pack
// the first run's archive.
TEST_F(ZipperTest, ArchiveInsideItsOwnFolderLeavesItselfOut)
{
    if (!test::HavePython())
        GTEST_SKIP() << "python3 is not installed";
    const std::string inside = m_folder + "/sub/inside.rep";
    for (int save = 0; save < 2; ++save) // the second replaces the first
        ASSERT_TRUE(CZipper().ZipFolder(m_folder, inside));

    const std::optional<ArchiveListing> listing = test::ReadArchive(inside);
    ASSERT_TRUE(listing.has_value());
    EXPECT_TRUE(listing->intact);
    EXPECT_THAT(test::EntryNames(*listing), UnorderedElementsAre("a.log", "sub/", "sub/b.png"));
}

// A dangling symbolic link and a FIFO are skipped while ZipFolder still succeeds.
TEST_F(ZipperTest, UnreadableItemsAreLeftOutSilently)
{
    if (!test::HavePython())
        GTEST_SKIP() << "python3 is not installed";
    fs::create_symlink(m_temp / "gone.png", m_folder + "/gone.png");
    ASSERT_EQ(mkfifo((m_folder + "/pipe").c_str(), 0600), 0);

    ASSERT_TRUE(CZipper().ZipFolder(m_folder, m_archive));

    const ArchiveListing listing = Read(m_archive);
    EXPECT_TRUE(listing.intact);
    EXPECT_THAT(test::EntryNames(listing), UnorderedElementsAre("a.log", "sub/", "sub/b.png"));
}

// Where a case's path is taken from. Relative leaves it as written, and the "missing file" and
// "parent of root" cases show it resolves against the archive root. InFolder and InTemp prefix the
// sample folder or the temporary directory.
enum class Base { Relative, InFolder, InTemp };

struct AddCase {
    const char* name;
    bool folder; // AddFolder instead of AddFile
    Base base;
    const char* path;
    bool flatNames;
    bool defaultRoot; // root taken from the archive's directory
    // Expected return value of the add call.
    bool accepted;
    // Expected entry names, in archive order.
    std::vector<std::string> entries;
};

TEST_F(ZipperTest, AddNamesEntriesRelativeToTheRoot)
{
    if (!test::HavePython())
        GTEST_SKIP() << "python3 is not installed";
    test::WriteFile(m_temp / "outside.txt", "outside the root");
    // "root from archive" opens without a root, so the root becomes m_temp and a.log is stored as
    // "Velmora/a.log". "parent of root" reaches outside.txt, which exists, yet is refused because
    // it lies outside m_folder. "folder outside root" adds m_temp itself.
    const AddCase cases[] = {
        { "relative file", false, Base::Relative, "a.log", false, false, true, { "a.log" } },
        { "dot-slash prefix", false, Base::Relative, "./sub/b.png", false, false, true, { "sub/b.png" } },
        { "absolute file", false, Base::InFolder, "sub/b.png", false, false, true, { "sub/b.png" } },
        { "flat file name", false, Base::InFolder, "sub/b.png", true, false, true, { "b.png" } },
        { "absolute outside root", false, Base::InTemp, "outside.txt", false, false, false, {} },
        { "parent of root", false, Base::Relative, "../outside.txt", false, false, false, {} },
        { "missing file", false, Base::Relative, "missing.txt", false, false, false, {} },
        { "root from archive", false, Base::InFolder, "a.log", false, true, true, { "Velmora/a.log" } },
        { "relative folder", true, Base::Relative, "sub", false, false, true, { "sub/", "sub/b.png" } },
        { "flat folder", true, Base::InFolder, "sub/", true, false, true, { "sub/", "b.png" } },
        { "folder outside root", true, Base::InTemp, "", false, false, false, {} },
    };
    std::vector<std::string> archives;
    for (const AddCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string base
            = c.base == Base::Relative ? "" : (c.base == Base::InFolder ? m_folder : m_temp.path()) + "/";
        // The reference is used only within this iteration, since a later emplace_back may move
        // the stored strings.
        const std::string& archive = archives.emplace_back(m_temp / ("case" + std::to_string(archives.size())));
        CZipper zipper;
        ASSERT_TRUE(c.defaultRoot ? zipper.OpenArchive(archive) : zipper.OpenArchive(archive, m_folder));
        EXPECT_EQ(c.folder ? zipper.AddFolder(base + c.path, c.flatNames) : zipper.AddFile(base + c.path, c.flatNames),
            c.accepted);
        // Closing must succeed even when the add was refused, leaving an archive with no entries.
        ASSERT_TRUE(zipper.CloseArchive());
    }
    // All archives are read in one call after the loop.
    const std::vector<std::optional<ArchiveListing>> listings = test::ReadArchives(archives);
    for (std::size_t i = 0; i < archives.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        ASSERT_TRUE(listings[i].has_value());
        EXPECT_EQ(test::EntryNames(*listings[i]), cases[i].entries);
    }
}

// Without OpenArchive every add fails, and so does CloseArchive.
TEST_F(ZipperTest, NothingIsAddedWithoutAnOpenArchive)
{
    CZipper zipper;
    EXPECT_FALSE(zipper.AddFile(m_folder + "/a.log", false));
    EXPECT_FALSE(zipper.AddFolder(m_folder, false));
    EXPECT_FALSE(zipper.CloseArchive());
}

} // namespace
} // namespace tarnscope
