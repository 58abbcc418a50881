// Hostile input for the vizoz program: every bad deck or data file ends with
// its message and status 1 (the program's own refusal, message on standard
// output) or 2 (a value that does not read, diagnostic on standard error),
// and a refused run leaves none of its output files behind.
//
// The program itself runs here, in a scratch folder holding the small
// example's data files, so that exit status and files are those a user sees.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "textio/tests/program_run.hpp"
#include "vizoz/capacities.hpp"
#include "vizoz/driver/experiment.hpp"
#include "vizoz/driver/tests/run_fixture.hpp"

namespace {

namespace fs = std::filesystem;

using program_test::ProgramRun;
using program_test::slurp;
using program_test::spit;

// Replaces the first occurrence of `from` in a file.
void edit(const fs::path& file, const std::string& from, const std::string& to) {
    std::string text = slurp(file);
    const auto at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
    spit(file, text);
}

// The small example's deck, one record per line.
const std::vector<std::string> BASE_DECK_ = {
    "phase.dat", "sigma.dat", "min", "2", "0.0 0.0 0.0 1", "0.0 0.0 2.2 2", "0", "0.001 1 0.0001 150",
    "0 1 1 8979.0 1.0", "2.0", "experiment.dat", "2.0 8.0 0.05", "0.0",
};

class VizozHostile : public program_test::ScratchFolder {
protected:
    VizozHostile() : ScratchFolder("vizoz_hostile") {}
    void SetUp() override {
        ScratchFolder::SetUp();
        const fs::path ex = fs::path(XAS_SOURCE_DIR) / "examples/minimal";
        for (const char* f : {"phase.dat", "sigma.dat", "experiment.dat"}) fs::copy_file(ex / f, dir_ / f);
    }

    ProgramRun run(const std::string& deck) { return run_program(XAS_BIN_DIR "/vizoz", "deck.in", deck); }

    std::vector<std::string> output_files() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_)) {
            const std::string name = e.path().filename().string();
            if (name.find("_xan.") != std::string::npos && e.is_regular_file()) names.push_back(name);
        }
        return names;
    }
};

// The deck with some records replaced (index from 0) or cut after `keep` lines.
struct DeckChange {
    std::vector<std::pair<int, std::string>> records;
    int keep = -1;
};

std::string make_deck(const DeckChange& change) {
    std::vector<std::string> lines = BASE_DECK_;
    for (const auto& [index, text] : change.records) lines[static_cast<std::size_t>(index)] = text;
    if (change.keep >= 0) lines.resize(static_cast<std::size_t>(change.keep));
    std::string deck;
    for (const auto& l : lines) deck += l + "\n";
    return deck;
}

struct HostileCase {
    const char* name;
    DeckChange deck;
    std::function<void(const fs::path&)> setup;  // changes to the folder before the run
    int status;
    std::string message;  // on standard output for status 1, standard error for 2
};

std::string binary_bytes(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 37 + 11) % 256);
    return s;
}

const std::string MEGABYTE_NAME_(1 << 20, 'a');
const std::string MEGABYTE_NUMBER_(1 << 20, '7');

