// The tiff:Orientation properties of an XMP packet (UTF-8, as JPEG carries
// it): found by a small XML scanner that knows tags, attributes, comments,
// CDATA and processing instructions, and set in place so that the packet
// keeps its length and stays well-formed XML. Safe on any input: what does
// not scan as XML ends the scan.
#ifndef KAIMAGE_SRC_KAXMP_H
#define KAIMAGE_SRC_KAXMP_H

#include <cstddef>
#include <cstdint>

namespace kaxmp {

// Whether a tiff:Orientation of the packet (attribute or element form, under
// whatever prefix the packet binds to the TIFF namespace) holds anything but
// orientation. An empty value says nothing and does not count.
bool OrientationDiffers(const uint8_t* p, size_t n, int orientation);

// Sets every tiff:Orientation that holds a value to orientation (1 to 8).
// The value shrinks to one digit; the bytes it frees become spaces where
// XML allows them (behind an attribute's closing quote, before the '>' of
// an element's end tag). Returns how many values were written.
int SetOrientation(uint8_t* p, size_t n, int orientation);

}  // namespace kaxmp

#endif  // KAIMAGE_SRC_KAXMP_H
