#include "tools/plot2svg/convert.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

#include "tools/plot2svg/plotfile.hpp"
#include "tools/plot2svg/svg.hpp"

namespace plot2svg {

int convert_file(const std::string& input, const std::string& output, std::ostream& log) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const auto status = fs::status(input, ec);
    if (ec || !fs::exists(status)) {
        log << "plot2svg: cannot read '" << input << "': no such file\n";
        return 1;
    }
    if (fs::is_directory(status)) {
        log << "plot2svg: cannot read '" << input << "': it is a directory\n";
        return 1;
    }
    std::ifstream in(input, std::ios::binary);
    if (!in) {
        log << "plot2svg: cannot read '" << input << "': the file cannot be opened\n";
        return 1;
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        log << "plot2svg: cannot read '" << input << "': read error\n";
        return 1;
    }

    const PlotFile plot = parse_plot(text);
    RenderOptions options;
    options.name = fs::path(input).filename().string();
    std::ostringstream svg;
    write_svg(plot, options, svg);

    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    if (out) out << svg.str();
    if (out) out.flush();
    if (!out) {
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
