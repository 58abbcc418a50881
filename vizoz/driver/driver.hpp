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
#include <exception>
#include <functional>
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

constexpr float BOHR_ = 0.529f;  // angstrom per bohr, as the deck's positions are read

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
    const MatrixArea& matrix() const { return *last_worker_->matrix; }
    int nmat() const { return nmat_; }

    // Where the energy loop spent its time, for benchmarks: the wall clock
    // and the CPU time of the whole loop (of every thread), and the times of
    // the parts summed over the points, each in the clock of the thread that
    // computed it (CPU time does not count the time lost to other work on a
    // shared machine).
    struct LoopTimes {
        double loop = 0;        // the whole loop
        double assembly = 0;    // matrix assembly and row lists
        double recursion = 0;   // continued fractions
        double cpu_loop = 0, cpu_assembly = 0, cpu_recursion = 0;
        long points = 0;        // energy points (each serves every channel)
        long passes = 0;        // passes of the solver over the matrix entries
        int threads = 0;        // workers of the loop
    };
    const LoopTimes& loop_times() const { return loop_times_; }

    // Worker threads of the energy loop: 0 (the default) takes the
    // environment (OMP_NUM_THREADS, else every processor of the process's
    // affinity). Output does not depend on it.
    void set_threads(int threads) { threads_ = threads; }
    // Called from the thread of run() with the energy points written so far
    // and their number: once before the first point (0) and after each.
    void set_progress(std::function<void(int done, int total)> progress) { progress_ = std::move(progress); }
    // Thermal disorder of the bonds: sigma2[p] (angstrom^2) is the mean-square
    // relative displacement along the bond of the p-th pair of atoms (i, j),
    // i < j, in the deck's order (1-2, 1-3, ..., 2-3, ...). Each pair block
    // of the propagator is multiplied by exp(-sigma2 k^2), k the complex wave
    // number, so that a single-scattering path carries exp(-2 sigma2 k^2).
    // Empty (the default): no damping, and the arithmetic of the plain run.
    // run() refuses a table whose size is not the deck's pair count.
    void set_pair_disorder(std::vector<double> sigma2) {
        const double bohr2 = static_cast<double>(BOHR_) * static_cast<double>(BOHR_);
        for (double& s : sigma2) s /= bohr2;  // to the deck's bohr, once
        pair_sigma2_ = std::move(sigma2);
    }

private:
    using cf = std::complex<float>;

    void banner();
    void read_deck();
    void read_data_files();
    void cluster_setup();
    void energy_loop();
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
    std::vector<double> pair_sigma2_;   // per bond, bohr^2 (set_pair_disorder)
    bool azflag_ = false;
    int npair_ = 0;
    int threads_ = 0;
    int lmaxrun_ = 0;
    float tmax_ = 0;
    float tstart_ = 0, t0_ = 0;
    detail::ZeroedBlock<float> ylm_{static_cast<std::size_t>(NYLM_) * NBD_};  // column per bond 2..npair

    // Energy loop. The points are computed by workers, each with its own
    // matrix area, solver workspace, propagators and scratch; a worker's
    // point reads the run's tables and writes only into the worker and the
    // point's own slots of the signal tables. What a point prints waits in
    // its PointOutput until every earlier point is written.
    struct Worker {
        Prop1 prop1;
        Prop2 prop2;
        Prop3 prop3;
        std::vector<cf> gg = std::vector<cf>(static_cast<std::size_t>(NGG_) * NGG_);
        std::unique_ptr<MatrixArea> matrix;
        Hayxan hayxan;
        int nmat = 0, lbond = 0;
        int shape = 0;                          // first point of the shape run whose row lists the area holds
        std::ostringstream prop_log;            // what the propagators print during the assembly
        std::ostringstream log[2], dat[2];      // what each channel prints at this point
        std::vector<float> tl_re, tl_im;        // t_l of each basis index per atom type, this point
        std::vector<float> ggt_re, ggt_im;      // gg of the pair, row by row
        std::vector<float> row_re, row_im;      // one row segment of a block before it goes into the tiles
        std::vector<cf> gg_batch;               // gg of a batch of bonds, each ndim(lmaxrun_) square
        std::vector<int> lmxe_now;              // cut-off of each atom at this point
        std::vector<HayxanResult> results;
        bool symmetric = false;                 // pattern of the row lists symmetric
        std::vector<std::uint32_t> excluded;    // offsets in the tiles (real parts) of the entries that were
                                                // zero at the shape change, off the diagonal blocks
        LoopTimes times;
    };
    // The row lists of a shape run as its first point found them, for the
    // workers that compute later points of the run without having computed
    // the first: every point of a run uses the lists of its first point.
    struct Pattern {
        int nmat = 0;
        std::vector<int> lists;                 // row after row: count, then the columns
        std::vector<std::uint32_t> excluded;
        bool symmetric = false;
    };
    struct PointOutput {
        std::string log[2], dat[2];
        int nmat = 0;
        const Worker* worker = nullptr;
        bool overflow = false;                  // the k-weighted signal overflowed: the run stops here
        std::exception_ptr error;
    };
    struct LoopShared;
    void compute_point(Worker& w, int ken, const Pattern* adopt, LoopShared* shared, PointOutput& out);
    void assemble(Worker& w, int ken, bool new_shape);
    void shape_tables(Worker& w, bool new_shape, const Pattern* adopt);
    void prepare_worker(Worker& w);
    std::size_t worker_bytes() const;

    Prop1 prop1_;
    Prop2 prop2_;
    Prop3 prop3_;
    std::vector<cf> gg_ = std::vector<cf>(static_cast<std::size_t>(NGG_) * NGG_);
    std::vector<std::unique_ptr<Worker>> workers_;
    const Worker* last_worker_ = nullptr;   // the one that computed the last point
    int nmat_ = 0, nmat_max_ = 0;
    std::vector<int> shape_start_;          // per point: first point of its shape run
    std::vector<int> shape_end_;            // at the first point of each shape run: its last point
    std::vector<int> lch_, first_state_;    // l of each channel; first starting state of each channel
    std::vector<float> weight_;             // weight of each starting state
    std::vector<cf> sigc_ = std::vector<cf>(2 * NER_);
    std::vector<float> chi_ = std::vector<float>(2 * NER_), chiamp_ = std::vector<float>(2 * NER_);
    std::vector<float> chipha_ = std::vector<float>(2 * (NER_ + 1));
    std::vector<float> xk_ = std::vector<float>(NER_);
    textio::OutputStream dat_;
    LoopTimes loop_times_;
    std::function<void(int done, int total)> progress_;
    // The loop runs over points, but the log and the channel plot file keep
    // the order of a loop over channels outside and points inside: what
    // channel 2 prints waits here until channel 1's sweep is written.
    std::ostringstream later_, dat_later_;
    std::vector<int> l_of_;                 // l of each basis index (0-based)
    std::vector<float> sign_;               // (-1)^l of each basis index
    std::vector<int> ists_;                 // starting states of every channel

    // Experimental data.
    std::vector<float> eexp_ = std::vector<float>(NEXP_), sexp_ = std::vector<float>(NEXP_);
    int nexp_ = 0;
    float smin_ = 1.0e20f;
};

}  // namespace vizoz
