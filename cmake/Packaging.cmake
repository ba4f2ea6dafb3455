# Installation and the Debian package.
#
#   cmake --install build [--prefix P]   bin/zandrel, bin/zandrel-image, their manual pages in
#                                        share/man/man1, the README and the copyright notice in
#                                        share/doc/zandrel
#   cpack -G DEB (in the build folder)   zandrel_<version>_<arch>.deb: the same files under /usr,
#                                        with the Debian changelog beside the README
#
# The version is project(... VERSION ...)'s, the one the program's banner shows.
include(GNUInstallDirs)

# Folders made by an installation are 0755 whatever the umask of whoever installs.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

install(TARGETS zandrel zandrel-image RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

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
set(zandrel_changelog)
zandrel_gzip(${PROJECT_SOURCE_DIR}/packaging/deb/changelog changelog zandrel_changelog)
add_custom_target(zandrel_packaging_files ALL DEPENDS ${zandrel_man_pages} ${zandrel_changelog})

install(FILES ${zandrel_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES README.md packaging/deb/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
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
and other test images.")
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
