# Install layout and the Debian package. `cmake --install` puts the daemon
# into bin/, the recogniser's model into share/zelvar-service/, the
# licences and attribution of the model's data into share/doc/zelvar-service/
# and the systemd user unit into lib/systemd/user/. The model is built by
# recogniser_data/build_model into <build>/model/, not by CMake, so it must
# exist before installing.
include(GNUInstallDirs)

set(ZELVAR_MODEL_INSTALL_DIR "${CMAKE_INSTALL_DATADIR}/zelvar-service")
set(ZELVAR_DOC_INSTALL_DIR "${CMAKE_INSTALL_DATADIR}/doc/zelvar-service")
# Where the installed daemon finds its model, relative to its own folder;
# the daemon looks there after the build tree's model/ beside it.
file(RELATIVE_PATH ZELVAR_INSTALLED_MODEL_DIR "/prefix/${CMAKE_INSTALL_BINDIR}"
     "/prefix/${ZELVAR_MODEL_INSTALL_DIR}")
set_property(SOURCE ${PROJECT_SOURCE_DIR}/zelvar_service/model_location.cpp
             TARGET_DIRECTORY zelvar_core APPEND PROPERTY COMPILE_DEFINITIONS
             ZELVAR_INSTALLED_MODEL_DIR="${ZELVAR_INSTALLED_MODEL_DIR}")

install(TARGETS zelvar-service RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

set(ZELVAR_BUILT_MODEL "${PROJECT_BINARY_DIR}/model/zelvar-ner.model")
install(CODE "
  if(NOT EXISTS \"${ZELVAR_BUILT_MODEL}\")
    message(FATAL_ERROR \"no recogniser model at ${ZELVAR_BUILT_MODEL}; \"
            \"build it first: recogniser_data/build_model ${PROJECT_BINARY_DIR}\")
  endif()")
install(FILES ${ZELVAR_BUILT_MODEL} DESTINATION ${ZELVAR_MODEL_INSTALL_DIR})

# The model carries lexicons derived from data under MIT, ODbL, CC BY-SA and
# GPL terms: their attribution and licences travel with it.
install(FILES ${PROJECT_SOURCE_DIR}/recogniser_data/registry/ATTRIBUTION.md
        DESTINATION ${ZELVAR_DOC_INSTALL_DIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/recogniser_data/registry/licences/
        DESTINATION ${ZELVAR_DOC_INSTALL_DIR}/licences)

# The unit names the installed daemon by its absolute path, which is known
# only at install time (cmake --install --prefix, or the package's /usr).
set(ZELVAR_UNIT "${PROJECT_BINARY_DIR}/packaging/zelvar-service.service")
install(CODE "
  set(ZELVAR_INSTALLED_BINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  configure_file(\"${PROJECT_SOURCE_DIR}/packaging/zelvar-service.service.in\"
                 \"${ZELVAR_UNIT}\" @ONLY)")
install(FILES ${ZELVAR_UNIT} DESTINATION lib/systemd/user)

# cpack -G DEB in the build tree. The library dependencies come from the
# daemon's linked libraries (dpkg-shlibdeps, package dpkg-dev).
set(CPACK_PACKAGE_NAME zelvar-service)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "finds sensitive entities in German documents and swaps them for tokens")
set(CPACK_PACKAGE_DESCRIPTION
    "A loopback HTTP daemon that finds persons, companies, addresses, account numbers and other sensitive entities in German legal and financial text, replaces them by deterministic tokens kept in a local vault, and re-identifies them later. Runs as a systemd user service.")
set(CPACK_PACKAGE_CONTACT "Zelvar Service maintainers <maintainers@zelvar.invalid>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "systemd")
set(CPACK_GENERATOR DEB)
include(CPack)
