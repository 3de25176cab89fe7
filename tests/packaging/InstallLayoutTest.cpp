#include "PackagingSupport.h"
#include "common/Version.h"

#include <QImageReader>
#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <regex>

namespace tarnscope {
namespace {

namespace fs = std::filesystem;

// Paths relative to the install prefix; each must be a regular file.
constexpr const char* INSTALLED_FILES[] = {
    "bin/tarnscope",
    "bin/tarnscope-cli",
    "lib/udev/rules.d/70-tarnscope.rules",
    "share/applications/tarnscope.desktop",
    "share/mime/packages/tarnscope.xml",
    "share/icons/hicolor/scalable/apps/tarnscope.svg",
    "share/man/man1/tarnscope.1.gz",
    "share/man/man1/tarnscope-cli.1.gz",
    "share/doc/tarnscope/README.md",
    "share/doc/tarnscope/copyright",
    "share/doc/tarnscope/changelog.Debian.gz",
    "share/lintian/overrides/tarnscope",
    "share/metainfo/" TARNSCOPE_APPSTREAM_ID ".metainfo.xml",
};

// Each size is looked for under its "NxN" hicolor folder and checked against the PNG's real
// dimensions.
constexpr int ICON_SIZES[] = { 48, 64, 128, 256 };

constexpr const char* PROGRAMS[] = { "bin/tarnscope", "bin/tarnscope-cli" };

// The files below `sourceFolder` whose names end in one of `extensions`, by
// their paths from that folder.
std::vector<fs::path> SourceFiles(const std::string& sourceFolder, std::initializer_list<std::string> extensions)
{
    // Paths are made relative to the source folder, so they can be looked for under a different
    // root.
    std::vector<fs::path> files;
    const fs::path folder = SourcePath(sourceFolder);
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (std::ranges::find(extensions, entry.path().extension().string()) != extensions.end())
            files.push_back(entry.path().lexically_relative(folder));
    return files;
}

// The value of `key` in the desktop entry, up to the first blank.
std::string DesktopValue(const std::string& entry, const std::string& key)
{
    std::smatch match;
    // Anchoring at the start or after a newline keeps "TryExec=" from matching for "Exec".
    // Stopping at a blank turns "Exec=tarnscope %F" into "tarnscope". With no match, the group is
    // empty.
    std::regex_search(entry, match, std::regex("(^|\n)" + key + "=([^ \n]*)"));
    return match[2].str();
}

// One `cmake --install` into a fresh prefix for all tests here.
class InstallLayout : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_prefix = std::make_unique<TempFolder>();
        // DESTDIR is removed from the environment, as an inherited value would put the files under
        // it instead of the prefix.
        const auto install = RunCommand(std::string("env -u DESTDIR '") + TARNSCOPE_CMAKE_COMMAND + "' --install '"
            + TARNSCOPE_BINARY_DIR + "' --prefix '" + s_prefix->Path().string() + "'");
        // Output is kept only on failure, so an empty string means the install succeeded.
        s_installOutput = install.exitCode == 0 ? "" : install.output;
    }
    static void TearDownTestSuite() { s_prefix.reset(); }
    void SetUp() override
    {
        ASSERT_FALSE(s_prefix->Path().empty());
        // Each test stops here with the install's output if the one install failed.
        ASSERT_EQ(s_installOutput, "");
    }
    static const fs::path& Root() { return s_prefix->Path(); }

    static std::unique_ptr<TempFolder> s_prefix;
    static std::string s_installOutput;
};

std::unique_ptr<TempFolder> InstallLayout::s_prefix;
std::string InstallLayout::s_installOutput;

TEST_F(InstallLayout, InstallsEveryFileWhereItIsLookedFor)
{
    const fs::path& root = Root();
    for (const char* file : INSTALLED_FILES)
        EXPECT_TRUE(fs::is_regular_file(root / file)) << file;
    for (const char* program : PROGRAMS)
        EXPECT_NE(fs::status(root / program).permissions() & fs::perms::others_exec, fs::perms::none) << program;
    for (const auto& file : SourceFiles("scenarios", { ".json" }))
        EXPECT_TRUE(fs::is_regular_file(root / "share/tarnscope/scenarios" / file)) << file;
    // The README links into docs/, so docs/ keeps its shape beside it.
    for (const auto& file : SourceFiles("docs", { ".md", ".png", ".json" }))
        EXPECT_TRUE(fs::is_regular_file(root / "share/doc/tarnscope/docs" / file)) << file;

    // The menu finds the program and the icon theme finds the icon by these names, at every size.
    const std::string entry = ReadText(root / "share/applications/tarnscope.desktop");
    // The Exec value is resolved under bin, where the programs are installed.
    EXPECT_TRUE(fs::is_regular_file(root / "bin" / DesktopValue(entry, "Exec"))) << DesktopValue(entry, "Exec");
    for (int size : ICON_SIZES) {
        const std::string folder = std::to_string(size) + "x" + std::to_string(size);
        const fs::path icon = root / "share/icons/hicolor" / folder / "apps" / (DesktopValue(entry, "Icon") + ".png");
        ASSERT_TRUE(fs::is_regular_file(icon)) << icon;
        // QImageReader reads the size from the file header.
        EXPECT_EQ(QImageReader(QString::fromStdString(icon.string())).size(), QSize(size, size)) << icon;
    }
}

