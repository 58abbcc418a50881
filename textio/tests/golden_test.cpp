// The writers against tables that gfortran wrote for the same values
// (tools/golden/make_golden.py regenerates them).
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "textio/writer.hpp"

namespace {

// Drops empty lines and lines that start with `#`. A table row that stands for blank output
// survives because its frame characters are still there. A file that cannot be opened is reported
// here but still gives an empty list, so callers must cope with no rows.
std::vector<std::string> read_lines(const std::string& name) {
    std::ifstream in(std::string(TEXTIO_TESTDATA) + "/" + name);
    EXPECT_TRUE(in.is_open()) << name;
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] != '#') lines.push_back(line);
    }
    return lines;
}

// A trailing separator adds no empty part, because getline finds nothing after it: `a|b|` gives
// two parts, not three. SingleDescriptors depends on this when the expected text is empty.
std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(s);
    while (std::getline(in, part, sep)) parts.push_back(part);
    return parts;
}

// The tables hold the bit pattern in hex, so the value under test is exactly the tabulated one,
// with no decimal conversion in between.
float float_from_hex(const std::string& hex) {
    return std::bit_cast<float>(static_cast<std::uint32_t>(std::stoul(hex, nullptr, 16)));
}
// stoull rather than stoul, since unsigned long may have only 32 bits.
double double_from_hex(const std::string& hex) {
    return std::bit_cast<double>(static_cast<std::uint64_t>(std::stoull(hex, nullptr, 16)));
}

// Items of a case line: I:5, F:<bits>, D:<bits>, T:text. The texts are kept
// in `storage` so that the string views stay valid.
std::vector<textio::Item> parse_items(const std::string& line, std::vector<std::string>& storage) {
    std::vector<std::string> fields = split(line, '\t');
    // The first tab-separated field is not an item and is skipped. `storage` must be complete
    // before the loop takes views into it, and must stay unchanged for as long as the items are
    // used.
    storage.assign(fields.begin() + 1, fields.end());
    std::vector<textio::Item> items;
    for (const std::string& f : storage) {
        const std::string v = f.substr(2);
        switch (f[0]) {
            case 'I': items.emplace_back(std::stoi(v)); break;
            case 'F': items.emplace_back(float_from_hex(v)); break;
            case 'D': items.emplace_back(double_from_hex(v)); break;
            // The view is taken from `f`, which lives in `storage`; a view of `v` would dangle
            // once this pass of the loop ends.
            default: items.emplace_back(std::string_view(f).substr(2)); break;
        }
    }
    return items;
}

// "key|line|" -> {key, line}
std::pair<std::string, std::string> key_and_line(const std::string& row) {
    // The length leaves out the key, its bar and the closing bar. For `12|  5|` the bar is at 2
    // and the size is 7, so 7 - 2 - 2 = 3 characters remain: `  5`, with leading blanks kept.
    const auto bar = row.find('|');
    return {row.substr(0, bar), row.substr(bar + 1, row.size() - bar - 2)};
}

TEST(GoldenFreeFormat, SingleReals) {
    const auto rows = read_lines("free_real4.txt");
    // A table that is missing or cut short must fail here rather than pass with few or no
    // comparisons.
    ASSERT_GT(rows.size(), 3000u);
    int mismatches = 0;
    for (const auto& row : rows) {
        const auto [hex, expected] = key_and_line(row);
        const std::string got = textio::free_line({float_from_hex(hex)});
        // Every mismatch is counted, but only the first ten are printed, so a broad failure stays
        // readable; the check after the loop reports the total.
        if (got != expected && ++mismatches <= 10) ADD_FAILURE() << hex << "\n want |" << expected << "|\n got  |" << got << "|";
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(GoldenFreeFormat, DoubleReals) {
    const auto rows = read_lines("free_real8.txt");
    ASSERT_GT(rows.size(), 2000u);
    int mismatches = 0;
    for (const auto& row : rows) {
        const auto [hex, expected] = key_and_line(row);
        const std::string got = textio::free_line({double_from_hex(hex)});
        if (got != expected && ++mismatches <= 10) ADD_FAILURE() << hex << "\n want |" << expected << "|\n got  |" << got << "|";
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(GoldenFreeFormat, Integers) {
    const auto rows = read_lines("free_int.txt");
    ASSERT_GT(rows.size(), 500u);
    for (const auto& row : rows) {
        const auto [value, expected] = key_and_line(row);
        EXPECT_EQ(textio::free_line({std::stoi(value)}), expected) << value;
    }
}

TEST(GoldenFreeFormat, MixedItems) {
    const auto rows = read_lines("free_cases.txt");
    ASSERT_EQ(rows.size() % 2, 0u);
    for (std::size_t i = 0; i < rows.size(); i += 2) {
        std::vector<std::string> storage;
        const auto items = parse_items(rows[i], storage);
        // Rows come in pairs, the items and then the expected line, which has one frame character
        // at each end to be cut off.
        const std::string expected = rows[i + 1].substr(1, rows[i + 1].size() - 2);
        EXPECT_EQ(textio::free_line(std::span<const textio::Item>(items)), expected) << rows[i];
    }
}

TEST(GoldenLayout, SingleDescriptors) {
    const auto rows = read_lines("layout_single.txt");
    ASSERT_GT(rows.size(), 20000u);
    int mismatches = 0;
    for (const auto& row : rows) {
        const auto parts = split(row, '|');
        ASSERT_GE(parts.size(), 2u) << row;
        const std::string& descriptor = parts[0];
        const std::string& value = parts[1];
        // An expected text that is empty leaves only two parts after `split`, so the third is read
        // only when it exists.
        const std::string expected = parts.size() > 2 ? parts[2] : "";
        const textio::Layout layout("(" + descriptor + ")");
        // Descriptors that begin with `I` have their value in decimal; for the others it is the
        // hex bits of a float.
        std::string got = descriptor[0] == 'I' ? layout.format({std::stoi(value)}) : layout.format({float_from_hex(value)});
        // The formatted text ends with a line end, which must go first so that the loop below can
        // reach and strip the trailing blanks.
        got.pop_back();  // line end
        while (!got.empty() && got.back() == ' ') got.pop_back();
        if (got != expected && ++mismatches <= 10) ADD_FAILURE() << descriptor << " " << value << "\n want |" << expected << "|\n got  |" << got << "|";
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(GoldenLayout, WholeLayouts) {
    const auto rows = read_lines("layout_cases.txt");
    std::size_t i = 0;
    int cases = 0;
    while (i < rows.size()) {
        ASSERT_EQ(rows[i].rfind("layout ", 0), 0u) << rows[i];
        const std::string format = rows[i].substr(7);
        std::vector<std::string> storage;
        const auto items = parse_items(rows[i + 1], storage);
        std::string expected;
        i += 2;
        // Each output row loses its frame and gains a line end, so a row with nothing inside the
        // frame becomes an empty output line. The closing marker ends the case and is then stepped
        // over.
        for (; rows[i] != "<<end>>"; ++i) expected += rows[i].substr(1, rows[i].size() - 2) + "\n";
        ++i;
        EXPECT_EQ(textio::Layout(format).format(std::span<const textio::Item>(items)), expected) << format;
        ++cases;
    }
    EXPECT_GT(cases, 30);
}

}  // namespace
