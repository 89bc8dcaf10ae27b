# The Android build: configured with the NDK's toolchain file (or by Gradle's
# externalNativeBuild), never on these desktop machines. No Debian path is
# used here: liblog and libjnigraphics are the NDK's own, libjpeg-turbo and
# libyuv are linked statically from what the caller names.
#
#   KA_LIBJPEG_TURBO_PREFIX  an install prefix of libjpeg-turbo built for this
#                            ABI (lib/libturbojpeg.a, lib/libjpeg.a, include/);
#                            when empty, KA_LIBJPEG_TURBO_SOURCE is built here
#   KA_LIBJPEG_TURBO_SOURCE  a libjpeg-turbo source tree (its build refuses
#                            add_subdirectory, so ExternalProject builds it)
#   KA_LIBYUV_SOURCE         a libyuv source tree, built here as a static library
#   KA_ANNOTATIONS_JAR       org.jetbrains.annotations jar for javac
# javac comes from the JDK that runs the build (JAVA_HOME); it only generates
# the JNI headers here, Gradle compiles the classes that ship.
set(KA_LIBJPEG_TURBO_PREFIX "" CACHE PATH "Prefix of libjpeg-turbo built for this ABI")
set(KA_LIBJPEG_TURBO_SOURCE "" CACHE PATH "libjpeg-turbo sources, built when no prefix is given")
set(KA_LIBYUV_SOURCE "" CACHE PATH "libyuv sources")
set(KA_ANNOTATIONS_JAR "" CACHE FILEPATH "Jar of org.jetbrains.annotations")

find_package(Java 11 REQUIRED COMPONENTS Development)
set(KA_JAVAC ${Java_JAVAC_EXECUTABLE})
set(KA_JAR ${Java_JAR_EXECUTABLE})

# The NDK's sysroot holds jni.h, android/log.h and android/bitmap.h.
set(KA_JNI_INCLUDE "")
set(KA_LIBLOG_INCLUDE "")
set(KA_LIBLOG_DIR "")
find_library(KA_LIBLOG log REQUIRED)
find_library(KA_BITMAP_LIB jnigraphics REQUIRED)

if(KA_LIBJPEG_TURBO_PREFIX)
  set(KA_JPEG_PREFIX ${KA_LIBJPEG_TURBO_PREFIX})
  set(KA_JPEG_DEPENDS "")
elseif(KA_LIBJPEG_TURBO_SOURCE)
  include(ExternalProject)
  set(KA_JPEG_PREFIX ${CMAKE_BINARY_DIR}/libjpeg-turbo)
  ExternalProject_Add(ka_libjpeg_turbo
    SOURCE_DIR ${KA_LIBJPEG_TURBO_SOURCE}
    CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE} -DANDROID_ABI=${ANDROID_ABI}
               -DANDROID_PLATFORM=${ANDROID_PLATFORM} -DCMAKE_BUILD_TYPE=Release
               -DCMAKE_INSTALL_PREFIX=${KA_JPEG_PREFIX} -DCMAKE_INSTALL_LIBDIR=lib
               -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=ON
               -DCMAKE_POSITION_INDEPENDENT_CODE=ON
    BUILD_BYPRODUCTS ${KA_JPEG_PREFIX}/lib/libturbojpeg.a ${KA_JPEG_PREFIX}/lib/libjpeg.a)
  set(KA_JPEG_DEPENDS ka_libjpeg_turbo)
else()
  message(FATAL_ERROR "Android: set KA_LIBJPEG_TURBO_PREFIX or KA_LIBJPEG_TURBO_SOURCE")
endif()
file(MAKE_DIRECTORY ${KA_JPEG_PREFIX}/include)
add_library(ka_turbojpeg STATIC IMPORTED)
set_target_properties(ka_turbojpeg PROPERTIES
  IMPORTED_LOCATION ${KA_JPEG_PREFIX}/lib/libturbojpeg.a
  INTERFACE_INCLUDE_DIRECTORIES ${KA_JPEG_PREFIX}/include)
add_library(ka_libjpeg STATIC IMPORTED)
set_target_properties(ka_libjpeg PROPERTIES
  IMPORTED_LOCATION ${KA_JPEG_PREFIX}/lib/libjpeg.a
  INTERFACE_INCLUDE_DIRECTORIES ${KA_JPEG_PREFIX}/include)
if(KA_JPEG_DEPENDS)
  add_dependencies(ka_turbojpeg ${KA_JPEG_DEPENDS})
  add_dependencies(ka_libjpeg ${KA_JPEG_DEPENDS})
endif()
set(KA_TURBOJPEG ka_turbojpeg)
set(KA_JPEG ka_libjpeg)

if(NOT KA_LIBYUV_SOURCE)
  message(FATAL_ERROR "Android: set KA_LIBYUV_SOURCE to a libyuv source tree")
endif()
# libyuv's own CMakeLists builds its static library as the target 'yuv'.
add_subdirectory(${KA_LIBYUV_SOURCE} ${CMAKE_BINARY_DIR}/libyuv EXCLUDE_FROM_ALL)
target_include_directories(yuv INTERFACE ${KA_LIBYUV_SOURCE}/include)
set(KA_YUV yuv)

# Nothing of the desktop: no stand-in bitmap layer, no tool, tests or benchmarks.
set(KA_TESTS OFF)
set(KA_BENCH OFF)
