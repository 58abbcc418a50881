// Readable labels from title texts and their CASE lines.
//
// A CASE line under a TITLE holds one letter per character of the title (the
// n-th character inside the CASE quotes belongs to the n-th character inside
// the TITLE quotes; missing letters count as blanks). The label keeps the
// title text and applies these rules:
// - blank: the character is shown as written;
// - G: the letter is shown as the Greek letter of the same key, in lower
//   case (S gives sigma, C gives chi, A alpha, ...);
// - L: the letter is shown in lower case;
// - any other letter marks a control character of the plotting program
//   (shifts, overstrikes, size changes and their digit arguments): a run of
//   control characters is not shown. Three things are read from such a run:
//   * a run that directly follows a shown "A" and contains an "O" is the small
//     circle drawn over the A: the A is shown as the angstrom sign;
//   * a run between a letter or digit and an opening parenthesis stands for
//     the gap before it: it is shown as one blank;
//   * a sign and digits that directly follow a run are an exponent: they are
//     shown as superscript characters.
// So "k1(4A515O20-11)" with " U C CVUSVC  C " reads "k (Å⁻¹)", "R1(4A515O2)"
// with " U C CVUSV " reads "R (Å)" and "S (Mbarn)" with "G" reads "σ (Mbarn)".
#pragma once

#include <string>
#include <string_view>

namespace plot2svg {

// The label as UTF-8 text (not yet escaped for XML).
std::string clean_label(std::string_view text, std::string_view case_text);

}  // namespace plot2svg
