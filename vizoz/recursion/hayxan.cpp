#include "vizoz/recursion/hayxan.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <stdexcept>
#include <string>

#include "textio/writer.hpp"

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

// The matrix area seen through raw pointers: the products below are the hot
// loops of the whole program.
struct View {
    const cf* g;
    const int* nz;
    std::size_t cap;

    cf gt(int p, int q) const { return g[static_cast<std::size_t>(p - 1) + static_cast<std::size_t>(q - 1) * cap]; }
    int nzrow(int i, int k) const { return nz[static_cast<std::size_t>(i - 1) + static_cast<std::size_t>(k) * cap]; }
};

// w = GT x over the row lists: w(i) = sum over k of GT(i, j_k) x(j_k),
// j_k = nzrow(i, k), terms added in increasing k. The loop runs over k
// outside and i inside, which reads the row lists and (for the block
// patterns of the cluster) GT along columns; each w(i) still receives its
// terms in the order of its list.
void product(const View& m, int n, const cf* x, cf* w) {
    int kmax = 0;
    for (int i = 0; i < n; ++i) {
        w[i] = cf(0.0f, 0.0f);
        kmax = std::max(kmax, m.nz[i]);
    }
    for (int k = 1; k <= kmax; ++k) {
        const int* list = m.nz + static_cast<std::size_t>(k) * m.cap;
        for (int i = 0; i < n; ++i) {
            if (m.nz[i] < k) continue;
            const int j = list[i] - 1;
            w[i] += m.g[static_cast<std::size_t>(i) + static_cast<std::size_t>(j) * m.cap] * x[j];
        }
    }
}

