/*
 * Checks the number parsers on their own, then the reader that takes values and fixed-width text
 * from a stream line by line. Most reader tests use string streams, and the last one opens a real
 * file in the temporary folder. Together they pin down what counts as a number, where one read
 * stops and the next begins, and how a bad value differs from the end of the input.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "textio/reader.hpp"

namespace {

using textio::ReadStatus;
using textio::Reader;

// Besides C notation, the exponent letter may be `D` or `Q`, or be missing when the exponent has a
// sign: `2.5-1` is 2.5 times 10 to the -1, or 0.25. A value too small for the type is accepted as
// zero, as `1e-400` shows.
TEST(ParseReal, AcceptsTheFormsOfScientificData) {
    const struct {
        const char* text;
        double value;
    } cases[] = {
        {"1", 1.0},        {"1.", 1.0},        {".5", 0.5},          {"-2.5e-3", -2.5e-3}, {"1.0D+00", 1.0},
        {"1d0", 1.0},      {"+3", 3.0},        {"-.25E1", -2.5},     {"1.0+05", 1.0e5},    {"2.5-1", 0.25},
        {"7Q2", 700.0},    {"0.529", 0.529},   {"1e-400", 0.0},       {"-0", -0.0},         {"13.6058", 13.6058},
    };
    for (const auto& c : cases) {
        // Starting from a value that no case expects exposes a parse that reports success without
        // storing anything.
        double d = -99;
        float f = -99;
        EXPECT_TRUE(textio::parse_real(c.text, d)) << c.text;
        EXPECT_TRUE(textio::parse_real(c.text, f)) << c.text;
        EXPECT_EQ(d, c.value) << c.text;
        EXPECT_EQ(f, static_cast<float>(c.value)) << c.text;  // correctly rounded, not via double
    }
    // A value whose nearest float differs from the float nearest its nearest double.
    float f = 0;
    // The text lies just above 1 + 2^-24, the midpoint between 1 and the next float. The nearest
    // double is that midpoint itself, and rounding it to float would go to the even neighbour,
    // 1.0. Only direct rounding of the text gives the next float.
    ASSERT_TRUE(textio::parse_real("1.00000005960464477550", f));
    EXPECT_EQ(f, std::nextafter(1.0f, 2.0f));
}

// Repeat counts such as `3*1.0` and the slash in `1/`, which have a meaning in Fortran list input,
// are refused as well.
TEST(ParseReal, RefusesWhatIsNoNumber) {
    for (const char* text : {"", "abc", "1.2.3", "e5", ".", "-", "1e", "1e+", "0x10", "NaN", "inf", "Infinity",
                             "1e39", "3*1.0", "1/", "1,5", "1.5x", "--1", "1 2"}) {
        float f = 42;
        double d = 42;
        EXPECT_FALSE(textio::parse_real(text, f)) << text;
        // A refused text must leave the caller's variable as it was.
        EXPECT_EQ(f, 42.0f) << text;
        // `1e39` is exempt because it exceeds the largest float, about 3.4e38, but fits easily in
        // a double.
        EXPECT_FALSE(textio::parse_real(text, d) && std::string(text) != "1e39") << text;
    }
}

TEST(ParseInt, IntegersMustBeWrittenAsIntegers) {
    int v = 0;
    EXPECT_TRUE(textio::parse_int("42", v));
    EXPECT_EQ(v, 42);
    EXPECT_TRUE(textio::parse_int("-7", v));
    EXPECT_EQ(v, -7);
    EXPECT_TRUE(textio::parse_int("+2147483647", v));
    EXPECT_EQ(v, 2147483647);
    EXPECT_TRUE(textio::parse_int("-2147483648", v));
    // Written as a subtraction so that each step stays within int.
    EXPECT_EQ(v, -2147483647 - 1);
    for (const char* text : {"1.", "1.0", "1e2", "2147483648", "-2147483649", "", "+", "0x1", "99999999999999999999"}) {
        v = 5;
        EXPECT_FALSE(textio::parse_int(text, v)) << text;
        EXPECT_EQ(v, 5) << text;
    }
}

TEST(Reader, ReadSpansLinesAndIgnoresTheRestOfItsLastLine) {
    std::istringstream in("1.5, 2\n\n  3 4 extra words\n7\n");
    Reader r(in, "standard input");
    float x = 0, y = 0, z = 0;
    int i = 0;
    ASSERT_EQ(r.try_read(x, y, z, i), ReadStatus::ok);
    EXPECT_EQ(x, 1.5f);
    EXPECT_EQ(y, 2.0f);
    EXPECT_EQ(z, 3.0f);
    EXPECT_EQ(i, 4);
    EXPECT_EQ(r.line(), 3);
    int next = 0;
    ASSERT_EQ(r.try_read(next), ReadStatus::ok);  // starts on the following line
    EXPECT_EQ(next, 7);
    EXPECT_EQ(r.try_read(next), ReadStatus::end);
}

TEST(Reader, BadValueAndEndAreDistinct) {
    std::istringstream bad("1 x 3\n");
    Reader rb(bad, "file 'a'");
    float a = 0, b = 0;
    EXPECT_EQ(rb.try_read(a, b), ReadStatus::bad_value);
    // Values are stored as they are read, so those before the bad one have already changed when
    // the read fails.
    EXPECT_EQ(a, 1.0f);
    EXPECT_NE(rb.last_error().find("file 'a', line 1"), std::string::npos) << rb.last_error();
    EXPECT_NE(rb.last_error().find("'x'"), std::string::npos);

    std::istringstream early("1\n");
    Reader re(early, "file 'b'");
    // Input that runs out after some of the values counts as the end, not as a bad value.
    EXPECT_EQ(re.try_read(a, b), ReadStatus::end);
    EXPECT_NE(re.last_error().find("ended"), std::string::npos);

    std::istringstream empty("");
    Reader r0(empty, "file 'c'");
    EXPECT_EQ(r0.try_read(a), ReadStatus::end);
}

TEST(Reader, RefusesEmptyValuesBetweenCommas) {
    // Blanks around the commas do not fill the gap: `1 , , 2` is refused just like `1,,2`.
    for (const char* text : {"1,,2\n", ",1 2\n", "1 , , 2\n"}) {
        std::istringstream in(text);
        Reader r(in, "x");
        int a = 0, b = 0;
        EXPECT_EQ(r.try_read(a, b), ReadStatus::bad_value) << text;
    }
    std::istringstream trailing("1,\n2\n");  // a comma before the line end is no empty value
    Reader r(trailing, "x");
    int a = 0, b = 0;
    EXPECT_EQ(r.try_read(a, b), ReadStatus::ok);
    EXPECT_EQ(b, 2);
}

TEST(Reader, ReadThrowsWithStreamLineAndWhat) {
    std::istringstream in("5\n1.5\n");
    Reader r(in, "standard input");
    int n = 0;
    r.read("nat", n);
    try {
        r.read("lcore", n);
        FAIL() << "no exception";
    } catch (const textio::InputError& e) {
        const std::string m = e.what();
        EXPECT_NE(m.find("standard input, line 2"), std::string::npos) << m;
        EXPECT_NE(m.find("an integer"), std::string::npos) << m;
        EXPECT_NE(m.find("'1.5'"), std::string::npos) << m;
        EXPECT_NE(m.find("lcore"), std::string::npos) << m;
    }
    EXPECT_THROW(r.read("more", n), textio::InputError);
}

TEST(Reader, FixedTextIsPaddedOrCut) {
    std::istringstream in("ab\r\nabcdef\n\n");
    Reader r(in, "x");
    // The carriage return is not part of the text, so two characters remain and one blank is
    // added.
    EXPECT_EQ(r.read_text(3, "s"), "ab ");
    EXPECT_EQ(r.read_text(3, "s"), "abc");
    // An empty line is still a line and gives three blanks; only the following read meets the end.
    EXPECT_EQ(r.read_text(3, "s"), "   ");
    EXPECT_FALSE(r.try_read_text(3));
    EXPECT_THROW(r.read_text(3, "s"), textio::InputError);
}

TEST(Reader, CarriageReturnsAndTabsSeparate) {
    std::istringstream in("1\t2\r\n3\r\n");
    Reader r(in, "x");
    int a = 0, b = 0, c = 0;
    ASSERT_EQ(r.try_read(a, b), ReadStatus::ok);
    ASSERT_EQ(r.try_read(c), ReadStatus::ok);
    EXPECT_EQ(a + b + c, 6);
}

TEST(Reader, OpenExistingRewindsAndRefusesDirectoriesAndMissingFiles) {
    const auto dir = std::filesystem::temp_directory_path() / "textio_reader_test";
    std::filesystem::create_directories(dir);
    const auto file = dir / "data.txt";
    std::ofstream(file) << "comment line\n1 2\n";
    // Trailing blanks after the file name are ignored, while a name of blanks alone is refused
    // further down.
    auto r = Reader::open_existing(file.string() + "   ");
    ASSERT_TRUE(r);
    double a = 0, b = 0;
    EXPECT_EQ(r->try_read(a, b), ReadStatus::bad_value);
    r->rewind();
    EXPECT_TRUE(r->skip_line());
    EXPECT_EQ(r->try_read(a, b), ReadStatus::ok);
    EXPECT_EQ(a + b, 3.0);
    // Rewinding restarts the line count too: one line skipped and one read make 2, whatever was
    // read before.
    EXPECT_EQ(r->line(), 2);
    EXPECT_FALSE(Reader::open_existing(dir.string()));
    EXPECT_FALSE(Reader::open_existing((dir / "missing").string()));
    EXPECT_FALSE(Reader::open_existing("   "));
    std::filesystem::remove_all(dir);
}

}  // namespace
