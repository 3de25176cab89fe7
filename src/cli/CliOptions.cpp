#include "cli/CliOptions.h"

#include "device/Protocol.h"

#include <charconv>

namespace tarnscope {

const char* const CLI_USAGE = R"(Usage:
  tarnscope-cli diagnose [--virtual [SCENARIO]] [--wait SECONDS] [--json]
                         [--dump-state FILE] [--save FILE.rep] [--light-plot]
  tarnscope-cli analyse STATE.json [--json]
  tarnscope-cli advance [--virtual [SCENARIO]] [--wait SECONDS] [--pass x|y]...
                        [--seconds N] [--json]
  tarnscope-cli watch [--virtual [SCENARIO]] [--wait SECONDS] [--axis x|y]
                      [--seconds N] [--json | --csv FILE]
  tarnscope-cli inspect FILE.rep|FOLDER... [--json]
  tarnscope-cli inspect --summary FILE.rep|FOLDER... [--csv FILE]
                        [--jsonl FILE] [--json]
  tarnscope-cli --help

diagnose   Waits for one touch frame (real hidraw devices, or the virtual frame
           with --virtual), runs one automatic diagnosis (X then Y scan, about
           nine seconds), prints the window titles as they change and a summary.
             --virtual [SCENARIO]  use the simulated frame; without a file the
                                   built-in scenario (one frame, a few faults)
             --wait SECONDS        how long to wait for a frame (default 10)
             --json                print one JSON document instead of text
             --dump-state FILE     write the analysis inputs as JSON
             --save FILE.rep       save the results archive, without asking
             --light-plot          also save a plot of every LED's light
                                   (both axes) beside the picture, so the
                                   archive carries it
           The picture stays in the results folder (Documents/Velmora under the
           home folder) until the next run or a save empties it.
analyse    Runs the analysis and the picture on a state written by --dump-state,
           without any device.
advance    Connects (the automatic diagnosis runs first, as in the window),
           enters advance mode, counts each pass for N seconds (default 10) and
           builds the report as "Show Result" does. Passes default to x then y.
watch      Connects without the automatic diagnosis, scans one axis (x by
           default) as key X or Y does in the window for N seconds (default
           10), then prints what every LED read: its block and index, the
           last value, the minimum and maximum of its recent sweeps and how
           often it read dark (0..105) or weak (124..130). --csv FILE writes
           the same table as CSV. The frame leaves diagnosis mode at the end.
inspect    Opens saved .rep archives (a folder stands for every .rep below it):
           checks the archive, reads the log row by row, splits its packet
           listing into the X and the Y scan, analyses it again as a diagnosis
           would and compares the outcome with the saved picture. Prints a
           summary per archive, or with --json one document per archive (one
           per line when there are several).
             --summary     one row per archive and the most frequent failed
                           boards per board size, for a whole fleet
             --csv FILE    write the rows as CSV ("-": standard output)
             --jsonl FILE  write the rows as JSON lines ("-": standard output)

Exit codes:
  0   diagnosis done and nothing found
  1   diagnosis done and something found (a chain result or a problem LED;
      for advance: a missing position or interference; for watch: an LED
      that read dark or weak three times or more; for inspect: the
      re-analysis or the advance lists of an archive found something)
  2   no diagnosis: no frame, a refused frame, the frame removed during the
      diagnosis, a scan the frame never confirmed (that axis is "not-scanned"),
      or a board size without a model (watch: also a frame that does not scan
      or is pulled out)
  3   the results could not be saved (watch: the CSV file; inspect: the
      summary rows)
  64  usage error
  65  inspect: an archive is damaged or its log does not read
  66  inspect: a file is missing or cannot be read
)";

namespace {

bool ParseSeconds(const std::string& text, double& value)
{
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end && value >= 0;
}

bool IsOption(const std::string& arg)
{
    return arg.size() > 1 && arg[0] == '-';
}

} // namespace

