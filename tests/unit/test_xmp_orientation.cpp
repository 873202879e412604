// set_xmp_orientation_upright on XMP payloads: tiff:Orientation set to 1 in
// its attribute and element forms, only where its value is digits, and
// nothing else of the packet changed.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "markers/xmp_orientation.h"
#include "support/case_names.h"
#include "support/metadata_builder.h"

namespace {

using case_names::PrintTo;

// An XMP payload with description inside its rdf:Description.
std::string xmp_with(const std::string& description)
{
    // The start tag of rdf:Description is left open here, so description has to begin with any
    // attributes and supply the closing '>' itself; a packet without the property is therefore ">"
    // and not an empty string. The three escaped bytes in begin are the UTF-8 byte order mark.
    return xmp_identifier() +
           "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
           "<rdf:Description rdf:about=\"\" xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\"" +
           description +
           "</rdf:Description></rdf:RDF></x:xmpmeta>\n<?xpacket end=\"w\"?>";
}

struct XmpCase {
    const char* name;
    std::string before;  // inside rdf:Description, after its namespace
    std::string after;
    // The expected return value: how many values were set, including one that was 1 already.
    unsigned set;
};

// AlreadyOne expects a count of 1 with identical bytes, and BothForms expects 2. "06" becomes "1",
// so the payload can get shorter, while white space around an element's digits stays. The name has
// to match as a whole: a longer name or another prefix, such as xtiff, gives 0.
const XmpCase xmp_cases[] = {
    {"Attribute", " tiff:Orientation=\"6\" tiff:Make=\"ABC\">", " tiff:Orientation=\"1\" tiff:Make=\"ABC\">", 1},
    {"AttributeSingleQuotes", "\n  tiff:Orientation='8'>", "\n  tiff:Orientation='1'>", 1},
    {"AttributeSpacesAroundEquals", " tiff:Orientation = \"3\">", " tiff:Orientation = \"1\">", 1},
    {"AttributeTwoDigitsShrink", " tiff:Orientation=\"06\">", " tiff:Orientation=\"1\">", 1},
    {"Element", "><tiff:Orientation>6</tiff:Orientation>", "><tiff:Orientation>1</tiff:Orientation>", 1},
    {"ElementWithSpaces", ">\n <tiff:Orientation > 8\n</tiff:Orientation>", ">\n <tiff:Orientation > 1\n</tiff:Orientation>", 1},
    {"BothForms", " tiff:Orientation=\"6\"><tiff:Orientation>6</tiff:Orientation>",
     " tiff:Orientation=\"1\"><tiff:Orientation>1</tiff:Orientation>", 2},
    {"AlreadyOne", " tiff:Orientation=\"1\">", " tiff:Orientation=\"1\">", 1},
    {"NotDigitsLeftAlone", " tiff:Orientation=\"six\">", " tiff:Orientation=\"six\">", 0},
    {"EmptyLeftAlone", " tiff:Orientation=\"\"><tiff:Orientation></tiff:Orientation>",
     " tiff:Orientation=\"\"><tiff:Orientation></tiff:Orientation>", 0},
    {"UnclosedQuoteLeftAlone", " tiff:Orientation=\"6>", " tiff:Orientation=\"6>", 0},
    {"LongerNameLeftAlone", " tiff:OrientationNote=\"6\"><tiff:Orientations>6</tiff:Orientations>",
     " tiff:OrientationNote=\"6\"><tiff:Orientations>6</tiff:Orientations>", 0},
    {"OtherPrefixLeftAlone", " exif:Orientation=\"6\" xtiff:Orientation=\"6\">",
     " exif:Orientation=\"6\" xtiff:Orientation=\"6\">", 0},
    {"NoPropertyLeftAlone", ">", ">", 0},
};

class XmpUpright : public testing::TestWithParam<XmpCase> {};

TEST_P(XmpUpright, SetsTheValueAndNothingElse)
{
    const XmpCase& c = GetParam();
    const std::string before = xmp_with(c.before);
    // A separate copy, because the call edits the vector in place.
    std::vector<uint8_t> bytes(before.begin(), before.end());

    EXPECT_EQ(set_xmp_orientation_upright(bytes), c.set);

    // Comparing the whole packet also catches a change outside the property, or leftover bytes
    // after a value has shrunk.
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), xmp_with(c.after));
}

INSTANTIATE_TEST_SUITE_P(Xmp, XmpUpright, testing::ValuesIn(xmp_cases), case_names::by_name);

// The property cut off by the end of the payload, at each length: nothing
// read past the end, nothing changed.
TEST(XmpUpright, CutAnywhereLeftAlone)
{
    // Both forms are tested without the packet around them, so the payload ends right at the cut.
    const std::string whole = " tiff:Orientation=\"6\"";
    const std::string element = "<tiff:Orientation>6</tiff:Orientation>";
    for (const std::string& text : {whole, element}) {
        for (size_t length = 0; length + 1 < text.size(); ++length) {
            // The vector holds the prefix alone, so the rest of the text is not there to be found
            // beyond the cut; length 0 gives an empty payload.
            std::vector<uint8_t> bytes(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(length));
            EXPECT_EQ(set_xmp_orientation_upright(bytes), 0u) << length;
            EXPECT_EQ(std::string(bytes.begin(), bytes.end()), text.substr(0, length));
        }
    }
}

}  // namespace
