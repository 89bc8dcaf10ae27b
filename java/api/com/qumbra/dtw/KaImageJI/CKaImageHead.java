package com.qumbra.dtw.KaImageJI;

import org.jetbrains.annotations.NotNull;

/** Width and height of an image, in pixels. Filled in by the decoder natives. */
public class CKaImageHead {
    /** Width in pixels. */
    public int w;
    /** Height in pixels. */
    public int h;

    /** A size of 0 x 0, which the natives fill in. */
    public CKaImageHead() {}

    @NotNull
    @Override
    public String toString() {
        return w + "x" + h;
    }
}
