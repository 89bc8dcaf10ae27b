package com.qumbra.dtw.KaImageJI;

import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;

/**
 * A JPEG file held in native memory, whose EXIF block and EXIF thumbnail can be read,
 * replaced or removed, and which regenerates the whole file with every other segment and the
 * image data unchanged. The bytes are copied when the header is opened. Owns its native object
 * until {@link #close()}, which also releases every {@link Exif} still open; every other method
 * throws {@link IllegalStateException} once the header is closed. Use one header per thread,
 * and keep the header an {@link Exif} came from open while another header uses it.
 *
 * <p>Bytes that are not a JPEG still open a header, on which every operation fails: no EXIF,
 * no thumbnail, a size of 0 and no file. The EXIF segment, APP1, holds at most 65,535 bytes;
 * an edit that would pass that limit changes nothing.
 */
public final class CKaJpegHead implements AutoCloseable {
    /** Keep the whole file, so it can be regenerated. */
    public static final int READ_WHOLE_FILE = 0;
    /** Keep the headers only: EXIF work, but no regenerated file. */
    public static final int READ_HEADERS_ONLY = 1;

    static {
        KaNativeLoader.ensureLoaded();
    }

    /**
     * An EXIF block taken out of a header. It stays valid until closed or until its header is
     * closed, and may be given to another header's {@link #replaceExif}.
     */
    public static final class Exif implements AutoCloseable {
        private final CKaJpegHead mOwner;
        private long mHandle;

        private Exif(CKaJpegHead owner, long handle) {
            mOwner = owner;
            mHandle = handle;
        }

        long handle() {
            return mHandle;
        }

        @Override
        public void close() {
            synchronized (mOwner) {
                if (mHandle != 0 && mOwner.mHandle != 0) {
                    ReleaseExifC(mOwner.mHandle, mHandle);
                }
                mHandle = 0;
                mOwner.mOpenExifs.remove(this);
            }
        }
    }

    private long mHandle;
    private final List<Exif> mOpenExifs = new ArrayList<>();

    /** Opens {@code jpeg} keeping the whole file. */
    public CKaJpegHead(byte[] jpeg) {
        this(jpeg, READ_WHOLE_FILE);
    }

    /** Opens {@code jpeg} in one of the read modes. */
    public CKaJpegHead(byte[] jpeg, int readMode) {
        if (jpeg == null) {
            throw new NullPointerException("jpeg");
        }
        mHandle = CreateJPGInfoC(jpeg, jpeg.length, readMode);
        if (mHandle == 0) {
            throw new IllegalStateException("native header could not be created");
        }
    }

    /** The EXIF block, or null when the file has none. Close it when done. */
    public synchronized Exif getExif() {
        ensureOpen();
        long exif = GetExifC(mHandle);
        if (exif == 0) {
            return null;
        }
        Exif block = new Exif(this, exif);
        mOpenExifs.add(block);
        return block;
    }

    /**
     * This file's EXIF becomes a copy of {@code exif}, which may come from another header. A file
     * without EXIF gets it after SOI, or after its JFIF APP0. Returns a result code, 0 for
     * success, 2 for a null or closed {@code exif}.
     */
    public synchronized int replaceExif(Exif exif) {
        ensureOpen();
        return ReplaceExifC(mHandle, handleOf(exif));
    }

    /**
     * This file's EXIF becomes {@code exif} with its thumbnail replaced by the JPEG bytes of
     * {@code thumbnail}. Returns whether the file now carries that thumbnail; false when it
     * would not fit the 64 KB EXIF segment or is not a JPEG.
     */
    public synchronized boolean replaceExifThumbnail(Exif exif, byte[] thumbnail) {
        ensureOpen();
        if (thumbnail == null || thumbnail.length == 0) {
            return false;
        }
        ReplaceExifThumbnailByteC(mHandle, handleOf(exif), thumbnail, thumbnail.length);
        return Arrays.equals(getExifThumbnail(), thumbnail);
    }

    /** This file's EXIF becomes {@code exif} without a thumbnail. Returns a result code. */
    public synchronized int removeExifThumbnail(Exif exif) {
        ensureOpen();
        return ReMoveExifThumbnailC(mHandle, handleOf(exif));
    }

    /** A copy of the EXIF thumbnail; empty when there is none. */
    public synchronized byte[] getExifThumbnail() {
        ensureOpen();
        byte[] thumbnail = GetExifThumbnailC(mHandle);
        return thumbnail == null ? new byte[0] : thumbnail;
    }

    /**
     * Size in bytes of the whole file with the current EXIF; 0 when it cannot be made (the bytes
     * were no JPEG, or the header was opened with {@link #READ_HEADERS_ONLY}).
     */
    public synchronized int getWholeFileSize() {
        ensureOpen();
        return GetWholeFileSizeC(mHandle);
    }

    /** The whole file with the current EXIF, or null when it cannot be made. */
    public synchronized byte[] generateWholeFile() {
        ensureOpen();
        int size = GetWholeFileSizeC(mHandle);
        if (size <= 0) {
            return null;
        }
        byte[] file = new byte[size];
        GenerateWholeFileSizeC(mHandle, file, size);
        return file;
    }

    /** Releases every open {@link Exif}, then the native header; a second close does nothing. */
    @Override
    public synchronized void close() {
        if (mHandle == 0) {
            return;
        }
        for (Exif exif : new ArrayList<>(mOpenExifs)) {
            exif.close();
        }
        ReleaseJpegMemC(mHandle);
        mHandle = 0;
    }

    private void ensureOpen() {
        if (mHandle == 0) {
            throw new IllegalStateException("header is closed");
        }
    }

    private static long handleOf(Exif exif) {
        return exif == null ? 0 : exif.handle();
    }

    // ReplaceExifThumbnailC and ReleaseExifThumbnailC take the native address of thumbnail
    // bytes, which nothing in Java can come by: they have no public wrapper.
    private static native long CreateJPGInfoC(byte[] arrayJpeg, int nJpegLen, int nReadMode);

    private static native int ReplaceExifC(long pJpegMem, long pExif);

    private static native int ReplaceExifThumbnailC(long pJpegMem, long pExif, long pThumb,
            int nThumbLen);

    private static native void ReplaceExifThumbnailByteC(long pJpegMem, long pExif,
            byte[] arrayThumb, int nThumbLen);

    private static native int ReMoveExifThumbnailC(long pJpegMem, long pExif);

    private static native byte[] GetExifThumbnailC(long pJpegMem);

    private static native long GetExifC(long pJpegMem);

    private static native void ReleaseJpegMemC(long pJpegMem);

    private static native void ReleaseExifThumbnailC(long pJpegMem, long pThumb);

    private static native void ReleaseExifC(long pJpegMem, long pExif);

    private static native int GetWholeFileSizeC(long pJpegMem);

    private static native void GenerateWholeFileSizeC(long pJpegMem, byte[] arrayFile,
            int nFileLen);
}
