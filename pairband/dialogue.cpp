#include "pairband/dialogue.hpp"

#include <string>
#include <vector>

#include "pairband/gauran.hpp"
#include "pairband/random.hpp"
#include "pairband/sampling.hpp"
#include "textio/errors.hpp"
#include "textio/writer.hpp"

namespace pairband {

namespace {

using textio::write_free;

void say(std::ostream& out, std::string_view text) { write_free(out, {text}); }

[[noreturn]] void refuse(std::ostream& out, std::initializer_list<textio::Item> items) {
    write_free(out, items);
    textio::fatal_stop();
}

// A parameter number must name an element of the random set or be 0 (fixed).
void check_number(std::ostream& out, int p, int npar) {
    if (p < 0 || p > npar)
        refuse(out, {"*** ERROR parameter number", p, " is outside 0 to", npar});
}

template <class T>
void echo(std::ostream& out, std::span<const T> values) {
    std::vector<textio::Item> items(values.begin(), values.end());
    write_free(out, items);
}

template <class T>
void read_values(textio::Reader& in, std::string_view what, std::span<T> values) {
    std::vector<textio::ValueRef> refs;
    for (T& v : values) refs.emplace_back(&v);
    in.read_values(what, refs.data(), refs.size());
}

void write_menu(std::ostream& out) {
    static constexpr std::string_view MENU_[] = {
        " using constraints? ",
        " 0 - no constraints Ri,sig^2i,beti,Ni i=1,2",
        " 1 - only N1+N2=N_tot FIXed Ri,sig^2i,beti + x  ",
        "   and value of the N_tot constraint",
        " 2 - constraint N1+N2=N_tot + ",
        "     M2=N1*(R1^2+sig1^2)+N2*(R2^2+sig2^2)",
        "   accept R1,sig1^2,bet1, x,sig2^2,bet2 ",
        "   plus values of the N_tot,M2 constraints",
        "   x is defined by N1=N_tot*(1-x) and N2=N_tot*x",
        " 3 - constraint N1+N2=N_tot + ",
        "     M2=N1*(R1^2+sig1^2)+N2*(R2^2+sig2^2)",
        "   according to the current KOVRAS choice",
        "   accept R1,sig1^2,bet1, R2,sig2^2,bet2 ",
        "   plus values of the N_tot,M2 constraints",
        " 4 - constraints of the published integral scheme for binary systems ",
        "     ...... binary liquids .................",
        "   accept c1, R11_i,sig11_i^2,bet11_i i=1,2 ",
        "   accept R22_i,sig22_i^2,bet22_i i=1,2 ",
        "   accept R12_i,sig12_i^2,bet12_i i=1,2 ",
        "   +val. of the M0,A,B,C and M2,A,B,C constraints",
    };
    for (std::string_view line : MENU_) say(out, line);
}

// Reads the numbers of three or four quantities of peak c and echoes them.
void read_peak_numbers(textio::Reader& in, std::ostream& out, RunRecord& run, int c, int count,
                       std::string_view prompt) {
    say(out, " input number of parameters for:");
    write_free(out, {prompt, c});
    std::span<int> numbers(run.ipar[c - 1].data(), static_cast<std::size_t>(count));
    read_values(in, "parameter numbers of peak " + std::to_string(c), numbers);
    echo<int>(out, numbers);
    for (int p : numbers) check_number(out, p, run.npar);
}

void read_alloy_maps(textio::Reader& in, std::ostream& out, RunRecord& run) {
    say(out, " binary alloys constraints! not more than 13 par.");
    if (run.npar > NALLOYPAR_) say(out, " error this version allow only max 13 par. (binary alloys)!!");
    write_free(out, {" ... enter parameters number for: c, R11^(I),sig11^(I)",
                     "R11^(II),sig11^(II),R22^(I),sig22^(I),R22^(II),sig22^(II)",
                     "R12^(I),sig12^(I),R12^(II),sig12^(II)"});

    const auto slots = [](int first, int last) {
        std::vector<textio::Item> items{" >>> Intern. par.: "};
        for (int s = first; s <= last; ++s) items.emplace_back(s);
        return items;
    };
    const auto parameters = [&](int first, int last) {
        std::vector<textio::Item> items{" >>> Parameters: "};
        for (int s = first; s <= last; ++s) items.emplace_back(run.ialloy[s - 1]);
        return items;
    };

    read_values(in, "parameter numbers of slots 1 to 13", std::span<int>(run.ialloy.data(), 13));
    write_free(out, parameters(1, 13));
    write_free(out, slots(1, 13));
    for (int s = 1; s <= 13; ++s) check_number(out, run.ialloy[s - 1], run.npar);

    say(out, " input number of parameters for:");
    say(out, " bet11(I),bet11(II),bet22(I),bet22(II),bet12(I),bet12(II)");
    read_values(in, "parameter numbers of slots 20 to 25",
                std::span<int>(run.ialloy.data() + 19, 6));
    write_free(out, parameters(20, 25));
    write_free(out, slots(20, 25));
    for (int s = 20; s <= 25; ++s) check_number(out, run.ialloy[s - 1], run.npar);

    for (int s = 14; s <= 19; ++s) run.ialloy[s - 1] = 0;

    say(out, " give values for integral constraints M0_A,M0_B,M0_C");
    say(out, " .....................................M2_A,M2_B,M2_C");
    write_free(out, slots(14, 19));
    std::span<double> constraints(run.valloy.data() + 13, 6);
    read_values(in, "values of the constraints M0_A to M2_C", constraints);
    std::vector<textio::Item> echoed{" >>> Parameters: "};
    for (double v : constraints) echoed.emplace_back(v);
    write_free(out, echoed);
}

}  // namespace

RunRecord read_setup(textio::Reader& in, std::ostream& out) {
    RunRecord run;

    say(out, " input number of fitting parameters");
    in.read("number of fitting parameters", run.npar);
    if (run.npar > NX_) refuse(out, {"*** ERROR increase parameter nx in gauran"});
    if (run.npar < 1) refuse(out, {"*** ERROR the number of fitting parameters must be at least 1:", run.npar});
    const auto npar = static_cast<std::size_t>(run.npar);

    say(out, " input average values");
    read_values(in, "average values", std::span<float>(run.pav.data(), npar));

    say(out, " input covariance error matrix");
    for (int i = 1; i <= run.npar; ++i)
        read_values(in, "record " + std::to_string(i) + " of the covariance matrix",
                    std::span<float>(run.cov.data() + NX_ * (i - 1), npar));

    write_menu(out);
    in.read("constraint mode", run.icon);
    if (run.icon < 0 || run.icon > 4)
        refuse(out, {"*** ERROR constraint mode", run.icon, " is not one of 0 to 4"});

    say(out, " if parameter number is zero then assumed to be fixed");
    switch (run.icon) {
        case 0:
            say(out, " NO CONSTRAINTS ");
            for (int c = 1; c <= 2; ++c)
                read_peak_numbers(in, out, run, c, 4, " R, sig**2, beta, N ... peak n. ");
            break;
        case 1: {
            say(out, " N1+N2 CONSTRAINT ");
            for (int c = 1; c <= 2; ++c)
                read_peak_numbers(in, out, run, c, 3, " R, sig**2, beta  ... peak n. ");
            say(out, " and input number of parameters for:");
            say(out, " x");
            in.read("parameter number of x", run.ipar[0][3]);
            write_free(out, {run.ipar[0][3]});
            check_number(out, run.ipar[0][3], run.npar);
            run.ipar[1][3] = -1;
            say(out, " give values for integral constraint  N=N1+N2");
            in.read("value of N_tot", run.n_tot);
            break;
        }
        case 2:
        case 3:
            say(out, run.icon == 2 ? " N1+N2, M2 CONSTRAINTS" : " N1+N2, M2 CONSTRAINTS current choice!");
            for (int c = 1; c <= 2; ++c)
                read_peak_numbers(in, out, run, c, 3,
                                  run.icon == 2 && c == 2 ? " x, sig**2, beta  ... peak n. "
                                                          : " R, sig**2, beta  ... peak n. ");
            say(out, " give values for integral constraints  N1+N2, and M2");
            in.read("values of N_tot and M2", run.n_tot, run.m2);
            write_free(out, {run.n_tot, run.m2});
            run.ipar[0][3] = -1;
            run.ipar[1][3] = -1;
            break;
        case 4:
            read_alloy_maps(in, out, run);
            break;
    }

    // Fixed values.
    if (run.icon != 4) {
        for (int c = 1; c <= 2; ++c)
            for (int k = 1; k <= 4; ++k) {
                if (run.ipar[c - 1][k - 1] != 0) continue;
                write_free(out, {" give actual value for ", c, k, " parameter: "});
                in.read("fixed value of quantity " + std::to_string(k) + " of peak " +
                            std::to_string(c),
                        run.par[c - 1][k - 1]);
                write_free(out, {run.par[c - 1][k - 1]});
            }
    } else {
        for (int s = 1; s <= NSLOT_; ++s) {
            if (run.ialloy[s - 1] == 0 && (s < 14 || s > 19)) {
                write_free(out, {" give actual value for ", s, " int. parameter: "});
                in.read("fixed value of slot " + std::to_string(s), run.valloy[s - 1]);
                write_free(out, {run.valloy[s - 1]});
            }
            run.islot[s - 1] = s;
        }
    }
    return run;
}

void read_partial(textio::Reader& in, std::ostream& out, RunRecord& run, int igr) {
    run.igr = igr;
    if (run.icon == 4) {
        static constexpr std::string_view HEADER_[] = {" >> g11 << ", " >> g22 << ", " >> g12 << "};
        say(out, HEADER_[igr - 1]);
    }
    say(out, " density  atoms/A**3");
    in.read("density", run.rho);
    write_free(out, {run.rho});

    say(out, " number of random g(r)");
    in.read("number of random g(r)", run.ngr);
    write_free(out, {run.ngr});
    if (run.ngr < 1)
        refuse(out, {"*** ERROR the number of random g(r) must be at least 1:", run.ngr});

    say(out, " initial and final r values");
    in.read("initial and final r", run.rmin, run.rmax);
    write_free(out, {run.rmin, run.rmax});
    if (run.rmin < 0.0f) refuse(out, {"*** ERROR the initial r must not be negative:", run.rmin});
    if (!(run.rmax > run.rmin))
        refuse(out, {"*** ERROR the final r must be above the initial r:", run.rmax});
    run.nr = NR_;
}

void run_pairband(std::istream& input, std::ostream& out, Units& units,
                  const RunProgress& progress) {
    textio::Reader in(input, "standard input");
    RunRecord run = read_setup(in, out);
    RandomStream rng;
    Gauran gauran;
    for (int igr = 1; igr <= run.partials(); ++igr) {
        read_partial(in, out, run, igr);
        Progress partial_progress;
        if (progress) partial_progress = [&](int done, int total) { progress(igr, done, total); };
        sample_partial(run, gauran, rng, units, out, partial_progress);
    }
}

}  // namespace pairband