std::vector<HostileCase> hostile_cases() {
    return {
        {"deck ends inside the atom list", {{}, 5}, {}, 2, "the input ended before line 6"},
        {"deck ends before the last k-mesh record", {{}, 12}, {}, 2, "the input ended before line 13"},
        {"text for the number of atoms", {{{3, "two"}}}, {}, 2, "found 'two'"},
        {"number of atoms written as a real", {{{3, "2.0"}}}, {}, 2, "expected an integer (value 1 of 1), found '2.0'"},
        {"atom type written as a real", {{{4, "0 0 0 1.0"}}}, {}, 2, "expected an integer (value 4 of 4), found '1.0'"},
        {"huge number of atoms", {{{3, "100000"}}}, {}, 1, " DIMENSION ERROR SET NAT_  =      100000     AT LEAST"},
        {"number of atoms beyond any integer", {{{3, "99999999999"}}}, {}, 2, "found '99999999999'"},
        {"negative number of atoms", {{{3, "-3"}}}, {}, 1, "A CLUSTER NEEDS AT LEAST 2 ATOMS, NAT =          -3"},
        {"negative number of energy points", {{{7, "0.001 1 0.0001 -5"}}}, {}, 1, "NEP MUST BE AT LEAST 1, NEP =          -5"},
        {"negative core angular momentum", {{{6, "-1"}}}, {}, 1, "MUST NOT BE NEGATIVE, LCORE =          -1"},
        {"NaN coordinate", {{{4, "NaN 0 0 1"}}}, {}, 2, "found 'NaN'"},
        {"Infinity coordinate", {{{4, "0 -Infinity 0 1"}}}, {}, 2, "found '-Infinity'"},
        {"coordinate that overflows in bohr", {{{4, "3e38 0 0 1"}}}, {}, 1, "THE COORDINATES OF ATOM           1  ARE TOO LARGE"},
        {"atoms too far apart", {{{4, "1e38 0 0 1"}, {5, "-1e38 0 2.2 2"}}}, {}, 1, "ARE TOO FAR APART"},
        {"megabyte file name", {{{0, MEGABYTE_NAME_}}}, {}, 1, " *** ERROR PHASE SHIFT FILE NOT FOUND ***"},
        {"megabyte number", {{{3, MEGABYTE_NUMBER_}}}, {}, 2, "expected an integer (value 1 of 1), found '7777"},
        {"binary bytes for the number of atoms", {{{3, "\x01\xff\xfe"}}}, {}, 2, "expected an integer"},
        {"binary phase-shift file",
         {{{0, "binary.dat"}}},
         [](const fs::path& d) { spit(d / "binary.dat", binary_bytes(3000)); },
         2,
         "file 'binary.dat', line 2: expected a real number"},
        {"NaN in the phase-shift file",
         {},
         [](const fs::path& d) { edit(d / "phase.dat", "0.4999709", "nan"); },
         2,
         "found 'nan' [phase-shift record]"},
        {"phase-shift file with a negative l",
         {},
         [](const fs::path& d) { edit(d / "phase.dat", "1  1    0.4999709", "1  -1    0.4999709"); },
         2,
         "found type 1 and l -1"},
        {"phase-shift file with too many atom types",
         {},
         [](const fs::path& d) { edit(d / "phase.dat", "1  1    0.4999709", "7  1    0.4999709"); },
         1,
         "INCREASE NPH_ TO            7"},
        {"truncated cross-section file",
         {},
         [](const fs::path& d) {
             std::istringstream all(slurp(d / "sigma.dat"));
             std::string head, line;
             for (int i = 0; i < 3 && std::getline(all, line); ++i) head += line + "\n";
             spit(d / "sigma.dat", head);
         },
         2,
         "cross-section record of energy point 3, channel 1"},
        {"directory for the phase-shift file",
         {{{0, "folder"}}},
         [](const fs::path& d) { fs::create_directory(d / "folder"); },
         1,
         " *** ERROR PHASE SHIFT FILE NOT FOUND ***"},
        {"directory for the cross-section file",
         {{{1, "folder"}}},
         [](const fs::path& d) { fs::create_directory(d / "folder"); },
         1,
         " *** ERROR CROSS-SECTION FILE NOT FOUND ***"},
        {"output folder that cannot be written",
         {},
         [](const fs::path& d) {
             // Permissions do not stop root: a folder in the place of the
             // first output file stops everyone.
             if (::geteuid() == 0) {
                 fs::create_directory(d / "min_xan.dat");
             } else {
                 fs::permissions(d, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                                 fs::perm_options::remove);
             }
         },
         2,
         "cannot create or open output file 'min_xan.dat'"},
        {"common string with a slash", {{{2, "a/b"}}}, {}, 1, "MUST NOT CONTAIN A SLASH"},
        {"atom type outside the file", {{{5, "0 0 2.2 5"}}}, {}, 1, "ATOM           2  HAS PHASE TYPE           5  OUTSIDE 1 ..           2"},
        {"text in the k-mesh record", {{{11, "2.0 8.0 x"}}}, {}, 2, "found 'x'"},
        {"k weight that overflows", {{{9, "3e38"}}}, {}, 1, "THE K-WEIGHTED SIGNAL OVERFLOWS THE PLOTS"},
        // Found by fuzzing: with no k mesh only the channel plot is made,
        // and it held infinities after a normal end.
        {"k weight that overflows the channel plot without a k mesh",
         {{{9, "200"}, {11, "4.0 8.0 0.05"}}},
         {},
         1,
         "THE K-WEIGHTED SIGNAL OVERFLOWS THE PLOTS"},
        {"cross-section that overflows the plot",
         {},
         [](const fs::path& d) { edit(d / "sigma.dat", "1.000000   0.825336", "3e38 3e38"); },
         1,
         "THE CROSS-SECTION PLOT OVERFLOWS"},
        {"t_l so large that the signal is not a number",
         {},
         [](const fs::path& d) { edit(d / "phase.dat", "0.4999709   -0.4946019", "3e38 -3e38"); },
         1,
         "IS NOT A FINITE NUMBER"},
    };
}

