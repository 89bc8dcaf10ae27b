// The image library's in-memory JPEG header and EXIF editor.
#ifndef KAIMAGE_IMAGELIB_IKAJPEGHEAD_H
#define KAIMAGE_IMAGELIB_IKAJPEGHEAD_H

#include "KaApi.h"

#include "KaImageDefs.h"

// An EXIF block handed out by GetExif: the TIFF structure of an "Exif\0\0"
// APP1 segment. Opaque outside the library.
struct KaExifBlock;

class KA_API IKaJpegHead {
public:
    enum ReadMode_t : int {
        // Keep every segment and the entropy-coded data, so the whole file
        // can be regenerated with a new EXIF block.
        READ_WHOLE_FILE = 0,
        // Keep only what precedes the first SOS: EXIF and size work, but
        // GetWholeFileSize and GenerateWholeFile report KA_NOT_EXECUTE. The
        // input may be any prefix of a file; a segment it cuts off is ignored.
        READ_HEADERS_ONLY = 1,
        // Any other value leaves an object on which every operation gives
        // KA_INVALID_PARAM.
    };

    // Width and height from the frame header.
    virtual int GetImageSize(int* pnWidth, int* pnHeight) = 0;
    // Hands out a copy of the current EXIF block, owned by this object until
    // ReleaseExif or this object's destruction; null and KA_NOT_EXECUTE when
    // there is none.
    virtual int GetExif(KaExifBlock** ppExif) = 0;
    // Gives back a block from GetExif and nulls the pointer; KA_OK for a null
    // pointer; others are left alone (KA_INVALID_PARAM).
    virtual int ReleaseExif(KaExifBlock** ppExif) = 0;
    // This file's EXIF becomes a copy of pExif, which may come from another
    // header object. A file without EXIF gets an APP1 after SOI (after a
    // JFIF APP0 when there is one).
    virtual int ReplaceExif(const KaExifBlock* pExif) = 0;
    // This file's EXIF becomes pExif with its IFD1 thumbnail replaced by the
    // nThumbLen JPEG bytes of pThumb. KA_INVALID_PARAM, changing nothing,
    // when the APP1 segment would exceed 65,535 bytes.
    virtual int ReplaceExifThumbnail(const KaExifBlock* pExif, const void* pThumb,
                                     int nThumbLen) = 0;
    // This file's EXIF becomes pExif without its thumbnail.
    virtual int RemoveExifThumbnail(const KaExifBlock* pExif) = 0;
    // EXIF Orientation (1 to 8) of the current block; KA_INVALID_FILE when
    // there is no EXIF or no valid tag.
    virtual int GetOrientation(int* pnOrientation) = 0;
    // Hands out a copy of the current thumbnail, owned by this object until
    // ReleaseExifThumbnail or this object's destruction; leaves the outputs
    // alone and gives KA_NOT_EXECUTE when there is none.
    virtual int GetExifThumbnail(unsigned char** ppThumb, int* pnThumbLen) = 0;
    // Gives back bytes from GetExifThumbnail and nulls the pointer; accepts a
    // null pointer and ignores pointers it never handed out.
    virtual int ReleaseExifThumbnail(unsigned char** ppThumb) = 0;
    // Size of the whole file with the current EXIF block.
    virtual int GetWholeFileSize(int* pnSize) = 0;
    // Writes the whole file; KA_INVALID_PARAM, writing nothing, when nLength
    // is below GetWholeFileSize.
    virtual int GenerateWholeFile(void* pBuffer, int nLength) = 0;

    virtual ~IKaJpegHead() = default;
};

// Parses JPEG bytes and copies what it keeps during construction, so the
// input may go away once the constructor returns. Input that is not a JPEG
// leaves an object on which every operation fails with KA_INVALID_FILE.
// What the object holds stays within the memory budget (KaLimits.h): a file
// larger than the budget leaves an object on which every operation gives
// KA_OUT_OF_MEMORY, and GetExif and GetExifThumbnail give KA_OUT_OF_MEMORY
// while so many copies are lent out (counted at 64 KB each) that one more
// would pass it.
class KA_API CKaJpegHeadMem : public IKaJpegHead {
public:
    CKaJpegHeadMem(const void* pData, int nDataLen, ReadMode_t eMode);
    ~CKaJpegHeadMem() override;

    int GetImageSize(int* pnWidth, int* pnHeight) override;
    int GetExif(KaExifBlock** ppExif) override;
    int ReleaseExif(KaExifBlock** ppExif) override;
    int ReplaceExif(const KaExifBlock* pExif) override;
    int ReplaceExifThumbnail(const KaExifBlock* pExif, const void* pThumb,
                             int nThumbLen) override;
    int RemoveExifThumbnail(const KaExifBlock* pExif) override;
    int GetOrientation(int* pnOrientation) override;
    int GetExifThumbnail(unsigned char** ppThumb, int* pnThumbLen) override;
    int ReleaseExifThumbnail(unsigned char** ppThumb) override;
    int GetWholeFileSize(int* pnSize) override;
    int GenerateWholeFile(void* pBuffer, int nLength) override;

    // Orientation edits, for the lossless transformer. The current EXIF block
    // is the one the other operations see; a file may carry more "Exif"
    // APP1 segments before its scan (some writers leave two) and an XMP
    // packet, and with READ_WHOLE_FILE these edits keep them in step, so no
    // tag is left saying otherwise. Each gives KA_INVALID_FILE when there is
    // no EXIF block, and KA_NOT_EXECUTE for a file with more than 32 such
    // segments (a hostile one: they are not all kept track of); a failure
    // changes nothing.
    //
    // Sets the Orientation tag (1 to 8) of IFD0, adding it to the current
    // block when missing, and of IFD1 (the thumbnail's) where present, in
    // every EXIF block; and tiff:Orientation of the XMP packet, which keeps
    // its length.
    int SetOrientation(int nOrientation);
    // Sets PixelXDimension/PixelYDimension of the Exif IFD, and ImageWidth/
    // ImageLength of IFD0, wherever they are present, in every EXIF block.
    int SetPixelDimensions(int nWidth, int nHeight);
    // Whether any Orientation tag named above holds a value other than
    // nOrientation (an unreadable one included).
    bool OrientationDiffers(int nOrientation) const;

    // Makes a thumbnail's new bytes for TurnExifThumbnails.
    class ThumbnailTurner {
    public:
        // KA_OK with the nThumbLen JPEG bytes of pThumb made anew into pOut:
        // *pnOutLen bytes, at most nRoom (what still fits the segment). Any
        // other result removes the thumbnail.
        virtual int Turn(const unsigned char* pThumb, int nThumbLen, unsigned char* pOut,
                         int nRoom, int* pnOutLen) = 0;

    protected:
        ~ThumbnailTurner() = default;
    };
    // The thumbnail of every EXIF block becomes what pTurner makes of it, or
    // is removed when it makes nothing that is a JPEG and fits.
    int TurnExifThumbnails(ThumbnailTurner* pTurner);

    CKaJpegHeadMem(const CKaJpegHeadMem&) = delete;
    CKaJpegHeadMem& operator=(const CKaJpegHeadMem&) = delete;

private:
    struct Impl;
    Impl* m_pImpl;
};

#endif  // KAIMAGE_IMAGELIB_IKAJPEGHEAD_H
