# Writes OUTPUT, the man page of PROGRAM, with help2man from the program's
# --help; the version is the library's (help2man does not run --version).
# Without help2man, or when the program does not answer, a short written page
# takes its place.
find_program(HELP2MAN help2man)
set(written FALSE)
if(HELP2MAN)
  set(ENV{ASAN_OPTIONS} "detect_leaks=0")
  execute_process(
    COMMAND ${HELP2MAN} --no-info --no-discard-stderr --version-string=${VERSION}
            "--name=raster-layer engine: inspect, query, convert and render map layers"
            --output=${OUTPUT}.new ${PROGRAM}
    RESULT_VARIABLE result OUTPUT_QUIET ERROR_QUIET TIMEOUT 60)
  if(result EQUAL 0 AND EXISTS ${OUTPUT}.new)
    file(SIZE ${OUTPUT}.new size)
    if(size GREATER 200)
      file(RENAME ${OUTPUT}.new ${OUTPUT})
      set(written TRUE)
    endif()
  endif()
  file(REMOVE ${OUTPUT}.new)
endif()
if(NOT written)
  message(STATUS "help2man gave no page; writing a short one")
  file(WRITE ${OUTPUT}
".TH TESSELLA 1 \"\" \"tessella ${VERSION}\" \"User Commands\"
.SH NAME
tessella \\- raster-layer engine: inspect, query, convert and render map layers
.SH SYNOPSIS
.B tessella
\\fICOMMAND\\fR [\\fIOPTIONS\\fR]
.SH DESCRIPTION
Run
.B tessella --help
for the commands and
.B tessella COMMAND --help
for the options of one command.
")
endif()