TEST_F(VizozHostile, EveryCaseGivesItsMessageAndStatusAndLeavesNoOutput) {
    for (const HostileCase& c : hostile_cases()) {
        SCOPED_TRACE(c.name);
        for (const auto& e : fs::directory_iterator(dir_))
            if (e.path().filename().string().find("_xan.") != std::string::npos) fs::remove_all(e.path());
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
        const fs::path ex = fs::path(XAS_SOURCE_DIR) / "examples/minimal";
        for (const char* f : {"phase.dat", "sigma.dat"})
            fs::copy_file(ex / f, dir_ / f, fs::copy_options::overwrite_existing);
        if (c.setup) c.setup(dir_);

        const ProgramRun r = run(make_deck(c.deck));
        EXPECT_EQ(r.status, c.status);
        if (c.status == 1) {
            EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out.substr(r.out.size() > 600 ? r.out.size() - 600 : 0);
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_EQ(r.err.rfind("vizoz: ", 0), 0u) << r.err.substr(0, 300);
            EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err.substr(0, 300);
        }
        EXPECT_EQ(output_files(), std::vector<std::string>{});
    }
}

// The same deck, unchanged, runs to its end and keeps its four files: the
// table above fails for the input, not for the folder.
TEST_F(VizozHostile, TheUnchangedDeckRunsAndKeepsItsFiles) {
    const ProgramRun r = run(make_deck({}));
    EXPECT_EQ(r.status, 0) << r.err;
    for (const char* f : {"min_xan.dat", "min_xan.sig", "min_xan.chi", "min_xan.fou"}) EXPECT_TRUE(fs::exists(dir_ / f)) << f;
}

// A run refused late leaves no file of its own, and the files of an earlier
// run stay as they were.
TEST_F(VizozHostile, ARefusedRunKeepsFilesItNeverTouched) {
    spit(dir_ / "min_xan.fou", "earlier run\n");
    spit(dir_ / "oth_xan.dat", "other run\n");
    const ProgramRun early = run(make_deck({{{3, "two"}}}));
    EXPECT_EQ(early.status, 2);
    EXPECT_EQ(slurp(dir_ / "min_xan.fou"), "earlier run\n");

    // Refused at the k-mesh record: dat and sig were written by this run and
    // never put in place; fou was never reached and stays.
    const ProgramRun late = run(make_deck({{{11, "2.0 8.0 x"}}}));
    EXPECT_EQ(late.status, 2);
    EXPECT_FALSE(fs::exists(dir_ / "min_xan.dat"));
    EXPECT_FALSE(fs::exists(dir_ / "min_xan.sig"));
    EXPECT_EQ(slurp(dir_ / "min_xan.fou"), "earlier run\n");
    EXPECT_EQ(slurp(dir_ / "oth_xan.dat"), "other run\n");
}

// ---------------------------------------------------------------------------
// A run that ends early leaves the folder as it found it: the files of an
// earlier run stay byte for byte, and no temporary file is left. A normal run
// replaces every file.

using program_test::FolderState;
using program_test::RunOptions;
using program_test::Stage;

