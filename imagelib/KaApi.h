// What libKaImage.so exports. The library is built with hidden visibility,
// so a declaration of these headers is reachable from outside only when it
// carries KA_API: on a class (its members, vtable and typeinfo) or on a
// function. Every header of imagelib/ includes this one.
#ifndef KAIMAGE_IMAGELIB_KAAPI_H
#define KAIMAGE_IMAGELIB_KAAPI_H

#define KA_API __attribute__((visibility("default")))
// The private parts of an exported class (its Impl), which would otherwise
// take the class's visibility.
#define KA_LOCAL __attribute__((visibility("hidden")))

#endif  // KAIMAGE_IMAGELIB_KAAPI_H
