// The XMP scanner that keeps tiff:Orientation in step: which values it
// finds, how it rewrites them in place, and what it leaves alone.
#include <gtest/gtest.h>

#include <string>

#include "metadata/KaXmp.h"

namespace {

// Runs the orientation scanner over small XMP fragments and compares the whole packet with the
// expected text, so a stray write anywhere shows up. Each case asks whether an orientation differs
// from 1, sets it to 1, checks how many values were written, and asks again. The second test
// covers the accepted range of orientations.
const std::string kTiff = "xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\"";

// Empty content gives a self-closing tag and any other content gives a start and an end tag, so
// one helper serves both the attribute and the element form of the property.
std::string Description(const std::string& attributes, const std::string& content = "") {
    if (content.empty()) return "<rdf:Description rdf:about=\"\" " + attributes + "/>";
    return "<rdf:Description rdf:about=\"\" " + attributes + ">" + content + "</rdf:Description>";
}

TEST(XmpTest, SetsEveryBoundOrientationInPlaceAndNothingElse) {
    // The packet cannot grow or shrink, so in and out have the same length and a shorter value
    // leaves bytes to fill. In ' 6 ' the value shrinks from three bytes to one, and the two spare
    // ones become spaces behind the closing quote. In an element they go inside the end tag,
    // before its bracket.
    struct Case {
        const char* name;
        std::string in, out;
        int written;
    };
    const Case cases[] = {
        {"attribute", Description(kTiff + " tiff:Orientation=\"6\""),
         Description(kTiff + " tiff:Orientation=\"1\""), 1},
        {"attribute, single quotes and spaces", Description(kTiff + " tiff:Orientation=' 6 '"),
         Description(kTiff + " tiff:Orientation='1'  "), 1},
        {"element", Description(kTiff, "<tiff:Orientation>8</tiff:Orientation>"),
         Description(kTiff, "<tiff:Orientation>1</tiff:Orientation>"), 1},
        {"element with spaces", Description(kTiff, "<tiff:Orientation>\n 3 </tiff:Orientation >"),
         Description(kTiff, "<tiff:Orientation>1</tiff:Orientation    >"), 1},
        {"another prefix", Description("xmlns:t=\"http://ns.adobe.com/tiff/1.0/\" t:Orientation=\"3\""),
         Description("xmlns:t=\"http://ns.adobe.com/tiff/1.0/\" t:Orientation=\"1\""), 1},
        {"bound after use in the same tag", Description("tiff:Orientation=\"6\" " + kTiff),
         Description("tiff:Orientation=\"1\" " + kTiff), 1},
        {"two of them", Description(kTiff + " tiff:Orientation=\"6\"", "<tiff:Orientation>6</tiff:Orientation>"),
         Description(kTiff + " tiff:Orientation=\"1\"", "<tiff:Orientation>1</tiff:Orientation>"), 2},
        {"already 1", Description(kTiff + " tiff:Orientation=\"1\""),
         Description(kTiff + " tiff:Orientation=\"1\""), 0},
        {"prefix never bound", Description("tiff:Orientation=\"6\""), Description("tiff:Orientation=\"6\""), 0},
        {"another namespace", Description("xmlns:exif=\"http://ns.adobe.com/exif/1.0/\" exif:Orientation=\"6\""),
         Description("xmlns:exif=\"http://ns.adobe.com/exif/1.0/\" exif:Orientation=\"6\""), 0},
        {"empty value says nothing", Description(kTiff + " tiff:Orientation=\"\""),
         Description(kTiff + " tiff:Orientation=\"\""), 0},
        {"in a comment", "<!-- tiff:Orientation=\"6\" -->" + Description(kTiff),
         "<!-- tiff:Orientation=\"6\" -->" + Description(kTiff), 0},
        {"in CDATA", Description(kTiff, "<x><![CDATA[<tiff:Orientation>6</tiff:Orientation>]]></x>"),
         Description(kTiff, "<x><![CDATA[<tiff:Orientation>6</tiff:Orientation>]]></x>"), 0},
        {"element holding markup", Description(kTiff, "<tiff:Orientation><b>6</b></tiff:Orientation>"),
         Description(kTiff, "<tiff:Orientation><b>6</b></tiff:Orientation>"), 0},
        {"cut off in the value", "<rdf:Description " + kTiff + " tiff:Orientation=\"6",
         "<rdf:Description " + kTiff + " tiff:Orientation=\"6", 0},
        {"empty packet", "", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string packet = c.in;
        uint8_t* p = reinterpret_cast<uint8_t*>(packet.data());
        // The query has to agree with the write: it is true exactly when SetOrientation goes on to
        // change something, and false for a packet with no bound orientation.
        EXPECT_EQ(kaxmp::OrientationDiffers(p, packet.size(), 1), c.written != 0);
        EXPECT_EQ(kaxmp::SetOrientation(p, packet.size(), 1), c.written);
        EXPECT_EQ(packet, c.out);
        EXPECT_FALSE(kaxmp::OrientationDiffers(p, packet.size(), 1)) << "in step afterwards";
    }
}

TEST(XmpTest, RefusesOrientationsOutsideOneToEight) {
    std::string packet = Description(kTiff + " tiff:Orientation=\"6\"");
    const std::string before = packet;
    uint8_t* p = reinterpret_cast<uint8_t*>(packet.data());
    // 0 and 9 are the nearest values outside the range; both must write nothing and return 0.
    EXPECT_EQ(kaxmp::SetOrientation(p, packet.size(), 0), 0);
    EXPECT_EQ(kaxmp::SetOrientation(p, packet.size(), 9), 0);
    EXPECT_EQ(packet, before);
    // Asking with 6 shows that the scanner still reads the old value after the refusals.
    EXPECT_FALSE(kaxmp::OrientationDiffers(p, packet.size(), 6));
    EXPECT_EQ(kaxmp::SetOrientation(p, packet.size(), 8), 1);
    EXPECT_EQ(packet, Description(kTiff + " tiff:Orientation=\"8\""));
}

}  // namespace