// The earlier run's files: three plot files (one with its own permissions)
// and, in the place of the fourth, a link to a full device.
void earlier_run(const fs::path& d) {
    for (const std::string ext : {"dat", "sig", "chi"}) spit(d / ("min_xan." + ext), "earlier run, " + ext + "\n");
    fs::permissions(d / "min_xan.sig", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink("/dev/full", d / "min_xan.fou");
}

struct EarlyEnd {
    const char* name;
    DeckChange deck;
    std::function<void(const fs::path&)> setup;  // after the earlier run's files
    RunOptions options;
    int status;
    std::string message;  // on standard output for status 1, standard error for 2
    bool needs_unprivileged = false;  // permissions do not stop root
};

std::vector<EarlyEnd> early_ends() {
    const auto folder_for_chi = [](const fs::path& d) {
        fs::remove(d / "min_xan.chi");
        fs::create_directory(d / "min_xan.chi");
        spit(d / "min_xan.chi" / "inside", "kept\n");
    };
    // Named options, not {} in the table: GCC 12 at -O3 takes the string of
    // a braced temporary for uninitialised (a false -Wmaybe-uninitialized).
    const RunOptions plain;
    RunOptions full_disk;
    full_disk.file_size_limit = 300;  // below the size of every plot file
    RunOptions full_log;
    full_log.stdout_file = "/dev/full";
    return {
        {"fatal condition in the energy loop", {{{9, "100"}}}, {}, plain, 1, "THE K-WEIGHTED SIGNAL OVERFLOWS THE PLOTS"},
        {"fatal condition after two plot files", {{{9, "60"}}}, {}, plain, 1, "THE K-WEIGHTED SIGNAL OVERFLOWS THE PLOTS"},
        {"deck ends before record 10", {{}, 10}, {}, plain, 2, "the input ended before line 11"},
        {"deck ends before record 11", {{}, 11}, {}, plain, 2, "the input ended before line 12"},
        {"deck ends before record 12", {{}, 12}, {}, plain, 2, "the input ended before line 13"},
        {"text in record 11", {{{11, "2.0 8.0 x"}}}, {}, plain, 2, "found 'x'"},
        {"folder in the place of the third plot file", {}, folder_for_chi, plain, 2,
         "cannot create or open output file 'min_xan.chi'"},
        {"plot files on a full disk", {}, {}, full_disk, 2, "could not write the file 'min_xan.dat'"},
        {"log on a full device", {}, {}, full_log, 2, "could not write standard output"},
        {"folder without write permission",
         {},
         [](const fs::path& d) {
             fs::permissions(d, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                             fs::perm_options::remove);
         },
         plain,
         2,
         "cannot create or open output file 'min_xan.dat'",
         true},
    };
}

TEST_F(VizozHostile, ARunThatEndsEarlyLeavesTheFolderAsItFoundIt) {
    for (const EarlyEnd& c : early_ends()) {
        if (c.needs_unprivileged && ::geteuid() == 0) continue;
        SCOPED_TRACE(c.name);
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
        for (const auto& e : fs::directory_iterator(dir_))
            if (e.path().filename().string().find("_xan.") != std::string::npos) fs::remove_all(e.path());
        earlier_run(dir_);
        if (c.setup) c.setup(dir_);
        const FolderState before = program_test::folder_state(dir_);

        const ProgramRun r = program_test::run_stages(dir_, XAS_BIN_DIR "/vizoz", {{make_deck(c.deck), {}, {}}}, c.options);
        EXPECT_EQ(r.status, c.status);
        const std::string& where = c.status == 1 ? r.out : r.err;
        EXPECT_NE(where.find(c.message), std::string::npos) << where.substr(where.size() > 600 ? where.size() - 600 : 0);
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
        EXPECT_EQ(program_test::changed_entries(before, program_test::folder_state(dir_)), std::vector<std::string>{});
    }
}

// A normal run replaces every file of the earlier run, the link included (the
// device it pointed to is not written), and keeps a file's permissions.
TEST_F(VizozHostile, ANormalRunReplacesEveryFile) {
    earlier_run(dir_);
    const ProgramRun r = program_test::run_stages(dir_, XAS_BIN_DIR "/vizoz", {{make_deck({}), {}, {}}});
    ASSERT_EQ(r.status, 0) << r.err;
    std::size_t overwriting = 0;
    for (std::size_t at = 0; (at = r.out.find(" ... warning! overwriting previous version ...\n", at)) != std::string::npos; ++at)
        ++overwriting;
    EXPECT_EQ(overwriting, 4u);
    const fs::path expected = fs::path(XAS_SOURCE_DIR) / "examples/minimal/expected";
    for (const char* f : {"min_xan.dat", "min_xan.sig", "min_xan.chi", "min_xan.fou"}) {
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir_ / f))) << f;
        EXPECT_EQ(slurp(dir_ / f), slurp(expected / f)) << f;
    }
    EXPECT_EQ(fs::status(dir_ / "min_xan.sig").permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    for (const auto& e : fs::directory_iterator(dir_))
        EXPECT_NE(e.path().filename().string()[0], '.') << e.path();  // no temporary or backup left
}

