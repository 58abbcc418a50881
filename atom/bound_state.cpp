/*
 * Finds one bound level of an electron in a spherical potential on a logarithmic grid, working
 * with w(x), x = ln r, which obeys w'' = f w. A RadialPotential must be filled by set before solve
 * is called; fill_f then turns it and a trial energy into the coefficient arrays that the outward
 * and inward sweeps read. solve tries Newton steps from a guess, falls back to bracketing by node
 * counts, and builds the normalised components from the w_ left by the last correction.
 * spin_orbit_shift runs solve twice in one potential and subtracts the energies.
 */
#include "atom/bound_state.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "textio/errors.hpp"

namespace atom {

namespace {

// A double overflows near 1.8e308, and correction squares the solution; rescaling at 1e120 keeps
// those squares around 1e240.
constexpr double rescale_above = 1e120;
constexpr double rescale_by = 1e-120;
// The inward integration starts where the solution has decayed by e^-decay
// from the turning point.
constexpr double decay = 50.0;
constexpr int max_newton = 100;
constexpr double c2 = speed_of_light * speed_of_light;

// First and second derivatives in x = ln r of a function on the grid
// (fourth-order central differences, lower order at the ends).
void derivatives_x(std::span<const double> g, double h, std::vector<double>& d1,
                   std::vector<double>& d2) {
    const std::size_t n = g.size();
    d1.assign(n, 0.0);
    d2.assign(n, 0.0);
    // With fewer than five points the central stencil does not fit, and both derivatives stay
    // zero.
    if (n < 5) return;
    for (std::size_t i = 2; i + 2 < n; ++i) {
        d1[i] = (g[i - 2] - 8.0 * g[i - 1] + 8.0 * g[i + 1] - g[i + 2]) / (12.0 * h);
        d2[i] = (-g[i - 2] + 16.0 * g[i - 1] - 30.0 * g[i] + 16.0 * g[i + 1] - g[i + 2]) /
                (12.0 * h * h);
    }
    // The second point from each end has only one neighbour on its outer side, so it takes
    // three-point differences; the end points then copy its values.
    for (std::size_t i : {std::size_t{1}, n - 2}) {
        d1[i] = (g[i + 1] - g[i - 1]) / (2.0 * h);
        d2[i] = (g[i + 1] - 2.0 * g[i] + g[i - 1]) / (h * h);
    }
    d1[0] = d1[1];
    d2[0] = d2[1];
    d1[n - 1] = d1[n - 2];
    d2[n - 1] = d2[n - 2];
}

}  // namespace

// kind and z must be set before this call: they decide whether the derivatives are filled and how
// strong the nuclear term is. The non-relativistic kind leaves dv and d2v empty, so changing kind
// afterwards needs another call.
void RadialPotential::set(const Grid& grid, std::span<const double> ve) {
    const std::size_t n = grid.r.size();
    v.resize(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = -z / grid.r[i] + ve[i];
    if (kind == Kind::nonrelativistic) {
        dv.clear();
        d2v.clear();
        return;
    }
    std::vector<double> g1;
    std::vector<double> g2;
    // Only the electronic part is differenced numerically. The steep -Z/r is differentiated
    // analytically below, and the chain rule turns x derivatives into r derivatives: d/dr = (1/r)
    // d/dx and d2/dr2 = (d2/dx2 - d/dx) / r^2.
    derivatives_x(ve, grid.h, g1, g2);
    dv.resize(n);
    d2v.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double r = grid.r[i];
        dv[i] = z / (r * r) + g1[i] / r;
        d2v[i] = -2.0 * z / (r * r * r) + (g2[i] - g1[i]) / (r * r);
    }
}

// The solver keeps a reference to the grid, which must outlive it, and each potential passed in
// must have been set on that same grid.
BoundStateSolver::BoundStateSolver(const Grid& grid)
    : grid_(grid), f_(grid.r.size()), c_(grid.r.size()), w_(grid.r.size()), wi_(grid.r.size()) {}

// Prepares f_, c_ and nu_ for one energy. The sweeps, turning_point and practical_infinity read
// these arrays and not their own arguments, so this must run first whenever the energy, l, kappa_
// or potential changes.
void BoundStateSolver::fill_f(const RadialPotential& pot, int l, double e) {
    // Substituting P = sqrt(r) w in x = ln r turns l(l+1) into l(l+1) + 1/4 = (l + 1/2)^2.
    const double lh = (l + 0.5) * (l + 0.5);
    const double h2 = grid_.h * grid_.h / 12.0;
    const std::size_t n = grid_.r.size();
    if (pot.kind == Kind::nonrelativistic) {
        for (std::size_t i = 0; i < n; ++i) {
            const double r = grid_.r[i];
            f_[i] = lh + 2.0 * r * r * (pot.v[i] - e);
            c_[i] = 1.0 - h2 * f_[i];
        }
    } else {
        // The scalar-relativistic radial equation (D. D. Koelling and B. N.
        // Harmon, J. Phys. C 10, 3107 (1977), without the spin-orbit term):
        // P = sqrt(M) u removes its first-derivative term, M = 1 + (E - V)/(2 c^2):
        // u'' = [l(l+1)/r^2 + 2M(V-E) - M'/(M r) + 3/4 (M'/M)^2 - M''/(2M)] u.
        // With a Dirac kappa the spin-orbit term (M'/M)(1 + kappa)/r joins
        // the bracket (it vanishes for kappa = -1, the s levels).
        const double so = kappa_ == 0 ? 0.0 : 1.0 + kappa_;
        for (std::size_t i = 0; i < n; ++i) {
            const double r = grid_.r[i];
            const double m = 1.0 + (e - pot.v[i]) / (2.0 * c2);
            const double mp = -pot.dv[i] / (2.0 * c2) / m;
            const double mpp = -pot.d2v[i] / (2.0 * c2) / m;
            f_[i] = lh + r * r * (2.0 * m * (pot.v[i] - e) - mp / r + 0.75 * mp * mp - 0.5 * mpp) + so * r * mp;
            c_[i] = 1.0 - h2 * f_[i];
        }
    }
    // Near the origin f tends to (l + 1/2)^2 in the non-relativistic case, so w grows as r^(l+1/2)
    // and P as r^(l+1). The clamp keeps the root real if f is negative at the first point.
    nu_ = std::sqrt(std::max(f_[0], 0.0));
}

int BoundStateSolver::outward(int last) {
    const double x0 = std::log(grid_.r[0]);
    w_[0] = 1.0;
    // w ~ r^nu is exp(nu x), so neighbouring points differ by the factor exp(nu h); the overall
    // size is arbitrary.
    w_[1] = std::exp(nu_ * grid_.h);
    (void)x0;
    int nodes = 0;
    for (int i = 1; i < last; ++i) {
        const auto k = static_cast<std::size_t>(i);
        // Numerov step: 12 - 10 c equals 2 + 10 h^2 f / 12, the weight of the middle point.
        w_[k + 1] = ((12.0 - 10.0 * c_[k]) * w_[k] - c_[k - 1] * w_[k - 1]) / c_[k + 1];
        if ((w_[k + 1] < 0.0 && w_[k] > 0.0) || (w_[k + 1] > 0.0 && w_[k] < 0.0)) ++nodes;
        if (std::abs(w_[k + 1]) > rescale_above) {
            // Every point so far is scaled, not just the newest, so the array stays one multiple
            // of a single solution and its signs are kept.
            for (std::size_t j = 0; j <= k + 1; ++j) w_[j] *= rescale_by;
        }
    }
    return nodes;
}

// Starts from zero at `last` and a tiny value beside it, then recurs down to `first`. Going inward
// the decaying solution is the growing one, so errors of the arbitrary start die out.
void BoundStateSolver::inward(int first, int last) {
    const auto top = static_cast<std::size_t>(last);
    wi_[top] = 0.0;
    wi_[top - 1] = 1e-30;
    for (auto k = top - 1; k > static_cast<std::size_t>(first); --k) {
        wi_[k - 1] = ((12.0 - 10.0 * c_[k]) * wi_[k] - c_[k + 1] * wi_[k + 1]) / c_[k - 1];
        if (std::abs(wi_[k - 1]) > rescale_above) {
            for (auto j = k - 1; j <= top; ++j) wi_[j] *= rescale_by;
        }
    }
}

int BoundStateSolver::turning_point(const RadialPotential&, int, double) const {
    // Outermost point of the classically allowed region, f < 1/4 (r^2 times
    // the kinetic energy positive); -1 when there is none.
    for (int i = grid_.size() - 1; i >= 0; --i) {
        if (f_[static_cast<std::size_t>(i)] < 0.25) return i;
    }
    return -1;
}

// Sums sqrt(f) h, the exponent of the decay, from m outward and stops once it passes 50, where w
// has fallen by about e^-50. A weakly bound level may never reach that, and the grid's last point
// is used.
int BoundStateSolver::practical_infinity(const RadialPotential&, int, double, int m) const {
    double s = 0.0;
    const int last = grid_.size() - 1;
    for (int i = m; i < last; ++i) {
        s += std::sqrt(std::max(f_[static_cast<std::size_t>(i)], 0.0)) * grid_.h;
        if (s > decay) return i;
    }
    return last;
}

// The sweep runs on past the turning point into the tail, so a node appears there as soon as e
// rises above a level. The count is thus the number of levels of this l below e, which is what
// solve bisects on.
int BoundStateSolver::count_nodes(const RadialPotential& pot, int l, double e) {
    fill_f(pot, l, e);
    const int m = turning_point(pot, l, e);
    if (m < 0) return 0;
    return outward(practical_infinity(pot, l, e, std::max(m, 2)));
}

double BoundStateSolver::correction(const RadialPotential& pot, int l, double e, int& nodes) {
    fill_f(pot, l, e);
    const int size = grid_.size();
    int m = turning_point(pot, l, e);
    if (m < 0) {
        // No allowed region means e lies below the potential everywhere; -1 matches no target and
        // makes solve raise its lower bound.
        nodes = -1;
        return 0.0;
    }
    // The join needs neighbours on both sides, and top must be at least m + 3 while staying inside
    // the grid.
    m = std::clamp(m, 2, size - 4);
    const int top = std::max(practical_infinity(pot, l, e, m), m + 3);
    nodes = outward(m + 1);
    const auto mk = static_cast<std::size_t>(m);
    const double out_prev = w_[mk - 1];
    const double out_m = w_[mk];
    const double out_next = w_[mk + 1];
    inward(m - 1, top);
    // Scaling the inward solution to agree at m leaves only a kink in the slope there.
    const double scale = out_m / wi_[mk];
    for (auto i = mk - 1; i <= static_cast<std::size_t>(top); ++i) wi_[i] *= scale;
    // Central-difference slope of the outward solution less that of the inward one, arranged so
    // that the value at m, common to both, drops out.
    const double jump =
        ((out_next - wi_[mk + 1]) + (wi_[mk - 1] - out_prev)) / (2.0 * grid_.h);
    for (auto i = mk + 1; i < static_cast<std::size_t>(size); ++i) {
        w_[i] = i <= static_cast<std::size_t>(top) ? wi_[i] : 0.0;
    }
    double norm = 0.0;
    std::vector<double>& g = wi_;  // reused as the integrand r^2 w^2
    for (std::size_t i = 0; i < static_cast<std::size_t>(size); ++i) {
        // This is P^2 = r w^2 without the factor M, written for an integral over dr.
        g[i] = grid_.r[i] * grid_.r[i] * w_[i] * w_[i] / grid_.r[i];
    }
    norm = grid_.integrate(g);
    // First-order energy shift that removes the kink: positive when e is too low, negative when it
    // is too high.
    return out_m * jump / (2.0 * norm);
}

BoundState BoundStateSolver::solve(const RadialPotential& pot, int n, int l, double guess, int kappa) {
    if (kappa != 0 && (pot.kind != Kind::scalar_relativistic || (kappa != -(l + 1) && (l == 0 || kappa != l)))) {
        throw textio::InternalError("kappa " + std::to_string(kappa) + " for l = " + std::to_string(l) +
                                    " needs the scalar-relativistic kind and j = l +- 1/2");
    }
    kappa_ = kappa;
    // A level has n - l - 1 radial nodes, so 3p has 3 - 1 - 1 = 1.
    const int target = n - l - 1;
    const auto level = [&] { return level_name(n, l) + (kappa == 0 ? "" : kappa < 0 ? " (j = l + 1/2)" : " (j = l - 1/2)"); };
    double e = guess;
    bool done = false;
    int nodes = 0;
    // Newton steps end when the correction is negligible, or when it no
    // longer shrinks at the level of rounding.
    double last_step = 0.0;
    const auto converged = [&](double d) {
        const double scale = std::max(1.0, std::abs(e));
        const bool small = std::abs(d) < 1e-12 * scale ||
                           (std::abs(d) < 1e-9 * scale && std::abs(d) > 0.5 * std::abs(last_step));
        last_step = d;
        return small;
    };
    if (guess != 0.0) {
        for (int it = 0; it < max_newton; ++it) {
            const double d = correction(pot, l, e, nodes);
            if (nodes != target) break;
            // The cap stops a poor guess from jumping to another level: at e = -0.5 a step is at
            // most 0.06. If the node count still goes wrong, the bracketing below takes over.
            const double cap = 0.1 * std::abs(e) + 0.01;
            e += std::clamp(d, -cap, cap);
            if (converged(d)) {
                // e has just moved, so the solution is recomputed to make w_ belong to the final
                // energy and to confirm its node count.
                correction(pot, l, e, nodes);
                done = nodes == target;
                break;
            }
        }
    }
    if (!done) {
        const std::size_t last = grid_.r.size() - 1;
        const double rl = grid_.r[last];
        // The effective potential at the grid's edge, centrifugal term included; a level above it
        // does not decay within the grid.
        double hi = pot.v[last] + l * (l + 1) / (2.0 * rl * rl);
        int count_hi = count_nodes(pot, l, hi);
        if (count_hi <= target) {
            throw textio::CannotCompute("level " + level() + " is not bound");
        }
        const double alpha_z = pot.z / speed_of_light;
        // A hydrogen-like estimate with margin: Z = 10, n = 2 gives -12.5 * 1.305 - 1, about
        // -17.3. If levels still lie below it, the loop doubles its depth.
        double lo = -pot.z * pot.z / (2.0 * n * n) * (1.3 + alpha_z * alpha_z) - 1.0;
        int count_lo = count_nodes(pot, l, lo);
        while (count_lo > target) {
            lo *= 2.0;
            count_lo = count_nodes(pot, l, lo);
        }
        // Bisection until the bracket holds this level alone and is narrow.
        while (!(count_lo == target && count_hi == target + 1 &&
                 hi - lo < 0.05 * (std::abs(hi) + 0.01))) {
            const double mid = 0.5 * (lo + hi);
            const int c = count_nodes(pot, l, mid);
            if (c > target) {
                hi = mid;
                count_hi = c;
            } else {
                lo = mid;
                count_lo = c;
            }
            if (hi - lo < 1e-14 * std::abs(lo)) break;
        }
        e = 0.5 * (lo + hi);
        last_step = 0.0;
        for (int it = 0; it < max_newton && !done; ++it) {
            const double d = correction(pot, l, e, nodes);
            if (nodes != target) {
                (nodes > target ? hi : lo) = e;
                e = 0.5 * (lo + hi);
                continue;
            }
            (d > 0.0 ? lo : hi) = e;
            // The sign of d has already tightened the bracket; a Newton step that would leave it
            // is replaced by the midpoint.
            double next = e + d;
            if (!(next > lo && next < hi)) next = 0.5 * (lo + hi);
            e = next;
            if (converged(d) || hi - lo < 1e-14 * std::abs(e)) {
                correction(pot, l, e, nodes);
                done = nodes == target;
            }
        }
        if (!done) throw textio::CannotCompute("level " + level() + " was not found");
    }

    // The joined solution of the last correction is in w_: P = sqrt(M r) w.
    BoundState s;
    s.energy = e;
    const std::size_t size = grid_.r.size();
    s.p.resize(size);
    std::vector<double> norm(size);
    if (pot.kind == Kind::nonrelativistic) {
        for (std::size_t i = 0; i < size; ++i) {
            s.p[i] = std::sqrt(grid_.r[i]) * w_[i];
            norm[i] = s.p[i] * s.p[i];
        }
    } else {
        std::vector<double> m(size);
        for (std::size_t i = 0; i < size; ++i) {
            m[i] = 1.0 + (e - pot.v[i]) / (2.0 * c2);
            s.p[i] = std::sqrt(m[i] * grid_.r[i]) * w_[i];
        }
        std::vector<double> dp;
        std::vector<double> unused;
        derivatives_x(s.p, grid_.h, dp, unused);
        // Small component r f = (P' + kappa P / r) / (2 M c), kappa -1
        // without the spin-orbit term.
        const double k = kappa == 0 ? -1.0 : kappa;
        s.q.resize(size);
        for (std::size_t i = 0; i < size; ++i) {
            const double r = grid_.r[i];
            // dp is a derivative in x, hence the division by r to get P'.
            s.q[i] = (dp[i] / r + k * s.p[i] / r) / (2.0 * m[i] * speed_of_light);
            norm[i] = s.p[i] * s.p[i] + s.q[i] * s.q[i];
        }
    }
    // In the scalar-relativistic kind the norm includes the small component, so the integral of
    // p^2 alone is slightly below 1.
    const double scale = 1.0 / std::sqrt(grid_.integrate(norm));
    for (double& v : s.p) v *= scale;
    for (double& v : s.q) v *= scale;
    return s;
}

double spin_orbit_shift(const Result& atom, int n, int l, bool upper) {
    if (l == 0) return 0.0;
    const std::size_t size = atom.grid.r.size();
    std::vector<double> ve(size);
    // set adds -Z/r itself, so the nuclear part is taken out of the electrostatic potential here
    // to avoid counting it twice.
    for (std::size_t i = 0; i < size; ++i) ve[i] = atom.electrostatic[i] + atom.z / atom.grid.r[i] + atom.vxc[i];
    RadialPotential pot;
    pot.kind = Kind::scalar_relativistic;
    pot.z = atom.z;
    pot.set(atom.grid, ve);
    BoundStateSolver solver(atom.grid);
    const double guess = [&] {
        for (const Orbital& o : atom.orbitals) {
            if (o.n == n && o.l == l) return o.energy;
        }
        return 0.0;
    }();
    const double averaged = solver.solve(pot, n, l, guess).energy;
    // For p levels 1 + kappa is -1 (j = 3/2) or 2 (j = 1/2); weighted by their 4 and 2 states
    // these cancel, so the term splits the level about its average to first order.
    return solver.solve(pot, n, l, averaged, upper ? -(l + 1) : l).energy - averaged;
}

}  // namespace atom