std::optional<CliOptions> ParseCliOptions(const std::vector<std::string>& args, std::string& error)
{
    CliOptions options;
    if (args.empty() || args[0] == "--help" || args[0] == "-h")
        return options;
    if (args[0] == "diagnose")
        options.command = CliCommand::Diagnose;
    else if (args[0] == "analyse")
        options.command = CliCommand::Analyse;
    else if (args[0] == "advance")
        options.command = CliCommand::Advance;
    else if (args[0] == "watch")
        options.command = CliCommand::Watch;
    else if (args[0] == "inspect")
        options.command = CliCommand::Inspect;
    else {
        error = "unknown command '" + args[0] + "'";
        return std::nullopt;
    }

    const bool device = options.command != CliCommand::Analyse && options.command != CliCommand::Inspect;
    const bool watch = options.command == CliCommand::Watch;
    const bool inspect = options.command == CliCommand::Inspect;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool hasValue = i + 1 < args.size() && !IsOption(args[i + 1]);
        auto value = [&]() -> std::optional<std::string> {
            if (!hasValue) {
                error = arg + " needs a value";
                return std::nullopt;
            }
            return args[++i];
        };
        if (arg == "--help" || arg == "-h") {
            options.command = CliCommand::Help;
            return options;
        } else if (arg == "--json") {
            options.json = true;
        } else if (arg == "--virtual" && device) {
            options.useVirtual = true;
            if (hasValue)
                options.scenarioPath = args[++i];
        } else if (arg == "--wait" && device) {
            const auto text = value();
            if (!text || !ParseSeconds(*text, options.waitSeconds)) {
                error = "--wait needs a number of seconds";
                return std::nullopt;
            }
        } else if (arg == "--dump-state" && options.command == CliCommand::Diagnose) {
            if (!(options.dumpStatePath = value()))
                return std::nullopt;
        } else if (arg == "--save" && options.command == CliCommand::Diagnose) {
            if (!(options.savePath = value()))
                return std::nullopt;
        } else if (arg == "--pass" && options.command == CliCommand::Advance) {
            const auto axis = value();
            if (!axis || (*axis != "x" && *axis != "y")) {
                error = "--pass takes x or y";
                return std::nullopt;
            }
            options.passes.push_back(*axis == "x" ? SCAN_AXIS_X : SCAN_AXIS_Y);
        } else if (arg == "--seconds" && (options.command == CliCommand::Advance || watch)) {
            const auto text = value();
            if (!text || !ParseSeconds(*text, watch ? options.watchSeconds : options.passSeconds)) {
                error = "--seconds needs a number of seconds";
                return std::nullopt;
            }
        } else if (arg == "--light-plot" && options.command == CliCommand::Diagnose) {
            options.lightPlot = true;
        } else if (arg == "--axis" && watch) {
            const auto axis = value();
            if (!axis || (*axis != "x" && *axis != "y")) {
                error = "--axis takes x or y";
                return std::nullopt;
            }
            options.watchAxis = *axis == "x" ? SCAN_AXIS_X : SCAN_AXIS_Y;
        } else if (arg == "--csv" && (watch || inspect)) {
            if (!(options.csvPath = value()))
                return std::nullopt;
        } else if (options.command == CliCommand::Analyse && !IsOption(arg) && options.statePath.empty()) {
            options.statePath = arg;
        } else if (arg == "--summary" && inspect) {
            options.summary = true;
        } else if (arg == "--jsonl" && inspect) {
            if (!(options.jsonlPath = value()))
                return std::nullopt;
        } else if (inspect && !IsOption(arg)) {
            options.inspectPaths.push_back(arg);
        } else {
            error = "unexpected argument '" + arg + "'";
            return std::nullopt;
        }
    }
    if (options.command == CliCommand::Analyse && options.statePath.empty()) {
        error = "analyse needs a state file";
        return std::nullopt;
    }
    if (watch && options.json && options.csvPath) {
        error = "--json and --csv do not go together";
        return std::nullopt;
    }
    if (inspect && options.inspectPaths.empty()) {
        error = "inspect needs a .rep file or a folder";
        return std::nullopt;
    }
    if (inspect && !options.summary && (options.csvPath || options.jsonlPath)) {
        error = "--csv and --jsonl go with --summary";
        return std::nullopt;
    }
    if (options.command == CliCommand::Advance && options.passes.empty())
        options.passes = { SCAN_AXIS_X, SCAN_AXIS_Y };
    return options;
}

} // namespace tarnscope
