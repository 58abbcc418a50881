#include "vizoz/driver/driver.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>

#include "textio/errors.hpp"
#include "textio/program.hpp"
#include "textio/writer.hpp"

namespace vizoz {

namespace {

// Prints the program's own refusal of an input value and stops the run.
[[noreturn]] void refuse(std::ostream& out, std::initializer_list<textio::Item> message) {
    textio::write_free(out, message);
    textio::fatal_stop();
}

}  // namespace

Driver::Driver(std::istream& in, std::ostream& out)
    : in_(in, "standard input"),
      out_(out),
      tables_(std::make_unique<PhaseTables>()),
      outputs_(std::filesystem::current_path()) {}

Driver::~Driver() = default;

void Driver::run() {
    try {
        banner();
        read_deck();
        read_data_files();
        cluster_setup();
        energy_loop();
        signal_output();
        // The log complete, the new files replace those of an earlier run.
        textio::finish_log(out_);
        outputs_.commit();
    } catch (...) {
        outputs_.discard();  // the folder stays as it was
        throw;
    }
}

void Driver::banner() {
    auto line = [this](std::string_view text) { textio::write_free(out_, {text}); };
    line("  ******************************************************");
    line("  ***                 VIZOZ PROGRAM                  ***");
    line("  ******************************************************");
    // Version block.
    line("           Version  12.2023 (single-precision recursion build)");
    line("            Tested and compiled - Dec 2023           ");
    line("  *** full multiple scattering by continued fractions ***");
    line("");
    // Credits block.
    line("  Near-edge X-ray absorption of atom clusters");
    line("  Free-space propagators, atomic t-matrices, Lanczos recursion");
    out_ << '\n';
    line("  Plot files for a command-driven plotting program");
    line("  ------------------------------------------------------ ");
    // Dimension block.
    out_ << '\n';
    line("  PRESENT MAIN DIMENSION PARAMETERS:");
    textio::write_free(out_, {"  -> number of atoms:               ", NAT_});
    textio::write_free(out_, {"  -> number of energy points:       ", NER_});
    textio::write_free(out_, {"  -> number different phase shifts: ", NPH_});
    textio::write_free(out_, {"  -> Maximum angular momentum:      ", LMPH_});
    textio::write_free(out_, {"  -> GT matrix dimension:           ", NDM_});
    out_ << '\n';
}

void Driver::read_deck() {
    Deck& d = deck_;
    textio::write_free(out_, {"> INPUT PHASE SHIFTS FILE NAME"});
    d.phase_file = in_.read_text(80, "the phase-shift file name (record 1)");
    textio::write_free(out_, {"> INPUT CROSS-SECTION FILE NAME"});
    d.cross_file = in_.read_text(80, "the cross-section file name (record 2)");

    phase_file_ = textio::Reader::open_existing(d.phase_file);
    if (!phase_file_) refuse(out_, {" *** ERROR PHASE SHIFT FILE NOT FOUND ***"});
    cross_file_ = textio::Reader::open_existing(d.cross_file);
    if (!cross_file_) refuse(out_, {" *** ERROR CROSS-SECTION FILE NOT FOUND ***"});

    textio::write_free(out_, {"> COMMON (A3) STRING FOR OUTPUT FILES"});
    d.common = in_.read_text(3, "the common string of the output files (record 3)");
    // The output files are created in the working directory: a name that
    // would reach into another directory is refused.
    if (d.common.find('/') != std::string::npos || d.common.find('\0') != std::string::npos) {
        refuse(out_, {" *** ERROR: THE COMMON STRING \"", std::string_view(d.common),
                      "\" MUST NOT CONTAIN A SLASH ***"});
    }
    outname_ = d.common + "_xan.";

    textio::write_free(out_, {" NUMBER OF ATOMS IN THE STRUCTURE"});
    in_.read("the number of atoms (record 4)", d.nat);
    if (d.nat > NAT_) refuse(out_, {" DIMENSION ERROR SET NAT_  =", d.nat, "    AT LEAST"});
    if (d.nat < 2) refuse(out_, {" *** ERROR: A CLUSTER NEEDS AT LEAST 2 ATOMS, NAT =", d.nat});

    textio::write_free(out_, {" CARTESIAN COORDINATES (A) AND PHASES FOR EACH ATOM"});
    for (int i = 0; i < d.nat; ++i) {
        const std::string what = "x, y, z, iph of atom " + std::to_string(i + 1) + " (record 5)";
        const auto k = static_cast<std::size_t>(i);
        in_.read(what, d.x[k], d.y[k], d.z[k], d.iph[k]);
        d.x[k] /= BOHR_;
        d.y[k] /= BOHR_;
        d.z[k] /= BOHR_;
        // A coordinate near the largest single value overflows on the way
        // to bohr; the bond geometry would then be made of infinities.
        if (!std::isfinite(d.x[k]) || !std::isfinite(d.y[k]) || !std::isfinite(d.z[k])) {
            refuse(out_, {" *** ERROR: THE COORDINATES OF ATOM", i + 1, " ARE TOO LARGE ***"});
        }
    }

    textio::write_free(out_, {"> CORE STATE ANGULAR MOMENTUM "});
    in_.read("the core-state angular momentum (record 6)", d.lcore);
    if (d.lcore < 0) refuse(out_, {" *** ERROR: THE CORE STATE ANGULAR MOMENTUM MUST NOT BE NEGATIVE, LCORE =", d.lcore});

    textio::write_free(out_, {"> TOLL_lmax, Mmax and EPS (inversion), NEP"});
    in_.read("TOLL_lmax, Mmax, EPS, NEP (record 7)", d.TOLL_lmax, d.Mmax, d.EPS, d.NEP);
    // The starting states (l, m) of the highest final-state channel must be
    // part of the absorbing atom's basis.
    const int lhigh = d.lcore + 1;
    if (d.Mmax < lhigh) {
        refuse(out_, {" *** ERROR: MMAX =", d.Mmax, " IS BELOW THE HIGHEST FINAL-STATE L =", lhigh});
    }
    if (d.NEP < 1) refuse(out_, {" *** ERROR: NEP MUST BE AT LEAST 1, NEP =", d.NEP});

    textio::write_free(out_, {"> OUTPUT FLAGS: IOUT,IF1,IF2,ENE,FAC"});
    in_.read("IOUT, IF1, IF2, ENE, FAC (record 8)", d.IOUT, d.IF1, d.IF2, d.ENE, d.FAC);

    textio::write_free(out_, {" ESPONENTE K**ESP DEL PLOT "});
    in_.read("ESP (record 9)", d.ESP);

    textio::write_free(out_, {"  "});
    textio::write_free(out_, {"  CORE STATE ANGULAR MOMENTUM ", d.lcore});
    textio::write_free(out_, {"        "});
}

void Driver::read_data_files() {
    Deck& d = deck_;
    PhaseTables& t = *tables_;
    psread(*phase_file_, *cross_file_, d.lcore, t, out_);
    phase_file_.reset();
    cross_file_.reset();

    for (int i = 1; i <= d.nat; ++i) {
        const int type = d.iph[static_cast<std::size_t>(i - 1)];
        if (type < 1 || type > t.nph) {
            refuse(out_, {" *** ERROR: ATOM", i, " HAS PHASE TYPE", type, " OUTSIDE 1 ..", t.nph});
        }
    }

    if (d.NEP < t.nen) {
        textio::write_free(out_, {" NUMBER OF ENERGY POINTS REDUCED TO ", d.NEP});
        t.nen = d.NEP;
    }
    out_ << '\n';
    if (t.lmxall > LMPH_ - 1) {
        textio::write_free(out_, {"  *****  ERROR IN \"VIZOZ\"!  INCREASE LMPH_ TO ", t.lmxall + 1});
    }
    if (t.nen > NER_) textio::write_free(out_, {"  *****  ERROR IN \"VIZOZ\"!  INCREASE NER_  TO ", t.nen});

    textio::write_free(out_, {"  "});
    textio::write_free(out_, {"  LMAX=", t.lmxall, "         MMAX=", d.Mmax, "        AND"});
    textio::write_free(out_, {"  EPS =", d.EPS});
    textio::write_free(out_, {"  "});
}

}  // namespace vizoz
