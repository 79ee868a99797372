# Installing ORNEKA like a desktop program, and its Debian package.
#
#   cmake --install BUILD [--prefix /usr/local]   the programs in bin/, the
#       README, the copyright and the changelog in share/doc/orneka/, the
#       manual pages in share/man/man1/, the desktop entry, the icon (SVG,
#       and a 48 px PNG drawn from it at build time) and the AppStream
#       metadata under share/
#   cpack -G DEB (in BUILD)    the same as a package for /usr, its programs
#       stripped (no debug symbols package); its dependencies are those of the
#       shared libraries the programs link, plus the font package the screen
#       reads, with the lintian override that says why
#
# A program added later is installed by adding its target to ORNEKA_PROGRAMS.
include(GNUInstallDirs)

set(ORNEKA_PROGRAMS orneka orneka-cards)
foreach(program ${ORNEKA_PROGRAMS})
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()
install(PROGRAMS desktop/orneka-launch DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES README.md cmake/deb/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES cmake/deb/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME orneka)
install(FILES desktop/org.orneka.orneka.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES desktop/org.orneka.orneka.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES desktop/orneka.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

find_program(RSVG_CONVERT rsvg-convert REQUIRED)
set(ORNEKA_ICON_PNG ${CMAKE_BINARY_DIR}/icons/48x48/orneka.png)
add_custom_command(OUTPUT ${ORNEKA_ICON_PNG}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icons/48x48
  COMMAND ${RSVG_CONVERT} -w 48 -h 48 -o ${ORNEKA_ICON_PNG} ${CMAKE_SOURCE_DIR}/desktop/orneka.svg
  DEPENDS ${CMAKE_SOURCE_DIR}/desktop/orneka.svg
  COMMENT "Drawing the 48 px icon")
add_custom_target(orneka_icon ALL DEPENDS ${ORNEKA_ICON_PNG})
install(FILES ${ORNEKA_ICON_PNG} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/48x48/apps)

# The version is the program's own (app/app_state.h), in one place; the
# package's revision follows it.
file(STRINGS ${CMAKE_SOURCE_DIR}/app/app_state.h version_line REGEX "ORNEKA_VERSION = \"[0-9.]+\"")
string(REGEX MATCH "[0-9][0-9.]*" ORNEKA_PACKAGE_VERSION "${version_line}")
set(ORNEKA_PACKAGE_RELEASE 1)
set(ORNEKA_DEB_VERSION ${ORNEKA_PACKAGE_VERSION}-${ORNEKA_PACKAGE_RELEASE})
set(ORNEKA_MAINTAINER "The ORNEKA developers <orneka@orneka.org>" CACHE STRING
    "Maintainer of the Debian package, a name and an address")

# Files compressed as Debian wants them (gzip -9n: no name, no time stamp):
# the manual pages and the package's changelog.
find_program(GZIP gzip REQUIRED)
set(ORNEKA_GZIPPED)
function(orneka_gzip source output)
  add_custom_command(OUTPUT ${output}
    COMMAND ${GZIP} -9nc ${source} > ${output}
    DEPENDS ${source}
    COMMENT "Compressing ${output}")
  set(ORNEKA_GZIPPED ${ORNEKA_GZIPPED} ${output} PARENT_SCOPE)
endfunction()
foreach(page orneka orneka-cards orneka-launch)
  orneka_gzip(${CMAKE_SOURCE_DIR}/docs/man/${page}.1 ${CMAKE_BINARY_DIR}/man/${page}.1.gz)
  install(FILES ${CMAKE_BINARY_DIR}/man/${page}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
configure_file(cmake/deb/changelog.in ${CMAKE_BINARY_DIR}/deb/changelog.Debian @ONLY)
orneka_gzip(${CMAKE_BINARY_DIR}/deb/changelog.Debian ${CMAKE_BINARY_DIR}/deb/changelog.Debian.gz)
install(FILES ${CMAKE_BINARY_DIR}/deb/changelog.Debian.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/man ${CMAKE_BINARY_DIR}/deb)
add_custom_target(orneka_gzipped ALL DEPENDS ${ORNEKA_GZIPPED})

set(CPACK_PACKAGE_NAME orneka)
set(CPACK_PACKAGE_VERSION ${ORNEKA_PACKAGE_VERSION})
set(CPACK_PACKAGE_VENDOR "The ORNEKA developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Japanese business-card manager")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "ORNEKA keeps one card for every person met in a dBASE III table with four\n"
       "NDX indexes, on Japanese screens: browse, edit, narrow, print, exchange as\n"
       "comma-separated text and dial through a modem.")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_CONTACT "${ORNEKA_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ORNEKA_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_RELEASE ${ORNEKA_PACKAGE_RELEASE})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The scan command's recogniser models (data: not found by shlibdeps).
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "xfonts-shinonome, tesseract-ocr-jpn, tesseract-ocr-jpn-vert, tesseract-ocr-osd, tesseract-ocr-eng")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-ipafont-mincho, libmecab2, mecab-ipadic-utf8")
set(CPACK_GENERATOR DEB)
include(CPack)