// The programs, the window's label, the changelog, the metainfo and the
// package all carry the one version of CMakeLists.txt.
TEST_F(InstallLayout, OneVersionAndOneMaintainerEverywhere)
{
    const fs::path& root = Root();
    for (const char* program : PROGRAMS) {
        // The offscreen platform lets the Qt program print its version without a display.
        const auto version = RunCommand("env QT_QPA_PLATFORM=offscreen '" + (root / program).string() + "' --version");
        EXPECT_EQ(version.output, fs::path(program).filename().string() + " " + TARNSCOPE_VERSION + "\n");
    }
    EXPECT_EQ(std::string(TARNSCOPE_VERSION_LABEL), std::string("Version: ") + TARNSCOPE_VERSION);

    const auto changelog = RunCommand("gzip -dc '" + (root / "share/doc/tarnscope/changelog.Debian.gz").string() + "'");
    ASSERT_EQ(changelog.exitCode, 0) << changelog.output;
    std::smatch head;
    // Captures the upstream version and the Debian revision from a first line such as "tarnscope
    // (X-1) ".
    ASSERT_TRUE(std::regex_search(changelog.output, head, std::regex(R"(^tarnscope \(([^)-]+)-([0-9]+)\) )")));
    EXPECT_EQ(head[1], TARNSCOPE_VERSION);
    std::smatch trailer;
    // Captures the maintainer's name and address from the " -- " trailer line, which is followed
    // by two spaces.
    ASSERT_TRUE(std::regex_search(changelog.output, trailer, std::regex("\n -- (.+ <[^>]+>)  ")));

    // The CPack config is read from the build tree, since it is not installed.
    const std::string cpack = ReadText(fs::path(TARNSCOPE_BINARY_DIR) / "CPackConfig.cmake");
    EXPECT_NE(cpack.find(std::string("set(CPACK_PACKAGE_VERSION \"") + TARNSCOPE_VERSION + "\")"), std::string::npos);
    // The package release must equal the changelog's revision, and the contact must equal its
    // maintainer.
    EXPECT_NE(cpack.find("set(CPACK_DEBIAN_PACKAGE_RELEASE \"" + head[2].str() + "\")"), std::string::npos);
    EXPECT_NE(cpack.find("set(CPACK_PACKAGE_CONTACT \"" + trailer[1].str() + "\")"), std::string::npos);

    const std::string copyright = ReadText(root / "share/doc/tarnscope/copyright");
    EXPECT_NE(copyright.find("Upstream-Contact: " + trailer[1].str() + "\n"), std::string::npos);
    const std::string metainfo = ReadText(root / "share/metainfo/" TARNSCOPE_APPSTREAM_ID ".metainfo.xml");
    EXPECT_NE(metainfo.find(std::string("<release version=\"") + TARNSCOPE_VERSION + "\""), std::string::npos);
}

TEST_F(InstallLayout, CopyrightIsMachineReadable)
{
    // The format's header, then a Files paragraph with Copyright and License.
    const std::string copyright = ReadText(Root() / "share/doc/tarnscope/copyright");
    // rfind at position 0 checks that the file starts with the format line.
    EXPECT_EQ(copyright.rfind("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n", 0), 0U);
    EXPECT_TRUE(std::regex_search(copyright, std::regex("\n\nFiles: \\*\nCopyright: [^\n]+\nLicense: [^\n]+\n [^\n]+")))
        << copyright;
}

TEST_F(InstallLayout, MetainfoIsValidForSoftwareCentres)
{
    if (!HaveTool("appstreamcli"))
        GTEST_SKIP() << "appstreamcli (appstream) is not installed";
    const fs::path metainfo = Root() / "share/metainfo" / (std::string(TARNSCOPE_APPSTREAM_ID) + ".metainfo.xml");
    // Runs pedantic and offline, so warnings fail the test too and no network is needed.
    const auto run = RunCommand("appstreamcli validate --no-net --pedantic '" + metainfo.string() + "'");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    const std::string text = ReadText(metainfo);
    EXPECT_NE(text.find("<launchable type=\"desktop-id\">tarnscope.desktop</launchable>"), std::string::npos);
    EXPECT_NE(text.find("<screenshot type=\"default\">"), std::string::npos);
    EXPECT_NE(text.find("<modalias>usb:vA3F0pD111d*</modalias>"), std::string::npos);
}

TEST_F(InstallLayout, DesktopEntryIsValid)
{
    if (!HaveTool("desktop-file-validate"))
        GTEST_SKIP() << "desktop-file-validate (desktop-file-utils) is not installed";
    // Validates the desktop file in the source tree, not the installed copy.
    const auto run = RunCommand("desktop-file-validate '" + SourcePath("packaging/tarnscope.desktop").string() + "'");
    EXPECT_EQ(run.exitCode, 0);
    // Empty output is required as well, so warnings and hints also fail the test.
    EXPECT_EQ(run.output, "");
}

} // namespace
} // namespace tarnscope
