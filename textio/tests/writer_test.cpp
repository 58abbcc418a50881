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

}  // namespace
