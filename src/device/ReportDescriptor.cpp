/*
 * Walks a HID report descriptor item by item to find the byte length of the largest input, output
 * and feature report, and builds a small vendor descriptor that parses back to given lengths.
 * Parser::run pulls short items from next(), hands Global items to globalItem, which tracks Report
 * Size, Count and ID with a Push/Pop stack, and hands Main items to mainItem, which adds size
 * times count bits to a total per kind and report id. The first fail() ends the walk, and the
 * result then carries only the error and its message; otherwise length() turns each kind's largest
 * total into bytes.
 */
#include "device/ReportDescriptor.h"

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <vector>

namespace tarnscope {

namespace {

constexpr std::uint32_t MAX_REPORT_SIZE_BITS = 256;
constexpr std::uint32_t MAX_REPORT_COUNT = 12288;
// The largest total allowed per report: 0xFFFE * 8 bits rounds to 0xFFFE bytes, and the id byte
// makes 0xFFFF, the largest 16-bit length.
constexpr std::uint64_t MAX_REPORT_BITS = (0xFFFFull - 1) * 8; // the id byte must still fit
constexpr std::uint32_t MAX_REPORT_ID = 255;

// A long item is this prefix, a data size byte and a tag byte, then the data: 3 + size bytes in
// all.
constexpr std::uint8_t LONG_ITEM_PREFIX = 0xFE;
// Indexed by the low two bits of a short item's prefix; size code 3 means 4 data bytes.
constexpr std::array<std::size_t, 4> SHORT_DATA_BYTES = { 0, 1, 2, 4 };

enum class ItemType : std::uint8_t { Main = 0, Global = 1, Local = 2, Reserved = 3 };

constexpr std::uint8_t TAG_INPUT = 0x8;
constexpr std::uint8_t TAG_OUTPUT = 0x9;
constexpr std::uint8_t TAG_FEATURE = 0xB;
constexpr std::uint8_t TAG_REPORT_SIZE = 0x7;
// Same value as TAG_INPUT; the item type, Global rather than Main, tells them apart.
constexpr std::uint8_t TAG_REPORT_ID = 0x8;
constexpr std::uint8_t TAG_REPORT_COUNT = 0x9;
constexpr std::uint8_t TAG_PUSH = 0xA;
constexpr std::uint8_t TAG_POP = 0xB;

enum Kind { INPUT, OUTPUT, FEATURE, KIND_COUNT };

// Main tags other than Input, Output and Feature, such as Collection, give no kind and add no
// bits.
std::optional<Kind> kindOf(std::uint8_t mainTag)
{
    switch (mainTag) {
    case TAG_INPUT:
        return INPUT;
    case TAG_OUTPUT:
        return OUTPUT;
    case TAG_FEATURE:
        return FEATURE;
    default:
        return std::nullopt;
    }
}

// The Global state mainItem reads; Report ID stays 0 until the descriptor sets one, so a
// descriptor without ids sums its reports under key 0.
struct Globals {
    std::uint32_t reportSize = 0;
    std::uint32_t reportCount = 0;
    std::uint32_t reportId = 0;
};

struct Item {
    ItemType type = ItemType::Main;
    std::uint8_t tag = 0;
    std::uint32_t data = 0;
    std::size_t offset = 0;
};

class Parser {
public:
    explicit Parser(std::span<const std::uint8_t> descriptor)
        : m_bytes(descriptor)
    { }

    DescriptorParse run()
    {
        Item item;
        // Local and Reserved items are read but ignored. globalItem and mainItem return no status,
        // so this check is what stops the walk after either one fails.
        while (m_error == DescriptorError::None && next(item)) {
            if (item.type == ItemType::Main)
                mainItem(item);
            else if (item.type == ItemType::Global)
                globalItem(item);
        }
        // On error no lengths are reported, not even partial ones.
        if (m_error != DescriptorError::None)
            return { {}, m_error, m_message };
        return { { length(INPUT), length(OUTPUT), length(FEATURE) }, DescriptorError::None, {} };
    }

private:
    // Reads the next short item; long items carry no report fields and are
    // stepped over. False at the end or on a truncated item.
    bool next(Item& item)
    {
        while (m_pos < m_bytes.size()) {
            const std::size_t offset = m_pos;
            const std::uint8_t prefix = m_bytes[m_pos];
            if (prefix == LONG_ITEM_PREFIX) {
                // First checks that the 3 header bytes are there, then that the declared data size
                // fits in what remains; subtracting only after the first check keeps the unsigned
                // arithmetic from wrapping.
                if (m_bytes.size() - m_pos < 3 || m_bytes.size() - m_pos - 3 < m_bytes[m_pos + 1])
                    return fail(DescriptorError::TruncatedItem, "truncated long item", offset);
                m_pos += 3 + m_bytes[m_pos + 1];
                continue;
            }
            // Prefix bits 0-1 give the size code, bits 2-3 the type and bits 4-7 the tag: 0x96 has
            // size code 2 (2 bytes), type 1 (Global) and tag 9 (Report Count).
            const std::size_t size = SHORT_DATA_BYTES[prefix & 0x3];
            if (m_bytes.size() - m_pos - 1 < size)
                return fail(DescriptorError::TruncatedItem, "truncated item", offset);
            item.type = static_cast<ItemType>((prefix >> 2) & 0x3);
            item.tag = prefix >> 4;
            item.offset = offset;
            item.data = 0;
            // Data is little-endian: 0x96 0x3F 0x00 gives 63.
            for (std::size_t i = 0; i < size; ++i)
                item.data |= std::uint32_t { m_bytes[m_pos + 1 + i] } << (8 * i);
            m_pos += 1 + size;
            return true;
        }
        return false;
    }

