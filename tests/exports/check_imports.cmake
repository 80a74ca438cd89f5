# A library imports nothing that throws a C++ exception: no throw or rethrow,
# none of the standard library's __throw_* helpers, no operator new that
# throws bad_alloc (the nothrow forms are fine). Its calls run inside SQLite's
# callbacks and under a C host, through which no exception may unwind.
# cmake -DLIBRARY=FILE -P check_imports.cmake
execute_process(COMMAND nm -D --undefined-only ${LIBRARY} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REPLACE "\n" ";" lines "${out}")
set(throwing)
set(count 0)
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^ *[Uw] ([^@ ]+)")
    continue()
  endif()
  math(EXPR count "${count} + 1")
  set(symbol ${CMAKE_MATCH_1})
  if(symbol MATCHES "^(__cxa_throw|__cxa_rethrow|__cxa_allocate_exception|_ZSt[0-9]+__throw_.*|_Zn[wa][jm](St11align_val_t)?)$")
    list(APPEND throwing ${symbol})
  endif()
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "nm listed no imports of ${LIBRARY}")
endif()
if(throwing)
  message(FATAL_ERROR "${LIBRARY} imports what throws: ${throwing}")
endif()
