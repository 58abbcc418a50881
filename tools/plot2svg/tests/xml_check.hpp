// A small well-formedness checker for the SVG the tool writes: UTF-8 text,
// an optional <?xml ...?> declaration, one root element, balanced and
// properly nested tags, quoted attribute values without '<', unique
// attribute names per tag, only known entity and character references, and
// no raw '<' or '&' in text. Returns an empty string when the document is
// well formed, else what is wrong and where.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace xmlcheck {

// Accepts ASCII names, a narrower set than XML allows. Digits, '-' and '.' are refused at the
// start, so "x1" is a name and "1x" is not.
inline bool name_char(char c, bool first) {
    const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
    return alpha || (!first && ((c >= '0' && c <= '9') || c == '-' || c == '.'));
}

// Returns the first fault, with the offset of the first byte of the sequence at fault, or an empty
// string.
inline std::string check_utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // The lead byte gives the length of the sequence; 0 marks a byte that cannot start one,
        // such as 0x80 to 0xBF or 0xFF. The size test that follows keeps the inner loop inside the
        // text.
        std::size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        if (len == 0 || i + len > s.size()) return "bad UTF-8 at byte " + std::to_string(i);
        std::uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1Fu) : len == 3 ? (c & 0x0Fu) : (c & 0x07u);
        for (std::size_t k = 1; k < len; ++k) {
            const unsigned char d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) return "bad UTF-8 at byte " + std::to_string(i);
            cp = (cp << 6) | (d & 0x3Fu);
        }
        // The smallest code point that needs a sequence of the given length, indexed by that
        // length. The bytes C0 AF decode to 0x2F, below 0x80, and are refused as overlong.
        const std::uint32_t least[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (len > 1 && cp < least[len]) return "overlong UTF-8 at byte " + std::to_string(i);
        // Leaves out most control characters, the surrogates D800 to DFFF, FFFE and FFFF, and
        // values above 10FFFF, which four bytes could still encode.
        const bool allowed = cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
                             (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
        if (!allowed) return "character not allowed in XML at byte " + std::to_string(i);
        i += len;
    }
    return {};
}

// Checks the text between tags, or an attribute value, for '<' and for
// references other than the five named ones and numeric ones.
inline std::string check_chars(std::string_view s, std::size_t at) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Adding the offset of the piece makes the reported position count from the start of the
        // document.
        if (s[i] == '<') return "raw '<' at byte " + std::to_string(at + i);
        if (s[i] != '&') continue;
        const std::size_t semi = s.find(';', i);
        if (semi == std::string_view::npos) return "unterminated reference at byte " + std::to_string(at + i);
        const std::string_view ref = s.substr(i + 1, semi - i - 1);
        bool ok = ref == "amp" || ref == "lt" || ref == "gt" || ref == "quot" || ref == "apos";
        // "&#963;" leaves the digits 963 and passes. "&#x;" has no digits after the x and fails,
        // as does a name outside the five, such as nbsp.
        if (!ok && ref.size() > 1 && ref[0] == '#') {
            const bool hex = ref[1] == 'x';
            std::string_view digits = ref.substr(hex ? 2 : 1);
            ok = !digits.empty();
            for (char c : digits)
                ok = ok && ((c >= '0' && c <= '9') || (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))));
        }
        if (!ok) return "bad reference '&" + std::string(ref) + ";' at byte " + std::to_string(at + i);
        // Continues behind the reference; the loop's own increment steps over the semicolon.
        i = semi;
    }
    return {};
}

