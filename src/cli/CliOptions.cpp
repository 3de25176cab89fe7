/*
 * Defines the tarnscope-cli command table, each command's option set, the checks for options that
 * conflict, and the help texts. ParseCliArguments handles the program-wide --help and --version,
 * finds the command named by the first argument and hands the rest to ParseCommand. ParseCommand
 * builds that command's option specs bound to the fields of a fresh CliOptions, parses them, then
 * checks the operand counts and conflicts. Any failure becomes a CliParse with no command, a
 * one-line error and a try-help hint; help and version become a CliParse with output and no
 * command.
 */
#include "cli/CliOptions.h"

#include "app/FrameSource.h"
#include "cli/CliRun.h"
#include "cli/InspectCommand.h"
#include "common/Version.h"
#include "device/Protocol.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>

namespace tarnscope {

namespace {

constexpr char PROGRAM[] = "tarnscope-cli";

// Listed in this order in the program help, each meaning wrapped beside its number.
constexpr std::array<ExitCodeMeaning, 10> EXIT_CODES { {
    { EXIT_NOTHING_FOUND, "diagnosis done and nothing found" },
    { EXIT_PROBLEMS_FOUND,
        "diagnosis done and something found (a chain result or a problem LED; for advance: a missing position or "
        "interference; for watch: an LED that read dark or weak three times or more; for inspect: the re-analysis "
        "or the advance lists of an archive found something)" },
    { EXIT_NO_DIAGNOSIS,
        "no diagnosis: no frame, a refused frame, a frame that does not answer or was removed, a scan the frame "
        "never confirmed (that axis is not scanned), or a board size without a model" },
    { EXIT_SAVE_FAILED,
        "the results could not be saved: the archive, the picture, --dump-state or the trace (watch: the CSV file; "
        "inspect: the "
        "summary rows)" },
    { EXIT_USAGE, "usage error" },
    { EXIT_BAD_INPUT, "an input file holds bad data (inspect: an archive is damaged or its log does not read)" },
    { EXIT_NO_INPUT, "an input file is missing or cannot be read" },
    { EXIT_SIGHUP, "ended by SIGHUP (the terminal went away); otherwise as 130" },
    { EXIT_SIGINT,
        "interrupted (SIGINT, Ctrl-C): the frame leaves its modes, what was measured is printed, saved with --save "
        "and, once the analysis ran, dumped with --dump-state; a second signal ends at once" },
    { EXIT_SIGTERM, "terminated (SIGTERM); otherwise as 130" },
} };

OptionSpec JsonOption(CliOptions& o)
{
    return FlagOption("json", "print one JSON document instead of text, also on failure", o.json);
}

OptionSpec WaitOption(CliOptions& o)
{
    return SecondsOption("wait", "how long to wait for a frame (default 10)", MAX_SECONDS, o.waitSeconds);
}

OptionSpec SaveOption(CliOptions& o)
{
    return TextOption("save", "FILE.rep", "save the results archive to FILE.rep, without asking", o.savePath);
}

// An axis given as x or y, handed to `store` as SCAN_AXIS_X or SCAN_AXIS_Y.
OptionSpec AxisOption(std::string name, std::string help, std::function<void(int)> store)
{
    // The handler returns an error text for any value other than the exact lowercase x or y, so
    // "X" is refused; an empty string means the value was accepted.
    return { std::move(name), 0, OptionValue::Required, "x|y", std::move(help),
        [store = std::move(store)](const std::string& axis) {
            if (axis != "x" && axis != "y")
                return Quoted(axis) + " is not x or y";
            store(axis == "x" ? SCAN_AXIS_X : SCAN_AXIS_Y);
            return std::string();
        } };
}

OptionSpec PassOption(CliOptions& o)
{
    return AxisOption("pass", "add a pass along the X or the Y axis; may be given more than once (default: x, then y)",
        [&o](int axis) { o.passes.push_back(axis); });
}

OptionSpec FastReplayOption(CliOptions& o)
{
    return FlagOption("fast-replay",
        "play a recording given to --virtual as fast as it is read, without its recorded delays", o.fastReplay);
}

OptionSpec DumpStateOption(CliOptions& o)
{
    return TextOption("dump-state", "FILE", "write the analysis inputs to FILE as JSON, for analyse", o.dumpStatePath);
}

OptionSpec LightPlotOption(CliOptions& o)
{
    return FlagOption("light-plot",
        "also save a plot of the light of every LED (both axes) beside the picture, so that the archive carries it",
        o.lightPlot);
}

std::vector<OptionSpec> DiagnoseOptions(CliOptions& o)
{
    return { VirtualFrameOption(o.virtualFrame), FastReplayOption(o), WaitOption(o), JsonOption(o), DumpStateOption(o),
        SaveOption(o), LightPlotOption(o), TraceOption(o.tracePath) };
}

std::vector<OptionSpec> AnalyseOptions(CliOptions& o)
{
    return { JsonOption(o) };
}

std::vector<OptionSpec> AdvanceOptions(CliOptions& o)
{
    return { VirtualFrameOption(o.virtualFrame), FastReplayOption(o), WaitOption(o), PassOption(o),
        SecondsOption("seconds", "how long each pass is counted (default 10)", MAX_SECONDS, o.passSeconds),
        JsonOption(o), SaveOption(o), TraceOption(o.tracePath) };
}

std::vector<OptionSpec> WatchOptions(CliOptions& o)
{
    return { VirtualFrameOption(o.virtualFrame), FastReplayOption(o), WaitOption(o),
        AxisOption("axis", "the axis to scan (default x)", [&o](int axis) { o.watchAxis = axis; }),
        SecondsOption("seconds", "how long the axis is scanned (default 10)", MAX_SECONDS, o.watchSeconds),
        JsonOption(o), TextOption("csv", "FILE", "also write the per-LED table to FILE as CSV", o.csvPath) };
}

std::string CheckWatch(const CliOptions& o)
{
    // A non-empty return is a usage error; it is returned only when both --json and --csv were
    // given.
    return o.json && o.csvPath ? "--json and --csv do not go together" : "";
}

std::vector<OptionSpec> RecordOptions(CliOptions& o)
{
    return { VirtualFrameOption(o.virtualFrame), FastReplayOption(o), WaitOption(o),
        FlagOption("diagnose", "run diagnose while recording; --dump-state, --save and --light-plot go with it",
            o.recordDiagnose),
        FlagOption("advance", "run advance while recording; --pass and --save go with it", o.recordAdvance),
        SecondsOption("seconds",
            "how long to record (default 15); with --advance how long each pass is counted (default 10)", MAX_SECONDS,
            o.recordSeconds),
        PassOption(o), DumpStateOption(o), SaveOption(o), LightPlotOption(o), JsonOption(o) };
}

std::string CheckRecord(const CliOptions& o)
{
    // Checked in this order and only the first conflict is reported; for example, --diagnose
    // --advance --pass x reports the --diagnose and --advance clash.
    if (o.recordDiagnose && o.recordAdvance)
        return "--diagnose and --advance do not go together";
    // recordSeconds is optional so that a --seconds the user gave can be told apart from the
    // default; any value given together with --diagnose is refused.
    if (o.recordSeconds && o.recordDiagnose)
        return "--seconds does not go with --diagnose";
    if (!o.recordDiagnose && (o.dumpStatePath || o.lightPlot))
        return "--dump-state and --light-plot go with --diagnose";
    if (!o.recordDiagnose && !o.recordAdvance && o.savePath)
        return "--save goes with --diagnose or --advance";
    if (!o.recordAdvance && !o.passes.empty())
        return "--pass goes with --advance";
    return "";
}

std::vector<OptionSpec> InspectOptions(CliOptions& o)
{
    return { JsonOption(o),
        FlagOption("summary", "one row per archive and the most frequent failed boards per board size, for a fleet",
            o.summary),
        TextOption("csv", "FILE", "with --summary: write the rows as CSV to FILE (\"-\": standard output)", o.csvPath),
        TextOption("jsonl", "FILE", "with --summary: write the rows as JSON lines to FILE (\"-\": standard output)",
            o.jsonlPath) };
}

std::string CheckInspect(const CliOptions& o)
{
    // --csv or --jsonl without --summary is refused; --summary alone, or with either of them,
    // passes.
    return !o.summary && (o.csvPath || o.jsonlPath) ? "--csv and --jsonl go with --summary" : "";
}

// Commands without a check leave it null, which ParseCommand skips; inspect's trailing false turns
// needsGui off, and every other entry keeps it true.
const std::array<CliCommand, 6> COMMANDS { {
    { "diagnose", "", 0, 0, "wait for one touch frame and run one automatic diagnosis",
        "Waits for one touch frame (real hidraw devices, or the simulated frame with --virtual), runs one automatic "
        "diagnosis (X then Y scan, about nine seconds), prints the window titles as they change and a summary. The "
        "picture stays in the results folder (Documents/Velmora in the home folder; Velmora-2 and on while other "
        "programs hold it) until the next run or a save empties it.",
        DiagnoseOptions, RunDiagnose },
    { "analyse", "STATE.json", 1, 1, "analyse a state written by diagnose --dump-state, without a device",
        "Runs the analysis and draws the picture for a state written by diagnose --dump-state, without any device.",
        AnalyseOptions, RunAnalyse },
    { "advance", "", 0, 0, "run the automatic diagnosis, then the guided touch test",
        "Connects a frame (the automatic diagnosis runs first, as in the window), enters advance mode, counts each "
        "pass for the given seconds and builds the report as \"Show Result\" does.",
        AdvanceOptions, RunAdvance },
    { "watch", "", 0, 0, "scan one axis for a while and report the light of every LED",
        "Connects a frame without the automatic diagnosis and scans one axis as key X or Y does in the window, for "
        "the given seconds; then prints what every LED read: its block and index, the last value, the minimum and "
        "maximum of its recent sweeps and how often it read dark (0..105) or weak (124..130). The frame leaves "
        "diagnosis mode at the end.",
        WatchOptions, RunWatch, CheckWatch },
    { "record", "FILE.hid", 1, 1, "record the conversation with a frame, to replay it with --virtual FILE.hid",
        "Records the conversation with the attached frame (or --virtual) into FILE.hid as hid-recorder text "
        "(hid-tools' format): the interfaces, every report the frame sent (E: lines) and, as \"# O:\" comment lines, "
        "every report the program sent. Alone it connects as the window does (which starts a diagnosis) and records "
        "for the given seconds; with --diagnose or --advance it runs that command with its options. --virtual "
        "FILE.hid plays a recording back as a frame: its answers in order, with their timing.",
        RecordOptions, RunRecord, CheckRecord },
    // Reading saved reports draws nothing: no GUI platform is started.
    { "inspect", "FILE.rep|FOLDER...", 1, SIZE_MAX, "check saved .rep archives and analyse them again",
        "Opens saved .rep archives (a folder stands for every .rep below it): checks the archive, reads the log row "
        "by row, splits its packet listing into the X and the Y scan, analyses it again as a diagnosis would and "
        "compares the outcome with the saved picture. Prints an account per archive, or with --json one document "
        "per archive (one per line when there are several). Archives are read on every core; the output keeps the "
        "order of the arguments.",
        InspectOptions, RunInspect, CheckInspect, false },
} };

OptionSpec HelpOption(bool& help)
{
    // Gives --help the short form -h as well.
    OptionSpec option = FlagOption("help", "show this help and exit", help);
    option.shortName = 'h';
    return option;
}

std::vector<OptionSpec> OptionsOf(const CliCommand& command, CliOptions& options)
{
    std::vector<OptionSpec> specs = command.options(options);
    // Appended last, so every command accepts --help, bound to the same CliOptions as the
    // command's own options.
    specs.push_back(HelpOption(options.help));
    return specs;
}

std::string Synopsis(const CliCommand& command)
{
    // For example, analyse gives "tarnscope-cli analyse [OPTION]... STATE.json", while diagnose
    // has empty operands and ends at "[OPTION]...".
    return std::string(PROGRAM) + " " + command.name + " [OPTION]..."
        + (*command.operands ? std::string(" ") + command.operands : std::string());
}

std::string TryHelp(const std::string& command)
{
    // With no command known yet, the hint points to the program help: "Try 'tarnscope-cli --help'
    // for more information."
    return "Try '" + std::string(PROGRAM) + (command.empty() ? "" : " " + command) + " --help' for more information.";
}

CliParse UsageError(CliParse parse, const std::string& error, std::span<const std::string> args)
{
    // A null command marks the result as failed, and the caller prints `error` and `tryHelp`.
    parse.command = nullptr;
    parse.error = error;
    parse.tryHelp = TryHelp(parse.options.command);
    // --json is looked for among the raw arguments, so an error can be printed as JSON even when
    // parsing stopped before reaching it.
    parse.options.json = std::ranges::find(args, "--json") != args.end();
    return parse;
}

CliParse ParseCommand(const CliCommand& command, std::span<const std::string> args)
{
    CliParse parse;
    parse.options.command = command.name;
    std::string error;
    // The specs hold references into parse.options, so parsing fills its fields directly.
    const std::vector<OptionSpec> specs = OptionsOf(command, parse.options);
    auto operands = ParseCommandLine(args, specs, error);
    // An empty result means the option parser refused the arguments and set `error`.
    if (!operands)
        return UsageError(std::move(parse), error, args);
    // Help is tested before the operand counts and the conflict checks, so "analyse --help" works
    // without STATE.json.
    if (parse.options.help) {
        parse.output = CommandHelp(command);
        return parse;
    }
    if (operands->size() < command.minOperands)
        return UsageError(std::move(parse), std::string("missing ") + command.operands, args);
    // maxOperands is also the index of the first extra operand: "analyse a.json b.json" reports
    // b.json.
    if (operands->size() > command.maxOperands)
        return UsageError(std::move(parse), "unexpected argument " + Quoted((*operands)[command.maxOperands]), args);
    if (command.check) {
        if (std::string conflict = command.check(parse.options); !conflict.empty())
            return UsageError(std::move(parse), conflict, args);
    }
    // Operands and the command are stored only once every check has passed.
    parse.options.operands = std::move(*operands);
    parse.command = &command;
    return parse;
}

} // namespace

std::span<const ExitCodeMeaning> CliExitCodes()
{
    return EXIT_CODES;
}

std::vector<int> CliOptions::Passes() const
{
    return passes.empty() ? std::vector<int> { SCAN_AXIS_X, SCAN_AXIS_Y } : passes;
}

std::span<const CliCommand> CliCommands()
{
    return COMMANDS;
}

CliParse ParseCliArguments(std::span<const std::string> args)
{
    CliParse parse;
    // No arguments at all is a usage error, not help.
    if (args.empty())
        return UsageError(std::move(parse), "missing command", args);
    const std::string& first = args.front();
    if (first == "--help" || first == "-h") {
        parse.output = CliHelp();
        return parse;
    }
    if (first == "--version") {
        parse.output = std::string(PROGRAM) + " " + TARNSCOPE_VERSION + "\n";
        return parse;
    }
    // Any other option before a command name is unknown, because command options are read only
    // after the command.
    if (first.starts_with("-"))
        return UsageError(std::move(parse), "unknown option " + Quoted(first), args);
    const auto command = std::ranges::find_if(COMMANDS, [&](const CliCommand& c) { return first == c.name; });
    if (command == COMMANDS.end())
        return UsageError(std::move(parse), "unknown command " + Quoted(first), args);
    // The command name itself is dropped before the command's own parsing.
    return ParseCommand(*command, args.subspan(1));
}

std::string CliHelp()
{
    std::string text = std::string("Usage: ") + PROGRAM + " COMMAND [OPTION]...\n"
        + "Diagnoses infrared touch frames without a window, for scripts and factory lines.\n\nCommands:\n";
    for (const CliCommand& command : COMMANDS) {
        const std::string name = std::string("  ") + command.name;
        // Names are padded to 12 columns (the longest, "  diagnose", is 10 characters), and the
        // first 12 characters of the wrapped summary are cut so its first line follows the name.
        text += name + std::string(12 - name.size(), ' ') + WrapText(command.summary, 12).substr(12);
    }
    text += std::string(
                "\nOptions:\n  -h, --help     show this help and exit\n      --version  show the version and exit\n\n")
        + "Run '" + PROGRAM + " COMMAND --help' for the options of a command.\n\nExit codes:\n";
    for (const ExitCodeMeaning& code : EXIT_CODES) {
        const std::string number = "  " + std::to_string(code.code);
        // The same layout at 8 columns for the exit codes; the widest, "  143", is 5 characters.
        text += number + std::string(8 - number.size(), ' ') + WrapText(code.meaning, 8).substr(8);
    }
    return text;
}

std::string CommandHelp(const CliCommand& command)
{
    // The help needs only the specs' names and texts; their bindings point into this throwaway
    // CliOptions.
    CliOptions unused;
    return "Usage: " + Synopsis(command) + "\n" + WrapText(command.description, 0) + "\nOptions:\n"
        + OptionsHelp(OptionsOf(command, unused));
}

} // namespace tarnscope
