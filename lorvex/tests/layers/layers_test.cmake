# The layer check (layers.cmake, check_includes.cmake) on a small project of its own, in a scratch
# folder: a part linking one above it is refused when the project is configured, and a table of
# includes is checked, each allowed or refused with the file, the line and the reason.
#   cmake -DLORVEX=<lorvex folder> -DGENERATOR=<generator> -P layers_test.cmake
cmake_minimum_required(VERSION 3.25)
string(RANDOM LENGTH 8 tag)
set(scratch /tmp/lorvex-layers-${tag})
set(tree ${scratch}/tree)
set(failures "")

function(fail text)
  set(failures "${failures}\n  ${text}" PARENT_SCOPE)
endfunction()

# The fixture's parts, bottom first: mid passes low on to whoever links it; top and side keep
# what they link to themselves; user links top.
function(write_project extra)
  file(REMOVE_RECURSE ${tree})
  foreach(part low mid top side user)
    file(WRITE ${tree}/${part}/${part}.h "// ${part}\n")
    file(WRITE ${tree}/${part}/${part}.cpp "int ${part}_code;\n")
  endforeach()
  file(WRITE ${tree}/CMakeLists.txt "cmake_minimum_required(VERSION 3.25)
project(layers_fixture LANGUAGES CXX)
foreach(part low mid top side user)
  add_library(\${part} STATIC \${part}/\${part}.cpp)
endforeach()
target_link_libraries(mid PUBLIC low)
target_link_libraries(top PRIVATE mid)
target_link_libraries(side PRIVATE low)
target_link_libraries(user PRIVATE top)
${extra}
include(${LORVEX}/layers.cmake)
lorvex_layers(low low mid mid top top side side user user)
")
endfunction()

function(configure out_result out_output)
  file(REMOVE_RECURSE ${scratch}/build)
  execute_process(COMMAND ${CMAKE_COMMAND} -G ${GENERATOR} -S ${tree} -B ${scratch}/build
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(${out_result} ${result} PARENT_SCOPE)
  set(${out_output} "${output}" PARENT_SCOPE)
endfunction()

# A part that links one above it: the configuration stops and names both.
write_project("target_link_libraries(low PRIVATE top)")
configure(result output)
if(result EQUAL 0 OR NOT output MATCHES "low \\(low/\\) links top \\(top/\\), which is not below it")
  fail("low linking top was not refused at configure time:\n${output}")
endif()

write_project("")
configure(result output)
if(NOT result EQUAL 0)
  fail("the fixture did not configure:\n${output}")
endif()

# name | file | its text | "" when allowed, else what the refusal says
set(cases
  "own header|low/low.cpp|#include \"low.h\"|"
  "a linked part below|mid/mid.cpp|#include \"low.h\"|"
  "a part passed on by the part linked|top/top.cpp|#include \"low.h\"|"
  "a system header by its path|low/low.cpp|#include <sys/stat.h>|"
  "tests include any part|tests/x_test.cpp|#include \"user.h\"|"
  "a part above|low/low.cpp|#include \"mid.h\"|low/low.cpp:2: low/ includes mid.h of mid/ (it may include only low)"
  "a part beside|side/side.cpp|#include \"mid.h\"|side/side.cpp:2: side/ includes mid.h of mid/"
  "a part the linked part keeps to itself|user/user.cpp|#include \"mid.h\"|user/user.cpp:2: user/ includes mid.h of mid/"
  "a relative path|mid/mid.cpp|#include \"../low/low.h\"|mid/mid.cpp:2: includes \"../low/low.h\" by a path"
  "a path from the root|tests/x_test.cpp|#include \"low/low.h\"|tests/x_test.cpp:2: includes \"low/low.h\" by a path"
  "an absolute path|top/top.cpp|#include </tmp/low.h>|top/top.cpp:2: includes \"/tmp/low.h\" by a path"
  "a header name two parts share|side/low.h|// side's own|side/low.h: a header of that name is in low/ too")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 name)
  list(GET fields 1 file)
  list(GET fields 2 text)
  list(LENGTH fields count)
  set(expected "")
  if(count GREATER 3)
    list(GET fields 3 expected)
  endif()
  set(path ${tree}/${file})
  set(kept "")
  if(EXISTS ${path})
    file(READ ${path} kept)
  endif()
  file(WRITE ${path} "// ${name}\n${text}\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${tree} -DLAYERS=${scratch}/build/layers.txt
    -P ${LORVEX}/check_includes.cmake RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(kept STREQUAL "")
    file(REMOVE ${path})
  else()
    file(WRITE ${path} "${kept}")
  endif()
  string(REGEX REPLACE "\n +" " " output "${output}")
  if(expected STREQUAL "" AND NOT result EQUAL 0)
    fail("${name}: refused, though allowed:\n${output}")
  elseif(NOT expected STREQUAL "")
    string(FIND "${output}" "${expected}" at)
    if(result EQUAL 0 OR at EQUAL -1)
      fail("${name}: expected a refusal saying \"${expected}\", got:\n${output}")
    endif()
  endif()
endforeach()

file(REMOVE_RECURSE ${scratch})
if(failures)
  message(FATAL_ERROR "the layer check:${failures}")
endif()
list(LENGTH cases count)
message(STATUS "the layer check: a link against the layers and ${count} includes, as expected")
