#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace tarnscope {

// Why an input could not be used: it could not be read at all, or what it
// holds is not what it should be.
enum class InputFault { None, Unreadable, BadData };

struct InputError {
    InputFault fault = InputFault::None;
    std::string path; // the file
    std::string message; // names the file and the reason
    int line = 0; // where in a text the fault lies, when known (1-based)
    int column = 0;

    explicit operator bool() const { return fault != InputFault::None; }
};

// Larger than any scenario, state or trace the programs write or read.
constexpr std::size_t MAX_INPUT_BYTES = 64 * 1024 * 1024;

// The whole content of the regular file `path`. The file is opened without
// blocking, so a FIFO or a device is refused instead of waited on or read for
// ever; so is a file longer than `limit`.
std::optional<std::string> ReadInputFile(const std::string& path, std::size_t limit, InputError& error);

} // namespace tarnscope
