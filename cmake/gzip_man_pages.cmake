# cmake -DPAGES=<dir of *.1> -DOUTPUT=<dir> -P gzip_man_pages.cmake
# Compresses each page as Debian asks: gzip -9 without the name and time
# stamp (-n), so the same page always gives the same bytes.
file(GLOB pages "${PAGES}/*.1")
if(NOT pages)
  message(FATAL_ERROR "no manual pages in ${PAGES}")
endif()
file(MAKE_DIRECTORY "${OUTPUT}")
foreach(page IN LISTS pages)
  get_filename_component(name "${page}" NAME)
  execute_process(COMMAND gzip -9nc "${page}" OUTPUT_FILE "${OUTPUT}/${name}.gz" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip ${page}: ${status}")
  endif()
endforeach()
