// The shared-mime-info type of saved reports, as a desktop finds it once the
// package has installed it and the MIME cache has been rebuilt.
#include "../results/ReportFixtures.h"
#include "PackagingSupport.h"

#include <QMimeDatabase>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>

namespace tarnscope {
namespace {

namespace fs = std::filesystem;

constexpr const char* REPORT_TYPE = "application/x-tarnscope-report";

TEST(MimeType, SavedReportsAreKnownByNameAndByContent)
{
    if (!HaveTool("update-mime-database"))
        GTEST_SKIP() << "update-mime-database (shared-mime-info) is not installed";
    const TempFolder folder;
    const fs::path packages = folder.Path() / "share/mime/packages";
    fs::create_directories(packages);
    fs::copy_file(SourcePath("packaging/tarnscope-report.xml"), packages / "tarnscope.xml");
    // The zip type as the desktop's own database defines it, without the rest of that database.
    std::ofstream(packages / "zip.xml") << R"(<?xml version="1.0" encoding="UTF-8"?>
<mime-info xmlns="http://www.freedesktop.org/standards/shared-mime-info">
  <mime-type type="application/zip">
    <glob pattern="*.zip"/>
    <magic priority="40"><match type="string" value="PK\003\004" offset="0"/></magic>
  </mime-type>
</mime-info>
)";
    const auto update = RunCommand("update-mime-database '" + (folder.Path() / "share/mime").string() + "'");
    ASSERT_EQ(update.exitCode, 0) << update.output;
    // Only this test runs in the process, and the database is read on first use.
    setenv("XDG_DATA_DIRS", (folder.Path() / "share").c_str(), 1);
    setenv("XDG_DATA_HOME", (folder.Path() / "home").c_str(), 1);

    const std::string log = "SID: 123456789ABC\r\n\r\nDiagnosis date time: 2024-01-01 12:00:00\r\n";
    const struct {
        const char* name;
        std::string bytes;
        bool report;
    } cases[] = {
        { "log first", test::WriteZip({ { "123456789ABC.log", log }, { "0102030405060708090A0B0C.png", "p" } }), true },
        { "picture first", test::WriteZip({ { "0102030405060708090A0B0C.png", "p" }, { "123456789ABC.log", log } }),
            true },
        { "stored log with a short name", test::WriteZip({ { "1.log", log, 0x20, true } }), true },
        { "another zip archive", test::WriteZip({ { "readme.txt", "hello" } }), false },
    };
    const QMimeDatabase mime;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QMimeType byContent = mime.mimeTypeForData(QByteArray::fromStdString(c.bytes));
        EXPECT_EQ(byContent.name() == REPORT_TYPE, c.report) << byContent.name().toStdString();
        EXPECT_TRUE(byContent.inherits("application/zip")) << byContent.name().toStdString();

        const fs::path file = folder.Path() / "saved.rep";
        std::ofstream(file, std::ios::binary) << c.bytes;
        EXPECT_EQ(mime.mimeTypeForFile(QString::fromStdString(file.string())).name(), REPORT_TYPE) << "by its name";
    }
}

} // namespace
} // namespace tarnscope
