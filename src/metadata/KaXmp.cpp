#include "metadata/KaXmp.h"

#include <cstring>
#include <string_view>
#include <vector>

namespace kaxmp {
namespace {

constexpr std::string_view kTiffNamespace = "http://ns.adobe.com/tiff/1.0/";
constexpr std::string_view kLocalName = ":Orientation";
// Prefixes bound to the TIFF namespace that are looked for; packets bind one.
constexpr size_t kMaxPrefixes = 8;

bool IsSpace(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool EndsName(uint8_t c) {
    return IsSpace(c) || c == '=' || c == '>' || c == '/' || c == '<' || c == '"' || c == '\'';
}

// A value that may be rewritten: the bytes [valueStart, valueEnd); those
// from valueEnd up to padAt move left when it shrinks, and spaces fill in
// before padAt.
struct Span {
    size_t valueStart;
    size_t valueEnd;
    size_t padAt;
};

class Scanner {
public:
    Scanner(const uint8_t* p, size_t n) : mP(p), mN(n) {}

    // Walks the markup. onAttribute(name, valueStart, valueEnd) for each
    // attribute, with valueEnd at the closing quote; onStartTag(name,
    // contentStart) for each start tag that is not empty-element.
    template <typename OnAttribute, typename OnStartTag>
    void Walk(OnAttribute onAttribute, OnStartTag onStartTag) {
        size_t i = 0;
        while (i < mN) {
            if (mP[i] != '<') {
                i = Find(i, '<');
                continue;
            }
            if (At(i, "<!--")) {
                i = Skip(i + 4, "-->");
            } else if (At(i, "<![CDATA[")) {
                i = Skip(i + 9, "]]>");
            } else if (At(i, "<?")) {
                i = Skip(i + 2, "?>");
            } else if (At(i, "<!") || At(i, "</")) {
                i = Skip(i + 2, ">");
            } else {
                i = StartTag(i, onAttribute, onStartTag);
            }
        }
    }

    std::string_view View(size_t from, size_t to) const {
        return std::string_view(reinterpret_cast<const char*>(mP) + from, to - from);
    }
    size_t Find(size_t from, uint8_t c) const {
        const void* hit = from < mN ? std::memchr(mP + from, c, mN - from) : nullptr;
        return hit == nullptr ? mN : static_cast<size_t>(static_cast<const uint8_t*>(hit) - mP);
    }
    bool At(size_t i, std::string_view text) const {
        return i <= mN && mN - i >= text.size() && std::memcmp(mP + i, text.data(), text.size()) == 0;
    }
    size_t SkipSpaces(size_t i) const {
        while (i < mN && IsSpace(mP[i])) ++i;
        return i;
    }

private:
    // Past the next end, or the end of the data when there is none.
    size_t Skip(size_t from, std::string_view end) const {
        for (size_t i = Find(from, static_cast<uint8_t>(end[0])); i < mN;
             i = Find(i + 1, static_cast<uint8_t>(end[0]))) {
            if (At(i, end)) return i + end.size();
        }
        return mN;
    }

    size_t Name(size_t i) const {
        while (i < mN && !EndsName(mP[i])) ++i;
        return i;
    }

    // Past the tag; the end of the data when it does not scan, which ends
    // the walk.
    template <typename OnAttribute, typename OnStartTag>
    size_t StartTag(size_t i, OnAttribute& onAttribute, OnStartTag& onStartTag) {
        const size_t nameEnd = Name(i + 1);
        if (nameEnd == i + 1) return mN;
        const std::string_view name = View(i + 1, nameEnd);
        size_t j = nameEnd;
        for (;;) {
            j = SkipSpaces(j);
            if (j >= mN) return mN;
            if (mP[j] == '>') {
                onStartTag(name, j + 1);
                return j + 1;
            }
            if (At(j, "/>")) return j + 2;
            const size_t attrEnd = Name(j);
            if (attrEnd == j) return mN;
            const std::string_view attr = View(j, attrEnd);
            j = SkipSpaces(attrEnd);
            if (j >= mN || mP[j] != '=') return mN;
            j = SkipSpaces(j + 1);
            if (j >= mN || (mP[j] != '"' && mP[j] != '\'')) return mN;
            const size_t close = Find(j + 1, mP[j]);
            if (close >= mN) return mN;
            onAttribute(attr, j + 1, close);
            j = close + 1;
        }
    }

    const uint8_t* const mP;
    const size_t mN;
};

bool IsOrientation(std::string_view name, const std::vector<std::string_view>& prefixes) {
    for (std::string_view prefix : prefixes) {
        if (name.size() == prefix.size() + kLocalName.size() &&
            name.compare(0, prefix.size(), prefix) == 0 &&
            name.compare(prefix.size(), kLocalName.size(), kLocalName) == 0) {
            return true;
        }
    }
    return false;
}

// Every tiff:Orientation value of the packet. A declaration may follow the
// attribute it binds within one tag, so the prefixes come from a first walk.
std::vector<Span> FindOrientations(const uint8_t* p, size_t n) {
    std::vector<Span> spans;
    if (p == nullptr || n == 0) return spans;
    Scanner scan(p, n);
    std::vector<std::string_view> prefixes;
    scan.Walk(
        [&](std::string_view attr, size_t valueStart, size_t valueEnd) {
            if (attr.size() > 6 && attr.compare(0, 6, "xmlns:") == 0 &&
                scan.View(valueStart, valueEnd) == kTiffNamespace &&
                prefixes.size() < kMaxPrefixes) {
                prefixes.push_back(attr.substr(6));
            }
        },
        [](std::string_view, size_t) {});
    if (prefixes.empty()) return spans;
    scan.Walk(
        [&](std::string_view attr, size_t valueStart, size_t valueEnd) {
            if (IsOrientation(attr, prefixes)) spans.push_back({valueStart, valueEnd, valueEnd + 1});
        },
        [&](std::string_view name, size_t contentStart) {
            if (!IsOrientation(name, prefixes)) return;
            // Text alone up to its own end tag: "</", the name, spaces, '>'.
            const size_t contentEnd = scan.Find(contentStart, '<');
            if (!scan.At(contentEnd, "</") || !scan.At(contentEnd + 2, name)) return;
            const size_t gt = scan.SkipSpaces(contentEnd + 2 + name.size());
            if (scan.At(gt, ">")) spans.push_back({contentStart, contentEnd, gt});
        });
    return spans;
}

// The value without the spaces around it.
std::string_view Trimmed(const uint8_t* p, const Span& s) {
    size_t from = s.valueStart, to = s.valueEnd;
    while (from < to && IsSpace(p[from])) ++from;
    while (to > from && IsSpace(p[to - 1])) --to;
    return std::string_view(reinterpret_cast<const char*>(p) + from, to - from);
}

char Digit(int orientation) { return static_cast<char>('0' + orientation); }

}  // namespace

bool OrientationDiffers(const uint8_t* p, size_t n, int orientation) {
    for (const Span& s : FindOrientations(p, n)) {
        const std::string_view value = Trimmed(p, s);
        if (!value.empty() && !(value.size() == 1 && value[0] == Digit(orientation))) return true;
    }
    return false;
}

int SetOrientation(uint8_t* p, size_t n, int orientation) {
    if (orientation < 1 || orientation > 8) return 0;
    int written = 0;
    for (const Span& s : FindOrientations(p, n)) {
        if (Trimmed(p, s).empty()) continue;
        const size_t length = s.valueEnd - s.valueStart;
        if (length == 1 && p[s.valueStart] == Digit(orientation)) continue;
        p[s.valueStart] = static_cast<uint8_t>(Digit(orientation));
        std::memmove(p + s.valueStart + 1, p + s.valueEnd, s.padAt - s.valueEnd);
        std::memset(p + s.padAt - (length - 1), ' ', length - 1);
        ++written;
    }
    return written;
}

}  // namespace kaxmp