// A file that cannot be put in place at the end (a folder appeared in its
// place while the run went on): status 2 naming it, and the file already
// renamed before it is taken back, so the folder holds the earlier files.
TEST_F(VizozHostile, AFileThatCannotBePutInPlaceLeavesTheEarlierFiles) {
    earlier_run(dir_);
    const std::string deck = make_deck({});
    const std::size_t record11 = deck.find("2.0 8.0 0.05");
    FolderState expected;
    const Stage up_to_record_10{deck.substr(0, record11),
                                [&] { return program_test::has_temporary(dir_, "min_xan.sig"); },
                                [&](pid_t) {
                                    fs::remove(dir_ / "min_xan.sig");
                                    fs::create_directory(dir_ / "min_xan.sig");
                                    expected = program_test::folder_state(dir_);
                                    std::erase_if(expected, [](const auto& e) { return e.first[0] == '.'; });
                                }};
    const ProgramRun r =
        program_test::run_stages(dir_, XAS_BIN_DIR "/vizoz", {up_to_record_10, {deck.substr(record11), {}, {}}});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.rfind("vizoz: cannot put the output file 'min_xan.sig' in place", 0), 0u) << r.err;
    EXPECT_EQ(program_test::changed_entries(expected, program_test::folder_state(dir_)), std::vector<std::string>{});
    EXPECT_EQ(slurp(dir_ / "min_xan.dat"), "earlier run, dat\n");
}

