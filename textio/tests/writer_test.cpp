// Behaviour of the writers beyond the gfortran tables: errors in layouts and
// the rules the programs rely on.
#include <gtest/gtest.h>

#include <sstream>

#include "textio/writer.hpp"

namespace {

TEST(FreeLine, TextsJoinNumbersAreSetOff) {
    EXPECT_EQ(textio::free_line({"A", "B", 5, "C"}), " AB           5 C");
    EXPECT_EQ(textio::free_line({}), "");
    std::ostringstream out;
    textio::write_free(out, {"  EPS =", 0.001f});
    EXPECT_EQ(out.str(), "   EPS =   1.00000005E-03\n");
}

TEST(Layout, RefusesMalformedText) {
    for (const char* bad : {"", "1X", "(1X", "(Q5)", "(F10)", "('abc)", "(I4) x"}) {
        EXPECT_THROW(textio::Layout{bad}, std::invalid_argument) << bad;
    }
}

TEST(Layout, WrongItemKindIsAProgrammingError) {
    EXPECT_THROW(textio::Layout("(I4)").format({1.0f}), std::logic_error);
    EXPECT_THROW(textio::Layout("(F4.1)").format({1}), std::logic_error);
    EXPECT_THROW(textio::Layout("(A)").format({1}), std::logic_error);
    EXPECT_THROW(textio::Layout("('x')").format({1}), std::logic_error);  // no descriptor for the value
}

TEST(Layout, StopsAtTheFirstDataDescriptorWithoutItems) {
    EXPECT_EQ(textio::Layout("(1X,'A',I3,'B',I3)").format({7}), " A  7B\n");
    EXPECT_EQ(textio::Layout("(1X,'A',I3,'B')").format({7}), " A  7B\n");
    EXPECT_EQ(textio::Layout("(1X,'A',5X)").format({}), " A\n");  // trailing blanks are not written
}

// Inputs found by fuzzing the layout parser and the field writers.
TEST(Layout, RefusesCountsThatWouldOverflowOrExplode) {
    // A repeat count of 58 digits overflowed the count (undefined behaviour).
    EXPECT_THROW(textio::Layout("(/(44444444444444444444444444444444444444444444444444444444441X,48.4,X,0,'F1"),
                 std::invalid_argument);
    EXPECT_THROW(textio::Layout("(10000I4)"), std::invalid_argument);  // a number above 9999
    // Nested repeats that would flatten into 10^12 descriptors.
    EXPECT_THROW(textio::Layout("(9999(9999(9999I4)))"), std::invalid_argument);
    EXPECT_THROW(textio::Layout("(E12.0)"), std::invalid_argument);  // Ew.d needs d >= 1
    EXPECT_NO_THROW(textio::Layout("(4096I1)"));
    EXPECT_THROW(textio::Layout("(4097I1)"), std::invalid_argument);
}

TEST(Layout, WideFieldsAreWrittenInFull) {
    // A field wider than the old 512-character buffer was cut short and
    // printed a wrong number instead of the value.
    const std::string f = textio::format_fixed(1.0e300, 700, 300);
    ASSERT_EQ(f.size(), 700u);
    EXPECT_EQ(f.substr(f.size() - 302, 3), "0.0");
    EXPECT_EQ(f.find_first_not_of(' '), 700u - 602u);
    EXPECT_EQ(textio::format_fixed(1.0e300, 500, 300), std::string(500, '*'));
    // Many exponent digits: the old 64-character buffer lost the exponent.
    const std::string e = textio::format_exp(1.5, 120, 100);
    ASSERT_EQ(e.size(), 120u);
    EXPECT_EQ(e.substr(e.size() - 4), "E+01");
    EXPECT_EQ(e.substr(e.size() - 107, 5), " 0.15");
    EXPECT_THROW(textio::format_exp(1.5, 10, 0), std::invalid_argument);
}

}  // namespace
