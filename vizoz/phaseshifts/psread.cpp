/*
 * Fills PhaseTables from two text files read in step: a phase-shift record whose energy differs
 * from the one before opens a new energy point, and that moment also pulls one or two records from
 * the cross-section file. After the phase file ends, psread condenses the largest l per atom type
 * into change points and prints a summary. Values that do not fit the tables are not stored, but
 * the excess is still noted, so that the capacity checks, run last, can name the dimension to
 * raise.
 */
#include "vizoz/phaseshifts/psread.hpp"

#include <algorithm>
#include <string>

#include "textio/errors.hpp"
#include "textio/writer.hpp"

namespace vizoz {

namespace {

// Only the first line of a data file may be a comment: if it does not start
// with two numbers it is skipped, otherwise the file is read from its start.
void skip_comment_line(textio::Reader& file, const char* message, std::ostream& out) {
    float a = 0, b = 0;
    switch (file.try_read(a, b)) {
        case textio::ReadStatus::ok:
            file.rewind();
            break;
        case textio::ReadStatus::bad_value:
            textio::write_free(out, {message});
            file.rewind();
            file.skip_line();
            break;
        // No rewind here: with an empty phase file the main loop meets the end at once and psread
        // finishes with zero points.
        case textio::ReadStatus::end:
            break;
    }
}

[[noreturn]] void phase_read_error(const std::string& detail, std::ostream& out) {
    static const textio::Layout error("(1X,' ** ERROR WHILE READING PHASE SHIFTS **')");
    error.write(out, {});
    throw textio::InputError(detail);
}

void read_cross_record(textio::Reader& cross, int ken, int channel, PhaseTables& t, std::ostream& out) {
    float unused[4];
    float s = 0, re = 0, im = 0;
    const auto status = cross.try_read(unused[0], unused[1], unused[2], unused[3], s, re, im);
    // Only a value that does not read prints the error line; an early end of file throws without
    // it.
    if (status == textio::ReadStatus::bad_value) {
        static const textio::Layout error("(1X,' ** ERROR WHILE READING SIGMA0 **')");
        error.write(out, {});
    }
    if (status != textio::ReadStatus::ok) {
        throw textio::InputError(cross.last_error() + " [cross-section record of energy point " +
                                 std::to_string(ken) + ", channel " + std::to_string(channel) + "]");
    }
    t.sig0(ken, channel) = s;
    t.sig0c(ken, channel) = {re, -im};
}

void capacity_error(const char* name, int value, std::ostream& out) {
    textio::write_free(out, {std::string(" ***** ERROR IN \"PSREAD\", INCREASE ") + name + " TO ", value,
                             " IN THE CALLING PROGRAM"});
    textio::fatal_stop();
}

}  // namespace

void psread(textio::Reader& phase, textio::Reader& cross, int lcore, PhaseTables& t, std::ostream& out) {
    // ener, ckw, til, sig0, sig0c and kenl are not cleared, so in a reused table the entries these
    // files do not give keep their former values.
    t.nph = 0;
    t.lmxall = 0;
    t.lmxa.fill(0);
    t.lmxe_store.fill(0);

    skip_comment_line(phase, "HA TROVATO RIGA DI COMMENTO IN FILE FASI", out);
    skip_comment_line(cross, "HA TROVATO RIGA DI COMMENTO IN SIGMA0", out);

    int count = 0;
    for (;;) {
        float e = 0, kr = 0, ki = 0, tr = 0, ti = 0;
        int type = 0, l = 0;
        const auto status = phase.try_read(e, kr, ki, type, l, tr, ti);
        if (status == textio::ReadStatus::end) break;
        if (status == textio::ReadStatus::bad_value) phase_read_error(phase.last_error() + " [phase-shift record]", out);
        // A type below 1 or a negative l has no place in the tables.
        if (type < 1 || l < 0) {
            phase_read_error(phase.name() + ", line " + std::to_string(phase.line()) +
                                 ": expected an atom type of 1 or more and an l of 0 or more, found type " +
                                 std::to_string(type) + " and l " + std::to_string(l),
                             out);
        }
        // Only the preceding point is compared, and exactly: energies 0.5, 0.5, 0.6, 0.5 make
        // three points, not two.
        const bool opens_point = count == 0 || e != t.ener[static_cast<std::size_t>(count - 1)];
        if (opens_point) {
            ++count;
            if (count > NER_) {
                textio::write_free(out, {" **** WARNING IN \"PSREAD\" NUMBER OF ENERGY POINTS",
                                         " EXCEEDS DIMENSION NER_=", NER_, " ****"});
                // count stays at NER_ + 1, which makes the NER_ check at the end stop the run once
                // the summary is out.
                break;
            }
            t.ener[static_cast<std::size_t>(count - 1)] = e;
            t.ckw[static_cast<std::size_t>(count - 1)] = {kr, -ki};
        }
        // nph and lmxe are raised before the range test on l, so a type or l too large for til
        // still reaches the capacity checks.
        t.nph = std::max(t.nph, type);
        if (type <= NPH_) t.lmxe(type, count) = std::max(t.lmxe(type, count), l);
        if (type <= NPH_ && l <= LMPH_) {
            t.til(count, l, type) = {tr, -ti};
            // A point opened by a record outside the tables takes no cross-section record, which
            // shifts the pairing of the files; the capacity checks stop such a run in the end.
            if (opens_point) {
                read_cross_record(cross, count, 1, t, out);
                if (lcore != 0) read_cross_record(cross, count, 2, t, out);
            }
        }
    }
    t.nen = count;

    static const textio::Layout summary(
        "(/,' ** PHASE SHIFTS READ FOR  ',I3,'  ATOMS AND ',I4,      ' ENERGY POINTS **')");
    summary.write(out, {t.nph, t.nen});

    static const textio::Layout atom_header(
        "(' ATOM ',I3,'   MAXIMUM L VALUE:',I4,/                     ,' ENERGY CHANGE POINTS')");
    static const textio::Layout ken_line("(1X,'  KEN  ',25I4)");
    static const textio::Layout lmax_line("(1X,'  LMAX ',25I4)");
    // nen can be NER_ + 1 after an overflow, and lmxe has no column for that point.
    const int stored = std::min(t.nen, NER_);
    std::vector<textio::Item> kens, lmaxes;
    for (int iat = 1; iat <= std::min(t.nph, NPH_); ++iat) {
        int c = 1;
        t.kenl(iat, 1, 1) = 1;
        t.kenl(iat, 1, 2) = t.lmxe(iat, 1);
        for (int j = 1; j <= stored; ++j) {
            // A new entry starts where the largest l differs from that of the current entry: l =
            // 20 for points 1 to 40 and 25 from 41 on gives the entries (1, 20) and (41, 25).
            if (t.lmxe(iat, j) != t.kenl(iat, c, 2)) {
                ++c;
                if (c <= LMPH_) {
                    t.kenl(iat, c, 1) = j;
                    t.kenl(iat, c, 2) = t.lmxe(iat, j);
                } else {
                    textio::write_free(out, {" *** WARNING IN SUBROUTINE PSREAD TO MANY CHANGE POINTS ***"});
                    // c returns to the last entry, whose l is overwritten while its energy index
                    // stays; a further change then comes here again and repeats the warning.
                    c = LMPH_;
                    t.kenl(iat, LMPH_, 2) = t.lmxe(iat, j);
                }
            }
            t.lmxa[static_cast<std::size_t>(iat - 1)] = std::max(t.lmxa[static_cast<std::size_t>(iat - 1)], t.lmxe(iat, j));
        }
        t.lmxall = std::max(t.lmxall, t.lmxa[static_cast<std::size_t>(iat - 1)]);
        t.nkenl[static_cast<std::size_t>(iat - 1)] = c;

        atom_header.write(out, {iat, t.lmxa[static_cast<std::size_t>(iat - 1)]});
        kens.clear();
        lmaxes.clear();
        for (int k = 1; k <= c; ++k) {
            kens.emplace_back(t.kenl(iat, k, 1));
            lmaxes.emplace_back(t.kenl(iat, k, 2));
        }
        ken_line.write(out, kens);
        lmax_line.write(out, lmaxes);
    }

    static const textio::Layout overall("(1X,'  MAXIMUM L VALUE AMONG ALL ATOMS AND ENERGIES: ',I4)");
    overall.write(out, {t.lmxall});

    if (t.nen > NER_) capacity_error("NER_", t.nen, out);
    if (t.nph > NPH_) capacity_error("NPH_", t.nph, out);
    if (t.lmxall > LMPH_) capacity_error("LMPH_", t.lmxall, out);
}

}  // namespace vizoz
