/*
 * Extracts the relayed URL from a target shaped "/?qt=rg&url=...&rc=N": RelayedUrl checks the
 * fixed head and an all-digit rc tail, then percent-decodes the text between them; the record
 * overload just passes its target on.
 */
#include "RelayedUrl.h"

namespace vitest {

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

std::string PercentDecode(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // An escape needs two hex digits after '%'; a '%' too near the end, or "%G1", is copied
        // byte by byte.
        if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string RelayedUrl(const std::string& target) {
    static const std::string kHead = "/?qt=rg&url=";
    if (target.compare(0, kHead.size(), kHead) != 0) return std::string();
    // The last "&rc=" is the one taken, and at least one digit must follow it;
    // "/?qt=rg&url=a%2Fb&rc=3" gives "a/b".
    size_t rc = target.rfind("&rc=");
    if (rc == std::string::npos || rc < kHead.size()) return std::string();
    for (size_t i = rc + 4; i < target.size(); ++i) {
        if (target[i] < '0' || target[i] > '9') return std::string();
    }
    if (rc + 4 == target.size()) return std::string();
    return PercentDecode(target.substr(kHead.size(), rc - kHead.size()));
}

std::string RelayedUrl(const HttpRequestRecord& request) { return RelayedUrl(request.target); }

}  // namespace vitest
