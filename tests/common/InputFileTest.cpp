/*
 * Tests reading input files: ReadInputFile with its byte limit and its refusal of anything but a
 * regular file, then ReadJsonFile and ParseJsonInput with their error reports. Each test gets a
 * fresh folder from mkdtemp, which the fixture removes with everything in it when destroyed.
 */
#include "common/InputFile.h"

#include "UnwrittenFifo.h"
#include "common/JsonInput.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace tarnscope {
namespace {

namespace fs = std::filesystem;

class InputFileTest : public testing::Test {
protected:
    InputFileTest()
    {
        std::string pattern = (fs::temp_directory_path() / "tarnscope-input-XXXXXX").string();
        m_dir = ::mkdtemp(pattern.data());
    }
    ~InputFileTest() override { fs::remove_all(m_dir); }

    std::string Write(const std::string& name, const std::string& text) const
    {
        const fs::path path = m_dir / name;
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }

    fs::path m_dir;
};

TEST_F(InputFileTest, ReadsARegularFileUpToItsLimit)
{
    const std::string path = Write("ten.txt", "0123456789");
    InputError error;
    EXPECT_EQ(ReadInputFile(path, 10, error), "0123456789");
    EXPECT_FALSE(error);

    // The limit is inclusive: ten bytes pass a limit of 10 and fail one of 9, as BadData.
    EXPECT_FALSE(ReadInputFile(path, 9, error));
    EXPECT_EQ(error.fault, InputFault::BadData);
    EXPECT_EQ(error.message.rfind(path + ": larger than 9 bytes", 0), 0U) << error.message;
}

TEST_F(InputFileTest, RefusesWhatIsNoRegularFileWithoutWaiting)
{
    const test::UnwrittenFifo fifo((m_dir / "fifo").string());
    ASSERT_TRUE(fifo.Made());
    const struct Case {
        std::string path;
        std::string reason;
    } cases[] = {
        { (m_dir / "missing.json").string(), "No such file or directory" }, { m_dir.string(), "Is a directory" },
        { fifo.Path(), "not a regular file" }, { "/dev/zero", "not a regular file" }, // never ends
    };
    for (const Case& c : cases) {
        InputError error;
        // Each read has to return without waiting, since opening a FIFO with no writer, or reading
        // /dev/zero to its end, would otherwise block forever.
        EXPECT_TRUE(fifo.ReturnsByItself([&] { EXPECT_FALSE(ReadInputFile(c.path, MAX_INPUT_BYTES, error)); }));
        EXPECT_EQ(error.fault, InputFault::Unreadable) << c.path;
        EXPECT_EQ(error.message, c.path + ": " + c.reason);
    }
}

TEST_F(InputFileTest, JsonSyntaxErrorsNameFileLineAndColumn)
{
    const std::string path = Write("state.json", "{\n  \"boardSize\": 82,\n  \"x\": [1, 2,, 3]\n}\n");
    InputError error;
    EXPECT_FALSE(ReadJsonFile(path, error));
    EXPECT_EQ(error.fault, InputFault::BadData);
    EXPECT_EQ(error.line, 3);
    EXPECT_EQ(error.column, 14); // the second comma
    EXPECT_EQ(error.message.rfind(path + ":3:14: syntax error", 0), 0U) << error.message;

    // ParseJsonInput takes text plus a name used in messages, and here it succeeds with the error
    // left empty.
    const auto parsed = ParseJsonInput(R"({"boardSize": 82})", "inline", error);
    ASSERT_TRUE(parsed);
    EXPECT_FALSE(error);
    EXPECT_EQ((*parsed)["boardSize"], 82);
}

} // namespace
} // namespace tarnscope
