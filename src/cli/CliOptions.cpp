#include "cli/CliOptions.h"

#include "device/Protocol.h"

#include <charconv>

namespace tarnscope {

const char* const CLI_USAGE = R"(Usage:
  tarnscope-cli diagnose [--virtual [SCENARIO]] [--wait SECONDS] [--json]
                         [--dump-state FILE] [--save FILE.rep] [--trace FILE.hid]
  tarnscope-cli analyse STATE.json [--json]
  tarnscope-cli advance [--virtual [SCENARIO]] [--wait SECONDS] [--pass x|y]...
                        [--seconds N] [--json] [--trace FILE.hid]
  tarnscope-cli record FILE.hid [--seconds N] [--virtual [SCENARIO]] [--json]
  tarnscope-cli record FILE.hid --diagnose|--advance [their options]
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
             --trace FILE.hid      record the conversation with the frame (see
                                   record)
             --fast-replay         play a recording given to --virtual as fast
                                   as it is read, without its recorded delays
           The picture stays in the results folder (Documents/Velmora under the
           home folder) until the next run or a save empties it. SCENARIO is a
           scenario (JSON) or a recording made with --trace or record, which
           plays the recorded frame: its answers in order, with their timing.
analyse    Runs the analysis and the picture on a state written by --dump-state,
           without any device.
advance    Connects (the automatic diagnosis runs first, as in the window),
           enters advance mode, counts each pass for N seconds (default 10) and
           builds the report as "Show Result" does. Passes default to x then y.
record     Records the conversation with the attached frame (or --virtual) into
           FILE.hid as hid-recorder text (hid-tools' format): the interfaces,
           every report the frame sent (E: lines) and, as "# O:" comment lines,
           every report the program sent. Without --diagnose or --advance it
           connects as the window does (which starts a diagnosis) and records
           for N seconds (default 15); with one of them it runs that command
           with its options (--seconds is then the length of an advance pass).

Exit codes:
  0   diagnosis done and nothing found
  1   diagnosis done and something found (a chain result or a problem LED;
      for advance: a missing position or interference)
  2   no diagnosis: no frame, a refused frame, or a board size without a model
  3   the results (or the trace) could not be saved
  64  usage error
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

// record: its file, and options only of the command it runs.
bool CheckRecordOptions(CliOptions& options, std::optional<RecordMode> mode, std::string& error)
{
    options.recordMode = mode.value_or(RecordMode::Capture);
    const char* wrong = nullptr;
    if (!options.tracePath)
        wrong = "record needs the file to record into (FILE.hid)";
    else if (options.recordMode != RecordMode::Diagnose && (options.dumpStatePath || options.savePath))
        wrong = "--dump-state and --save go with record --diagnose";
    else if (options.recordMode != RecordMode::Advance && !options.passes.empty())
        wrong = "--pass goes with record --advance";
    if (wrong)
        error = wrong;
    return wrong == nullptr;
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
    else if (args[0] == "record")
        options.command = CliCommand::Record;
    else {
        error = "unknown command '" + args[0] + "'";
        return std::nullopt;
    }

    const bool device = options.command != CliCommand::Analyse;
    const bool record = options.command == CliCommand::Record;
    const bool diagnoseOptions = options.command == CliCommand::Diagnose || record;
    const bool advanceOptions = options.command == CliCommand::Advance || record;
    std::optional<double> seconds;
    std::optional<RecordMode> mode;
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
        } else if (arg == "--dump-state" && diagnoseOptions) {
            if (!(options.dumpStatePath = value()))
                return std::nullopt;
        } else if (arg == "--save" && diagnoseOptions) {
            if (!(options.savePath = value()))
                return std::nullopt;
        } else if (arg == "--trace" && device && !record) {
            if (!(options.tracePath = value()))
                return std::nullopt;
        } else if (arg == "--fast-replay" && device) {
            options.fastReplay = true;
        } else if ((arg == "--diagnose" || arg == "--advance") && record) {
            const RecordMode chosen = arg == "--diagnose" ? RecordMode::Diagnose : RecordMode::Advance;
            if (mode && *mode != chosen) {
                error = "record takes one of --diagnose and --advance";
                return std::nullopt;
            }
            mode = chosen;
        } else if (arg == "--pass" && advanceOptions) {
            const auto axis = value();
            if (!axis || (*axis != "x" && *axis != "y")) {
                error = "--pass takes x or y";
                return std::nullopt;
            }
            options.passes.push_back(*axis == "x" ? SCAN_AXIS_X : SCAN_AXIS_Y);
        } else if (arg == "--seconds" && advanceOptions) {
            const auto text = value();
            double parsed = 0;
            if (!text || !ParseSeconds(*text, parsed)) {
                error = "--seconds needs a number of seconds";
                return std::nullopt;
            }
            seconds = parsed;
        } else if (options.command == CliCommand::Analyse && !IsOption(arg) && options.statePath.empty()) {
            options.statePath = arg;
        } else if (record && !IsOption(arg) && !options.tracePath) {
            options.tracePath = arg;
        } else {
            error = "unexpected argument '" + arg + "'";
            return std::nullopt;
        }
    }
    if (options.command == CliCommand::Analyse && options.statePath.empty()) {
        error = "analyse needs a state file";
        return std::nullopt;
    }
    if (record && !CheckRecordOptions(options, mode, error))
        return std::nullopt;
    const bool advance = options.command == CliCommand::Advance || options.recordMode == RecordMode::Advance;
    if (record && !advance)
        options.captureSeconds = seconds.value_or(options.captureSeconds);
    else
        options.passSeconds = seconds.value_or(options.passSeconds);
    if (advance && options.passes.empty())
        options.passes = { SCAN_AXIS_X, SCAN_AXIS_Y };
    return options;
}

} // namespace tarnscope
