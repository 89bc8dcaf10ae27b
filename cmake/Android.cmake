# The Android build: configured with the NDK's toolchain file (or by Gradle's
# externalNativeBuild), never on these desktop machines. No Debian path is
# used here: liblog and libjnigraphics are the NDK's own, libjpeg-turbo and
# libyuv are linked statically from what the caller names (docs/android.md).
set(KA_LIBJPEG_TURBO_PREFIX "" CACHE PATH "Prefix of libjpeg-turbo built for this ABI")
set(KA_LIBJPEG_TURBO_SOURCE "" CACHE PATH "libjpeg-turbo sources, built when no prefix is given")
set(KA_LIBYUV_SOURCE "" CACHE PATH "libyuv sources")
set(KA_ANNOTATIONS_JAR "" CACHE FILEPATH "Jar of org.jetbrains.annotations")
option(KA_REQUIRE_SIMD "Refuse a libjpeg-turbo without SIMD (x86 needs NASM or Yasm)" ON)
# The decoder hooks libjpeg internals (jpegint.h) as this release lays them out.
set(KA_LIBJPEG_TURBO_VERSION 2.1.5)

find_package(Java 11 REQUIRED COMPONENTS Development)
set(KA_JAVAC ${Java_JAVAC_EXECUTABLE})
set(KA_JAR ${Java_JAR_EXECUTABLE})

# The NDK's sysroot holds jni.h, android/log.h and android/bitmap.h.
set(KA_JNI_INCLUDE "")
set(KA_LIBLOG_INCLUDE "")
set(KA_LIBLOG_DIR "")
find_library(KA_LIBLOG log REQUIRED)
find_library(KA_BITMAP_LIB jnigraphics REQUIRED)

# 16 KB pages: Play requires the alignment of 64-bit libraries, and NDKs
# before r28 link at 4 KB; set on every ABI so one recipe serves all.
add_link_options(-Wl,-z,max-page-size=16384)

# The version of a libjpeg-turbo source tree (its CMakeLists sets VERSION) or
# of an installed prefix (jconfig.h), empty when it says none.
function(ka_libjpeg_turbo_version out file regex)
  set(version "")
  if(EXISTS "${file}")
    file(STRINGS "${file}" lines REGEX "${regex}")
    if(lines)
      list(GET lines 0 line)
      string(REGEX MATCH "[0-9]+\\.[0-9]+\\.[0-9]+" version "${line}")
    endif()
  endif()
  set(${out} "${version}" PARENT_SCOPE)
endfunction()

function(ka_require_version what version)
  if(NOT version STREQUAL KA_LIBJPEG_TURBO_VERSION)
    if(NOT version)
      set(version "no version")
    endif()
    message(FATAL_ERROR "Android: ${what} is libjpeg-turbo ${version}; the decoder needs "
      "${KA_LIBJPEG_TURBO_VERSION} exactly (its jpegint.h internals), see docs/android.md")
  endif()
endfunction()

if(KA_LIBJPEG_TURBO_SOURCE)
  ka_libjpeg_turbo_version(source_version "${KA_LIBJPEG_TURBO_SOURCE}/CMakeLists.txt"
                           "^[ \t]*set\\(VERSION[ \t]")
  ka_require_version("KA_LIBJPEG_TURBO_SOURCE (${KA_LIBJPEG_TURBO_SOURCE})" "${source_version}")
endif()

# Every setting that makes a build for this device, for the sub-build. Gradle
# names ninja only as CMAKE_MAKE_PROGRAM, not on the PATH.
set(KA_SUBBUILD_ARGS
  -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE}
  -DCMAKE_MAKE_PROGRAM=${CMAKE_MAKE_PROGRAM}
  -DANDROID_ABI=${ANDROID_ABI}
  -DANDROID_PLATFORM=${ANDROID_PLATFORM}
  -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE})
if(CMAKE_ASM_NASM_COMPILER)
  list(APPEND KA_SUBBUILD_ARGS -DCMAKE_ASM_NASM_COMPILER=${CMAKE_ASM_NASM_COMPILER})
endif()

if(KA_LIBJPEG_TURBO_PREFIX)
  set(KA_JPEG_PREFIX ${KA_LIBJPEG_TURBO_PREFIX})
  set(KA_JPEG_DEPENDS "")
  ka_libjpeg_turbo_version(prefix_version "${KA_JPEG_PREFIX}/include/jconfig.h"
                           "^#define[ \t]+LIBJPEG_TURBO_VERSION[ \t]")
  ka_require_version("KA_LIBJPEG_TURBO_PREFIX (${KA_JPEG_PREFIX})" "${prefix_version}")
  # A prefix says by its symbols whether it was built with SIMD.
  execute_process(COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DLIB=${KA_JPEG_PREFIX}/lib/libjpeg.a
                          -DREQUIRED=${KA_REQUIRE_SIMD} -P ${CMAKE_SOURCE_DIR}/cmake/CheckSimd.cmake
                  RESULT_VARIABLE simd_result)
  if(NOT simd_result EQUAL 0)
    message(FATAL_ERROR "Android: KA_LIBJPEG_TURBO_PREFIX fails the SIMD check above")
  endif()
