/*
 * Turns the text lines of a Y4M stream into checked values, or throws InputError with a message
 * that quotes the input. ParseStreamHeader splits its line into tags and checks the syntax of each
 * one. Only after the last tag does it judge colour space and frame size, because those rules
 * combine several tags and the tags may come in any order. CheckFrameHeader splits a FRAME line
 * the same way. Input text goes through Escaped on its way into a message, and no function keeps
 * state between calls.
 */
#include "y4m.h"

#include <cstdlib>
#include <vector>

namespace ondrel6cli {

namespace {

// A non-negative decimal number of at most nine digits; -1 when `s` is not one.
int ParseCount(const std::string& s) {
    // Nine digits keep the sum within int: 999999999 is below 2147483647, while ten digits could
    // overflow. Leading zeros are accepted, so "007" gives 7.
    if (s.empty() || s.size() > 9) return -1;
    int v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return -1;
        v = v * 10 + (c - '0');
    }
    return v;
}

// "N:D" with both parts non-negative decimal numbers.
bool IsRatio(const std::string& s) {
    // The first colon splits, so "30000:1001" passes and "30:1:1" fails because "1:1" is not a
    // number.
    size_t colon = s.find(':');
    if (colon == std::string::npos) return false;
    return ParseCount(s.substr(0, colon)) >= 0 && ParseCount(s.substr(colon + 1)) >= 0;
}

// Splits at spaces and drops empty pieces: " W6  H4" gives "W6" and "H4". Callers take tag[0]
// without a check, so no empty tag may be returned.
std::vector<std::string> SplitTags(const std::string& s) {
    std::vector<std::string> tags;
    size_t i = 0;
    while (i < s.size()) {
        size_t j = s.find(' ', i);
        if (j == std::string::npos) j = s.size();
        if (j > i) tags.push_back(s.substr(i, j - i));
        i = j + 1;
    }
    return tags;
}

// Text for the message only. The tests in ParseStreamHeader decide what is accepted, so a new
// colour space has to be added in both places.
const char* kSupportedColour =
    "420jpeg, 420paldv, 420mpeg2, 420, 422, 444, and 420p10, 422p10, 444p10, 420p12, 422p12, 444p12";

// A tag for messages: "W6x4" for the tag W with the value 6x4.
std::string Tag(char key, const std::string& value) { return "\"" + Escaped(std::string(1, key) + value) + "\""; }

// The start of a line that is not what was expected, for messages.
std::string Start(const std::string& line) { return Escaped(line.substr(0, 16)); }

}  // namespace

std::string Escaped(const std::string& s) {
    static const char kHex[] = "0123456789abcdef";
    std::string e;
    e.reserve(s.size());
    for (char ch : s) {
        // Where char is signed, a byte such as 0xe9 would be negative and the shift below would
        // index outside kHex; as unsigned it gives \xe9.
        const unsigned char c = static_cast<unsigned char>(ch);
        // The backslash is doubled so that a literal "\n" typed in the input stays distinct from
        // an escaped newline.
        if (c == '\\') e += "\\\\";
        else if (c == '\r') e += "\\r";
        else if (c == '\n') e += "\\n";
        else if (c == '\t') e += "\\t";
        else if (c >= 32 && c < 127) e += ch;
        else e += std::string("\\x") + kHex[c >> 4] + kHex[c & 15];
    }
    return e;
}

