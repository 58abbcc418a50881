// Fixed-layout and free-format writers: the input is a layout text, a
// newline, then bytes that become the list of items (kind and value). A
// layout that does not parse may throw std::invalid_argument; a list that the
// layout cannot take (e.g. an integer for an F descriptor) may throw
// std::logic_error. Nothing else may go wrong.
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "textio/writer.hpp"
#include "tools/fuzz/fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view all = fuzz::as_text(data, size);
    const std::size_t cut = all.find('\n');
    const std::string_view format = all.substr(0, cut);
    std::string_view rest = cut == std::string_view::npos ? std::string_view{} : all.substr(cut + 1);

    // Items: one kind byte then the value bytes.
    std::vector<textio::Item> items;
    std::vector<std::string> texts;
    texts.reserve(rest.size());
    while (!rest.empty() && items.size() < 64) {
        const unsigned kind = static_cast<unsigned char>(rest[0]) % 4u;
        rest.remove_prefix(1);
        auto take = [&](void* target, std::size_t n) {
            std::memset(target, 0, n);
            std::memcpy(target, rest.data(), std::min(n, rest.size()));
            rest.remove_prefix(std::min(n, rest.size()));
        };
        if (kind == 0) {
            int v;
            take(&v, sizeof v);
            items.emplace_back(v);
        } else if (kind == 1) {
            float v;
            take(&v, sizeof v);
            items.emplace_back(v);
        } else if (kind == 2) {
            double v;
            take(&v, sizeof v);
            items.emplace_back(v);
        } else {
            std::size_t n = rest.empty() ? 0 : static_cast<unsigned char>(rest[0]) % 16u;
            if (!rest.empty()) rest.remove_prefix(1);
            n = std::min(n, rest.size());
            texts.emplace_back(rest.substr(0, n));
            rest.remove_prefix(n);
            items.emplace_back(std::string_view(texts.back()));
        }
    }

    (void)textio::free_line(items);
    if (format.size() > 512) return 0;  // keeps the flattened layout small
    try {
        const textio::Layout layout(format);
        (void)layout.format(items);
    } catch (const std::invalid_argument&) {
    } catch (const std::logic_error&) {
    }
    for (const auto& item : items) {
        if (const double* d = std::get_if<double>(&item)) {
            const int w = static_cast<int>(size % 40);
            const int dd = static_cast<int>(size % 13);
            try {
                (void)textio::format_fixed(*d, w, dd);
                (void)textio::format_exp(*d, w, dd);
                (void)textio::format_int(static_cast<int>(size), w);
            } catch (const std::invalid_argument&) {
            } catch (const std::logic_error&) {
            }
        }
    }
    return 0;
}
