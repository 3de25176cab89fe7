/*
 * Parses a command's arguments against a table of OptionSpec entries and builds the help and error
 * text for them. The helper constructors return specs whose apply closures hold a reference to the
 * caller's variable, so that variable must outlive every parse that uses the spec.
 * ParseCommandLine finds each option, collects its value and calls apply, stopping at the first
 * error.
 */
#include "common/CommandLine.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace tarnscope {

namespace {

constexpr std::size_t HELP_COLUMN = 28; // where option descriptions begin

const OptionSpec* FindLong(std::span<const OptionSpec> options, std::string_view name)
{
    const auto it = std::ranges::find(options, name, &OptionSpec::name);
    return it == options.end() ? nullptr : &*it;
}

const OptionSpec* FindShort(std::span<const OptionSpec> options, char name)
{
    const auto it = std::ranges::find(options, name, &OptionSpec::shortName);
    return it == options.end() ? nullptr : &*it;
}

bool IsOption(std::string_view arg)
{
    return arg.size() > 1 && arg.front() == '-';
}

std::string Usage(const OptionSpec& option)
{
    // Options without a short name get four spaces in its place, so "-h, --help" and "
    // --wait=SECONDS" line up their long names.
    std::string text = option.shortName ? std::string("-") + option.shortName + ", --" : "    --";
    text += option.name;
    if (option.value == OptionValue::Required)
        text += "=" + option.valueName;
    else if (option.value == OptionValue::Optional)
        text += "[=" + option.valueName + "]";
    return text;
}

OptionSpec SecondsInto(std::string name, std::string help, double max, std::function<void(double)> store)
{
    return { std::move(name), 0, OptionValue::Required, "SECONDS", std::move(help),
        [store = std::move(store), max](const std::string& value) {
            const auto seconds = ParseSeconds(value, max);
            if (!seconds)
                return Quoted(value) + " is not a number of seconds from 0 to " + std::to_string(int(max));
            store(*seconds);
            return std::string();
        } };
}

} // namespace

OptionSpec FlagOption(std::string name, std::string help, bool& target)
{
    return { std::move(name), 0, OptionValue::None, {}, std::move(help), [&target](const std::string&) {
                target = true;
                return std::string();
            } };
}

OptionSpec TextOption(std::string name, std::string valueName, std::string help, std::optional<std::string>& target)
{
    return { std::move(name), 0, OptionValue::Required, std::move(valueName), std::move(help),
        [&target](const std::string& value) {
            target = value;
            return std::string();
        } };
}

OptionSpec SecondsOption(std::string name, std::string help, double max, double& target)
{
    return SecondsInto(std::move(name), std::move(help), max, [&target](double seconds) { target = seconds; });
}

OptionSpec SecondsOption(std::string name, std::string help, double max, std::optional<double>& target)
{
    return SecondsInto(std::move(name), std::move(help), max, [&target](double seconds) { target = seconds; });
}

std::optional<std::vector<std::string>> ParseCommandLine(
    std::span<const std::string> args, std::span<const OptionSpec> options, std::string& error)
{
    std::vector<std::string> operands;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--") {
            operands.insert(operands.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
            break;
        }
        // A lone "-" is not an option, since IsOption needs two characters, so it passes through
        // as an operand.
        if (!IsOption(arg)) {
            operands.push_back(arg);
            continue;
        }
        const bool isLong = arg.starts_with("--");
        const std::size_t equals = isLong ? arg.find('=') : std::string::npos;
        // Without "=", equals is npos and npos - 2 still makes substr run to the end, so "--json"
        // gives the name "json".
        const std::string name = isLong ? arg.substr(2, equals - 2) : std::string();
        // Short options are single letters standing alone: "-h" is looked up, while a grouped
        // "-ab" finds nothing and fails as unknown.
        const OptionSpec* option = isLong ? FindLong(options, name)
            : arg.size() == 2             ? FindShort(options, arg[1])
                                          : nullptr;
        if (!option) {
            error = "unknown option " + Quoted(isLong ? "--" + name : arg);
            return std::nullopt;
        }
        const std::string shown = isLong ? "--" + name : arg;
        std::string value;
        if (equals != std::string::npos) {
            if (option->value == OptionValue::None) {
                error = "option '" + shown + "' takes no value";
                return std::nullopt;
            }
            value = arg.substr(equals + 1);
        } else if (option->value == OptionValue::Required) {
            if (i + 1 >= args.size()) {
                error = "option '" + shown + "' needs a value (" + option->valueName + ")";
                return std::nullopt;
            }
            value = args[++i];
        } else if (option->value == OptionValue::Optional && i + 1 < args.size() && !IsOption(args[i + 1])) {
            value = args[++i];
        }
        if (std::string problem = option->apply(value); !problem.empty()) {
            error = shown + ": " + problem;
            return std::nullopt;
        }
    }
    return operands;
}

std::string WrapText(std::string_view text, std::size_t indent, std::size_t width)
{
    std::string out;
    std::size_t column = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find(' ', start), text.size());
        const std::string_view word = text.substr(start, end - start);
        // Breaking only when column is past indent puts at least one word on every line, even a
        // word wider than the line. With indent 28 and width 80, at column 70 a 10-letter word
        // would need 81 columns, so it starts a new line.
        if (column > indent && column + 1 + word.size() > width) {
            out += '\n';
            column = 0;
        }
        if (column == 0) {
            out.append(indent, ' ');
            column = indent;
        } else {
            out += ' ';
            ++column;
        }
        out += word;
        column += word.size();
        start = end + 1;
    }
    return out + "\n";
}

std::string OptionsHelp(std::span<const OptionSpec> options)
{
    std::string text;
    for (const OptionSpec& option : options) {
        std::string line = "  " + Usage(option);
        // The +2 keeps at least two spaces before the description: "  -h, --help" (12 columns) is
        // padded to column 28, while a usage of 27 columns or more goes on its own line.
        line += line.size() + 2 <= HELP_COLUMN ? std::string(HELP_COLUMN - line.size(), ' ') : "\n";
        const std::string help = WrapText(option.help, HELP_COLUMN);
        // On a shared line the padding already reaches HELP_COLUMN, so the wrapped help's first
        // indent is cut off.
        text += line + (line.back() == '\n' ? help : help.substr(HELP_COLUMN));
    }
    return text;
}

std::string Quoted(std::string_view text)
{
    std::string quoted = "'";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n') {
            quoted += "\\n";
        } else if (c == '\t') {
            quoted += "\\t";
        } else if (byte < 0x20 || byte == 0x7F) {
            constexpr char HEX[] = "0123456789ABCDEF";
            quoted += std::string("\\x") + HEX[byte >> 4] + HEX[byte & 0xF];
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

std::optional<double> ParseSeconds(std::string_view text, double max)
{
    double value = 0;
    const char* end = text.data() + text.size();
    // Fixed and scientific notation only: no "inf", "nan" or hexadecimal.
    const auto [ptr, ec] = std::from_chars(text.data(), end, value, std::chars_format::general);
    // from_chars accepts no leading '+' or whitespace and reports out-of-range exponents as
    // errors, and ptr != end rejects trailing text such as "5s".
    if (ec != std::errc() || ptr != end || !std::isfinite(value) || value < 0 || value > max)
        return std::nullopt;
    return value;
}

} // namespace tarnscope
