#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarnscope {

// Whether an option takes a value.
enum class OptionValue { None, Required, Optional };

// One option of a program or a command: --name, --name VALUE or --name=VALUE.
// `apply` stores what it is given (the value; empty for a flag or an omitted
// optional value) and returns an error text, empty when it accepts it.
struct OptionSpec {
    std::string name;
    char shortName = 0; // -h for --help; 0: none
    OptionValue value = OptionValue::None;
    std::string valueName; // SECONDS, shown in the help
    std::string help;
    std::function<std::string(const std::string& value)> apply;
};

// Options that store into a variable.
OptionSpec FlagOption(std::string name, std::string help, bool& target);
OptionSpec TextOption(std::string name, std::string valueName, std::string help, std::optional<std::string>& target);
// A number of seconds from 0 to `max`.
OptionSpec SecondsOption(std::string name, std::string help, double max, double& target);
OptionSpec SecondsOption(std::string name, std::string help, double max, std::optional<double>& target);

// Reads `args` (after the program and command names). Options may stand
// anywhere; "--" ends them. A required value is the next argument or follows
// "="; an optional value follows "=" or is the next argument when that is not
// an option. Everything else is an operand. Returns the operands, or none
// with `error` set to one line saying what is wrong.
std::optional<std::vector<std::string>> ParseCommandLine(
    std::span<const std::string> args, std::span<const OptionSpec> options, std::string& error);

// The options' lines of a help text, their descriptions aligned and wrapped
// within 80 columns.
std::string OptionsHelp(std::span<const OptionSpec> options);

// `text` wrapped within `width` columns, every line indented by `indent`.
std::string WrapText(std::string_view text, std::size_t indent, std::size_t width = 80);

// An argument as an error message quotes it: in single quotes, with control
// characters escaped ("\n", "\x01"), so the message stays on one line.
std::string Quoted(std::string_view text);

// A decimal number of seconds from 0 to `max`; anything else ("inf", "nan",
// "1e300", "-1", "5s") is none.
std::optional<double> ParseSeconds(std::string_view text, double max);

} // namespace tarnscope
