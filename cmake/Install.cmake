# Installing TALLIVO and packaging it for Debian. Everything installs as the component "tallivo":
#   bin/tallivo                                  the program
#   share/man/man1/tallivo.1.gz                  the manual page, built from doc/tallivo.1.scd
#   share/bash-completion/completions/tallivo    the bash completion
#   share/doc/tallivo/                           README.md, copyright, changelog.gz
# under the prefix given to `cmake --install` (PREFIX in the Makefile) and $DESTDIR. The version
# in all of them is the project's version. cmake/Uninstall.cmake takes the same files away.
include(GNUInstallDirs)
find_program(TALLIVO_SCDOC scdoc REQUIRED)
find_program(TALLIVO_GZIP gzip REQUIRED)

# The date the manual page and the changelog carry: the last commit's, so that a build of the
# same commit gives the same files; the configure time outside git.
execute_process(COMMAND git -C ${CMAKE_SOURCE_DIR} log -1 --format=%ct
                OUTPUT_VARIABLE tallivo_source_epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT tallivo_source_epoch MATCHES "^[0-9]+$")
  string(TIMESTAMP tallivo_source_epoch "%s" UTC)
endif()
set(ENV{SOURCE_DATE_EPOCH} ${tallivo_source_epoch})
string(TIMESTAMP TALLIVO_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
unset(ENV{SOURCE_DATE_EPOCH})

# The package's maintainer: DEBFULLNAME and DEBEMAIL as Debian's tools take them, else the git
# identity of whoever builds it.
if(DEFINED ENV{DEBEMAIL})
  set(tallivo_maintainer_default "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
else()
  execute_process(COMMAND git -C ${CMAKE_SOURCE_DIR} config user.name
                  OUTPUT_VARIABLE git_name OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  execute_process(COMMAND git -C ${CMAKE_SOURCE_DIR} config user.email
                  OUTPUT_VARIABLE git_email OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(git_email)
    set(tallivo_maintainer_default "${git_name} <${git_email}>")
  else()
    set(tallivo_maintainer_default "TALLIVO maintainers <tallivo@localhost>")
  endif()
endif()
set(TALLIVO_MAINTAINER "${tallivo_maintainer_default}" CACHE STRING "The Debian package's maintainer")

# The manual page: the version filled in at configure time, rendered by scdoc (without
# hyphenation, which breaks option names) and compressed (gzip -n: no name or time stamp inside)
# at build time.
set(tallivo_doc_dir ${CMAKE_BINARY_DIR}/doc)
configure_file(${CMAKE_SOURCE_DIR}/doc/tallivo.1.scd ${tallivo_doc_dir}/tallivo.1.scd @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/dist/deb/changelog.in ${tallivo_doc_dir}/changelog @ONLY)
add_custom_command(
  OUTPUT ${tallivo_doc_dir}/tallivo.1 ${tallivo_doc_dir}/tallivo.1.gz ${tallivo_doc_dir}/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${tallivo_source_epoch}
          sh -c "${TALLIVO_SCDOC} < tallivo.1.scd | sed '/^[.]TH /a .nh' > tallivo.1.new && mv tallivo.1.new tallivo.1"
  COMMAND ${TALLIVO_GZIP} -9nf -k tallivo.1 changelog
  WORKING_DIRECTORY ${tallivo_doc_dir}
  DEPENDS ${tallivo_doc_dir}/tallivo.1.scd ${tallivo_doc_dir}/changelog
  COMMENT "Building the manual page tallivo.1"
  VERBATIM)
add_custom_target(tallivo_manual ALL DEPENDS ${tallivo_doc_dir}/tallivo.1.gz ${tallivo_doc_dir}/changelog.gz)

install(TARGETS tallivo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tallivo)
install(FILES ${tallivo_doc_dir}/tallivo.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tallivo)
install(FILES ${CMAKE_SOURCE_DIR}/dist/completion/tallivo
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions COMPONENT tallivo)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/dist/deb/copyright
              ${tallivo_doc_dir}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT tallivo)

# `make uninstall` runs this script; it knows the folder that is TALLIVO's own.
configure_file(${CMAKE_SOURCE_DIR}/cmake/Uninstall.cmake.in ${CMAKE_BINARY_DIR}/uninstall.cmake @ONLY)

# The Debian package (cpack -G DEB, run by `make deb` in a build configured with prefix /usr).
# Its dependencies are those of the binary's shared libraries, found by dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tallivo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "disk cataloguing program for diskettes, disk images and folders")
# The extended description below the summary line: CPack indents each line and turns the empty
# line into Debian's paragraph mark.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "TALLIVO files every file and directory of the diskettes put into a drive
(name, size, diskette, directory, comment, free space) into a named
catalog, and answers later without the diskettes: where a file lies, what
a diskette holds, how full every diskette is. A diskette is a host folder,
a FAT12/16/32 disk image, an ISO 9660 CD or DVD image, or a block device
such as a USB stick.

It runs as an 80x25 menu program in the terminal, or from the shell and
scripts with commands that catalogue many diskettes at once, search,
list, find duplicates and check catalogs, with text, CSV or JSON output.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TALLIVO_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};tallivo;/")
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/package)
include(CPack)
