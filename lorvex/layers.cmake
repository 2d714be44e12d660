# The modem service's layers, as the build keeps them.
#
# lorvex_layers(FOLDER TARGET FOLDER TARGET ...) takes the parts bottom first: the folder a part's
# files are in (below this one) and the target that builds it. At configure time it refuses a part
# that links a part not before it in the list, so no two parts can include each other. It writes
# down what each part may include: its own headers and those of the parts it links, with what
# they pass on publicly. The build then runs check_includes.cmake over every file below this
# folder (again whenever one changes), and so does the test lorvex_layers_hold: it fails on an
# #include of a part the file's part does not link, and on an include by a path (a relative
# "../x.h" reaches around the include folders).

# The parts among `items` (a target's links), without the link-only ones CMake adds for what a
# static library links privately.
function(_lorvex_part_links items parts out)
  set(found "")
  foreach(item IN LISTS items)
    if(item MATCHES "^\\$<LINK_ONLY:")
      continue()
    endif()
    if(item IN_LIST parts)
      list(APPEND found ${item})
    endif()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

function(lorvex_layers)
  set(folders "")
  set(targets "")
  set(pairs ${ARGN})
  while(pairs)
    list(POP_FRONT pairs folder target)
    list(APPEND folders ${folder})
    list(APPEND targets ${target})
  endwhile()

  set(lines "# Written by lorvex_layers() (layers.cmake): what each part may include.\n")
  string(APPEND lines "set(lorvex_part_folders \"${folders}\")\n")
  list(LENGTH targets count)
  math(EXPR last "${count} - 1")
  foreach(index RANGE ${last})
    list(GET folders ${index} folder)
    list(GET targets ${index} target)
    get_target_property(type ${target} TYPE)
    set(direct "")
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(direct ${target} LINK_LIBRARIES)
    endif()
    get_target_property(exported ${target} INTERFACE_LINK_LIBRARIES)
    foreach(list_name direct exported)
      if(NOT ${list_name})
        set(${list_name} "")
      endif()
    endforeach()
    _lorvex_part_links("${direct};${exported}" "${targets}" links)
    _lorvex_part_links("${exported}" "${targets}" passed_on)
    # What this part's headers pass on to whoever links it, and what its files may include.
    set(passes_${target} ${folder})
    set(allowed ${folder})
    foreach(link IN LISTS links)
      list(FIND targets ${link} link_index)
      if(link_index GREATER_EQUAL index)
        list(GET folders ${link_index} link_folder)
        message(FATAL_ERROR "lorvex: ${target} (${folder}/) links ${link} (${link_folder}/), which is not below it "
                            "in the layers (lorvex_layers in CMakeLists.txt)")
      endif()
      list(APPEND allowed ${passes_${link}})
    endforeach()
    foreach(link IN LISTS passed_on)
      list(APPEND passes_${target} ${passes_${link}})
    endforeach()
    list(REMOVE_DUPLICATES allowed)
    list(REMOVE_DUPLICATES passes_${target})
    string(APPEND lines "set(\"lorvex_may_include_${folder}\" \"${allowed}\")\n")
  endforeach()
  set(layers_file ${CMAKE_CURRENT_BINARY_DIR}/layers.txt)
  file(CONFIGURE OUTPUT ${layers_file} CONTENT "${lines}")

  set(check ${CMAKE_COMMAND} -DROOT=${CMAKE_CURRENT_SOURCE_DIR} -DLAYERS=${layers_file}
            -P ${CMAKE_CURRENT_SOURCE_DIR}/check_includes.cmake)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/layers.checked
    COMMAND ${check}
    COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_CURRENT_BINARY_DIR}/layers.checked
    DEPENDS ${sources} ${layers_file} ${CMAKE_CURRENT_SOURCE_DIR}/check_includes.cmake
    COMMENT "Checking the modem service's includes against its layers" VERBATIM)
  add_custom_target(lorvex_layers ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/layers.checked)
  if(V92_BUILD_TESTS)
    add_test(NAME lorvex_layers_hold COMMAND ${check})
  endif()
endfunction()
