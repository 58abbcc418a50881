// Plot file of the modulus of the Fourier transform of the k-weighted,
// windowed signal on the uniform k mesh, against distance R = 0, 0.04, ..., 8.
#pragma once

#include <ostream>
#include <span>
#include <string_view>

namespace vizoz {

// Window of the transform at k for the limits ka, kb: 0 outside [ka, kb],
// Gaussian tapers exp(-(d^2/0.32)) over the 1.5 inside each end (d the
// distance to the point 1.5 inside that end), 1 in between. Where the tapers
// overlap the upper one holds.
float fou_window(float k, float ka, float kb);

// The plot writer with its `new` flag: the first call writes the three
// header lines, later calls leave them out.
class FouPlot {
public:
    // npk        number of mesh points (at most kmesh.size() and chik.size())
    // kmesh      mesh k values, 1/angstrom, increasing
    // chik       signal on the mesh
    // ka, kb     window limits
    // ESP        exponent of the k weighting
    // outname    title (11 characters)
    // out        the open "fou" file
    void operator()(int npk, std::span<const float> kmesh, std::span<const float> chik, float ka, float kb,
                    float ESP, std::string_view outname, std::ostream& out);

private:
    bool new_ = true;
};

// The same with one flag for the whole run.
void fouplot(int npk, std::span<const float> kmesh, std::span<const float> chik, float ka, float kb, float ESP,
             std::string_view outname, std::ostream& out);

}  // namespace vizoz