    void globalItem(const Item& item)
    {
        switch (item.tag) {
        case TAG_REPORT_SIZE:
            m_globals.reportSize = item.data;
            break;
        case TAG_REPORT_COUNT:
            m_globals.reportCount = item.data;
            break;
        case TAG_REPORT_ID:
            // fail records the error, but the id is still stored below; run ends the walk before
            // any further item is read.
            if (item.data == 0 || item.data > MAX_REPORT_ID)
                fail(DescriptorError::ReportIdOutOfRange, "Report ID " + std::to_string(item.data) + " out of 1..255",
                    item.offset);
            m_globals.reportId = item.data;
            break;
        case TAG_PUSH:
            // Push saves the whole Global state, the report id included, and Pop restores it.
            m_stack.push_back(m_globals);
            break;
        case TAG_POP:
            if (m_stack.empty()) {
                fail(DescriptorError::PopWithoutPush, "Pop without Push", item.offset);
                break;
            }
            m_globals = m_stack.back();
            m_stack.pop_back();
            break;
        default:
            break;
        }
    }

    void mainItem(const Item& item)
    {
        const std::optional<Kind> kind = kindOf(item.tag);
        if (!kind)
            return;
        // The limits are checked at each main item, not when Report Size or Count is set, so an
        // oversized value that is replaced before any main item uses it is accepted.
        if (m_globals.reportSize > MAX_REPORT_SIZE_BITS) {
            fail(DescriptorError::ReportSizeTooLarge,
                "Report Size " + std::to_string(m_globals.reportSize) + " above 256 bits", item.offset);
            return;
        }
        if (m_globals.reportCount > MAX_REPORT_COUNT) {
            fail(DescriptorError::ReportCountTooLarge,
                "Report Count " + std::to_string(m_globals.reportCount) + " above 12288", item.offset);
            return;
        }
        // Each main item adds to the running total for its kind and the current id: Report Size 8
        // and Report Count 63 under id 1 add 504 bits to input report 1.
        std::uint64_t& bits = m_bits[*kind][m_globals.reportId];
        bits += std::uint64_t { m_globals.reportSize } * m_globals.reportCount;
        if (bits > MAX_REPORT_BITS)
            fail(DescriptorError::ReportTooLong, "report " + std::to_string(m_globals.reportId) + " too long",
                item.offset);
    }

    std::uint16_t length(Kind kind) const
    {
        const auto& reports = m_bits[kind];
        if (reports.empty())
            return 0;
        const auto largest = std::max_element(
            reports.begin(), reports.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
        // Bits are rounded up to bytes, plus one for the id byte even when no id was declared: 504
        // bits gives 63 + 1 = 64.
        return static_cast<std::uint16_t>((largest->second + 7) / 8 + 1);
    }

    // Returns false so that next() can return its result directly.
    bool fail(DescriptorError error, const std::string& what, std::size_t offset)
    {
        m_error = error;
        m_message = what + " at byte " + std::to_string(offset);
        return false;
    }

    std::span<const std::uint8_t> m_bytes;
    std::size_t m_pos = 0;
    Globals m_globals;
    std::vector<Globals> m_stack;
    std::array<std::map<std::uint32_t, std::uint64_t>, KIND_COUNT> m_bits;
    DescriptorError m_error = DescriptorError::None;
    std::string m_message;
};

} // namespace

DescriptorParse ParseReportDescriptor(std::span<const std::uint8_t> descriptor)
{
    return Parser(descriptor).run();
}

std::vector<std::uint8_t> BuildVendorReportDescriptor(const ReportLengths& lengths, std::uint8_t reportId)
{
    // One report of bytes of each kind the lengths ask for: 16 bytes of
    // header, 7 per kind, 1 to end.
    std::array<std::uint8_t, 16 + 3 * 7 + 1> bytes {
        0x06, 0x00, 0xFF, // Usage Page (Vendor Defined 0xFF00)
        0x09, 0x01, // Usage (1)
        0xA1, 0x01, // Collection (Application)
        0x85, reportId, // Report ID
        0x75, 0x08, // Report Size (8)
        0x15, 0x00, // Logical Minimum (0)
        0x26, 0xFF, 0x00, // Logical Maximum (255)
    };
    // The array is sized for the longest case, with all three kinds present; size counts the bytes
    // actually used.
    std::size_t size = 16;
    const std::array<std::pair<std::uint16_t, std::uint8_t>, 3> reports { {
        { lengths.input, 0x81 },
        { lengths.output, 0x91 },
        { lengths.feature, 0xB1 },
    } };
    for (const auto& [length, mainItem] : reports) {
        // A length of 0 leaves that kind out, so it parses back to 0.
        if (length == 0)
            continue;
        // Example: an input length of 64 gives a count of 63 fields of 8 bits, 504 bits, which
        // parses back to 64 bytes; a length of 1 gives a count of 0 and parses back to 1.
        const auto count = static_cast<std::uint16_t>(length - 1); // the id byte is not a field
        for (std::uint8_t byte : {
                 std::uint8_t { 0x96 }, static_cast<std::uint8_t>(count),
                 static_cast<std::uint8_t>(count >> 8), // Report Count
                 std::uint8_t { 0x09 }, std::uint8_t { 0x01 }, // Usage (1)
                 mainItem, std::uint8_t { 0x02 }, // Input, Output or Feature (Data, Variable, Absolute)
             })
            bytes[size++] = byte;
    }
    bytes[size++] = 0xC0; // End Collection
    return { bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size) };
}

} // namespace tarnscope
