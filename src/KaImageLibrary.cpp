// libKaImage.so is made of the objects of kaimage_objs; CMake wants one
// source of its own for the shared object.
