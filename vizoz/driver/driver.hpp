// The run driver of vizoz: owns every table of the run and calls the other
// parts of the program in the order of a run.
#pragma once

#include <array>
#include <istream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include <complex>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <vector>

#include "textio/output_set.hpp"
#include "textio/reader.hpp"
#include "vizoz/capacities.hpp"
#include "vizoz/phaseshifts/psread.hpp"
#include "vizoz/propagators/propagators.hpp"
#include "vizoz/recursion/hayxan.hpp"
#include "vizoz/recursion/matrix_area.hpp"

namespace vizoz {

// Values of the input deck, under the names that the prompts print.
struct Deck {
    std::string phase_file;  // 80 characters
    std::string cross_file;  // 80 characters
    std::string common;      // 3 characters
    int nat = 0;
    std::array<float, NAT_> x{}, y{}, z{};  // bohr once read
    std::array<int, NAT_> iph{};
    int lcore = 0;
    float TOLL_lmax = 0;
    int Mmax = 0;
    float EPS = 0;
    int NEP = 0;
    int IOUT = 0, IF1 = 0, IF2 = 0;
    float ENE = 0, FAC = 0;
    float ESP = 0;
};

class Driver {
public:
    Driver(std::istream& in, std::ostream& out);
    ~Driver();

    // One whole run. Returns on a normal end, after the output files have
    // been put in place in the working directory (all of them, replacing
    // those of an earlier run); fatal conditions throw textio::FatalStop,
    // read errors textio::InputError, and the folder keeps its earlier files.
    void run();

    const Deck& deck() const { return deck_; }
    const PhaseTables& tables() const { return *tables_; }

    // Signal of channel ich (1 or 2) at energy point ken, after the loop.
    float chi(int ich, int ken) const { return chi_[index2(ich, ken)]; }
    float chiamp(int ich, int ken) const { return chiamp_[index2(ich, ken)]; }
    float chipha(int ich, int ken) const { return chipha_[index0(ich, ken)]; }
    float xk(int ken) const { return xk_[static_cast<std::size_t>(ken - 1)]; }
    int channels() const { return deck_.lcore == 0 ? 1 : 2; }
    // The matrix of the last energy point assembled, and its dimension.
    const MatrixArea& matrix() const { return *matrix_; }
    int nmat() const { return nmat_; }

    // Where the energy loop spent its time, for benchmarks: wall clock, and
    // the CPU time of the process (the loop is single-threaded, so this one
    // does not count the time lost to other work on a shared machine).
    struct LoopTimes {
        double loop = 0;        // the whole loop
        double assembly = 0;    // matrix assembly and row lists
        double recursion = 0;   // continued fractions
        double cpu_loop = 0, cpu_assembly = 0, cpu_recursion = 0;
        long points = 0;        // energy points (each serves every channel)
        long passes = 0;        // passes of the solver over the matrix entries
    };
    const LoopTimes& loop_times() const { return loop_times_; }

private:
    using cf = std::complex<float>;

    void banner();
    void read_deck();
    void read_data_files();
    void cluster_setup();
    void energy_loop();
    void assemble(int ken, bool new_shape);
    void shape_tables(bool new_shape);
    void signal_output();
    [[noreturn]] void refuse_k_weight_overflow();
    void hydrogenic_rescale();
    void read_experiment();
    void check_energy_points_left(const char* after);

    float cpu_seconds() const;
    int ndim_of(int l) const { return ndim(l, deck_.Mmax); }
    int cutoff(int atom, int ken) const { return tables_->lmxe(deck_.iph[static_cast<std::size_t>(atom - 1)], ken); }
    float* ylm_column(int c) { return ylm_.get() + static_cast<std::size_t>(c - 1) * NYLM_; }
    cf& gg(int a, int b) { return gg_[static_cast<std::size_t>((a - 1) + (b - 1) * NGG_)]; }

    // Tables of two channels; chipha has a slot 0 per channel for rmin.
    static std::size_t index2(int ich, int ken) { return static_cast<std::size_t>((ich - 1) + 2 * (ken - 1)); }
    static std::size_t index0(int ich, int ken) { return static_cast<std::size_t>((ich - 1) + 2 * ken); }

    textio::Reader in_;
    std::ostream& out_;
    Deck deck_;
    std::unique_ptr<PhaseTables> tables_;
    std::optional<textio::Reader> phase_file_, cross_file_;
    std::string outname_;  // 11 characters: common string, "_xan.", extension
    textio::OutputSet outputs_;  // the run's output files; outlives their streams

    // Cluster set-up.
    std::vector<float> r_, cth_, phi_;  // per bond
    bool azflag_ = false;
    int npair_ = 0;
    int lmaxrun_ = 0;
    float tmax_ = 0;
    float tstart_ = 0, t0_ = 0;
    detail::ZeroedBlock<float> ylm_{static_cast<std::size_t>(NYLM_) * NBD_};  // column per bond 2..npair

    // Energy loop.
    Prop1 prop1_;
    Prop2 prop2_;
    Prop3 prop3_;
    std::vector<cf> gg_ = std::vector<cf>(static_cast<std::size_t>(NGG_) * NGG_);
    std::unique_ptr<MatrixArea> matrix_;
    Hayxan hayxan_;
    int nmat_ = 0, lbond_ = 0, nmat_max_ = 0;
    std::vector<cf> sigc_ = std::vector<cf>(2 * NER_);
    std::vector<float> chi_ = std::vector<float>(2 * NER_), chiamp_ = std::vector<float>(2 * NER_);
    std::vector<float> chipha_ = std::vector<float>(2 * (NER_ + 1));
    std::vector<float> xk_ = std::vector<float>(NER_);
    textio::OutputStream dat_;
    LoopTimes loop_times_;
    // One assembly per energy point serves every channel: what channel 2
    // prints (log and plot records) waits here until channel 1 is done, and
    // what the propagators print during the assembly is kept to be repeated
    // in each channel's place.
    std::ostringstream later_, dat_later_, prop_log_;
    std::vector<int> l_of_;                 // l of each basis index (0-based)
    std::vector<float> sign_;               // (-1)^l of each basis index
    std::vector<float> tl_re_, tl_im_;      // t_l of each basis index per atom type, this point
    std::vector<float> ggt_re_, ggt_im_;    // gg of the pair, row by row
    std::vector<float> row_re_, row_im_;    // one row segment of a block before it goes into the tiles
    std::vector<cf> gg_batch_;              // gg of a batch of bonds, each ndim(lmaxrun_) square
    std::vector<int> lmxe_now_;             // cut-off of each atom at this point
    std::vector<int> ists_;                 // starting states of every channel
    std::vector<HayxanResult> results_;
    bool symmetric_ = false;                // pattern of the row lists symmetric
    std::vector<std::uint32_t> excluded_;   // offsets in the tiles (real parts) of the entries that were
                                            // zero at the shape change, off the diagonal blocks

    // Experimental data.
    std::vector<float> eexp_ = std::vector<float>(NEXP_), sexp_ = std::vector<float>(NEXP_);
    int nexp_ = 0;
    float smin_ = 1.0e20f;
};

}  // namespace vizoz
