# cmake --install <build> --prefix DIR: the two shared objects (and on desktop
# the stand-in bitmap layer the bridge needs), the image library's public
# headers, the jars, a CMake package (find_package(KaImage CONFIG)) and a
# pkg-config file (kaimage.pc). On Android the libraries are stripped, and
# --component aar installs only what an AAR holds: jni/<abi>/ and proguard.txt.
include(CMakePackageConfigHelpers)

set(KA_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/KaImage)

if(ANDROID)
  # What an app ships needs no symbol table; the debug info stays in the build.
  # (Run by a whole install too: only --component aar leaves it out.)
  install(CODE "set(CMAKE_INSTALL_DO_STRIP TRUE)" COMPONENT aar)
  install(TARGETS KaImage KaImageJni LIBRARY DESTINATION jni/${ANDROID_ABI}
          COMPONENT aar EXCLUDE_FROM_ALL)
  install(FILES ${CMAKE_SOURCE_DIR}/java/proguard/kaimage.pro RENAME proguard.txt
          DESTINATION . COMPONENT aar EXCLUDE_FROM_ALL)
endif()

install(TARGETS KaImage EXPORT KaImageTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
# The bridge is loaded by the JVM, never linked: no export, no namelink needed.
install(TARGETS KaImageJni LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
# Desktop: the stand-in bitmap layer the bridge links (Android has its own),
# and the tool's log tap, without which the installed tool's bridge lines go
# to stderr.
if(TARGET jnigraphics)
  install(TARGETS jnigraphics LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()
if(TARGET KaToolLog)
  install(TARGETS KaToolLog LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()
install(DIRECTORY ${CMAKE_SOURCE_DIR}/imagelib/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/KaImage
        FILES_MATCHING PATTERN "*.h")

if(KA_JAVA_OUT)
  install(FILES ${KA_JAVA_OUT}/kaimage.jar ${KA_JAVA_OUT}/android-bitmap-desktop.jar
                ${KA_JAVA_OUT}/kaimage-desktop.jar ${KA_JAVA_OUT}/kaimage-tool.jar
          DESTINATION ${CMAKE_INSTALL_DATADIR}/java)
endif()

install(EXPORT KaImageTargets NAMESPACE KaImage:: DESTINATION ${KA_INSTALL_CMAKEDIR})
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/KaImageConfig.cmake.in
  ${CMAKE_BINARY_DIR}/KaImageConfig.cmake INSTALL_DESTINATION ${KA_INSTALL_CMAKEDIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/KaImageConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/KaImageConfig.cmake ${CMAKE_BINARY_DIR}/KaImageConfigVersion.cmake
        DESTINATION ${KA_INSTALL_CMAKEDIR})

# The prefix is found from the .pc file's own place, so --prefix at install
# time (not only at configure time) gives a working file.
file(RELATIVE_PATH KA_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" KA_PC_TO_PREFIX "${KA_PC_TO_PREFIX}")
configure_file(${CMAKE_SOURCE_DIR}/cmake/kaimage.pc.in ${CMAKE_BINARY_DIR}/kaimage.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/kaimage.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
