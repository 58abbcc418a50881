// The whole vizoz run on a fuzzed input deck, in a private folder that holds
// the small example's data files (phase.dat, sigma.dat, experiment.dat).
//
// Work per input is capped so that a run takes milliseconds:
//  - decks longer than 4 KiB are skipped;
//  - a deck holding '/' is skipped, so the only files it can name are those
//    of the private folder (the data files above and the run's own outputs);
//  - a deck whose record 4 asks for more than 12 atoms is skipped (the data
//    files have l up to 3 and 7 energy points, so the matrix stays small).
//
// Besides crashes and sanitizer reports, a run that ends normally must not
// have written a value that is not a finite number: its output files are
// searched for NaN and Infinity, and removed before the next input.
#include <sstream>
#include <string>

#include "textio/errors.hpp"
#include "textio/reader.hpp"
#include "tools/fuzz/fuzz_support.hpp"
#include "vizoz/driver/driver.hpp"

namespace {

// True when the deck's number of atoms, if it reads, is small.
bool small_cluster(const std::string& deck) {
    std::istringstream s(deck);
    textio::Reader r(s, "deck");
    if (!r.try_read_text(80) || !r.try_read_text(80) || !r.try_read_text(3)) return true;
    int nat = 0;
    if (r.try_read(nat) != textio::ReadStatus::ok) return true;
    return nat <= 12;
}

// Traps when an output file of a normal run holds NaN or Infinity; removes
// every output file.
void check_and_remove_outputs(bool normal_end) {
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
        const std::string name = entry.path().filename().string();
        if (name.find("_xan.") == std::string::npos || !entry.is_regular_file()) continue;
        if (normal_end) {
            std::ifstream file(entry.path());
            const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
            if (text.find("NaN") != std::string::npos || text.find("Infinity") != std::string::npos) __builtin_trap();
        }
        std::filesystem::remove(entry.path());
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::enter_scratch_folder();
    const std::filesystem::path ex = std::filesystem::path(XAS_SOURCE_DIR) / "examples/minimal";
    fuzz::copy_in(ex / "phase.dat", "phase.dat");
    fuzz::copy_in(ex / "sigma.dat", "sigma.dat");
    fuzz::copy_in(ex / "experiment.dat", "experiment.dat");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096) return 0;
    const std::string deck(fuzz::as_text(data, size));
    if (deck.find('/') != std::string::npos) return -1;
    if (!small_cluster(deck)) return -1;
    std::istringstream in(deck);
    fuzz::NullStream out;
    bool normal_end = false;
    try {
        vizoz::Driver(in, out).run();
        normal_end = true;
    } catch (const textio::FatalStop&) {
    } catch (const textio::InputError&) {
    }
    check_and_remove_outputs(normal_end);
    return 0;
}
