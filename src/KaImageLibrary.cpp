// libKaImage.so is made of the kaimage_core archive, taken whole; CMake
// wants one source of its own for the shared object.
