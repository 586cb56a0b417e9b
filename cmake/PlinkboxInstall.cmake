# Installing Plinkbox, the Debian way: the shared library with its SONAME and links, the static
# library, the public headers, the command and its manual, a CMake package (find_package(Plinkbox)
# gives Plinkbox::plinkbox and Plinkbox::plinkbox_static) and plinkbox.pc for pkg-config; and
# the Debian package of all of it (make deb, through CPack).
include(CMakePackageConfigHelpers)

install(TARGETS plinkbox_shared plinkbox_static EXPORT PlinkboxTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES
  include/plinkbox/plinkbox.h
  include/plinkbox/plinkbox_player.h
  include/plinkbox/player.hpp
  include/plinkbox/version.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/plinkbox)
if(TARGET plinkbox)
  install(TARGETS plinkbox RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # The manual page, written from the built command's own help texts (cmake/ManPage.cmake).
  set(plinkbox_man ${CMAKE_CURRENT_BINARY_DIR}/plinkbox.1)
  add_custom_command(OUTPUT ${plinkbox_man} ${plinkbox_man}.gz
    COMMAND ${CMAKE_COMMAND} -DPLINKBOX=$<TARGET_FILE:plinkbox> -DVERSION=${PROJECT_VERSION}
            -DOUT=${plinkbox_man} -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/ManPage.cmake
    COMMAND gzip -9nkf ${plinkbox_man}
    DEPENDS plinkbox ${CMAKE_CURRENT_SOURCE_DIR}/cmake/ManPage.cmake
    COMMENT "Writing the manual page plinkbox.1")
  add_custom_target(plinkbox_manual ALL DEPENDS ${plinkbox_man}.gz)
  install(FILES ${plinkbox_man}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

set(plinkbox_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Plinkbox)
install(EXPORT PlinkboxTargets NAMESPACE Plinkbox:: DESTINATION ${plinkbox_cmake_dir})
configure_package_config_file(cmake/PlinkboxConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/PlinkboxConfig.cmake INSTALL_DESTINATION ${plinkbox_cmake_dir})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/PlinkboxConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/PlinkboxConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/PlinkboxConfigVersion.cmake DESTINATION ${plinkbox_cmake_dir})

# plinkbox.pc finds its prefix from where it lies, so the tree can be moved (or packaged).
file(RELATIVE_PATH PLINKBOX_PC_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" PLINKBOX_PC_PREFIX "${PLINKBOX_PC_PREFIX}")
configure_file(cmake/plinkbox.pc.in ${CMAKE_CURRENT_BINARY_DIR}/plinkbox.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/plinkbox.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The Debian package: binary, library, headers, manual; dependencies found by dpkg-shlibdeps.
set(CPACK_PACKAGE_NAME plinkbox)
set(CPACK_PACKAGE_VENDOR "The Plinkbox team")
set(CPACK_PACKAGE_CONTACT "Plinkbox maintainers <maintainers@plinkbox.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "YM chiptune player: the plinkbox command and library")
set(CPACK_PACKAGE_DESCRIPTION
  "Plinkbox plays YM chiptunes (register recordings of the YM2149 sound chip, usually in LHA
archives) bit-exactly. This package holds the plinkbox command (play, render, info, pack,
view), the shared and static libraries with the player API for C and C++, its headers, a CMake
package, a pkg-config file and, where built, the GStreamer plugin that plays YM songs in
GStreamer-based media players.")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_STRIP_FILES ON)
include(CPack)
