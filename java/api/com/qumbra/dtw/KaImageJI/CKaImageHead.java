package com.qumbra.dtw.KaImageJI;

/** Width and height of an image, in pixels. Filled in by the decoder natives. */
public class CKaImageHead {
    public int w;
    public int h;

    public CKaImageHead() {}

    @Override
    public String toString() {
        return w + "x" + h;
    }
}
