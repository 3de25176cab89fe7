# What `cmake --install` lays out, and the Debian package built by `cpack -G DEB`
# (scripts/package.sh). Paths are relative to the install prefix.

# Fixed lib/, not CMAKE_INSTALL_LIBDIR (lib/<multiarch> on Debian): udev reads
# rules from /usr/lib/udev/rules.d and /usr/local/lib/udev/rules.d, and from no
# other prefix.
set(TARNSCOPE_UDEV_RULES_DIR lib/udev/rules.d)
set(TARNSCOPE_UDEV_PREFIXES /usr /usr/local)
if(NOT CMAKE_INSTALL_PREFIX IN_LIST TARNSCOPE_UDEV_PREFIXES)
  message(STATUS "udev does not read rules under ${CMAKE_INSTALL_PREFIX}: after installing, copy "
                 "${CMAKE_INSTALL_PREFIX}/${TARNSCOPE_UDEV_RULES_DIR}/70-tarnscope.rules to /etc/udev/rules.d")
endif()

install(FILES ${PROJECT_SOURCE_DIR}/packaging/70-tarnscope.rules DESTINATION ${TARNSCOPE_UDEV_RULES_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/tarnscope.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# The .rep type; the desktop's triggers rebuild the MIME cache from it.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/tarnscope-report.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
        RENAME tarnscope.xml)

# Icons: the 64-pixel one drawn pixel by pixel, the others rendered from the
# scalable one, which is installed too.
install(FILES ${PROJECT_SOURCE_DIR}/resources/tarnscope.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/64x64/apps)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/icons/tarnscope.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
find_program(TARNSCOPE_RSVG_CONVERT rsvg-convert REQUIRED)
foreach(size 48 128 256)
  set(icon ${PROJECT_BINARY_DIR}/packaging/icons/${size}x${size}/tarnscope.png)
  add_custom_command(OUTPUT ${icon}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/packaging/icons/${size}x${size}
                     COMMAND ${TARNSCOPE_RSVG_CONVERT} -w ${size} -h ${size} -o ${icon}
                             ${PROJECT_SOURCE_DIR}/packaging/icons/tarnscope.svg
                     DEPENDS ${PROJECT_SOURCE_DIR}/packaging/icons/tarnscope.svg)
  list(APPEND TARNSCOPE_ICONS ${icon})
  install(FILES ${icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
add_custom_target(tarnscope_icons ALL DEPENDS ${TARNSCOPE_ICONS})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/scenarios/ DESTINATION ${CMAKE_INSTALL_DATADIR}/tarnscope/scenarios
        FILES_MATCHING PATTERN "*.json")
# docs/ keeps its name so that the README's links and pictures still resolve.
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs DESTINATION ${CMAKE_INSTALL_DOCDIR} FILES_MATCHING PATTERN "*.md"
        PATTERN "*.png" PATTERN "*.json")

# Manual pages go compressed, as Debian installs them.
foreach(page tarnscope.1 tarnscope-cli.1)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/man/${page} ${PROJECT_BINARY_DIR}/packaging/man/${page} COPYONLY)
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/packaging/man/${page}.gz
                     COMMAND gzip -9 -n -k -f ${page}
                     WORKING_DIRECTORY ${PROJECT_BINARY_DIR}/packaging/man
                     DEPENDS ${PROJECT_BINARY_DIR}/packaging/man/${page})
  list(APPEND TARNSCOPE_MAN_PAGES ${PROJECT_BINARY_DIR}/packaging/man/${page}.gz)
