// plot2svg INPUT [OUTPUT.svg]: draws one plot command file as an SVG picture.
// Exit status 0 when the picture is written, 1 when the input cannot be read
// or the output cannot be written (with a message on standard output), 2 for
// an unknown option (usage on standard error) or a standard output that
// could not be written, 3 out of memory. The picture is put in place only
// when written in full: a failed run leaves an earlier picture as it was.
#include <iostream>
#include <string>

#include "textio/cli.hpp"
#include "textio/errors.hpp"
#include "textio/program.hpp"
#include "tools/plot2svg/convert.hpp"

namespace {

constexpr textio::ProgramHelp kHelp{
    "plot2svg", "plot2svg INPUT [OUTPUT.svg]",
    "Draws the plot command file INPUT (written by vizoz or pairband) as an SVG\n"
    "picture, written to OUTPUT.svg (default: INPUT with \".svg\" appended).\n"
    "See tools/plot2svg/README.md.\n"
    "\n"
    "Options:\n"
    "  -h, --help     show this help and exit\n"
    "  --version      show the version and exit\n"
    "\n"
    "Exit status: 0 picture written; 1 the input cannot be read, the output cannot\n"
    "be written or the arguments are wrong; 2 unknown option, or standard output\n"
    "could not be written; 3 out of memory.\n"};

}  // namespace

int main(int argc, char** argv) {
    const textio::CommandLine cl = textio::parse_command_line(argc, argv, kHelp, {}, 2, std::cout, std::cerr);
    if (cl.exit_status) return *cl.exit_status;
    return textio::run_program("plot2svg", [&] {
        if (cl.operands.empty()) {
            std::cout << "usage: plot2svg INPUT [OUTPUT.svg]\n"
                         "  draws the plot command file INPUT as an SVG picture, written to OUTPUT.svg\n"
                         "  (default: INPUT with \".svg\" appended)\n";
            throw textio::FatalStop{1};
        }
        const std::string input = cl.operands[0];
        const std::string output = cl.operands.size() == 2 ? cl.operands[1] : input + ".svg";
        if (const int status = plot2svg::convert_file(input, output, std::cout); status != 0)
            throw textio::FatalStop{status};
    });
}
