# What `cmake --install` puts under the prefix:
#   lib/libtessella.so.MAJOR.MINOR.PATCH, .so.MAJOR (the soname), .so
#   lib/libtessella_maps.so.MAJOR.MINOR.PATCH, .so.MAJOR, .so (the picture library)
#   lib/libtessella_jobs.so.MAJOR.MINOR.PATCH, .so.MAJOR, .so (the windowed jobs)
#   lib/libtessella_warp.so.MAJOR.MINOR.PATCH, .so.MAJOR, .so (the warp library)
#   include/tessella.h, include/tessella_maps.h, include/tessella_jobs.h, include/tessella_warp.h
#   bin/tessella (RPATH $ORIGIN/../lib, so it runs without LD_LIBRARY_PATH)
#   lib/cmake/Tessella/ (find_package(Tessella) -> Tessella::tessella, Tessella::tessella_maps,
#   Tessella::tessella_jobs, Tessella::tessella_warp)
#   lib/pkgconfig/tessella.pc
#   share/man/man1/tessella.1
#   the Python binding: lib/python3/dist-packages/tessella/ under /usr, else
#   lib/python3.X/dist-packages/tessella/ (X of the Python found at configure
#   time), so Debian's python3 imports it from /usr and /usr/local alike
include(CMakePackageConfigHelpers)

set(TESSELLA_CMAKE_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Tessella)
set(TESSELLA_PYTHON_INSTALL_DIR ""
    CACHE STRING "Where the Python package goes, relative to the prefix (empty: chosen by prefix)")
# Debian's python3 reads /usr/lib/python3/dist-packages and
# /usr/local/lib/python3.X/dist-packages; the prefix is known only at install
# time (cmake --install --prefix), so the folder is chosen then.
set(TESSELLA_PYTHON_VERSIONED_DIR lib/python3/dist-packages)
find_program(TESSELLA_INSTALL_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
find_program(TESSELLA_INSTALL_PYTHON NAMES python3)
if(TESSELLA_INSTALL_PYTHON)
  execute_process(COMMAND ${TESSELLA_INSTALL_PYTHON} -c
                  "import sys; print('%d.%d' % sys.version_info[:2])"
                  OUTPUT_VARIABLE _python_version OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE _python_failed ERROR_QUIET)
  if(_python_failed EQUAL 0 AND _python_version MATCHES "^3\\.[0-9]+$")
    set(TESSELLA_PYTHON_VERSIONED_DIR lib/python${_python_version}/dist-packages)
  endif()
endif()

install(TARGETS tessella tessella_maps tessella_jobs tessella_warp tessella_convert
        EXPORT TessellaTargets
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
install(CODE "
  set(python_dir \"${TESSELLA_PYTHON_INSTALL_DIR}\")
  if(NOT python_dir)
    if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
      set(python_dir lib/python3/dist-packages)
    else()
      set(python_dir ${TESSELLA_PYTHON_VERSIONED_DIR})
    endif()
  endif()
  file(INSTALL \"${CMAKE_SOURCE_DIR}/python/tessella\"
       DESTINATION \"\${CMAKE_INSTALL_PREFIX}/\${python_dir}\"
       PATTERN __pycache__ EXCLUDE PATTERN \"*.pyc\" EXCLUDE PATTERN \"_installed.py\" EXCLUDE)
  file(RELATIVE_PATH library_folder \"\${CMAKE_INSTALL_PREFIX}/\${python_dir}/tessella\"
       \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}\")
  file(WRITE \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${python_dir}/tessella/_installed.py\"
\"# Written at install time: the library's folder relative to this package.\\n\"
\"LIBRARY_FOLDER = '\${library_folder}'\\n\"
\"LIBRARY_NAME = 'libtessella.so.${PROJECT_VERSION_MAJOR}'\\n\"
\"MAPS_LIBRARY_NAME = 'libtessella_maps.so.${PROJECT_VERSION_MAJOR}'\\n\"
\"JOBS_LIBRARY_NAME = 'libtessella_jobs.so.${PROJECT_VERSION_MAJOR}'\\n\")")