StreamFormat ParseStreamHeader(const std::string& lineIn) {
    std::string line = lineIn;
    if (!line.empty() && line.back() == '\n') line.pop_back();
    const std::string magic = "YUV4MPEG2";
    // The character after the magic must be a space, so "YUV4MPEG25" is rejected. The bare magic
    // passes here and fails later for want of a width.
    if (line.compare(0, magic.size(), magic) != 0 || (line.size() > magic.size() && line[magic.size()] != ' ')) {
        throw InputError("not a Y4M stream: the input does not start with \"YUV4MPEG2 \" (it starts with \"" +
                         Start(line) + "\")");
    }
    StreamFormat f;
    f.header = line + "\n";
    // Marks the tags already given, indexed by ASCII code. It catches repeats and, after the loop,
    // a missing W or H.
    bool seen[128] = {};
    for (const std::string& tag : SplitTags(line.substr(magic.size()))) {
        char key = tag[0];
        std::string value = tag.substr(1);
        // An extension tag may hold anything, nothing included; every other tag needs a value.
        if (value.empty() && key != 'X')
            throw InputError("malformed Y4M header: tag " + Escaped(tag) + " has no value");
        // X tags may be repeated. A key of 128 or above has no slot in the table and falls through
        // to the unknown tag error.
        if (key != 'X') {
            if (static_cast<unsigned char>(key) < 128 && seen[static_cast<unsigned char>(key)])
                throw InputError("malformed Y4M header: tag " + Escaped(std::string(1, key)) + " is given twice");
            if (static_cast<unsigned char>(key) < 128) seen[static_cast<unsigned char>(key)] = true;
        }
        switch (key) {
            case 'W':
            case 'H': {
                int v = ParseCount(value);
                // Only syntax is judged here: a width of 0 passes and is refused with the frame
                // size checks below.
                if (v < 0) throw InputError("malformed Y4M header: bad " + std::string(key == 'W' ? "width" : "height") +
                                            " " + Tag(key, value));
                (key == 'W' ? f.width : f.height) = v;
                break;
            }
            case 'F':
                if (!IsRatio(value)) throw InputError("malformed Y4M header: bad frame rate " + Tag(key, value));
                break;
            case 'A':
                if (!IsRatio(value)) throw InputError("malformed Y4M header: bad pixel aspect " + Tag(key, value));
                break;
            case 'I':
                if (value == "p") f.interlace = Interlace::Progressive;
                else if (value == "t") f.interlace = Interlace::TopFirst;
                else if (value == "b") f.interlace = Interlace::BottomFirst;
                else if (value == "?") f.interlace = Interlace::Unknown;
                else if (value == "m")
                    throw InputError("unsupported interlacing \"Im\": frames of mixed interlacing are not supported");
                else throw InputError("malformed Y4M header: bad interlace tag " + Tag(key, value));
                break;
            case 'C':
                f.colourTag = value;
                break;
            case 'X':
                break;  // extensions: kept in the header, otherwise ignored
            default:
                throw InputError("malformed Y4M header: unknown tag " + Tag(key, value));
        }
    }
    if (!seen[static_cast<unsigned char>('W')]) throw InputError("malformed Y4M header: no width (W tag)");
    if (!seen[static_cast<unsigned char>('H')]) throw InputError("malformed Y4M header: no height (H tag)");

    // Colour space: 4:2:0 (with any chroma siting), 4:2:2 or 4:4:4, optionally with pNN.
    std::string cs = f.colourTag.empty() ? "420jpeg" : f.colourTag;
    // The whole tag is the name unless a numeric pNN follows its first three characters. "422p10"
    // has its p at index 3 and "10" after it, giving base "422" and depth 10. "420paldv" also has
    // a p there, but "aldv" is not a number, so the name stays whole at 8 bits.
    std::string base = cs;
    f.depth = 8;
    size_t p = cs.find('p', 3);
    if (cs.size() > 3 && p == 3 && cs.size() > 4) {
        int d = ParseCount(cs.substr(4));
        if (d > 0) {
            base = cs.substr(0, 3);
            if (d != 10 && d != 12)
                throw InputError("unsupported bit depth " + std::to_string(d) + " in colour space " + Tag('C', cs) +
                                 ": 8, 10 and 12 bits are supported");
            f.depth = d;
        }
    }
    if (base == "420jpeg" || base == "420paldv" || base == "420mpeg2" || base == "420") f.sampling = Sampling::S420;
    else if (base == "422") f.sampling = Sampling::S422;
    else if (base == "444") f.sampling = Sampling::S444;
    else throw InputError("unsupported colour space " + Tag('C', cs) + " (supported: " + kSupportedColour + ")");

    // Zero needs its own test because it would pass the even and multiple-of-4 checks below.
    if (f.width == 0 || f.height == 0)
        throw InputError("bad frame size " + std::to_string(f.width) + "x" + std::to_string(f.height) +
                         ": width and height must be at least 1");
    if (f.width > kMaxWidth || f.height > kMaxHeight)
        throw InputError("frame size " + std::to_string(f.width) + "x" + std::to_string(f.height) +
                         " exceeds the limit of " + std::to_string(kMaxWidth) + "x" + std::to_string(kMaxHeight));
    std::string name = f.sampling == Sampling::S420 ? "4:2:0" : "4:2:2";
    if (f.sampling != Sampling::S444 && f.width % 2 != 0)
        throw InputError("odd width " + std::to_string(f.width) + ": " + name + " needs an even width");
    // Only a declared field order makes the chroma belong to fields; progressive and unknown
    // streams are treated as whole frames.
    f.fieldChroma = f.sampling == Sampling::S420 &&
                    (f.interlace == Interlace::TopFirst || f.interlace == Interlace::BottomFirst);
    if (f.sampling == Sampling::S420 && f.height % 2 != 0)
        throw InputError("odd height " + std::to_string(f.height) + ": 4:2:0 needs an even height");
    // Each field has half the rows, and 4:2:0 halves them again for chroma. A height of 6 gives
    // fields of 3 rows, which cannot be halved; 8 gives fields of 4 rows with 2 chroma rows each.
    if (f.fieldChroma && f.height % 4 != 0)
        throw InputError("height " + std::to_string(f.height) +
                         ": interlaced 4:2:0 needs a height that is a multiple of 4 (each field is 4:2:0)");
    return f;
}

// The frame number goes into both the message and InputError::frame. A bare "FRAME" is valid,
// while "FRAMES" is not.
void CheckFrameHeader(const std::string& line, int frame) {
    const std::string magic = "FRAME";
    if (line.compare(0, magic.size(), magic) != 0 || (line.size() > magic.size() && line[magic.size()] != ' ')) {
        throw InputError("frame " + std::to_string(frame) + ": expected a FRAME header, found \"" + Start(line) + "\"",
                         frame);
    }
    for (const std::string& tag : SplitTags(line.substr(magic.size())))
        if (tag[0] != 'X')
            throw InputError("frame " + std::to_string(frame) + ": unknown FRAME parameter " + Tag(tag[0], tag.substr(1)),
                             frame);
}

}  // namespace ondrel6cli
