// Which results folder a program gets while other programs hold theirs.
#include "results/ResultsFolderClaim.h"

#include "TestFiles.h"
#include "results/ResultsFolder.h"

#include <filesystem>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tarnscope {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::StartsWith;

// A name the program counts as its own picture; the last test puts one in a kept folder to show
// that declining the offer leaves the folder untouched.
constexpr const char* PICTURE = "0102030405060708090A0B0C.png";

// Each test gets two fresh temporary folders, so the name Velmora is free when a test starts.
class ResultsFolderClaimTest : public testing::Test {
protected:
    // Documents first, fallback second: the claim turns to the fallback only when nothing can be
    // made under the documents folder.
    ResultsPlaces Places() const { return { m_documents.path(), m_fallback.path() }; }
    // Path() answers with a trailing slash, so expected folders are built the same way, e.g.
    // Folder("Velmora-2") gives <documents>/Velmora-2/.
    std::string Folder(const std::string& name) const { return m_documents / (name + "/"); }

    test::TempDir m_documents;
    test::TempDir m_fallback;
};

// Claims are held per claim object, not per process: two claims in one process get Velmora and
// Velmora-2, and Release() frees the lower name for the next claim.
TEST_F(ResultsFolderClaimTest, EachProgramGetsAFolderOfItsOwnUntilItLetsGo)
{
    ResultsFolderClaim first(Places());
    ResultsFolderClaim second(Places());
    EXPECT_EQ(first.Path(), Folder("Velmora"));
    EXPECT_EQ(second.Path(), Folder("Velmora-2"));
    EXPECT_EQ(first.Path(), Folder("Velmora")) << "held, so the same again";
    EXPECT_THAT(first.TakeNotice(), IsEmpty()) << "a folder taken by another program is no failure";
    EXPECT_THAT(second.TakeNotice(), IsEmpty());

    first.Release();
    ResultsFolderClaim third(Places());
    EXPECT_EQ(third.Path(), Folder("Velmora"));
}

// ready carries one byte from child to parent once the child holds its claim; done is never
// written, and the child blocks on it until the parent closes its write end and the read returns
// at end of file.
TEST_F(ResultsFolderClaimTest, AFolderHeldByAnotherProcessIsPassedOver)
{
    int ready[2];
    int done[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(done), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // A failed expectation in the forked child would not reach the parent's report, so the result
    // returns over the pipe as 'y' or 'n'. The child first closes its copy of done's write end, or
    // its own copy would keep the read below from ever ending.
    if (child == 0) {
        ::close(done[1]);
        ResultsFolderClaim claim(Places());
        const bool usual = claim.Path() == Folder("Velmora");
        char byte = usual ? 'y' : 'n';
        [[maybe_unused]] auto written = ::write(ready[1], &byte, 1);
        // Returns once the parent closes done; _exit then ends the child without unwinding, so the
        // claim is never destroyed and only the end of the process frees Velmora.
        [[maybe_unused]] auto read = ::read(done[0], &byte, 1);
        ::_exit(0);
    }
    ::close(done[0]);
    // The byte also means the child already holds Velmora, so the parent's claim below cannot race
    // it.
    char claimed = 0;
    ASSERT_EQ(::read(ready[0], &claimed, 1), 1);
    EXPECT_EQ(claimed, 'y');
    {
        ResultsFolderClaim claim(Places());
        EXPECT_EQ(claim.Path(), Folder("Velmora-2"));
    }
    ::close(done[1]);
    // Closing done[1] lets the child exit; waitpid makes sure it has ended before the next claim
    // looks at Velmora.
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);

    ResultsFolderClaim after(Places());
    EXPECT_EQ(after.Path(), Folder("Velmora")) << "the lock ends with the process";
}

// Path() notices that its folder has gone: once another claim has taken the free name, the first
// claim moves on to the next free one and makes that folder.
TEST_F(ResultsFolderClaimTest, AFolderRemovedAfterASaveIsClaimedAnew)
{
    ResultsFolderClaim first(Places());
    ASSERT_EQ(first.Path(), Folder("Velmora"));
    // With only the program's own files in it, clearing removes the folder itself.
    ClearResultsFolder(first.Path());
    ASSERT_FALSE(fs::exists(Folder("Velmora")));

    ResultsFolderClaim second(Places());
    EXPECT_EQ(second.Path(), Folder("Velmora")) << "free again";
    EXPECT_EQ(first.Path(), Folder("Velmora-2")) << "never the folder the other program holds now";
    EXPECT_TRUE(fs::is_directory(Folder("Velmora-2")));
}