endforeach()
add_custom_target(tarnscope_man_pages ALL DEPENDS ${TARNSCOPE_MAN_PAGES})
install(FILES ${TARNSCOPE_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# Who publishes the package, in one place: the package's Maintainer field, its
# changelog and copyright file, and the AppStream metainfo take it from here.
set(TARNSCOPE_PACKAGE_MAINTAINER "Tarnscope maintainers <maintainers@users.noreply.c-seed-ae2a15d0.example>"
    CACHE STRING "Maintainer of the Debian package: Name <e-mail>")
if(NOT TARNSCOPE_PACKAGE_MAINTAINER MATCHES "^([^<]+[^< ]) <([^>@]+@[^>]+)>$")
  message(FATAL_ERROR "TARNSCOPE_PACKAGE_MAINTAINER must read 'Name <e-mail>': ${TARNSCOPE_PACKAGE_MAINTAINER}")
endif()
set(TARNSCOPE_PACKAGE_MAINTAINER_NAME "${CMAKE_MATCH_1}")
set(TARNSCOPE_PACKAGE_MAINTAINER_EMAIL "${CMAKE_MATCH_2}")
set(TARNSCOPE_DEBIAN_REVISION 1)
set(TARNSCOPE_DEBIAN_VERSION "${PROJECT_VERSION}-${TARNSCOPE_DEBIAN_REVISION}")

# The AppStream id is the homepage's host name reversed: tarnscope.example.org
# gives org.example.tarnscope.
string(REGEX REPLACE "^[a-z]+://([^/]+).*$" "\\1" TARNSCOPE_HOMEPAGE_HOST "${PROJECT_HOMEPAGE_URL}")
string(REPLACE "." ";" TARNSCOPE_HOMEPAGE_LABELS "${TARNSCOPE_HOMEPAGE_HOST}")
list(REVERSE TARNSCOPE_HOMEPAGE_LABELS)
list(JOIN TARNSCOPE_HOMEPAGE_LABELS "." TARNSCOPE_APPSTREAM_ID)

# Software centres offer the program when a known frame is plugged in: the
# vendor:product pairs of the udev rule.
file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/70-tarnscope.rules TARNSCOPE_RULE_LINES REGEX "idVendor")
set(TARNSCOPE_APPSTREAM_MODALIASES "")
foreach(line IN LISTS TARNSCOPE_RULE_LINES)
  string(REGEX MATCH "idVendor}==\"([0-9a-f]+)\".*idProduct}==\"([0-9a-f]+)\"" ignored "${line}")
  string(TOUPPER "${CMAKE_MATCH_1}" vendor)
  string(TOUPPER "${CMAKE_MATCH_2}" product)
  string(APPEND TARNSCOPE_APPSTREAM_MODALIASES "    <modalias>usb:v${vendor}p${product}d*</modalias>\n")
endforeach()
string(STRIP "${TARNSCOPE_APPSTREAM_MODALIASES}" TARNSCOPE_APPSTREAM_MODALIASES)
string(PREPEND TARNSCOPE_APPSTREAM_MODALIASES "    ")

execute_process(COMMAND date -u -R -d "${TARNSCOPE_RELEASE_DATE}" OUTPUT_VARIABLE TARNSCOPE_RELEASE_DATE_RFC2822
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)

configure_file(${PROJECT_SOURCE_DIR}/packaging/tarnscope.metainfo.xml.in
               ${PROJECT_BINARY_DIR}/packaging/${TARNSCOPE_APPSTREAM_ID}.metainfo.xml @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/packaging/${TARNSCOPE_APPSTREAM_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/copyright.in ${PROJECT_BINARY_DIR}/packaging/copyright @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/changelog.in ${PROJECT_BINARY_DIR}/packaging/changelog.Debian
               @ONLY)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/packaging/changelog.Debian.gz
                   COMMAND gzip -9 -n -k -f changelog.Debian
                   WORKING_DIRECTORY ${PROJECT_BINARY_DIR}/packaging
                   DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog.Debian)
add_custom_target(tarnscope_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog.Debian.gz)
install(FILES ${PROJECT_BINARY_DIR}/packaging/changelog.Debian.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME tarnscope)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarnscope)
set(CPACK_PACKAGE_CONTACT "${TARNSCOPE_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "diagnosis tool for infrared touch frames")
# Lines as they appear in the package's description, under 80 columns.
set(CPACK_PACKAGE_DESCRIPTION
    "Tarnscope connects an infrared touch frame over USB, scans its X and Y axes
and shows the faulty boards, flat cables and LEDs as a picture of the frame,
runs a guided touch test that lists the positions the frame never reported,
and saves the results as one .rep archive for the maker.

The package holds the window program tarnscope, the command-line tool
tarnscope-cli for scripts and factory lines, example scenarios of the
simulated frame, and a udev rule that lets the user at the local seat open
the frames without root.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${TARNSCOPE_DEBIAN_REVISION})
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${PROJECT_HOMEPAGE_URL}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps derives the library dependencies from the programs; fonts
# are loaded at run time, so they are named by hand: Arial's metric twin for
# the picture and a CJK face for the settings dialog's Chinese label.
set(TARNSCOPE_FONT_DEPENDS "fonts-liberation, fonts-wqy-microhei | fonts-noto-cjk")
find_program(TARNSCOPE_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(TARNSCOPE_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${TARNSCOPE_FONT_DEPENDS}")
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
      "libqt6widgets6, libqt6gui6, libqt6core6, libudev1, libminizip1, zlib1g, libstdc++6, ${TARNSCOPE_FONT_DEPENDS}")
endif()

# One script serves as postinst and postrm: it reloads the udev rules.
foreach(script postinst postrm)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/reload-udev-rules.sh ${PROJECT_BINARY_DIR}/packaging/${script}
                 COPYONLY)
  list(APPEND CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/packaging/${script})
endforeach()
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build[^/]*/")

include(CPack)
