# Stands in for the NDK's toolchain file on a machine without an NDK: the
# host compilers, a sysroot of stand-in headers and libraries beside this
# file, and the variables of the NDK's file that the Android branch reads.
set(CMAKE_SYSTEM_NAME Android)
# As the NDK's own file says: CMake's built-in Android support stays out.
set(CMAKE_SYSTEM_VERSION 1)
set(ANDROID TRUE)
if(NOT ANDROID_ABI)
  set(ANDROID_ABI x86_64)
endif()
if(NOT ANDROID_PLATFORM)
  set(ANDROID_PLATFORM android-21)
endif()
set(CMAKE_C_COMPILER cc)
set(CMAKE_CXX_COMPILER c++)
set(KA_STANDIN_SYSROOT ${CMAKE_CURRENT_LIST_DIR}/sysroot)
set(CMAKE_C_FLAGS_INIT "-isystem ${KA_STANDIN_SYSROOT}/usr/include")
set(CMAKE_CXX_FLAGS_INIT "-isystem ${KA_STANDIN_SYSROOT}/usr/include")
set(CMAKE_FIND_ROOT_PATH ${KA_STANDIN_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
