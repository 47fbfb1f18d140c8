# What `cmake --install` puts under the prefix:
#   lib/libtessella.so.MAJOR.MINOR.PATCH, .so.MAJOR (the soname), .so
#   lib/libtessella_maps.so.MAJOR.MINOR.PATCH, .so.MAJOR, .so (the picture library)
#   include/tessella.h, include/tessella_maps.h
#   bin/tessella (RPATH $ORIGIN/../lib, so it runs without LD_LIBRARY_PATH)
#   lib/cmake/Tessella/ (find_package(Tessella) -> Tessella::tessella, Tessella::tessella_maps)
#   lib/pkgconfig/tessella.pc
#   share/man/man1/tessella.1
#   lib/python3/dist-packages/tessella/ (the Python binding)
include(CMakePackageConfigHelpers)

set(TESSELLA_CMAKE_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Tessella)
set(TESSELLA_PYTHON_INSTALL_DIR lib/python3/dist-packages
    CACHE STRING "Where the Python package goes, relative to the prefix")

install(TARGETS tessella tessella_maps EXPORT TessellaTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS tessella_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# GDAL is linked privately into the shared library, so the package asks its
# users for nothing more.
install(EXPORT TessellaTargets NAMESPACE Tessella:: FILE TessellaTargets.cmake
        DESTINATION ${TESSELLA_CMAKE_INSTALL_DIR})
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/TessellaConfig.cmake.in
                              ${CMAKE_BINARY_DIR}/TessellaConfig.cmake
                              INSTALL_DESTINATION ${TESSELLA_CMAKE_INSTALL_DIR})
# The soname carries the major number: a package of another major is another
# library.
write_basic_package_version_file(${CMAKE_BINARY_DIR}/TessellaConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/TessellaConfig.cmake
              ${CMAKE_BINARY_DIR}/TessellaConfigVersion.cmake
        DESTINATION ${TESSELLA_CMAKE_INSTALL_DIR})

file(RELATIVE_PATH TESSELLA_PC_TO_PREFIX ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig
     ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" TESSELLA_PC_TO_PREFIX "${TESSELLA_PC_TO_PREFIX}")
configure_file(${CMAKE_SOURCE_DIR}/cmake/tessella.pc.in ${CMAKE_BINARY_DIR}/tessella.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/tessella.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The man page is drawn from the built program's own --help. Should that
# fail (no help2man, a program that cannot run here), a short page written
# from the same facts takes its place, so the build and install never stop
# for documentation.
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/tessella.1
  COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:tessella_cli>
          -DVERSION=${PROJECT_VERSION} -DOUTPUT=${CMAKE_BINARY_DIR}/tessella.1
          -P ${CMAKE_SOURCE_DIR}/cmake/make_man_page.cmake
  DEPENDS tessella_cli ${CMAKE_SOURCE_DIR}/cmake/make_man_page.cmake
  COMMENT "Writing the tessella man page"
  VERBATIM)
add_custom_target(tessella_man_page ALL DEPENDS ${CMAKE_BINARY_DIR}/tessella.1)
install(FILES ${CMAKE_BINARY_DIR}/tessella.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The Python package, with a note of where the library lies relative to it.
file(RELATIVE_PATH TESSELLA_PYTHON_TO_LIBRARY
     ${CMAKE_INSTALL_PREFIX}/${TESSELLA_PYTHON_INSTALL_DIR}/tessella
     ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/python/tessella
        DESTINATION ${TESSELLA_PYTHON_INSTALL_DIR}
        PATTERN __pycache__ EXCLUDE PATTERN "*.pyc" EXCLUDE PATTERN "_installed.py" EXCLUDE)
install(CODE "
  file(WRITE \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${TESSELLA_PYTHON_INSTALL_DIR}/tessella/_installed.py\"
\"# Written at install time: the library's folder relative to this package.\\n\"
\"LIBRARY_FOLDER = '${TESSELLA_PYTHON_TO_LIBRARY}'\\n\"
\"LIBRARY_NAME = 'libtessella.so.${PROJECT_VERSION_MAJOR}'\\n\"
\"MAPS_LIBRARY_NAME = 'libtessella_maps.so.${PROJECT_VERSION_MAJOR}'\\n\")")
