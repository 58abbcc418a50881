// Clebsch-Gordan coefficients and Wigner 3j symbols of integer angular
// momenta, Condon-Shortley phases.
#pragma once

namespace vizoz {

// <j1 m1 j2 m2 | j m1+m2>, rounded to single precision. Zero when a triangle
// or projection condition fails, and exactly zero whenever the value is.
float cgc(int j1, int j2, int j, int m1, int m2);

// (j1 j2 j3; m1 m2 m3) = (-1)^(j1-j2-m3) <j1 m1 j2 m2 | j3 -m3> / sqrt(2 j3 + 1),
// rounded to single precision; exactly 0 when m1 + m2 + m3 != 0.
float c3j(int j1, int j2, int j3, int m1, int m2, int m3);

// The same values in double precision, before the final rounding. Racah's
// sum is evaluated exactly in integer arithmetic, so the relative error is a
// few units of 1e-16 for any arguments (growing only with the number of
// factorial ratios, not with cancellation in the sum).
double cgc_double(int j1, int j2, int j, int m1, int m2);
double c3j_double(int j1, int j2, int j3, int m1, int m2, int m3);

}  // namespace vizoz
