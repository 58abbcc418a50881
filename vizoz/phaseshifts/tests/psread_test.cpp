/*
 * Runs psread on phase-shift and cross-section files written as strings and checks the filled
 * tables, the printed text and the way the run ended. The helpers rec and cross_records compose
 * the two files, and run_psread turns the exceptions of psread into an Outcome, so that failing
 * and successful runs are examined alike. The number of cross-section records has to suit the
 * energy points and lcore of each test, because psread takes them in step with the phase file.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "textio/errors.hpp"
#include "vizoz/phaseshifts/psread.hpp"

namespace {

using vizoz::PhaseTables;

// One phase-shift record: energy, wave number, type, l, t.
std::string rec(double e, int type, int l, double tr = 0.5, double ti = 0.25, double kr = 1.0, double ki = 0.1) {
    // The arguments come in a handier order than the fields of the record, which are e, kr, ki,
    // type, l, tr, ti.
    std::ostringstream s;
    s << e << ' ' << kr << ' ' << ki << ' ' << type << ' ' << l << ' ' << tr << ' ' << ti << '\n';
    return s.str();
}

std::string cross_records(int n, double sigma = 2.0) {
    std::string s;
    // The cross-section grows by 1 per record (2, 3, 4, ...), so a stored value tells which record
    // it came from. The four leading zeros fill fields that psread passes over.
    for (int i = 0; i < n; ++i) s += "0 0 0 0 " + std::to_string(sigma + i) + " 0.75 0.5\n";
    return s;
}

// The tables and the text are kept after a failure as well, holding whatever psread had done
// before it threw.
struct Outcome {
    PhaseTables t;
    std::string out;
    enum { ok, fatal, input_error } outcome = ok;
    std::string error;
};

Outcome run_psread(const std::string& phase_text, const std::string& cross_text, int lcore = 0) {
    Outcome r;
    std::istringstream phase_in(phase_text), cross_in(cross_text);
    // These names turn up in the error messages, which lets a test see which file was blamed.
    textio::Reader phase(phase_in, "file 'phase'"), cross(cross_in, "file 'cross'");
    std::ostringstream out;
    try {
        vizoz::psread(phase, cross, lcore, r.t, out);
    } catch (const textio::FatalStop&) {
        r.outcome = Outcome::fatal;
    } catch (const textio::InputError& e) {
        r.outcome = Outcome::input_error;
        r.error = e.what();
    }
    // Taken after the try block, so that messages printed just before an exception are included.
    r.out = out.str();
    return r;
}

int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (auto p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

TEST(Psread, CommentLinesAreSkippedAndDataFirstLinesKept) {
    const std::string data = rec(0.5, 1, 0) + rec(0.5, 1, 1) + rec(0.7, 1, 0);
    const Outcome plain = run_psread(data, cross_records(2));
    // Neither extra line starts with two numbers, so each is taken for a comment.
    const Outcome commented = run_psread("energies in Ry\n" + data, "# sigma0\n" + cross_records(2));
    for (const Outcome* r : {&plain, &commented}) {
        ASSERT_EQ(r->outcome, Outcome::ok) << r->error;
        EXPECT_EQ(r->t.nen, 2);
        EXPECT_EQ(r->t.nph, 1);
        // 3 is the value of the second record, so the comment line did not use up a record.
        EXPECT_EQ(r->t.sig0(2, 1), 3.0f);
    }
    EXPECT_EQ(count(plain.out, "HA TROVATO"), 0);
    EXPECT_EQ(count(commented.out, "HA TROVATO RIGA DI COMMENTO IN FILE FASI\n"), 1);
    EXPECT_EQ(count(commented.out, "HA TROVATO RIGA DI COMMENTO IN SIGMA0\n"), 1);
}

TEST(Psread, EmptyPhaseFileReturnsNormally) {
    const Outcome r = run_psread("", "");
    // With no atom types there are no atom blocks, only the two summary lines, and the empty
    // cross-section file is never asked for a record.
    ASSERT_EQ(r.outcome, Outcome::ok);
    EXPECT_EQ(r.t.nen, 0);
    EXPECT_EQ(r.t.nph, 0);
    EXPECT_EQ(r.out,
              "\n ** PHASE SHIFTS READ FOR    0  ATOMS AND    0 ENERGY POINTS **\n"
              "   MAXIMUM L VALUE AMONG ALL ATOMS AND ENERGIES:    0\n");
}

TEST(Psread, EnergyPointsOpenWhereTheEnergyChanges) {
    // The last record returns to 0.5, but only the preceding point counts, so it opens a third
    // point and needs a third cross-section record.
    const Outcome r = run_psread(rec(0.5, 1, 0) + rec(0.5, 1, 1) + rec(0.6, 1, 0) + rec(0.5, 1, 0), cross_records(3));
    ASSERT_EQ(r.outcome, Outcome::ok);
    ASSERT_EQ(r.t.nen, 3);
    EXPECT_EQ(r.t.ener[0], 0.5f);
    EXPECT_EQ(r.t.ener[1], 0.6f);
    EXPECT_EQ(r.t.ener[2], 0.5f);
}

TEST(Psread, ComplexValuesAreStoredConjugated) {
    // The single record has l = 2 and positive imaginary parts, which makes the sign flips visible
    // and leaves l = 1 untouched.
    const Outcome r = run_psread(rec(0.5, 1, 2, 0.3, 0.4, 1.25, 0.125), cross_records(1));
    ASSERT_EQ(r.outcome, Outcome::ok);
    EXPECT_EQ(r.t.til(1, 2, 1), std::complex<float>(0.3f, -0.4f));
    EXPECT_EQ(r.t.ckw[0], std::complex<float>(1.25f, -0.125f));
    EXPECT_EQ(r.t.sig0c(1, 1), std::complex<float>(0.75f, -0.5f));
    EXPECT_EQ(r.t.til(1, 1, 1), std::complex<float>(0, 0));  // not in the file: left as it was
}

TEST(Psread, CrossSectionRecordsPerPointFollowLcore) {
    const std::string phase = rec(0.5, 1, 0) + rec(0.6, 1, 0);
    const Outcome one = run_psread(phase, cross_records(2), 0);
    ASSERT_EQ(one.outcome, Outcome::ok);
    EXPECT_EQ(one.t.sig0(2, 1), 3.0f);
    // A nonzero lcore takes two records per point, channel 1 first: 2 and 3 go to point 1, 4 and 5
    // to point 2.
    const Outcome two = run_psread(phase, cross_records(4), 1);
    ASSERT_EQ(two.outcome, Outcome::ok);
    EXPECT_EQ(two.t.sig0(1, 1), 2.0f);
    EXPECT_EQ(two.t.sig0(1, 2), 3.0f);
    EXPECT_EQ(two.t.sig0(2, 1), 4.0f);
    EXPECT_EQ(two.t.sig0(2, 2), 5.0f);
    // Too few records: the input layer's end-of-file error, no message of psread's own.
    const Outcome short_file = run_psread(phase, cross_records(3), 1);
    EXPECT_EQ(short_file.outcome, Outcome::input_error);
    EXPECT_NE(short_file.error.find("file 'cross'"), std::string::npos) << short_file.error;
    EXPECT_EQ(count(short_file.out, "ERROR"), 0);
}

TEST(Psread, ChangePointsOfAnAtomType) {
    std::string phase;
    // The largest l goes from 20 to 25 at point 41, so there are two entries, with KEN 1 and 41.
    for (int k = 1; k <= 45; ++k) phase += rec(0.1 * k, 1, k <= 40 ? 20 : 25);
    const Outcome r = run_psread(phase, cross_records(45));
    ASSERT_EQ(r.outcome, Outcome::ok) << r.error;
    EXPECT_NE(r.out.find(" ATOM   1   MAXIMUM L VALUE:  25\n ENERGY CHANGE POINTS\n"
                         "   KEN     1  41\n   LMAX   20  25\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.t.nkenl[0], 2);
    EXPECT_EQ(r.t.lmxall, 25);
}

TEST(Psread, SkippedAtomTypesStillGetABlock) {
    // Type 2 does not occur, but nph is the largest type met, 3, so its block is printed with l =
    // 0.
    const Outcome r = run_psread(rec(0.5, 1, 3) + rec(0.5, 3, 2), cross_records(1));
    ASSERT_EQ(r.outcome, Outcome::ok);
    EXPECT_NE(r.out.find(" ATOM   2   MAXIMUM L VALUE:   0\n ENERGY CHANGE POINTS\n   KEN     1\n   LMAX    0\n"),
              std::string::npos)
        << r.out;
}

TEST(Psread, TooManyChangePointsOverwriteTheLastEntry) {
    std::string phase;
    // Each point wants an entry of its own, 38 in all. Entries 1 to 35 fit, and points 36, 37 and
    // 38 each warn and overwrite the last one.
    for (int k = 1; k <= 38; ++k) phase += rec(0.01 * k, 1, k % 2);  // l alternates: 37 changes
    const Outcome r = run_psread(phase, cross_records(38));
    ASSERT_EQ(r.outcome, Outcome::ok);
    EXPECT_EQ(count(r.out, " *** WARNING IN SUBROUTINE PSREAD TO MANY CHANGE POINTS ***\n"), 3);
    EXPECT_EQ(r.t.nkenl[0], vizoz::LMPH_);
    // kenl has no const accessor, so it is called on a copy that is not const.
    PhaseTables t = r.t;
    EXPECT_EQ(t.kenl(1, vizoz::LMPH_, 1), 35);  // energy index of the 35th entry kept
    EXPECT_EQ(t.kenl(1, vizoz::LMPH_, 2), 0);   // largest l of point 38
}

TEST(Psread, CapacityOverflowsStopAfterTheSummary) {
    struct Case {
        std::string phase;
        int points;
        const char* message;
    };
    std::string many;
    // One point more than NER_. Reading stops before point 151 takes its cross-section record, so
    // 150 records are enough.
    for (int k = 1; k <= 151; ++k) many += rec(0.01 * k, 1, 0);
    // In the first case the record of type 7 shares the energy of the one before and opens no
    // point. In the second, l = 36 is outside the tables, so its cross-section record is left
    // unread.
    const Case cases[] = {
        {rec(0.5, 1, 0) + rec(0.5, 7, 0), 1,
         " ***** ERROR IN \"PSREAD\", INCREASE NPH_ TO            7  IN THE CALLING PROGRAM\n"},
        {rec(0.5, 1, 36), 1, " ***** ERROR IN \"PSREAD\", INCREASE LMPH_ TO           36  IN THE CALLING PROGRAM\n"},
        {many, 150, " ***** ERROR IN \"PSREAD\", INCREASE NER_ TO          151  IN THE CALLING PROGRAM\n"},
    };
    for (const Case& c : cases) {
        const Outcome r = run_psread(c.phase, cross_records(c.points));
        EXPECT_EQ(r.outcome, Outcome::fatal) << c.message;
        const auto summary = r.out.find("PHASE SHIFTS READ FOR");
        const auto error = r.out.find(c.message);
        EXPECT_NE(error, std::string::npos) << r.out;
        // The summary must come first, since it is printed before the capacities are checked.
        EXPECT_LT(summary, error);
        EXPECT_EQ(r.out.substr(r.out.size() - std::string(c.message).size()), c.message);  // nothing after it
    }
    // The heading reports 151 points although only 150 are stored, because count had already moved
    // on when the loop ended.
    const Outcome r = run_psread(many, cross_records(150));
    EXPECT_NE(r.out.find(" **** WARNING IN \"PSREAD\" NUMBER OF ENERGY POINTS EXCEEDS DIMENSION NER_=         150  ****\n"
                         "\n ** PHASE SHIFTS READ FOR    1  ATOMS AND  151 ENERGY POINTS **\n"),
              std::string::npos)
        << r.out;
}

TEST(Psread, RecordsThatDoNotReadStopWithTheirFileError) {
    struct Case {
        std::string phase, cross;
        const char* line;
        const char* where;
    };
    // The first two cases put a word and then 1.0 where the integer type belongs. The next two
    // read well but have type 0 and l = -1, which psread itself refuses. The last has a bad
    // cross-section value.
    const Case cases[] = {
        {rec(0.5, 1, 0) + "0.6 1.0 0.1 one 0 0.5 0.5\n", cross_records(2), " ** ERROR WHILE READING PHASE SHIFTS **\n",
         "file 'phase', line 2"},
        {rec(0.5, 1, 0) + "0.6 1.0 0.1 1.0 0 0.5 0.5\n", cross_records(2), " ** ERROR WHILE READING PHASE SHIFTS **\n",
         "file 'phase', line 2"},
        {rec(0.5, 0, 0), cross_records(1), " ** ERROR WHILE READING PHASE SHIFTS **\n", "file 'phase', line 1"},
        {rec(0.5, 1, -1), cross_records(1), " ** ERROR WHILE READING PHASE SHIFTS **\n", "file 'phase', line 1"},
        {rec(0.5, 1, 0), "0 0 0 0 x 1 1\n", " ** ERROR WHILE READING SIGMA0 **\n", "file 'cross', line 1"},
    };
    for (const Case& c : cases) {
        const Outcome r = run_psread(c.phase, c.cross);
        EXPECT_EQ(r.outcome, Outcome::input_error) << c.where;
        // The error line has to be the last thing printed: no summary follows a record that fails.
        EXPECT_EQ(r.out.substr(r.out.size() - std::string(c.line).size()), c.line) << r.out;
        EXPECT_NE(r.error.find(c.where), std::string::npos) << r.error;
    }
}

TEST(Psread, EndOfFileInsideARecordEndsTheReading) {
    // The second record stops after its type. This counts as the end of the file and not as a bad
    // value, so the point at 0.6 is dropped and the run ends normally.
    const Outcome r = run_psread(rec(0.5, 1, 0) + "0.6 1.0 0.1 1\n", cross_records(1));
    ASSERT_EQ(r.outcome, Outcome::ok);
    EXPECT_EQ(r.t.nen, 1);
}

}  // namespace
