# What `cpack` builds in the build directory: a .deb for Debian 12 and a
# .tar.gz, both of what `cmake --install` puts under the prefix (the stripped
# program, the on-demand library, the manual pages, the completion scripts and
# the documents below).
set(QUORVA_PACKAGE_MAINTAINER "the quorva authors <authors@quorva.dev>" CACHE STRING
    "Who the .deb names as its maintainer")

# Debian's place for the licence and the change log, which lintian requires of
# every package; the archive carries them at the same paths.
set(quorva_doc_dir ${CMAKE_INSTALL_DATADIR}/doc/${PROJECT_NAME})
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${quorva_doc_dir} RENAME copyright)
# A native package's change log, one entry for this version. Its date is
# SOURCE_DATE_EPOCH's when that is set (string(TIMESTAMP) reads it), so a
# rebuild of the same version can give the same bytes.
string(TIMESTAMP quorva_changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(quorva_changelog ${PROJECT_BINARY_DIR}/changelog)
file(WRITE ${quorva_changelog}
     "${PROJECT_NAME} (${PROJECT_VERSION}) stable; urgency=medium\n\n"
     "  * Release ${PROJECT_VERSION}.\n\n"
     " -- ${QUORVA_PACKAGE_MAINTAINER}  ${quorva_changelog_date}\n")
execute_process(COMMAND gzip -9nf ${quorva_changelog} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "gzip ${quorva_changelog}: ${status}")
endif()
install(FILES ${quorva_changelog}.gz DESTINATION ${quorva_doc_dir})
# What lintian is told to accept, with the reason beside each line.
install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME ${PROJECT_NAME})

set(CPACK_GENERATOR DEB TGZ)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR "the quorva authors")
set(CPACK_PACKAGE_CONTACT ${QUORVA_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "command-line tool for Quorva theme and app developers")
set(CPACK_PACKAGE_DESCRIPTION
    "quorva logs in to the Quorva e-commerce platform, manages sandbox dev stores,\n"
    "scaffolds, checks, packages and syncs Liquid themes, previews them live with\n"
    "hot reload, and deploys app manifests.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The completion scripts are read by these shells when they are there.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "bash-completion")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

include(CPack)
