// Reads a JPEG's size through the installed library, encodes a small image
// and decodes it again: the headers, the library and its codecs all work.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "IKaImgDecoder.h"
#include "IKaImgEncoder.h"

// Takes one JPEG path, reads the picture's size, decodes it to RGB, encodes that and reads the
// size back from the new JPEG. The exit status is 0 when both sizes agree, 1 on a failure and 2 on
// wrong usage.
int main(int argc, char** argv) {
    if (argc != 2) return 2;
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<unsigned char> jpeg((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
    IKaImgDecoder* decoder = nullptr;
    IKaImgDecoder::Create(&decoder);
    ImageHeadInfo head{};
    if (decoder == nullptr ||
        decoder->DecodeBufferHead(jpeg.data(), static_cast<int>(jpeg.size()), &head) != KA_OK) {
        std::puts("cannot read the JPEG");
        return 1;
    }

    // Three bytes per pixel without row padding; the cast comes first so the product is not
    // computed in int.
    std::vector<unsigned char> rgb(static_cast<size_t>(head.nWidth) * head.nHeight * 3);
    IKaImgEncoder* encoder = nullptr;
    IKaImgEncoder::Create(&encoder);
    EncodedData* encoded = nullptr;
    int rc = decoder->DecodeBuffer(jpeg.data(), static_cast<int>(jpeg.size()), KA_CLR_RGB888,
                                   rgb.data());
    if (rc == KA_OK) {
        rc = encoder->EncodeBuffer(rgb.data(), static_cast<int>(rgb.size()), KA_CLR_RGB888,
                                   head.nWidth, head.nHeight, 85, &encoded);
    }
    ImageHeadInfo again{};
    // encoded is read only after a successful encode; otherwise again stays 0x0 and the final
    // comparison fails too.
    if (rc == KA_OK) rc = decoder->DecodeBufferHead(encoded->pData, encoded->nDataLen, &again);
    std::printf("%dx%d -> %d bytes -> %dx%d\n", head.nWidth, head.nHeight,
                encoded != nullptr ? encoded->nDataLen : 0, again.nWidth, again.nHeight);
    // The record goes back through the encoder, so this has to precede Destroy.
    encoder->ReleaseEncodedData(&encoded);
    IKaImgEncoder::Destroy(&encoder);
    IKaImgDecoder::Destroy(&decoder);
    return rc == KA_OK && again.nWidth == head.nWidth && again.nHeight == head.nHeight ? 0 : 1;
}
