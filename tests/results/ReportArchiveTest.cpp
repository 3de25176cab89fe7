// Reading saved archives: ours, the original platform's, and damaged ones,
// every problem reported without stopping at the first.
#include "results/ReportArchive.h"

#include "ReportFixtures.h"
#include "TestFiles.h"
#include "results/Zipper.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace tarnscope {
namespace {

std::vector<std::string> Names(const ReportArchive& archive)
{
    std::vector<std::string> names;
    for (const ArchiveEntry& entry : archive.entries)
        names.push_back(entry.name);
    return names;
}

std::string Messages(const ReportArchive& archive)
{
    std::string text;
    for (const ReportProblem& p : archive.problems)
        text += (p.severity == ProblemSeverity::Error ? "error " : "warning ") + p.entry + ": " + p.message + "\n";
    return text;
}

const ArchiveEntry* Entry(const ReportArchive& archive, const std::string& name)
{
    // Finds the first entry by its name through a projection; null when absent, though the tests
    // dereference it directly.
    const auto found = std::ranges::find(archive.entries, name, &ArchiveEntry::name);
    return found == archive.entries.end() ? nullptr : &*found;
}

TEST(ReportArchive, ReadsTheArchivesOurSaveWrites)
{
    test::TempDir folder;
    std::filesystem::create_directory(folder / "sub");
    test::WriteFile(folder / "a.log", "SID: 1\r\n");
    test::WriteFile(folder / "sub/b.png", std::string(5000, 'p'));
    test::TempDir out;
    // A round trip: CZipper writes the archive and the reader must find it whole.
    ASSERT_TRUE(CZipper().ZipFolder(folder.path(), out / "x.rep"));

    const ReportArchive archive = ReadReportArchive(test::ReadFile(out / "x.rep"));
    EXPECT_TRUE(archive.opened);
    EXPECT_EQ(Messages(archive), "");
    std::vector<std::string> names = Names(archive);
    // Sorted, because only the set of names is checked, not their order in the archive.
    std::ranges::sort(names);
    EXPECT_EQ(names, (std::vector<std::string> { "a.log", "sub/", "sub/b.png" }));
    EXPECT_TRUE(Entry(archive, "sub/")->folder);
    EXPECT_EQ(Entry(archive, "sub/b.png")->data, std::string(5000, 'p'));
    EXPECT_TRUE(Entry(archive, "a.log")->intact);
}

TEST(ReportArchive, ReadsTheOriginalPlatformsBackslashNamesAndFolderEntries)
{
    // The third field is the MS-DOS attribute byte: 0x10 marks a folder, 0x20 an ordinary file.
    const std::string bytes = test::WriteZip(
        { { "sub\\", {}, 0x10 }, { "sub\\b.png", "picture" }, { "pics", {}, 0x10 }, { "a.log", "SID: 1\r\n", 0x20 } });
    const ReportArchive archive = ReadReportArchive(bytes);
    EXPECT_EQ(Messages(archive), "");
    // Names come back with '/' for '\', while "pics" keeps its name without a slash and is known
    // as a folder only by its attribute.
    EXPECT_EQ(Names(archive), (std::vector<std::string> { "sub/", "sub/b.png", "pics", "a.log" }));
    // storedName keeps the name exactly as the archive holds it.
    EXPECT_EQ(archive.entries[0].storedName, "sub\\");
    EXPECT_TRUE(archive.entries[0].folder);
    EXPECT_TRUE(archive.entries[2].folder) << "the MS-DOS folder attribute marks a folder";
    EXPECT_FALSE(archive.entries[3].folder);
    EXPECT_EQ(archive.entries[1].data, "picture");
    EXPECT_EQ(BaseName(archive.entries[1].name), "b.png");
}

// Field offsets in the zip headers of the first entry.
constexpr std::size_t CENTRAL_FLAGS = 8;
// Offsets from the start of each header; the local one is at byte 0, since the first entry comes
// first. SIZE is the uncompressed size.
constexpr std::size_t CENTRAL_METHOD = 10;
constexpr std::size_t CENTRAL_SIZE = 24;
constexpr std::size_t LOCAL_FLAGS = 6;
constexpr std::size_t LOCAL_METHOD = 8;
constexpr std::size_t LOCAL_SIZE = 22;

void Put16(std::string& bytes, std::size_t at, std::uint16_t value)
{
    // Little-endian, the byte order of zip headers.
    bytes[at] = static_cast<char>(value & 0xFF);
    bytes[at + 1] = static_cast<char>(value >> 8);
}

void Put32(std::string& bytes, std::size_t at, std::uint32_t value)
{
    // Low half first, so 400 becomes bytes 0x90 0x01 0x00 0x00.
    Put16(bytes, at, static_cast<std::uint16_t>(value & 0xFFFF));
    Put16(bytes, at + 2, static_cast<std::uint16_t>(value >> 16));
}

std::size_t Central(const std::string& bytes)
{
    // The first central directory header, which belongs to the first entry; the test data holds no
    // such byte run.
    return bytes.find("PK\x01\x02");
}

struct DamageCase {
    const char* name;
    std::function<void(std::string&)> damage;
    bool opened;
    const char* message; // part of the first problem
};

TEST(ReportArchive, ReportsDamageAndReadsTheOtherEntries)
{
    // 19 bytes of header plus 300 'x' make 319 bytes; stored uncompressed, the x's stay visible in
    // the archive for the "data changed" case.
    const std::string log = "SID: 123456789ABC\r\n" + std::string(300, 'x');
    const std::string good
        = test::WriteZip({ { "first.log", log, 0x20, true }, { "second.png", std::string(2000, 'p') } });
    const DamageCase cases[] = {
        { "not a zip", [](std::string& b) { b = "SID: 123456789ABC\r\nnot an archive"; }, false, "not a zip" },
        { "cut short", [](std::string& b) { b.resize(b.size() - 30); }, false, "missing or damaged" },
        { "data changed", [](std::string& b) { b[b.find("xxxx")] = 'y'; }, true, "checksum" },
        { "encrypted",
            [](std::string& b) {
                // Bit 0 of the flags marks an encrypted entry; it is set in both headers so that
                // they still agree.
                Put16(b, LOCAL_FLAGS, 1);
                Put16(b, Central(b) + CENTRAL_FLAGS, 1);
            },
            true, "encrypted" },
        { "bzip2",
            [](std::string& b) {
                // Method 12 is bzip2, set in both headers.
                Put16(b, LOCAL_METHOD, 12);
                Put16(b, Central(b) + CENTRAL_METHOD, 12);
            },
            true, "compression method 12" },
        { "size stated wrong",
            [](std::string& b) {
                // The log is 319 bytes, so a stated 400 is wrong in both headers alike.
                Put32(b, LOCAL_SIZE, 400);
                Put32(b, Central(b) + CENTRAL_SIZE, 400);
            },
            true, "not the 400" },
        { "headers disagree", [](std::string& b) { Put32(b, Central(b) + CENTRAL_SIZE, 400); }, true,
            "does not match the archive's directory" },
        { "size too large", [](std::string& b) { Put32(b, Central(b) + CENTRAL_SIZE, 0xFFFFFFF0); }, true,
            "too large" },
    };
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = good;
        c.damage(bytes);
        const ReportArchive archive = ReadReportArchive(bytes);
        EXPECT_EQ(archive.opened, c.opened);
        ASSERT_FALSE(archive.problems.empty());
        EXPECT_EQ(archive.problems[0].severity, ProblemSeverity::Error);
        EXPECT_NE(archive.problems[0].message.find(c.message), std::string::npos) << Messages(archive);
        if (c.opened) {
            // Only first.log is damaged: its data is dropped and second.png is still read in full.
            ASSERT_EQ(archive.entries.size(), 2u) << "reading goes on after a damaged entry";
            EXPECT_EQ(archive.problems.size(), 1u) << Messages(archive);
            EXPECT_EQ(archive.problems[0].entry, "first.log");
            EXPECT_FALSE(archive.entries[0].intact);
            EXPECT_TRUE(archive.entries[0].data.empty());
            EXPECT_TRUE(archive.entries[1].intact);
            EXPECT_EQ(archive.entries[1].data, std::string(2000, 'p'));
        }
    }
}

TEST(ReportArchive, ReportsEveryNameProblem)
{
    const ReportArchive archive = ReadReportArchive(
        test::WriteZip({ { "a.log", "1" }, { "a.log", "2" }, { "..\\up.txt", "3" }, { "C:\\x.txt", "4" } }));
    EXPECT_EQ(Messages(archive),
        "warning a.log: the name appears more than once\n"
        "warning ../up.txt: the name points outside the folder it would be unpacked into\n"
        "warning C:/x.txt: the name points outside the folder it would be unpacked into\n");
    EXPECT_EQ(archive.entries.size(), 4u);
}

TEST(ReportArchive, AnEmptyArchiveHoldsNothingToRead)
{
    // An archive with no entries still opens, but gives an error with an empty entry name.
    const ReportArchive archive = ReadReportArchive(test::WriteZip({}));
    EXPECT_TRUE(archive.opened);
    EXPECT_EQ(Messages(archive), "error : the archive holds no entries\n");
}

} // namespace
} // namespace tarnscope
