// modelphase: writes a phase-shift file and a cross-section file for a
// cluster of muffin-tin atoms from a small keyword file (see README.md).
// Usage: modelphase [input-file]   (standard input when no file is given)
#include <exception>
#include <fstream>
#include <iostream>

#include "textio/errors.hpp"
#include "tools/modelphase/model.hpp"

int main(int argc, char** argv) {
    try {
        if (argc > 2) {
            std::cerr << "usage: modelphase [input-file]\n";
            return 2;
        }
        modelphase::Settings s;
        if (argc == 2) {
            std::ifstream in(argv[1]);
            if (!in) {
                std::cerr << "modelphase: cannot open '" << argv[1] << "'\n";
                return 2;
            }
            s = modelphase::read_settings(in, argv[1]);
        } else {
            s = modelphase::read_settings(std::cin, "standard input");
        }
        modelphase::validate(s);
        const auto tables = modelphase::compute(s);
        std::ofstream ph(s.phase_file);
        std::ofstream xs(s.xsec_file);
        if (!ph || !xs) {
            std::cerr << "modelphase: cannot create the output files\n";
            return 2;
        }
        modelphase::write_phase_file(ph, s, tables);
        modelphase::write_xsec_file(xs, s, tables);
        ph.close();
        xs.close();
        if (!ph || !xs) {
            std::cerr << "modelphase: error while writing the output files\n";
            return 2;
        }
        modelphase::report(std::cout, s, tables);
        return 0;
    } catch (const textio::InputError& e) {
        std::cerr << "modelphase: " << e.what() << "\n";
        return 2;
    } catch (const std::exception& e) {
        // A potential that cannot be built (an atom that does not solve, no
        // interstitial): refused, nothing written.
        std::cout << " modelphase: " << e.what() << "\n";
        return 1;
    }
}
