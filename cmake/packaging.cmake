# Installing Blandify like any other program, and the Debian package.
#
# `cmake --install` puts everything in its usual place under the prefix: the
# executable in bin/, the window module in lib/blandify/ (rules beside their
# targets), and here the menu entry, icons, AppStream metadata, manual page,
# bash completion and the package's documentation files. CPack's DEB
# generator packages exactly what these rules install, so the package and a
# plain install cannot drift apart; `scripts/package` builds it.
set(BLANDIFY_APP_ID org.blandify.Blandify)
set(BLANDIFY_RELEASE_DATE 2026-12-16)
set(BLANDIFY_DIST_OUT ${CMAKE_BINARY_DIR}/dist)

# Debian wants compressed manual pages and changelogs, without time stamps so
# that two builds of the same sources give the same package.
find_program(BLANDIFY_GZIP gzip REQUIRED)
set(BLANDIFY_DIST_FILES)
foreach(pair "doc/blandify.1|blandify.1.gz" "dist/debian/changelog|changelog.gz")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 source)
  list(GET pair 1 output)
  add_custom_command(OUTPUT ${BLANDIFY_DIST_OUT}/${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${BLANDIFY_DIST_OUT}
    COMMAND ${BLANDIFY_GZIP} -9nc ${CMAKE_SOURCE_DIR}/${source} > ${BLANDIFY_DIST_OUT}/${output}
    DEPENDS ${CMAKE_SOURCE_DIR}/${source}
    COMMENT "Compressing ${source}")
  list(APPEND BLANDIFY_DIST_FILES ${BLANDIFY_DIST_OUT}/${output})
endforeach()

install(FILES ${BLANDIFY_DIST_OUT}/blandify.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES dist/bash-completion/blandify DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions)
install(FILES dist/debian/copyright ${BLANDIFY_DIST_OUT}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

if(TARGET blandify_window)
  # The icon theme gets the window's own artwork, scaled at build time.
  # Debian's python3 has PIL (scripts/install-deps installs python3-pil); a
  # python3 found first on PATH may not.
  find_program(BLANDIFY_PYTHON NAMES python3 HINTS /usr/bin REQUIRED)
  execute_process(COMMAND ${BLANDIFY_PYTHON} -c "import PIL" RESULT_VARIABLE pil_missing OUTPUT_QUIET ERROR_QUIET)
  if(pil_missing)
    message(FATAL_ERROR "${BLANDIFY_PYTHON} cannot import PIL, which scales the application icon: "
                        "run scripts/install-deps (python3-pil)")
  endif()
  set(BLANDIFY_ICON_SOURCE ${CMAKE_SOURCE_DIR}/frontend/public/icon.png)
  add_custom_command(OUTPUT ${BLANDIFY_DIST_OUT}/icons.stamp
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${BLANDIFY_DIST_OUT}/icons
    COMMAND ${BLANDIFY_PYTHON} ${CMAKE_SOURCE_DIR}/dist/make-icons.py ${BLANDIFY_ICON_SOURCE}
            ${BLANDIFY_DIST_OUT}/icons ${BLANDIFY_APP_ID}
    COMMAND ${CMAKE_COMMAND} -E touch ${BLANDIFY_DIST_OUT}/icons.stamp
    DEPENDS ${BLANDIFY_ICON_SOURCE} ${CMAKE_SOURCE_DIR}/dist/make-icons.py
    COMMENT "Scaling the application icon")
  list(APPEND BLANDIFY_DIST_FILES ${BLANDIFY_DIST_OUT}/icons.stamp)
  configure_file(dist/${BLANDIFY_APP_ID}.metainfo.xml.in ${BLANDIFY_DIST_OUT}/${BLANDIFY_APP_ID}.metainfo.xml @ONLY)

  install(FILES dist/${BLANDIFY_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)
  install(FILES ${BLANDIFY_DIST_OUT}/${BLANDIFY_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/metainfo)
  install(DIRECTORY ${BLANDIFY_DIST_OUT}/icons/ DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons)
endif()
add_custom_target(blandify_dist ALL DEPENDS ${BLANDIFY_DIST_FILES})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME blandify)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Blandify developers")
set(CPACK_PACKAGE_CONTACT "The Blandify developers <developers@blandify.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# The dependencies are read off the installed binaries by dpkg-shlibdeps;
# to them come the programs WebKit runs the window's page with, in its
# sandbox (the window refuses to start without them).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "bubblewrap, xdg-dbus-proxy")
# Opening a cleaned file from the window hands it to xdg-open (gio open
# otherwise).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"clean metadata from Office documents and PDF files
Blandify finds and cleans the metadata that .docx, .xlsx, .pptx and PDF
files carry before they are shared: author, last-saved-by, company,
manager, generator names, dates, custom properties, XMP, and parts such
as comments, notes and revisions. It explains each field in plain words,
flags values that name a document generator, rates each file, and writes
a cleaned copy, or replaces the original after a verified backup.
Everything runs locally.
.
It is a command-line tool (inspect, report, normalize, clean, batch; text
or JSON) and, started without arguments, a desktop window.")
include(CPack)
