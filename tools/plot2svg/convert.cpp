/*
 * Turns a plot command file into an SVG picture: the whole input is read into memory, parsed,
 * drawn into a string and only then handed to the writer. The output is not touched before the
 * drawing is complete, so an unreadable input leaves it alone. Reading and writing signal failure
 * by returning false, which the conversion turns into exit status 1. The picture options depend on
 * the input's file name alone, not on its contents.
 */
#include "tools/plot2svg/convert.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

#include "textio/errors.hpp"
#include "textio/output_set.hpp"
#include "tools/plot2svg/plotfile.hpp"
#include "tools/plot2svg/svg.hpp"

namespace plot2svg {

RenderOptions options_for(const std::string& input) {
    RenderOptions o;
    // Directories are dropped first, so that "run/fort.61" is recognised as fort.61.
    o.name = std::filesystem::path(input).filename().string();
    static const char* const headings[4] = {
        "g(r) of the sampled sets",
        "mean g(r) with its error band",
        "n(r) of the sampled sets",
        "mean n(r) with its error band",
    };
    // The whole name must match: fort.62 takes headings[2] and the axis label n(r), while
    // "fort.62.old" keeps just its name.
    for (int unit = 60; unit <= 63; ++unit) {
        if (o.name != "fort." + std::to_string(unit)) continue;
        o.heading = o.name + ": " + headings[unit - 60];
        o.xlabel = "r (Å)";
        o.ylabel = unit <= 61 ? "g(r)" : "n(r)";
    }
    return o;
}

bool read_input(const std::string& input, std::string& text, std::ostream& log, std::string_view program) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const auto status = fs::status(input, ec);
    if (ec || !fs::exists(status)) {
        log << program << ": cannot read '" << input << "': no such file\n";
        return false;
    }
    if (fs::is_directory(status)) {
        log << program << ": cannot read '" << input << "': it is a directory\n";
        return false;
    }
    // Binary mode passes line ends through unchanged; the parser treats a carriage return as a
    // separator.
    std::ifstream in(input, std::ios::binary);
    if (!in) {
        log << program << ": cannot read '" << input << "': the file cannot be opened\n";
        return false;
    }
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
        log << program << ": cannot read '" << input << "': read error\n";
        return false;
    }
    return true;
}

bool write_output(const std::string& output, const std::string& text) {
    namespace fs = std::filesystem;
    try {
        std::error_code ec;
        const auto target = fs::status(output, ec);  // through links
        // Putting a temporary file in place of a device would replace the device itself by a plain
        // file, so such targets are written through. A missing target goes on to the OutputSet.
        if (!ec && fs::exists(target) && !fs::is_regular_file(target) && !fs::is_directory(target)) {
            std::ofstream out(output, std::ios::binary);
            out << text;
            // The text may still sit in the stream's buffer, where a failed write has not shown
            // yet; flushing first lets the returned state include it.
            out.flush();
            return static_cast<bool>(out);
        }
        textio::OutputSet files(fs::current_path());
        textio::OutputStream out = files.open(output);
        if (!out.is_open()) return false;
        out << text;
        files.commit();
        return true;
    } catch (const textio::InputError&) {
        return false;
    } catch (const fs::filesystem_error&) {  // no working directory
        return false;
    }
}

int convert_file(const std::string& input, const std::string& output, std::ostream& log) {
    std::string text;
    if (!read_input(input, text, log, "plot2svg")) return 1;

    const PlotFile plot = parse_plot(text);
    const RenderOptions options = options_for(input);
    std::ostringstream svg;
    write_svg(plot, options, svg);

    if (!write_output(output, svg.str())) {
        log << "plot2svg: cannot write '" << output << "'\n";
        return 1;
    }
    log << "plot2svg: " << input << " -> " << output << " (" << plot.curves.size() << " curves, "
        << plot.bands.size() << " bands, " << plot.data_lines << " data lines";
    if (plot.bad_lines > 0) log << ", " << plot.bad_lines << " unusable";
    log << ")\n";
    return 0;
}

}  // namespace plot2svg
