#include "vizoz/recursion/hayxan.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

#include "textio/writer.hpp"
#include "vizoz/recursion/joint_pass.hpp"

namespace vizoz {

namespace {

using cf = std::complex<float>;

bool is_zero(cf x) { return x.real() == 0.0f && x.imag() == 0.0f; }

void print_a(std::ostream& out, int n, cf a, cf g) {
    static const textio::Layout layout("(8X,' A(',I3,') = ',2F14.8,5X,'S=',2F14.8)");
    layout.write(out, {n, a.real(), a.imag(), g.real(), g.imag()});
}

void print_b(std::ostream& out, int n, cf b) {
    static const textio::Layout layout("(8X,' B(',I3,') = ',2F14.8)");
    layout.write(out, {n, b.real(), b.imag()});
}

void report_zero_denominator(std::ostream& out, int n, int ist, bool have) {
    const std::string text = " **** HAYXAN: ZERO PARTIAL DENOMINATOR IN APPROXIMANT " + std::to_string(n) +
                             " OF ROW " + std::to_string(ist) +
                             (have ? ", PREVIOUS APPROXIMANT KEPT ****" : ", NO APPROXIMANT YET ****");
    textio::write_free(out, {text});
}

// w = GT x over the row lists: w(i) = sum over k of GT(i, j_k) x(j_k),
// j_k = nzrow(i, k), terms added in increasing k, starting from zero.
void product(const MatrixArea& m, int n, const cf* x, cf* w) {
    for (int i = 0; i < n; ++i) {
        const int* list = m.nzrow_list(i + 1);
        cf sum(0.0f, 0.0f);
        for (int k = 1; k <= list[0]; ++k) {
            const int j = list[k];
            sum += m.gt(i + 1, j) * x[j - 1];
        }
        w[i] = sum;
    }
}

// z = transpose(GT) y over the same lists: z(i) = sum over k of GT(j_k, i) y(j_k).
void product_transpose(const MatrixArea& m, int n, const cf* y, cf* z) {
    for (int i = 0; i < n; ++i) {
        const int* list = m.nzrow_list(i + 1);
        cf sum(0.0f, 0.0f);
        for (int k = 1; k <= list[0]; ++k) {
            const int j = list[k];
            sum += m.gt(j, i + 1) * y[j - 1];
        }
        z[i] = sum;
    }
}

// Bilinear pairing sum over i of x(i) y(i), no conjugation.
cf pairing(int n, const cf* x, const cf* y) {
    cf sum(0.0f, 0.0f);
    for (int i = 0; i < n; ++i) sum += x[i] * y[i];
    return sum;
}

bool has_nan(int n, const float* x) {
    bool bad = false;
    for (int i = 0; i < n; ++i) bad |= x[i] != x[i];
    return bad;
}

// ---------------------------------------------------------------------------
// One starting state, step by step: `start` makes steps 1 to 5, then each
// call of `advance` takes the product w = GT u (and z = transpose(GT) v for
// the same vectors) and makes the rest of a step up to the next product.

struct State {
    int ist = 0;
    cf *u, *up, *v, *vp, *w, *z;
    cf *A, *B, *B2;
    std::ostream* out = nullptr;
    bool print = false;
    int n = 1;
    bool have = false, stale = false, first = true, z_ready = false;
    HayxanResult* result = nullptr;
};

constexpr float inf_ = std::numeric_limits<float>::infinity();

void finish(State& s, int n, bool exhausted) {
    HayxanResult& r = *s.result;
    if (exhausted && !s.stale) r.errest = 0.0f;
    if (!s.have) {
        textio::write_free(*s.out, {" **** HAYXAN: NO FINITE APPROXIMANT FOR ROW " + std::to_string(s.ist) +
                                        ", RESULT SET TO 0 ****"});
        r.ginv = cf(0.0f, 0.0f);
        r.errest = inf_;
    } else if (!std::isfinite(r.ginv.real()) || !std::isfinite(r.ginv.imag())) {
        textio::write_free(*s.out,
                           {" **** HAYXAN: RESULT FOR ROW " + std::to_string(s.ist) + " IS NOT A FINITE NUMBER ****"});
    }
    r.nit = n;
}

// Steps 1 to 5; false when the recursion ended there. Vector entries from N
// to npad are set to zero for the joint pass.
bool start(State& s, const MatrixArea& m, int N, int npad) {
    HayxanResult& r = *s.result;
    const int ist = s.ist;
    cf* A = s.A;
    s.have = false;
    s.stale = false;
    s.first = true;
    s.z_ready = false;
    r.errest = inf_;
    r.ginv = cf(0.0f, 0.0f);

    for (int i = 0; i < npad; ++i) {
        s.up[i] = cf(0.0f, 0.0f);
        s.vp[i] = cf(0.0f, 0.0f);
        s.u[i] = cf(0.0f, 0.0f);
        s.v[i] = cf(0.0f, 0.0f);
    }
    s.up[ist - 1] = cf(1.0f, 0.0f);
    s.vp[ist - 1] = cf(1.0f, 0.0f);
    s.n = 1;
    A[1] = m.gt(ist, ist);
    if (is_zero(A[1])) {
        report_zero_denominator(*s.out, 1, ist, s.have);
        s.stale = true;
    } else {
        r.ginv = cf(1.0f, 0.0f) / A[1];
        s.have = true;
    }
    if (s.print) print_a(*s.out, 1, A[1], r.ginv);

    // Step 3: column and row of ist, without the diagonal.
    for (int i = 1; i <= N; ++i) {
        s.u[i - 1] = m.gt(i, ist);
        s.v[i - 1] = m.gt(ist, i);
    }
    s.u[ist - 1] = cf(0.0f, 0.0f);
    s.v[ist - 1] = cf(0.0f, 0.0f);

    // Step 4: B(1)^2 over the positions listed for row ist.
    const int* list = m.nzrow_list(ist);
    const int count = list[0];
    cf b2(0.0f, 0.0f);
    for (int k = 1; k <= count; ++k) {
        const int j = list[k] - 1;
        b2 += s.u[j] * s.v[j];
    }
    s.B2[1] = b2;
    if (is_zero(s.B2[1])) {
        finish(s, 1, true);
        return false;
    }

    // Step 5: normalise.
    s.B[1] = std::sqrt(s.B2[1]);
    if (s.print) print_b(*s.out, 1, s.B[1]);
    for (int k = 1; k <= count; ++k) {
        const int j = list[k] - 1;
        s.u[j] = s.u[j] / s.B[1];
        s.v[j] = s.v[j] / s.B[1];
    }
    return true;
}

// Whether the recursion can go on after the coming product, so that the
// transpose product of the same pass will be used.
bool needs_z(const State& s, int nitmax) { return (s.first ? 2 : s.n + 1) < nitmax; }

// With w = GT u in place (and z = transpose(GT) v when z_ready): steps 6-7
// or 9.5-9.8, the test of step 8, and steps 9.1-9.4. True when another
// product is needed. `transpose` computes z when it is not ready.
template <class Transpose>
bool advance(State& s, int N, int nitmin, int nitmax, float EPS, Transpose&& transpose) {
    HayxanResult& r = *s.result;
    cf* A = s.A;
    cf* B = s.B;
    cf* B2 = s.B2;
    cf* u = s.u;
    cf* up = s.up;
    cf* v = s.v;
    cf* vp = s.vp;
    const cf* w = s.w;
    const cf* z = s.z;
    int n = s.n;
    if (s.first) {
        // Steps 6 and 7: A(2) and the second approximant.
        s.first = false;
        A[2] = pairing(N, v, w);
        n = 2;
        const cf previous = r.ginv;
        const bool had = s.have;
        cf denominator(0.0f, 0.0f);
        bool defined = !is_zero(A[2]);
        if (defined) {
            denominator = A[1] - B2[1] / A[2];
            defined = !is_zero(denominator);
        }
        if (defined) {
            r.ginv = cf(1.0f, 0.0f) / denominator;
            s.have = true;
            s.stale = false;
            if (had) r.errest = std::abs(previous - r.ginv);
        } else {
            report_zero_denominator(*s.out, 2, s.ist, s.have);
            s.stale = true;
        }
        if (s.print) print_a(*s.out, 2, A[2], r.ginv);
    } else {
        // 9.5: A(n+1).
        A[n + 1] = pairing(N, v, w);

        // 9.6: the continued fraction from the bottom.
        const cf previous = r.ginv;
        const bool had = s.have;
        bool defined = !is_zero(A[n + 1]);
        cf g(0.0f, 0.0f);
        if (defined) {
            g = cf(1.0f, 0.0f) / A[n + 1];
            for (int k = n; k >= 1; --k) {
                const cf denominator = A[k] - B2[k] * g;
                if (is_zero(denominator)) {
                    defined = false;
                    break;
                }
                g = cf(1.0f, 0.0f) / denominator;
            }
        }

        // 9.7 and 9.8.
        n = n + 1;
        if (defined) {
            r.ginv = g;
            s.have = true;
            s.stale = false;
        } else {
            report_zero_denominator(*s.out, n, s.ist, s.have);
            s.stale = true;
        }
        if (s.print) print_a(*s.out, n, A[n], r.ginv);
        if (defined && had) r.errest = std::abs(previous - r.ginv);
    }
    s.n = n;

    // Step 8. A change that is not a number never counts as converged.
    if (!(n < nitmax && (!(r.errest < EPS) || n < nitmin))) {
        finish(s, n, false);
        return false;
    }

    // 9.1 and 9.2: three-term recurrence on both sides.
    if (!s.z_ready) transpose();
    s.z_ready = false;
    const cf an = A[n];
    const cf bp = B[n - 1];
    cf sum(0.0f, 0.0f);
    for (int i = 0; i < N; ++i) {
        const cf un = w[i] - an * u[i] - bp * up[i];
        up[i] = u[i];
        u[i] = un;
        const cf vn = z[i] - an * v[i] - bp * vp[i];
        vp[i] = v[i];
        v[i] = vn;
        sum += un * vn;
    }
    B2[n] = sum;

    // 9.3: exhausted space.
    if (is_zero(B2[n])) {
        finish(s, n, true);
        return false;
    }

    // 9.4: normalise.
    B[n] = std::sqrt(B2[n]);
    if (s.print) print_b(*s.out, n, B[n]);
    const cf bn = B[n];
    for (int i = 0; i < N; ++i) {
        u[i] = u[i] / bn;
        v[i] = v[i] / bn;
    }
    return true;
}

}  // namespace


Hayxan::Hayxan(int dimension, int nitmax, int states) { reserve(dimension, nitmax, states); }

void Hayxan::set_joint_pass(JointPass kind) {
    if (!joint_pass_available(kind)) throw std::invalid_argument("hayxan: this processor cannot run that joint pass");
    pass_ = kind;
}

void Hayxan::reserve(int dimension, int nitmax, int states) {
    const int d = MatrixArea::padded(std::max(dimension, 1));
    const int c = std::max(nitmax, 2) + 1;
    const int s = std::max(states, 1);
    if (d > dim_ || c > nit_ || s > states_) {
        dim_ = std::max(d, dim_);
        nit_ = std::max(c, nit_);
        states_ = std::max(s, states_);
        vec_.assign(static_cast<std::size_t>(dim_) * 6 * static_cast<std::size_t>(states_), cf{});
        plane_.assign(static_cast<std::size_t>(dim_) * 4 * static_cast<std::size_t>(states_), 0.0f);
        coef_.assign(static_cast<std::size_t>(nit_) * 3 * static_cast<std::size_t>(states_), cf{});
        logs_.resize(static_cast<std::size_t>(states_));
    }
}

namespace {

// Points state s's vectors and coefficients into the workspace.
template <class Vec, class Coef>
void attach(State& st, Vec& vec, Coef& coef, int dim, int nit, int s) {
    cf* base = vec.data() + static_cast<std::size_t>(dim) * 6 * static_cast<std::size_t>(s);
    const auto d = static_cast<std::size_t>(dim);
    st.u = base;
    st.up = base + d;
    st.v = base + 2 * d;
    st.vp = base + 3 * d;
    st.w = base + 4 * d;
    st.z = base + 5 * d;
    cf* c = coef.data() + static_cast<std::size_t>(nit) * 3 * static_cast<std::size_t>(s);
    st.A = c;
    st.B = c + nit;
    st.B2 = c + 2 * nit;
}

void check_arguments(const MatrixArea& m, int nmat, int ist, int nitmax) {
    if (nmat < 1 || nmat > m.dimension()) throw std::invalid_argument("hayxan: nmat outside 1..dimension");
    if (ist < 1 || ist > nmat) throw std::invalid_argument("hayxan: ist outside 1..nmat");
    if (nitmax < 2) throw std::invalid_argument("hayxan: nitmax below 2");
}

}  // namespace

void Hayxan::solve(const MatrixArea& m, int nmat, int ist, int nitmin, int nitmax, float EPS, int& nit, cf& ginv,
                   float& errest, int IOUT, std::ostream& out) {
    check_arguments(m, nmat, ist, nitmax);
    reserve(nmat, nitmax, 1);
    HayxanResult result;
    State s;
    attach(s, vec_, coef_, dim_, nit_, 0);
    s.ist = ist;
    s.out = &out;
    s.print = IOUT > 2;
    s.result = &result;
    const int N = nmat;
    if (start(s, m, N, N)) {
        do {
            product(m, N, s.u, s.w);
            ++passes_;
        } while (advance(s, N, nitmin, nitmax, EPS, [&] {
            product_transpose(m, N, s.v, s.z);
            ++passes_;
        }));
    }
    nit = result.nit;
    ginv = result.ginv;
    errest = result.errest;
}

void Hayxan::solve_together(const MatrixArea& m, int nmat, std::span<const int> ist, int nitmin, int nitmax, float EPS,
                            std::span<HayxanResult> result, int IOUT) {
    const int count = static_cast<int>(ist.size());
    if (result.size() < ist.size()) throw std::invalid_argument("hayxan: fewer results than starting states");
    for (int i : ist) check_arguments(m, nmat, i, nitmax);
    if (MatrixArea::padded(nmat) > m.tiles() * MatrixArea::TILE_)
        throw std::invalid_argument("hayxan: padded dimension above the area");
    reserve(nmat, nitmax, count);
    const int N = nmat;
    const int npad = MatrixArea::padded(N);

    // No allocation from here on: fixed-size tables of the active states.
    constexpr int maxs = 64;
    if (count > maxs) throw std::invalid_argument("hayxan: more than 64 starting states together");
    State st[maxs];
    bool running[maxs];
    for (int s = 0; s < count; ++s) {
        std::ostringstream& log = logs_[static_cast<std::size_t>(s)];
        log.str("");
        log.clear();
        attach(st[s], vec_, coef_, dim_, nit_, s);
        st[s].ist = ist[static_cast<std::size_t>(s)];
        st[s].out = &log;
        st[s].print = IOUT > 2;
        st[s].result = &result[static_cast<std::size_t>(s)];
        running[s] = start(st[s], m, N, npad);
    }

    const cf* u[maxs];
    const cf* v[maxs];
    float* wr[maxs];
    float* wi[maxs];
    float* zr[maxs];
    float* zi[maxs];
    bool want_z[maxs];
    int which[maxs];
    for (;;) {
        int active = 0;
        for (int s = 0; s < count; ++s) {
            if (!running[s]) continue;
            float* planes = plane_.data() + static_cast<std::size_t>(dim_) * 4 * static_cast<std::size_t>(s);
            which[active] = s;
            u[active] = st[s].u;
            v[active] = st[s].v;
            wr[active] = planes;
            wi[active] = planes + dim_;
            zr[active] = planes + 2 * dim_;
            zi[active] = planes + 3 * dim_;
            want_z[active] = needs_z(st[s], nitmax);
            if (want_z[active]) {
                std::fill_n(zr[active], npad, 0.0f);
                std::fill_n(zi[active], npad, 0.0f);
            }
            ++active;
        }
        if (active == 0) break;
        detail::joint_pass(detail::PassArgs{&m, npad / MatrixArea::TILE_, active, u, v, wr, wi, zr, zi, want_z}, pass_);
        ++passes_;
        for (int a = 0; a < active; ++a) {
            State& s = st[which[a]];
            const bool bad = has_nan(N, wr[a]) || has_nan(N, wi[a]) ||
                             (want_z[a] && (has_nan(N, zr[a]) || has_nan(N, zi[a])));
            if (bad) {
                // Not a number somewhere: the products over the lists, term by
                // term as the one-state solver makes them.
                product(m, N, s.u, s.w);
                if (want_z[a]) product_transpose(m, N, s.v, s.z);
            } else {
                for (int i = 0; i < N; ++i) s.w[i] = cf(wr[a][i], wi[a][i]);
                if (want_z[a])
                    for (int i = 0; i < N; ++i) s.z[i] = cf(zr[a][i], zi[a][i]);
            }
            s.z_ready = want_z[a];
            running[which[a]] = advance(s, N, nitmin, nitmax, EPS, [&] { product_transpose(m, N, s.v, s.z); });
        }
    }
}

void hayxan(const MatrixArea& m, int nmat, int ist, int nitmin, int nitmax, float EPS, int& nit,
            std::complex<float>& ginv, float& errest, int IOUT, std::ostream& out) {
    // One workspace for the whole run, grown to the largest dimension met.
    static Hayxan workspace(1, 20);
    workspace.solve(m, nmat, ist, nitmin, nitmax, EPS, nit, ginv, errest, IOUT, out);
}

}  // namespace vizoz
