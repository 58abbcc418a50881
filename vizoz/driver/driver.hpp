// The run driver of vizoz: owns every table of the run and calls the other
// parts of the program in the order of a run.
#pragma once

#include <array>
#include <istream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "textio/reader.hpp"
#include "vizoz/capacities.hpp"
#include "vizoz/phaseshifts/psread.hpp"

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

    // One whole run. Returns on a normal end; fatal conditions throw
    // textio::FatalStop, read errors textio::InputError.
    void run();

    const Deck& deck() const { return deck_; }
    const PhaseTables& tables() const { return *tables_; }

private:
    void banner();
    void read_deck();
    void read_data_files();

    textio::Reader in_;
    std::ostream& out_;
    Deck deck_;
    std::unique_ptr<PhaseTables> tables_;
    std::optional<textio::Reader> phase_file_, cross_file_;
    std::string outname_;  // 11 characters: common string, "_xan.", extension
};

}  // namespace vizoz
