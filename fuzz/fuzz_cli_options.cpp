// tarnscope-cli's command line as a script or a user may type it: any words.
#include "cli/CliOptions.h"
#include "device/Protocol.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using namespace tarnscope;

namespace {

bool InRange(double seconds)
{
    return std::isfinite(seconds) && seconds >= 0 && seconds <= MAX_SECONDS;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The arguments, separated by NUL bytes as in argv.
    std::vector<std::string> args(1);
    for (std::size_t i = 0; i < size && args.size() <= 64; ++i) {
        if (data[i] == 0)
            args.emplace_back();
        else
            args.back().push_back(static_cast<char>(data[i]));
    }
    const CliParse parse = ParseCliArguments(args);
    // Exactly one outcome: a command to run, text to print, or a usage error of one line.
    const int outcomes = (parse.command != nullptr) + !parse.output.empty() + !parse.error.empty();
    if (outcomes != 1 || parse.error.find('\n') != std::string::npos)
        __builtin_trap();
    if (!parse.error.empty() && parse.tryHelp.empty())
        __builtin_trap();
    if (!parse.command)
        return 0;
    // A number is taken only inside its range: never wrapped, infinite or NaN.
    const CliOptions& options = parse.options;
    if (!InRange(options.waitSeconds) || !InRange(options.passSeconds) || !InRange(options.watchSeconds))
        __builtin_trap();
    std::vector<int> axes = options.Passes();
    axes.push_back(options.watchAxis);
    for (int axis : axes) {
        if (axis != SCAN_AXIS_X && axis != SCAN_AXIS_Y)
            __builtin_trap();
    }
    if (options.operands.size() < parse.command->minOperands || options.operands.size() > parse.command->maxOperands)
        __builtin_trap();
    return 0;
}