// z = transpose(GT) y over the same lists: z(i) = sum over k of GT(j_k, i) y(j_k).
void product_transpose(const View& m, int n, const cf* y, cf* z) {
    for (int i = 0; i < n; ++i) {
        const int count = m.nz[i];
        const cf* column = m.g + static_cast<std::size_t>(i) * m.cap;
        cf sum(0.0f, 0.0f);
        for (int k = 1; k <= count; ++k) {
            const int j = m.nz[static_cast<std::size_t>(i) + static_cast<std::size_t>(k) * m.cap] - 1;
            sum += column[j] * y[j];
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

}  // namespace

Hayxan::Hayxan(int dimension, int nitmax) { reserve(dimension, nitmax); }

void Hayxan::reserve(int dimension, int nitmax) {
    const auto n = static_cast<std::size_t>(std::max(dimension, 1));
    if (u_.size() < n) {
        for (auto* vec : {&u_, &up_, &v_, &vp_, &w_, &z_}) vec->resize(n);
    }
    const auto c = static_cast<std::size_t>(std::max(nitmax, 2)) + 1;
    if (a_.size() < c) {
        for (auto* vec : {&a_, &b_, &b2_}) vec->resize(c);
    }
}

void Hayxan::solve(const MatrixArea& m, int nmat, int ist, int nitmin, int nitmax, float EPS, int& nit, cf& ginv,
                   float& errest, int IOUT, std::ostream& out) {
    if (nmat < 1 || nmat > m.capacity()) throw std::invalid_argument("hayxan: nmat outside 1..capacity");
    if (ist < 1 || ist > nmat) throw std::invalid_argument("hayxan: ist outside 1..nmat");
    if (nitmax < 2) throw std::invalid_argument("hayxan: nitmax below 2");
    reserve(nmat, nitmax);

    const View mv{m.gt_data(), m.nzrow_data(), static_cast<std::size_t>(m.capacity())};
    const int N = nmat;
    const bool print = IOUT > 2;
    const float inf = std::numeric_limits<float>::infinity();
    cf* u = u_.data();
    cf* up = up_.data();
    cf* v = v_.data();
    cf* vp = vp_.data();
    cf* w = w_.data();
    cf* z = z_.data();
    cf* A = a_.data();
    cf* B = b_.data();
    cf* B2 = b2_.data();

    // `have`: ginv holds a finite approximant; `stale`: the latest approximant
    // was undefined, so ginv is an older one. errest is infinite until a
    // change between two approximants has been measured.
    bool have = false;
    bool stale = false;
    errest = inf;
    ginv = cf(0.0f, 0.0f);

    auto finish = [&](int n, bool exhausted) {
        if (exhausted && !stale) errest = 0.0f;
        if (!have) {
            textio::write_free(
                out, {" **** HAYXAN: NO FINITE APPROXIMANT FOR ROW " + std::to_string(ist) + ", RESULT SET TO 0 ****"});
            ginv = cf(0.0f, 0.0f);
            errest = inf;
        } else if (!std::isfinite(ginv.real()) || !std::isfinite(ginv.imag())) {
            textio::write_free(out, {" **** HAYXAN: RESULT FOR ROW " + std::to_string(ist) + " IS NOT A FINITE NUMBER ****"});
        }
        nit = n;
    };

    // Steps 1 and 2: previous vectors are the unit vector of ist; A(1) and
    // the first approximant.
    for (int i = 0; i < N; ++i) {
        up[i] = cf(0.0f, 0.0f);
        vp[i] = cf(0.0f, 0.0f);
    }
    up[ist - 1] = cf(1.0f, 0.0f);
    vp[ist - 1] = cf(1.0f, 0.0f);
    int n = 1;
    A[1] = mv.gt(ist, ist);
    if (is_zero(A[1])) {
        report_zero_denominator(out, 1, ist, have);
        stale = true;
    } else {
        ginv = cf(1.0f, 0.0f) / A[1];
        have = true;
    }
    if (print) print_a(out, 1, A[1], ginv);

    // Step 3: column and row of ist, without the diagonal.
    for (int i = 1; i <= N; ++i) {
        u[i - 1] = mv.gt(i, ist);
        v[i - 1] = mv.gt(ist, i);
    }
    u[ist - 1] = cf(0.0f, 0.0f);
    v[ist - 1] = cf(0.0f, 0.0f);

    // Step 4: B(1)^2 over the positions listed for row ist.
    const int count = mv.nzrow(ist, 0);
    cf b2(0.0f, 0.0f);
    for (int k = 1; k <= count; ++k) {
        const int j = mv.nzrow(ist, k) - 1;
        b2 += u[j] * v[j];
    }
    B2[1] = b2;
    if (is_zero(B2[1])) {
        finish(1, true);
        return;
    }

    // Step 5: normalise.
    B[1] = std::sqrt(B2[1]);
    if (print) print_b(out, 1, B[1]);
    for (int k = 1; k <= count; ++k) {
        const int j = mv.nzrow(ist, k) - 1;
        u[j] = u[j] / B[1];
        v[j] = v[j] / B[1];
    }

    // Step 6: A(2).
    product(mv, N, u, w);
    ++passes_;
    A[2] = pairing(N, v, w);
    n = 2;

    // Step 7: second approximant.
    {
        const cf previous = ginv;
        const bool had = have;
        cf denominator(0.0f, 0.0f);
        bool defined = !is_zero(A[2]);
        if (defined) {
            denominator = A[1] - B2[1] / A[2];
            defined = !is_zero(denominator);
        }
        if (defined) {
            ginv = cf(1.0f, 0.0f) / denominator;
            have = true;
            stale = false;
            if (had) errest = std::abs(previous - ginv);
        } else {
            report_zero_denominator(out, 2, ist, have);
            stale = true;
        }
        if (print) print_a(out, 2, A[2], ginv);
    }

    // Steps 8 and 9. A change that is not a number never counts as converged.
    while (n < nitmax && (!(errest < EPS) || n < nitmin)) {
        // 9.1 and 9.2: three-term recurrence on both sides.
        product_transpose(mv, N, v, z);
        ++passes_;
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
            finish(n, true);
            return;
        }

        // 9.4: normalise.
        B[n] = std::sqrt(B2[n]);
        if (print) print_b(out, n, B[n]);
        const cf bn = B[n];
        for (int i = 0; i < N; ++i) {
            u[i] = u[i] / bn;
            v[i] = v[i] / bn;
        }

        // 9.5: A(n+1).
        product(mv, N, u, w);
        ++passes_;
        A[n + 1] = pairing(N, v, w);

        // 9.6: the continued fraction from the bottom.
        const cf previous = ginv;
        const bool had = have;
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
            ginv = g;
            have = true;
            stale = false;
        } else {
            report_zero_denominator(out, n, ist, have);
            stale = true;
        }
        if (print) print_a(out, n, A[n], ginv);
        if (defined && had) errest = std::abs(previous - ginv);
    }
    finish(n, false);
}

void hayxan(const MatrixArea& m, int nmat, int ist, int nitmin, int nitmax, float EPS, int& nit,
            std::complex<float>& ginv, float& errest, int IOUT, std::ostream& out) {
    // One workspace for the whole run, grown to the largest dimension met.
    static Hayxan workspace(1, 20);
    workspace.solve(m, nmat, ist, nitmin, nitmax, EPS, nit, ginv, errest, IOUT, out);
}

}  // namespace vizoz
