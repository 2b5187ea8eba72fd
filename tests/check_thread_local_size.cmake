# Checks that the thread-local storage of each ELF file in FILES, which every
# thread of the process holds once it touches the file's code (a runtime pool
# may have hundreds), is at most MOST_BYTES; and that none of it has a
# destructor, which would keep the library loaded past its unload for as long
# as any thread that touched it lives (frame/thread_exit.hpp says what to use).
cmake_minimum_required(VERSION 3.25)
foreach(FILE IN LISTS FILES)
  execute_process(COMMAND ${READELF} --dyn-syms -W ${FILE} OUTPUT_VARIABLE SYMBOLS RESULT_VARIABLE FAILED)
  if(FAILED)
    message(FATAL_ERROR "${READELF} could not read the symbols of ${FILE}")
  endif()
  if(SYMBOLS MATCHES "__cxa_thread_atexit")
    message(FATAL_ERROR "${FILE} registers a thread_local destructor (__cxa_thread_atexit): it could not be unloaded")
  endif()
  execute_process(COMMAND ${READELF} -lW ${FILE} OUTPUT_VARIABLE SEGMENTS RESULT_VARIABLE FAILED)
  if(FAILED)
    message(FATAL_ERROR "${READELF} could not read ${FILE}")
  endif()
  # "TLS <offset> <virtual> <physical> <file size> <memory size> <flags> <align>"
  if(NOT SEGMENTS MATCHES "\n *TLS +0x[0-9a-f]+ +0x[0-9a-f]+ +0x[0-9a-f]+ +0x[0-9a-f]+ +(0x[0-9a-f]+)")
    message(STATUS "${FILE}: no thread-local storage")
    continue()
  endif()
  math(EXPR BYTES "${CMAKE_MATCH_1}")
  if(BYTES GREATER MOST_BYTES)
    message(FATAL_ERROR "${FILE} holds ${BYTES} bytes of thread-local storage per thread, more than ${MOST_BYTES}")
  endif()
  message(STATUS "${FILE}: ${BYTES} bytes of thread-local storage per thread")
endforeach()