// A run stopped by a signal in the middle of its energy loop (the 43-atom
// cluster, seconds long, stopped as soon as its channel plot file is begun)
// ends as the signal ends a process, and leaves the folder as it found it.
TEST_F(VizozHostile, ASignalInTheEnergyLoopLeavesTheFolderAsItFoundIt) {
    const fs::path ex = fs::path(XAS_SOURCE_DIR) / "examples/cu43";
    for (const char* f : {"phase.dat", "xsec.dat"}) fs::copy_file(ex / f, dir_ / f, fs::copy_options::overwrite_existing);
    for (const std::string ext : {"dat", "sig", "chi", "fou"}) spit(dir_ / ("c43_xan." + ext), "earlier run, " + ext + "\n");
    // Without its last two records the run could not end normally anyway.
    std::string deck = slurp(ex / "deck.in");
    deck = deck.substr(0, deck.find("2.5 9.0 0.05"));

    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(sig);
        const FolderState before = program_test::folder_state(dir_);
        bool loop_over = true;
        const ProgramRun r = program_test::run_stages(
            dir_, XAS_BIN_DIR "/vizoz",
            {{deck, [&] { return program_test::has_temporary(dir_, "c43_xan.dat"); },
              [&](pid_t pid) {
                  loop_over = program_test::has_temporary(dir_, "c43_xan.sig");
                  ::kill(pid, sig);
              }}});
        EXPECT_EQ(r.signal, sig) << r.status << r.err;
        EXPECT_FALSE(loop_over);
        EXPECT_EQ(program_test::changed_entries(before, program_test::folder_state(dir_)), std::vector<std::string>{});
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Every capacity met exactly, and once beyond. Atoms stand on a line along z
// (the cheapest propagator), t_l are weak so that the continued fraction
// converges, and l stays low where l is not the capacity under test.

namespace {

using vizoz_test::Atom;
using vizoz_test::DeckOptions;

class Capacity : public vizoz_test::RunFixture {
protected:
    static std::vector<Atom> chain(int n, const std::function<int(int)>& type = [](int) { return 1; }) {
        std::vector<Atom> atoms;
        for (int i = 0; i < n; ++i) atoms.push_back({0.0, 0.0, 2.5 * i, type(i)});
        return atoms;
    }
    static bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
};

TEST_F(Capacity, NinetyNineAtomsRunAHundredAreRefused) {
    write_files(1, 1, 1, 0, vizoz_test::weak_t);
    const auto ok = run(deck(chain(vizoz::NAT_), {}));
    EXPECT_EQ(ok.status, 0) << ok.out.substr(ok.out.size() > 800 ? ok.out.size() - 800 : 0);
    EXPECT_EQ(driver_->nmat(), 99 * 4);
    const auto beyond = run(deck(chain(vizoz::NAT_ + 1), {}));
    EXPECT_EQ(beyond.status, 1);
    EXPECT_TRUE(has(beyond.out, " DIMENSION ERROR SET NAT_  =         100     AT LEAST\n")) << beyond.out;
}

TEST_F(Capacity, HundredFiftyEnergyPointsRunOneMoreIsRefused) {
    write_files(vizoz::NER_, 2, 1, 0, vizoz_test::weak_t);
    const auto ok = run(deck(chain(2, [](int i) { return i + 1; }), {}));
    EXPECT_EQ(ok.status, 0);
    EXPECT_EQ(driver_->tables().nen, 150);
    EXPECT_FALSE(has(ok.out, "NER_"));

    write_files(vizoz::NER_ + 1, 2, 1, 0, vizoz_test::weak_t);
    const auto beyond = run(deck(chain(2, [](int i) { return i + 1; }), {}));
    EXPECT_EQ(beyond.status, 1);
    EXPECT_TRUE(has(beyond.out, " **** WARNING IN \"PSREAD\" NUMBER OF ENERGY POINTS EXCEEDS DIMENSION NER_=         150  ****"));
    EXPECT_TRUE(has(beyond.out, " ***** ERROR IN \"PSREAD\", INCREASE NER_ TO          151  IN THE CALLING PROGRAM\n"))
        << beyond.out;
}

TEST_F(Capacity, SixAtomTypesRunSevenAreRefused) {
    write_files(2, vizoz::NPH_, 1, 0, vizoz_test::weak_t);
    const auto ok = run(deck(chain(6, [](int i) { return i + 1; }), {}));
    EXPECT_EQ(ok.status, 0);
    EXPECT_EQ(driver_->tables().nph, 6);

    write_files(2, vizoz::NPH_ + 1, 1, 0, vizoz_test::weak_t);
    const auto beyond = run(deck(chain(6, [](int i) { return i + 1; }), {}));
    EXPECT_EQ(beyond.status, 1);
    EXPECT_TRUE(has(beyond.out, " ***** ERROR IN \"PSREAD\", INCREASE NPH_ TO            7  IN THE CALLING PROGRAM\n"))
        << beyond.out;
}

TEST_F(Capacity, LThirtyFiveIsReadThirtySixIsRefused) {
    // The file may hold l up to 35; the driver reports that its own tables
    // stop one below (and goes on, as designed). t_l above l = 3 are tiny and
    // TOLL_lmax cuts them, so the blocks stay small.
    const auto tl = [](int ken, int type, int l) {
        return l > 3 ? std::complex<double>(1e-12, 0.0) : vizoz_test::weak_t(ken, type, l);
    };
    DeckOptions o;
    o.toll = 1e-6f;
    write_files(1, 1, vizoz::LMPH_, 0, tl);
    const auto ok = run(deck(chain(2), o));
    EXPECT_EQ(ok.status, 0) << ok.out.substr(ok.out.size() > 800 ? ok.out.size() - 800 : 0);
    EXPECT_EQ(driver_->tables().lmxall, 35);
    EXPECT_TRUE(has(ok.out, "  *****  ERROR IN \"VIZOZ\"!  INCREASE LMPH_ TO           36\n"));
    EXPECT_EQ(driver_->nmat(), 2 * 10);  // ndim(3) with Mmax = 1

    write_files(1, 1, vizoz::LMPH_ + 1, 0, tl);
    const auto beyond = run(deck(chain(2), o));
    EXPECT_EQ(beyond.status, 1);
    EXPECT_TRUE(has(beyond.out, " ***** ERROR IN \"PSREAD\", INCREASE LMPH_ TO           36  IN THE CALLING PROGRAM\n"))
        << beyond.out;
}

TEST_F(Capacity, MatrixOfDimension5000RunsOneMoreIsRefused) {
    // With Mmax = 1 an atom with cut-off L has 3L+1 channels: 32 atoms with
    // L = 16 and 66 with L = 17 give 32*49 + 66*52 = 5000; 49 and 50 of
    // them give 5001.
    const auto tl = [](int ken, int type, int l) {
        return type == 1 && l > 16 ? std::complex<double>(0.0, 0.0) : vizoz_test::weak_t(ken, type, l);
    };
    write_files(1, 2, 17, 0, tl);
    const auto ok = run(deck(chain(98, [](int i) { return i < 32 ? 1 : 2; }), {}));
    EXPECT_EQ(ok.status, 0) << ok.out.substr(ok.out.size() > 800 ? ok.out.size() - 800 : 0);
    EXPECT_EQ(driver_->nmat(), vizoz::NDM_);
    EXPECT_FALSE(has(ok.out, "NDM_"));

    const auto beyond = run(deck(chain(99, [](int i) { return i < 49 ? 1 : 2; }), {}));
    EXPECT_EQ(beyond.status, 1);
    EXPECT_TRUE(has(beyond.out, "   *** INCREASE PARAMETER NDM_=        5000   TO        5001  AT LEAST ***\n")) << beyond.out;
    EXPECT_TRUE(has(beyond.out, " *** ERROR: NO ENERGY POINT IS LEFT BELOW THE MATRIX CAPACITY NDM_; NOTHING TO COMPUTE ***"));
}

TEST_F(Capacity, ThreeHundredMeshPointsAreMadeOneMoreIsCut) {
    // 20 energy points reach k = 6.3 1/A; a step of 1/128 keeps the counts exact.
    write_files(20, 2, 1, 0, vizoz_test::weak_t);
    DeckOptions o;
    o.mesh = "2.5 4.8359375 0.0078125\n0.0\n";  // 1 + 299 steps
    const auto ok = run(deck(chain(2, [](int i) { return i + 1; }), o));
    EXPECT_EQ(ok.status, 0);
    EXPECT_FALSE(has(ok.out, "NPI_")) << ok.out;
    EXPECT_TRUE(has(ok.out, "   2.50000000       4.83593750             300\n")) << ok.out;

    o.mesh = "2.5 4.84375 0.0078125\n0.0\n";  // 1 + 300 steps
    const auto beyond = run(deck(chain(2, [](int i) { return i + 1; }), o));
    EXPECT_EQ(beyond.status, 0);
    EXPECT_TRUE(has(beyond.out, "  **** DIMENSION ERROR NPI_ >         301  ****\n  **** MESH CUT TO ITS FIRST 300 POINTS ****\n"))
        << beyond.out;
}

TEST(ExperimentCapacity, TwoThousandPointsAreReadTheNextIsLeftWithAWarning) {
    std::vector<float> e(vizoz::NEXP_), s(vizoz::NEXP_);
    for (int n : {vizoz::NEXP_, vizoz::NEXP_ + 1}) {
        std::ostringstream file;
        for (int i = 0; i < n; ++i) file << 9000 + i << ' ' << 1.0 + i << '\n';
        std::istringstream in(file.str());
        textio::Reader reader(in, "experiment");
        std::ostringstream log;
        float smin = 0;
        EXPECT_EQ(vizoz::read_experiment_points(reader, e, s, smin, log), vizoz::NEXP_);
        EXPECT_EQ(e[1999], 10999.0f);
        EXPECT_EQ(smin, 1.0f);
        EXPECT_EQ(log.str(), n == vizoz::NEXP_ ? ""
                                               : " !!! WARNING experimental data file holds more than        2000 "
                                                 " points: the rest of the file was not read\n");
    }
}

}  // namespace
