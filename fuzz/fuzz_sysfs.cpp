// One hidraw node's sysfs files as the backend lists them: the uevent text and
// the report descriptor, as a kernel or a broken driver might give them. The
// input is a length byte, that many bytes of uevent, then the descriptor.
#include "device/HidrawBackend.h"
#include "device/ReportDescriptor.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <unistd.h>

using namespace tarnscope;

namespace {

namespace fs = std::filesystem;

const fs::path& Root()
{
    static const fs::path root = [] {
        const fs::path shm = "/dev/shm";
        const fs::path base = fs::is_directory(shm) ? shm : fs::temp_directory_path();
        fs::path made = base / ("tarnscope-fuzz-sysfs-" + std::to_string(::getpid()));
        fs::create_directories(made / "class/hidraw/hidraw0/device");
        std::atexit([] {
            std::error_code error;
            fs::remove_all(Root(), error);
        });
        return made;
    }();
    return root;
}

void Write(const fs::path& path, const std::uint8_t* data, std::size_t size)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), size);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1 || data[0] > size - 1)
        return 0;
    const std::size_t ueventSize = data[0];
    const std::uint8_t* descriptor = data + 1 + ueventSize;
    const std::size_t descriptorSize = size - 1 - ueventSize;
    const fs::path device = Root() / "class/hidraw/hidraw0/device";
    Write(device / "uevent", data + 1, ueventSize);
    Write(device / "report_descriptor", descriptor, descriptorSize);

    HidrawBackend backend(Root(), Root() / "dev");
    const std::vector<HidInterfaceInfo> listed = backend.enumerate();
    // The node is listed whatever its files say, with the lengths of its
    // descriptor, or none when the descriptor does not parse.
    if (listed.size() != 1 || listed[0].path != (Root() / "dev/hidraw0").string())
        __builtin_trap();
    const std::string_view uevent(reinterpret_cast<const char*>(data + 1), ueventSize);
    if (uevent.find("HID_ID=") == std::string_view::npos && (listed[0].vendorId != 0 || listed[0].productId != 0))
        __builtin_trap();
    const DescriptorParse parsed = ParseReportDescriptor({ descriptor, descriptorSize });
    const std::uint16_t input = parsed.ok() ? parsed.lengths.input : 0;
    if (listed[0].inputReportLength != input)
        __builtin_trap();
    return 0;
}
