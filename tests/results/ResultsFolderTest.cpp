/*
 * Tests the helpers that decide which files in the results folder belong to the program.
 * GetResultsFolder makes <documents>/Velmora/, and IsResultFileName accepts pictures and logs
 * named after a serial id. TemporaryResultName builds the hidden partial-file names that
 * IsResultTemporaryName recognises. ClearResultsFolder deletes the program's own files, the
 * kept-results marker and its own temporaries, and deletes the folder only when that leaves it
 * empty; it never works through a symbolic link, and ResultFiles lists the own files alone.
 */
#include "results/ResultsFolder.h"

#include "TestFiles.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <iterator>

namespace tarnscope {
namespace {

namespace fs = std::filesystem;

// The returned path ends in a slash, and a missing documents folder is made along with it.
TEST(ResultsFolderTest, CreatesTheFolderUnderTheDocumentsFolder)
{
    const test::TempDir documents;
    const std::string folder = GetResultsFolder(documents.path());
    EXPECT_EQ(folder, documents.path() + "/Velmora/");
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(GetResultsFolder(documents.path()), folder) << "an existing folder is fine";

    const std::string missingDocuments = documents / "missing";
    EXPECT_EQ(GetResultsFolder(missingDocuments), missingDocuments + "/Velmora/");
    EXPECT_TRUE(fs::is_directory(missingDocuments + "/Velmora/")) << "an account without a documents folder";
}

TEST(ResultFileNameTest, OnlyPicturesAndLogsNamedAfterASerialIdAreTheProgramsOwn)
{
    const struct {
        const char* name;
        bool own;
    } cases[] = {
        { "0102030405060708090A0B0C.png", true }, // a picture: two digits a byte
        { "1A0FF102345678.log", true }, // a log: one digit for a byte below 0x10
        { "123456789ABC.log", true }, // twelve bytes below 0x10
        { "0102030405060708090A0B0C-light.png", true }, // the light plot beside the picture
        { "0102030405060708090A0B0C-light.log", false },
        { "-light.png", false },
        { "123456789AB.png", false },
        { "0102030405060708090A0B0C0.png", false },
        { "0102030405060708090a0b0c.png", false },
        { "G102030405060708090A0B0C.png", false },
        { "0102030405060708090A0B0C.jpg", false },
        { "0102030405060708090A0B0C.png.tmp", false },
        { "keep.txt", false },
        { "in.rep", false },
        { ".tarnscope-kept", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsResultFileName(c.name), c.own) << c.name;
}

// A temporary name is a dot, the own file name, .part- and the number as eight lower-case hex
// digits: 0x1a2b3c gives 001a2b3c. Any other case, digit count, tag or base name does not belong
// to the program.
TEST(ResultFileNameTest, OnlyTemporariesOfTheProgramsOwnFilesAreItsLeftovers)
{
    const std::string picture = TemporaryResultName("0102030405060708090A0B0C.png", 0x1a2b3c);
    EXPECT_EQ(picture, ".0102030405060708090A0B0C.png.part-001a2b3c");
    const struct {
        std::string name;
        bool own;
    } cases[] = {
        { picture, true },
        { TemporaryResultName("0102030405060708090A0B0C-light.png", 0xffffffff), true },
        { TemporaryResultName("1A0FF102345678.log", 0), true },
        { TemporaryResultName("keep.png", 7), false }, // a file that is not ours
        { TemporaryResultName("in.rep", 7), false },
        { "0102030405060708090A0B0C.png.part-001a2b3c", false }, // not hidden
        { ".0102030405060708090A0B0C.png.part-001A2B3C", false },
        { ".0102030405060708090A0B0C.png.part-1a2b3c", false },
        { ".0102030405060708090A0B0C.png.part-001a2b3c0", false },
        { ".0102030405060708090A0B0C.png.tmp-001a2b3c", false },
        { ".0102030405060708090A0B0C.png.XyZ123", false }, // another program's temporary
        { ".part-001a2b3c", false },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsResultTemporaryName(c.name), c.own) << c.name;
        EXPECT_FALSE(IsResultFileName(c.name)) << c.name << ": never packed";
    }
}

// Each test starts from a Velmora folder holding two own files and the kept-results marker.
class ClearResultsFolderTest : public testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directory(m_folder);
        for (const char* name : OWN_FILES)
            test::WriteFile(m_folder + name, "ours");
        test::WriteFile(m_folder + KEPT_RESULTS_MARKER, "kept");
    }

    static constexpr const char* OWN_FILES[] = { "0102030405060708090A0B0C.png", "1A0FF102345678.log" };
    test::TempDir m_temp;
    // m_temp is declared first, so it exists when this path is built; the trailing slash lets
    // names be appended directly.
    std::string m_folder = m_temp / "Velmora/";
};

TEST_F(ClearResultsFolderTest, RemovesItsOwnFilesAndTheFolder)
{
    // An own temporary: the folder can only go once this is removed as well.
    const std::string leftover = TemporaryResultName(OWN_FILES[0], 42);
    test::WriteFile(m_folder + leftover, "half a picture");
    // ResultFiles gives the two own files in the order of OWN_FILES and leaves out both the
    // temporary and the marker.
    EXPECT_EQ(ResultFiles(m_folder), std::vector<std::string>(std::begin(OWN_FILES), std::end(OWN_FILES)));

    ClearResultsFolder(m_folder);

    EXPECT_FALSE(fs::exists(m_folder));
}

TEST_F(ClearResultsFolderTest, LeavesEverythingElseAndSoTheFolder)
{
    // Foreign names, a hidden file, an own name inside a subfolder (which is not searched),
    // another program's temporary and a temporary of a foreign name; any one of them keeps the
    // folder alive.
    const char* others[] = { "keep.txt", "in.rep", ".hidden", "sub/0102030405060708090A0B0C.png",
        ".0102030405060708090A0B0C.png.XyZ123", ".keep.txt.part-0000002a" };
    fs::create_directory(m_folder + "sub");
    for (const char* name : others)
        test::WriteFile(m_folder + name, "not ours");
    test::WriteFile(m_temp / "target.txt", "outside");
    // A link inside the folder stays, and the file outside that it points to is not touched.
    fs::create_symlink(m_temp / "target.txt", m_folder + "link.txt");

    ClearResultsFolder(m_folder);

    for (const char* name : OWN_FILES)
        EXPECT_FALSE(fs::exists(m_folder + name)) << name;
    EXPECT_FALSE(fs::exists(m_folder + KEPT_RESULTS_MARKER));
    for (const char* name : others)
        EXPECT_EQ(test::ReadFile(m_folder + name), "not ours") << name;
    EXPECT_TRUE(fs::is_symlink(m_folder + "link.txt"));
    EXPECT_EQ(test::ReadFile(m_temp / "target.txt"), "outside");
}

// When the folder path is itself a link, nothing in the folder it points to is deleted, and
// ResultFiles finds nothing through it.
TEST_F(ClearResultsFolderTest, DoesNotFollowAFolderThatIsALink)
{
    const std::string linked = m_temp / "Linked";
    fs::create_directory_symlink(m_folder, linked);

    ClearResultsFolder(linked + "/");

    EXPECT_TRUE(fs::is_symlink(linked));
    for (const char* name : OWN_FILES)
        EXPECT_EQ(test::ReadFile(m_folder + name), "ours") << name;
    EXPECT_TRUE(fs::exists(m_folder + KEPT_RESULTS_MARKER));
    EXPECT_TRUE(ResultFiles(linked).empty()) << "a linked folder has no files of ours";
}

} // namespace
} // namespace tarnscope
