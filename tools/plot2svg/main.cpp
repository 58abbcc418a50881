// plot2svg INPUT [OUTPUT.svg]: draws one plot command file as an SVG picture.
// Exit status 0 when the picture is written, 1 when the input cannot be read
// or the output cannot be written (with a message on standard output).
#include <exception>
#include <iostream>
#include <string>

#include "tools/plot2svg/convert.hpp"

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::cout << "usage: plot2svg INPUT [OUTPUT.svg]\n"
                     "  draws the plot command file INPUT as an SVG picture, written to OUTPUT.svg\n"
                     "  (default: INPUT with \".svg\" appended)\n";
        return 1;
    }
    try {
        const std::string input = argv[1];
        const std::string output = argc == 3 ? std::string(argv[2]) : input + ".svg";
        return plot2svg::convert_file(input, output, std::cout);
    } catch (const std::exception& e) {
        std::cout << "plot2svg: " << e.what() << '\n';
        return 1;
    }
}
