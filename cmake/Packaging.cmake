# What `cmake --install` puts where, and the packages CPack makes of it:
# a Debian package from the Linux build, a zip from the Windows build.
include(GNUInstallDirs)

if(WIN32)
  # The zip's folder holds the program and its two texts side by side.
  set(vandu_bin_dir .)
  set(vandu_doc_dir .)
else()
  set(vandu_bin_dir ${CMAKE_INSTALL_BINDIR})
  set(vandu_doc_dir ${CMAKE_INSTALL_DATAROOTDIR}/doc/vandu)
  install(FILES doc/vandu.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
install(TARGETS vandu RUNTIME DESTINATION ${vandu_bin_dir})
install(FILES README.md LICENSE DESTINATION ${vandu_doc_dir})

set(VANDU_MAINTAINER "the vandu developers <vandu@example.org>" CACHE STRING
    "The Debian package's maintainer, as \"name <address>\"")

set(CPACK_PACKAGE_NAME vandu)
set(CPACK_PACKAGE_VENDOR "the vandu developers")
set(CPACK_PACKAGE_CONTACT "${VANDU_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "show how much disk space folder trees take")
set(CPACK_PACKAGE_DESCRIPTION
    "vandu walks folder trees and prints, for each, one line per first-level\n"
    "folder with the bytes, estimated space, folders and files of its subtree,\n"
    "the tree's totals and its volume's size and free space. The lines also go\n"
    "to a log, and an HTML report with a table per tree and a bar graph is\n"
    "written, and opened in the browser when there is a desktop session. It\n"
    "can also write the whole tree in ncdu's export format, show what changed\n"
    "since such an export, and make a page of the whole tree to click into.")
string(CONCAT CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME vandu-${PROJECT_VERSION}-win64)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # The files Debian's policy asks of every package, made in the staging
  # folder: the copyright file, the changelog and the manual page, gzipped.
  set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/DebianFiles.cmake)
  set(CPACK_VANDU_SOURCE_DIR ${PROJECT_SOURCE_DIR})
  set(CPACK_VANDU_VERSION ${PROJECT_VERSION})
  set(CPACK_VANDU_PACKAGED ${VANDU_PACKAGED})
endif()
include(CPack)
