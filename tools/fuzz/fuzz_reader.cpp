// Free-format reader: the input is the stream; its first byte chooses the
// kinds of value of each read, so that every mix of int, float, double and
// fixed-text reads is tried.
#include <sstream>
#include <string>

#include "textio/reader.hpp"
#include "tools/fuzz/fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const unsigned pick = data[0];
    std::istringstream stream(std::string(fuzz::as_text(data + 1, size - 1)));
    textio::Reader in(stream, "fuzz input");

    int i1 = 0, i2 = 0;
    float f1 = 0, f2 = 0;
    double d1 = 0;
    for (int round = 0; round < 64; ++round) {
        const unsigned kind = (pick >> (round % 8)) & 3u;
        textio::ReadStatus status = textio::ReadStatus::ok;
        switch ((kind + static_cast<unsigned>(round)) % 5) {
            case 0: status = in.try_read(i1, f1, d1); break;
            case 1: status = in.try_read(f1, f2, i2, i1); break;
            case 2: status = in.try_read(d1); break;
            case 3: {
                auto text = in.try_read_text(kind * 20);
                if (!text) status = textio::ReadStatus::end;
                break;
            }
            default:
                try {
                    in.read("two values", i1, f2);
                } catch (const textio::InputError&) {
                    status = textio::ReadStatus::bad_value;
                }
                break;
        }
        if (status == textio::ReadStatus::end) break;
        if (round == 31) in.rewind();  // not a file: must be harmless
    }

    // The token parsers on the raw bytes as one token.
    const std::string_view token = fuzz::as_text(data, size < 64 ? size : 64);
    textio::parse_int(token, i1);
    textio::parse_real(token, f1);
    textio::parse_real(token, d1);
    return 0;
}
