# The site: the README as its front page, the guide (docs/*.md) and the
# reference of the public headers, made by Doxygen into <build>/docs/html by
# the `docs` target (make docs), and installed from there by the `docs`
# component when it has been made.
include(GNUInstallDirs)
find_program(MIREVO_DOXYGEN doxygen)
set(MIREVO_SITE ${PROJECT_BINARY_DIR}/docs)
if(MIREVO_DOXYGEN)
  add_custom_target(docs
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${MIREVO_SITE}/made
    COMMAND ${CMAKE_COMMAND} -E make_directory ${MIREVO_SITE}/made
    COMMAND ${CMAKE_COMMAND} -E env MIREVO_SOURCE=${PROJECT_SOURCE_DIR} MIREVO_DOCS_OUT=${MIREVO_SITE}/made
            MIREVO_VERSION=${PROJECT_VERSION} ${MIREVO_DOXYGEN} ${PROJECT_SOURCE_DIR}/docs/Doxyfile
    # A site that failed half-way never replaces the one that was there.
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${MIREVO_SITE}/html
    COMMAND ${CMAKE_COMMAND} -E rename ${MIREVO_SITE}/made/html ${MIREVO_SITE}/html
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${MIREVO_SITE}/made
    COMMENT "The site: ${MIREVO_SITE}/html/index.html"
    VERBATIM)
endif()
install(DIRECTORY ${MIREVO_SITE}/html DESTINATION ${CMAKE_INSTALL_DOCDIR} OPTIONAL COMPONENT docs)
mirevo_say_if_not_built(docs ${MIREVO_SITE}/html/index.html
                        "the site ${CMAKE_INSTALL_DOCDIR}/html (the docs target, make docs, makes it)")