elseif(KA_LIBJPEG_TURBO_SOURCE)
  include(ExternalProject)
  set(KA_JPEG_PREFIX ${CMAKE_BINARY_DIR}/libjpeg-turbo)
  if(KA_REQUIRE_SIMD)
    set(simd_note "required: REQUIRE_SIMD=ON makes its build fail without it")
  else()
    set(simd_note "not required (KA_REQUIRE_SIMD=OFF): its build falls back to plain C without NASM")
  endif()
  if(CMAKE_ASM_NASM_COMPILER)
    set(nasm_note "assembler ${CMAKE_ASM_NASM_COMPILER}")
  else()
    set(nasm_note "assembler: what its build finds")
  endif()
  message(STATUS "libjpeg-turbo SIMD: ${simd_note}; ${nasm_note}")
  ExternalProject_Add(ka_libjpeg_turbo
    SOURCE_DIR ${KA_LIBJPEG_TURBO_SOURCE}
    CMAKE_ARGS ${KA_SUBBUILD_ARGS}
               -DREQUIRE_SIMD=${KA_REQUIRE_SIMD}
               -DCMAKE_INSTALL_PREFIX=${KA_JPEG_PREFIX} -DCMAKE_INSTALL_LIBDIR=lib
               -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=ON
               -DCMAKE_POSITION_INDEPENDENT_CODE=ON
    BUILD_BYPRODUCTS ${KA_JPEG_PREFIX}/lib/libturbojpeg.a ${KA_JPEG_PREFIX}/lib/libjpeg.a)
  # What the build made, said once it is made.
  ExternalProject_Add_Step(ka_libjpeg_turbo simd
    COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DLIB=${KA_JPEG_PREFIX}/lib/libjpeg.a
            -DREQUIRED=${KA_REQUIRE_SIMD} -P ${CMAKE_SOURCE_DIR}/cmake/CheckSimd.cmake
    DEPENDEES install)
  set(KA_JPEG_DEPENDS ka_libjpeg_turbo)
else()
  message(FATAL_ERROR "Android: set KA_LIBJPEG_TURBO_PREFIX or KA_LIBJPEG_TURBO_SOURCE")
endif()

# jpegint.h is not installed by libjpeg-turbo: it comes from the source tree
# of the pinned release (or a prefix that carries it), into a folder of its
# own so that nothing else of the source tree is on the include path.
set(KA_JPEG_INTERNAL ${CMAKE_BINARY_DIR}/libjpeg-turbo-internal)
if(KA_LIBJPEG_TURBO_SOURCE AND EXISTS ${KA_LIBJPEG_TURBO_SOURCE}/jpegint.h)
  configure_file(${KA_LIBJPEG_TURBO_SOURCE}/jpegint.h ${KA_JPEG_INTERNAL}/jpegint.h COPYONLY)
elseif(EXISTS ${KA_JPEG_PREFIX}/include/jpegint.h)
  configure_file(${KA_JPEG_PREFIX}/include/jpegint.h ${KA_JPEG_INTERNAL}/jpegint.h COPYONLY)
else()
  message(FATAL_ERROR "Android: no jpegint.h of libjpeg-turbo ${KA_LIBJPEG_TURBO_VERSION}: "
    "give its sources as KA_LIBJPEG_TURBO_SOURCE (with a prefix too, if you like)")
endif()

file(MAKE_DIRECTORY ${KA_JPEG_PREFIX}/include)
add_library(ka_turbojpeg STATIC IMPORTED)
set_target_properties(ka_turbojpeg PROPERTIES
  IMPORTED_LOCATION ${KA_JPEG_PREFIX}/lib/libturbojpeg.a
  INTERFACE_INCLUDE_DIRECTORIES ${KA_JPEG_PREFIX}/include)
add_library(ka_libjpeg STATIC IMPORTED)
set_target_properties(ka_libjpeg PROPERTIES
  IMPORTED_LOCATION ${KA_JPEG_PREFIX}/lib/libjpeg.a
  INTERFACE_INCLUDE_DIRECTORIES "${KA_JPEG_PREFIX}/include;${KA_JPEG_INTERNAL}")
if(KA_JPEG_DEPENDS)
  add_dependencies(ka_turbojpeg ${KA_JPEG_DEPENDS})
  add_dependencies(ka_libjpeg ${KA_JPEG_DEPENDS})
endif()
set(KA_TURBOJPEG ka_turbojpeg)
set(KA_JPEG ka_libjpeg)

if(NOT KA_LIBYUV_SOURCE)
  message(FATAL_ERROR "Android: set KA_LIBYUV_SOURCE to a libyuv source tree")
endif()
# libyuv's own CMakeLists builds its static library as the target 'yuv'; as a
# subdirectory it sees this build's toolchain, ABI, platform and build type.
add_subdirectory(${KA_LIBYUV_SOURCE} ${CMAKE_BINARY_DIR}/libyuv EXCLUDE_FROM_ALL)
target_include_directories(yuv INTERFACE ${KA_LIBYUV_SOURCE}/include)
set(KA_YUV yuv)

# Nothing of the desktop: no stand-in bitmap layer, no tool, tests or benchmarks.
set(KA_TESTS OFF)
set(KA_BENCH OFF)
