#include "PackagingSupport.h"

#include <gtest/gtest.h>
#include <regex>

namespace tarnscope {
namespace {

// A line of the test report, "319/319 Test #319: NAME ...   Passed   16.12 sec",
// fits 120 columns when no name is longer than this.
constexpr std::size_t LONGEST_TEST_NAME = 76;

TEST(TestNames, FitTheReportAndNameNoPrintedParameter)
{
    const auto list
        = RunCommand(std::string("'") + TARNSCOPE_CTEST_COMMAND + "' -N --test-dir '" + TARNSCOPE_BINARY_DIR + "'");
    ASSERT_EQ(list.exitCode, 0) << list.output;
    const std::regex testLine(R"(Test +#[0-9]+: (.*))");
    int count = 0;
    for (std::sregex_iterator it(list.output.begin(), list.output.end(), testLine), end; it != end; ++it) {
        const std::string name = (*it)[1].str();
        ++count;
        EXPECT_LE(name.size(), LONGEST_TEST_NAME) << name;
        // A parameter printed as bytes holds pointers, which change from build to build.
        EXPECT_EQ(name.find_first_of(" #<"), std::string::npos) << name;
    }
    EXPECT_GT(count, 100);
}

} // namespace
} // namespace tarnscope