// A Velmora that is a symbolic link, or a documents path that is a regular file, cannot be used;
// the claim moves on and leaves one notice naming the unusable folder, the reason and the folder
// used instead.
TEST_F(ResultsFolderClaimTest, AFolderThatCannotBeUsedIsPassedOverAndTheUserToldOnce)
{
    const test::TempDir elsewhere;
    const struct {
        const char* name;
        bool linkedResults; // <documents>/Velmora is a link to another folder
        bool documentsIsFile;
        bool fallbackIsFile;
        const char* reason;
    } cases[] = {
        { "results folder is a link", true, false, false, "symbolic link" },
        { "documents folder is a file", false, true, false, "Not a directory" },
        { "so is the fallback folder", false, true, true, "Not a directory" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const test::TempDir documents;
        const test::TempDir fallback;
        // The path names a regular file written in the loop below, so making Velmora under it
        // fails.
        const std::string documentsPath = c.documentsIsFile ? documents / "file" : documents.path();
        const std::string fallbackPath = c.fallbackIsFile ? fallback / "file" : fallback.path();
        if (c.linkedResults)
            fs::create_directory_symlink(elsewhere.path(), documents / "Velmora");
        for (const auto& [isFile, path] :
            { std::pair { c.documentsIsFile, documentsPath }, { c.fallbackIsFile, fallbackPath } })
            if (isFile)
                test::WriteFile(path, "");
        ResultsFolderClaim claim({ documentsPath, fallbackPath });

        const std::string path = claim.Path();
        // A link is passed over for Velmora-2 in the same documents folder; an unusable documents
        // folder sends the claim to the fallback; when both are files it ends under the system
        // temporary directory in a folder beginning with tarnscope-.
        if (c.linkedResults)
            EXPECT_EQ(path, documentsPath + "/Velmora-2/");
        else if (!c.fallbackIsFile)
            EXPECT_EQ(path, fallbackPath + "/Velmora/");
        else
            EXPECT_THAT(path, StartsWith((fs::temp_directory_path() / "tarnscope-").string()));
        EXPECT_TRUE(fs::is_directory(path));
        const std::string notice = claim.TakeNotice();
        EXPECT_THAT(notice, HasSubstr(documentsPath + "/Velmora/"));
        EXPECT_THAT(notice, HasSubstr(c.reason));
        EXPECT_THAT(notice, HasSubstr(path));
        EXPECT_THAT(claim.TakeNotice(), IsEmpty()) << "said once";
        EXPECT_TRUE(fs::is_empty(elsewhere.path())) << "nothing written behind the link";
        // That folder lies outside both TempDirs, so it is removed here.
        if (c.fallbackIsFile)
            fs::remove_all(path);
    }
}

// A folder with KEPT_RESULTS_MARKER is offered to the callback: false passes it over, a claim
// without a callback passes it over without asking, and a callback that clears it and returns true
// gets Velmora back.
TEST_F(ResultsFolderClaimTest, KeptResultsAreOfferedAtTheFirstClaimOnly)
{
    const std::string kept = Folder("Velmora");
    fs::create_directory(kept);
    test::WriteFile(kept + PICTURE, "kept picture");
    test::WriteFile(kept + KEPT_RESULTS_MARKER, "");

    std::vector<std::string> offered;
    {
        ResultsFolderClaim declines(Places(), [&](const std::string& folder) {
            offered.push_back(folder);
            return false;
        });
        EXPECT_EQ(declines.Path(), Folder("Velmora-2"));
    }
    EXPECT_EQ(offered, std::vector<std::string> { kept });
    EXPECT_EQ(test::ReadFile(kept + PICTURE), "kept picture");
    {
        // The declining claim has ended, so Velmora-2 is free again and this claim takes it as
        // well.
        ResultsFolderClaim cannotAsk(Places());
        EXPECT_EQ(cannotAsk.Path(), Folder("Velmora-2"));
    }
    ResultsFolderClaim dealsWithThem(Places(), [&](const std::string& folder) {
        offered.push_back(folder);
        ClearResultsFolder(folder);
        return true;
    });
    EXPECT_EQ(dealsWithThem.Path(), Folder("Velmora"));
    // The claim without a callback made no offer.
    EXPECT_EQ(offered.size(), 2U);
    EXPECT_TRUE(fs::is_directory(kept)) << "made again after the clean-up removed it";
}

} // namespace
} // namespace tarnscope
