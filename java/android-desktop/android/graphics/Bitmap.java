package android.graphics;

import java.nio.Buffer;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;

/**
 * Desktop stand-in for Android's {@code android.graphics.Bitmap}, for running
 * native code that uses libjnigraphics in a desktop JVM. Pixels live in a
 * direct buffer in the layout Android uses in memory: R, G, B, A bytes for
 * {@link Config#ARGB_8888}, little-endian 5-6-5 for {@link Config#RGB_565}.
 * The methods offered keep the signatures of Android's own class.
 */
public final class Bitmap {
    /** Pixel configurations. */
    public enum Config {
        RGB_565(2, 4),
        ARGB_8888(4, 1);

        final int bytesPerPixel;
        final int nativeFormat; // the NDK's ANDROID_BITMAP_FORMAT_* code

        Config(int bytesPerPixel, int nativeFormat) {
            this.bytesPerPixel = bytesPerPixel;
            this.nativeFormat = nativeFormat;
        }
    }

    // Read and written by the desktop libjnigraphics; keep the names.
    private int mWidth;
    private int mHeight;
    private int mRowBytes;
    private int mNativeFormat;
    private Config mConfig;
    private ByteBuffer mBuffer;
    private boolean mRecycled;
    private int mLockCount;
    private final boolean mMutable;

    private Bitmap(int width, int height, Config config, boolean mutable) {
        mMutable = mutable;
        mBuffer = ByteBuffer.allocateDirect(Math.multiplyExact(width * config.bytesPerPixel, height))
                .order(ByteOrder.LITTLE_ENDIAN);
        setShape(width, height, config);
    }

    private void setShape(int width, int height, Config config) {
        mWidth = width;
        mHeight = height;
        mConfig = config;
        mRowBytes = width * config.bytesPerPixel;
        mNativeFormat = config.nativeFormat;
    }

    /** A new bitmap of the given size, every pixel 0 (transparent black). */
    public static Bitmap createBitmap(int width, int height, Config config) {
        if (width <= 0 || height <= 0) {
            throw new IllegalArgumentException("width and height must be > 0");
        }
        if (config == null) {
            throw new NullPointerException("config");
        }
        return new Bitmap(width, height, config, true);
    }

    /**
     * A copy in {@code config} (ARGB_8888 or RGB_565), mutable or not, as Android's; RGB_565
     * keeps the top bits of each channel.
     */
    public Bitmap copy(Config config, boolean isMutable) {
        checkAlive();
        Bitmap copy = new Bitmap(mWidth, mHeight, config, isMutable);
        for (int y = 0; y < mHeight; y++) {
            for (int x = 0; x < mWidth; x++) {
                copy.setPixel(x, y, getPixel(x, y));
            }
        }
        return copy;
    }

    /** Bitmaps made by {@link #createBitmap} are mutable; {@link #copy} says. */
    public boolean isMutable() {
        return mMutable;
    }

    /** Bytes of the pixels as the bitmap is now: row bytes times height. */
    public int getByteCount() {
        return mRowBytes * mHeight;
    }

    /** Bytes of the memory behind the pixels, which {@link #reconfigure} may reuse. */
    public int getAllocationByteCount() {
        checkAlive();
        return mBuffer.capacity();
    }

    /**
     * A new size and config on the same memory, as Android's: the pixels are undefined after.
     *
     * @throws IllegalStateException when the bitmap is not mutable
     * @throws IllegalArgumentException when a side is not positive or the memory is too small
     */
    public void reconfigure(int width, int height, Config config) {
        checkAlive();
        if (width <= 0 || height <= 0) {
            throw new IllegalArgumentException("width and height must be > 0");
        }
        if (!mMutable) {
            throw new IllegalStateException("only mutable bitmaps may be reconfigured");
        }
        if ((long) width * height * config.bytesPerPixel > mBuffer.capacity()) {
            throw new IllegalArgumentException("Bitmap not large enough to support new configuration");
        }
        setShape(width, height, config);
    }

    public int getWidth() {
        return mWidth;
    }

    public int getHeight() {
        return mHeight;
    }

    public int getRowBytes() {
        return mRowBytes;
    }

    public Config getConfig() {
        return mConfig;
    }

    /** The pixel at (x, y) as a packed ARGB int. */
    public int getPixel(int x, int y) {
        checkPixel(x, y);
        int at = y * mRowBytes + x * mConfig.bytesPerPixel;
        if (mConfig == Config.ARGB_8888) {
            int r = mBuffer.get(at) & 0xFF;
            int g = mBuffer.get(at + 1) & 0xFF;
            int b = mBuffer.get(at + 2) & 0xFF;
            int a = mBuffer.get(at + 3) & 0xFF;
            return (a << 24) | (r << 16) | (g << 8) | b;
        }
        int v = mBuffer.getShort(at) & 0xFFFF;
        int r = (v >> 11) & 0x1F;
        int g = (v >> 5) & 0x3F;
        int b = v & 0x1F;
        return 0xFF000000 | ((r << 3 | r >> 2) << 16) | ((g << 2 | g >> 4) << 8) | (b << 3 | b >> 2);
    }

    /** Sets the pixel at (x, y) from a packed ARGB int. */
    public void setPixel(int x, int y, int color) {
        checkPixel(x, y);
        int at = y * mRowBytes + x * mConfig.bytesPerPixel;
        int r = (color >> 16) & 0xFF;
        int g = (color >> 8) & 0xFF;
        int b = color & 0xFF;
        if (mConfig == Config.ARGB_8888) {
            mBuffer.put(at, (byte) r);
            mBuffer.put(at + 1, (byte) g);
            mBuffer.put(at + 2, (byte) b);
            mBuffer.put(at + 3, (byte) (color >>> 24));
        } else {
            mBuffer.putShort(at, (short) ((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3)));
        }
    }

    /** Copies the pixels, in memory layout, into dst from its position on. */
    public void copyPixelsToBuffer(Buffer dst) {
        checkAlive();
        if (!(dst instanceof ByteBuffer)) {
            throw new IllegalArgumentException("only ByteBuffer is supported here");
        }
        ByteBuffer src = mBuffer.duplicate();
        src.clear();
        src.limit(getByteCount());
        ((ByteBuffer) dst).put(src);
    }

    /** Replaces the pixels with bytes of src from its position on. */
    public void copyPixelsFromBuffer(Buffer src) {
        checkAlive();
        if (!(src instanceof ByteBuffer)) {
            throw new IllegalArgumentException("only ByteBuffer is supported here");
        }
        ByteBuffer from = (ByteBuffer) src;
        int bytes = getByteCount();
        if (from.remaining() < bytes) {
            throw new RuntimeException("Buffer not large enough for pixels");
        }
        ByteBuffer dst = mBuffer.duplicate();
        dst.clear();
        ByteBuffer part = from.slice();
        part.limit(bytes);
        dst.put(part);
        from.position(from.position() + bytes);
    }

    /** Frees the pixels; native calls on a recycled bitmap fail. */
    public void recycle() {
        mRecycled = true;
        mBuffer = null;
    }

    public boolean isRecycled() {
        return mRecycled;
    }

    /** Desktop only: pixel locks taken through libjnigraphics and not yet released. */
    public int getLockCount() {
        return mLockCount;
    }

    private void checkAlive() {
        if (mRecycled) {
            throw new IllegalStateException("Can't call on a recycled bitmap");
        }
    }

    private void checkPixel(int x, int y) {
        checkAlive();
        if (x < 0 || x >= mWidth || y < 0 || y >= mHeight) {
            throw new IllegalArgumentException("x and y must be inside the bitmap");
        }
    }
}
