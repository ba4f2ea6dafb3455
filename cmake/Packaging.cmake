# Installation and the Debian package.
#
#   cmake --install build [--prefix P]   bin/zandrel, zandrel-image, zandrel-report, their manual pages in
#                                        share/man/man1, the user's README and the rescue
#                                        walk-through doc/rescue.md (compressed) and the
#                                        copyright notice with the licence in share/doc/zandrel,
#                                        the bash completions where bash-completion looks
#   cpack -G DEB (in the build folder)   zandrel_<version>_<arch>.deb: the same files under /usr,
#                                        with the Debian changelog beside the README
#
# The version is project(... VERSION ...)'s, the one the program's banner shows.
include(GNUInstallDirs)

# Folders made by an installation are 0755 whatever the umask of whoever installs.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

install(TARGETS zandrel zandrel-image zandrel-report RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Manual pages and the changelog are installed compressed with gzip -9n, as Debian wants them:
# the best compression, and no file name or time stamp in the header, so that the same source
# gives the same bytes.
find_program(ZANDREL_GZIP gzip REQUIRED)
set(zandrel_packaging_dir ${PROJECT_BINARY_DIR}/packaging)

# Copies `source` to `name` in the packaging folder and compresses it there; adds the .gz file
# to the list `outputs`.
function(zandrel_gzip source name outputs)
  set(compressed ${zandrel_packaging_dir}/${name}.gz)
  add_custom_command(
    OUTPUT ${compressed}
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${zandrel_packaging_dir}/${name}
    COMMAND ${ZANDREL_GZIP} -9nf ${zandrel_packaging_dir}/${name}
    DEPENDS ${source}
    COMMENT "Compressing ${name}"
    VERBATIM)
  set(${outputs} ${${outputs}} ${compressed} PARENT_SCOPE)
endfunction()

set(zandrel_man_pages)
zandrel_gzip(${PROJECT_SOURCE_DIR}/man/zandrel.1 zandrel.1 zandrel_man_pages)
zandrel_gzip(${PROJECT_SOURCE_DIR}/man/zandrel-image.1 zandrel-image.1 zandrel_man_pages)
zandrel_gzip(${PROJECT_SOURCE_DIR}/man/zandrel-report.1 zandrel-report.1 zandrel_man_pages)
set(zandrel_changelog)
zandrel_gzip(${PROJECT_SOURCE_DIR}/packaging/deb/changelog changelog zandrel_changelog)
# The README of the installed programs; the project's README.md is about its source tree.
set(zandrel_readme)
zandrel_gzip(${PROJECT_SOURCE_DIR}/packaging/README.user README zandrel_readme)
# The whole rescue, which the manual page names; the rest of doc/ is about the source tree.
zandrel_gzip(${PROJECT_SOURCE_DIR}/doc/rescue.md rescue.md zandrel_readme)
add_custom_target(zandrel_packaging_files ALL
                  DEPENDS ${zandrel_man_pages} ${zandrel_changelog} ${zandrel_readme})

install(FILES ${zandrel_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${zandrel_readme} ${zandrel_packaging_dir}/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# bash-completion loads a command's completion from its folder the first time the command is
# completed. The folder is the one its pkg-config file names, taken relative to its prefix so
# that the installation's own prefix applies; without bash-completion, its usual place.
set(zandrel_completions_dir ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND)
  pkg_get_variable(zandrel_completions bash-completion completionsdir)
  pkg_get_variable(zandrel_completions_prefix bash-completion prefix)
  if(zandrel_completions_prefix AND zandrel_completions MATCHES "^${zandrel_completions_prefix}/(.+)$")
    set(zandrel_completions_dir ${CMAKE_MATCH_1})
  endif()
endif()
install(FILES packaging/bash-completion/zandrel packaging/bash-completion/zandrel-image
              packaging/bash-completion/zandrel-report
        DESTINATION ${zandrel_completions_dir})
# Only the package holds the Debian changelog; a plain `cmake --install` leaves it out.
install(FILES ${zandrel_changelog} DESTINATION ${CMAKE_INSTALL_DOCDIR}
        COMPONENT deb EXCLUDE_FROM_ALL)

# The changelog's newest entry must name this version: a version raised without an entry would
# give a package whose changelog belies it.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${PROJECT_SOURCE_DIR}/packaging/deb/changelog)
file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/deb/changelog zandrel_changelog_top LIMIT_COUNT 1)
string(REPLACE "." "\\." zandrel_version_pattern ${PROJECT_VERSION})
if(NOT zandrel_changelog_top MATCHES "^zandrel \\(${zandrel_version_pattern}\\) ")
  message(FATAL_ERROR "packaging/deb/changelog begins with \"${zandrel_changelog_top}\"; "
                      "its newest entry must be for version ${PROJECT_VERSION}")
endif()

set(ZANDREL_PACKAGE_MAINTAINER "The Zandrel team <zandrel@example.org>"
    CACHE STRING "The Maintainer field of the Debian package")

# The copyright notice in Debian's machine-readable form, its licence text taken from LICENSE:
# each line indented by one blank, an empty line written as " .".
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE zandrel_license)
if(NOT zandrel_license MATCHES "\nCopyright \\(c\\) ([^\n]+)\n\n(Redistribution .*[^\n])\n*$")
  message(FATAL_ERROR "LICENSE has no line \"Copyright (c) ...\" followed by the licence text")
endif()
set(zandrel_copyright ${CMAKE_MATCH_1})
string(REPLACE "\n\n" "\n.\n" zandrel_license_text "${CMAKE_MATCH_2}")
string(REPLACE "\n" "\n " zandrel_license_text " ${zandrel_license_text}")
configure_file(${PROJECT_SOURCE_DIR}/packaging/deb/copyright.in ${zandrel_packaging_dir}/copyright
               @ONLY)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zandrel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Zandrel team")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "search a disk for BSD disklabels and UFS1 superblocks")
# The extended description, as dpkg shows it: CPack indents each line and marks the empty one.
set(CPACK_PACKAGE_DESCRIPTION
"Zandrel reads a hard disk or a disk image sector by sector and lists every BSD
disklabel and every UFS1 superblock it meets, with their addresses in LBA and
CHS form: the hints needed to find the slices and file systems of a BSD disk
whose partition table is lost. It only ever reads the disk.

The package also holds zandrel-image, which writes the project's sample disk
and other test images, and zandrel-report, which reads a report back as JSON
or as a proposal for sfdisk that writes the BSD slices back into an MBR.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${ZANDREL_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# Everything a plain installation holds, and the package's own component.
set(CPACK_INSTALL_CMAKE_PROJECTS
    "${PROJECT_BINARY_DIR};${PROJECT_NAME};ALL;/"
    "${PROJECT_BINARY_DIR};${PROJECT_NAME};deb;/")
include(CPack)
