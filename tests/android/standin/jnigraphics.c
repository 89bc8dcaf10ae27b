/* Stands in for the NDK's libjnigraphics.so at link time; never run. */
int AndroidBitmap_getInfo(void* env, void* bitmap, void* info) { return -1; }
int AndroidBitmap_lockPixels(void* env, void* bitmap, void** pixels) { return -1; }
int AndroidBitmap_unlockPixels(void* env, void* bitmap) { return -1; }