// Walks once through the document, taking in turn the text up to the next '<' and the tag behind
// it, and stops at the first fault. UTF-8 is checked first, so the rest can compare single bytes:
// an ASCII character is never part of a longer sequence.
inline std::string check(std::string_view doc) {
    if (std::string e = check_utf8(doc); !e.empty()) return e;
    std::size_t i = 0;
    auto skip_space = [&] {
        while (i < doc.size() && (doc[i] == ' ' || doc[i] == '\n' || doc[i] == '\t' || doc[i] == '\r')) ++i;
    };
    // Accepted at byte 0 alone; further on, the '?' after '<' is refused as a bad tag name.
    if (doc.substr(0, 5) == "<?xml") {
        const std::size_t end = doc.find("?>");
        if (end == std::string_view::npos) return "unterminated declaration";
        i = end + 2;
    }
    // Names of the open elements, innermost last; empty means outside the root.
    std::vector<std::string> stack;
    bool root_seen = false;
    while (true) {
        const std::size_t lt = doc.find('<', i);
        const std::string_view text = doc.substr(i, lt == std::string_view::npos ? doc.size() - i : lt - i);
        if (stack.empty()) {
            for (char c : text)
                if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return "text outside the root at byte " + std::to_string(i);
        } else if (std::string e = check_chars(text, i); !e.empty()) {
            return e;
        }
        // Leaves after the text has been checked, so stray characters behind the last tag are
        // still reported.
        if (lt == std::string_view::npos) break;
        i = lt + 1;
        if (doc.substr(i, 3) == "!--") {
            // The search starts behind the opening dashes, so these cannot serve as the end of the
            // comment.
            const std::size_t end = doc.find("-->", i + 3);
            if (end == std::string_view::npos) return "unterminated comment";
            if (doc.substr(i + 3, end - i - 3).find("--") != std::string_view::npos) return "'--' inside a comment";
            i = end + 3;
            continue;
        }
        const bool closing = i < doc.size() && doc[i] == '/';
        if (closing) ++i;
        const std::size_t name_start = i;
        if (i >= doc.size() || !name_char(doc[i], true)) return "bad tag name at byte " + std::to_string(i);
        while (i < doc.size() && name_char(doc[i], false)) ++i;
        const std::string name(doc.substr(name_start, i - name_start));
        if (closing) {
            skip_space();
            if (i >= doc.size() || doc[i] != '>') return "bad closing tag " + name;
            ++i;
            // In "<a><b></a></b>" the innermost open element is b when </a> arrives, so wrong
            // nesting is found here.
            if (stack.empty() || stack.back() != name) return "closing tag </" + name + "> does not match";
            stack.pop_back();
            continue;
        }
        // An empty stack after a root has been seen means that the root is already closed, as in
        // "<a/><b/>".
        if (stack.empty() && root_seen) return "second root element <" + name + ">";
        root_seen = true;
        std::set<std::string> attributes;
        while (true) {
            // Remembers the position before the white space, to notice an attribute that follows
            // the tag name or a value directly, as in x="1"y="2".
            const std::size_t before = i;
            skip_space();
            if (i >= doc.size()) return "unterminated tag <" + name + ">";
            if (doc[i] == '>') {
                ++i;
                // Pushed here and not for "/>", since an element closed in its own tag has no
                // closing tag to match.
                stack.push_back(name);
                break;
            }
            if (doc.substr(i, 2) == "/>") {
                i += 2;
                break;
            }
            if (i == before) return "no space before attribute in <" + name + "> at byte " + std::to_string(i);
            const std::size_t a = i;
            if (!name_char(doc[i], true)) return "bad attribute in <" + name + "> at byte " + std::to_string(i);
            while (i < doc.size() && name_char(doc[i], false)) ++i;
            const std::string attr(doc.substr(a, i - a));
            if (!attributes.insert(attr).second) return "attribute " + attr + " twice in <" + name + ">";
            // The length is tested first, so the character after '=' can be read. The unquoted x=1
            // ends here.
            if (i + 1 >= doc.size() || doc[i] != '=' || (doc[i + 1] != '"' && doc[i + 1] != '\'')) {
                return "attribute " + attr + " without a quoted value";
            }
            const char quote = doc[i + 1];
            // The value ends at the same kind of quote that opened it, so the other kind may
            // appear inside.
            const std::size_t end = doc.find(quote, i + 2);
            if (end == std::string_view::npos) return "unterminated value of " + attr;
            if (std::string e = check_chars(doc.substr(i + 2, end - i - 2), i + 2); !e.empty()) return e;
            i = end + 1;
        }
    }
    // Reached for an empty document, or for one holding nothing but a declaration, comments and
    // white space.
    if (!root_seen) return "no root element";
    if (!stack.empty()) return "unclosed <" + stack.back() + ">";
    return {};
}

}  // namespace xmlcheck
