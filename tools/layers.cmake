# The product's layers (tools/layers.txt), one object library each, and a link check per layer.
#
# The layer list is read through layering_check --list (built and run here at configure time), so the include
# scan of the tests and the build read it one way. Each layer <L> becomes the object library orvo_<L> ("/"
# written "_") of the sources under its folder that lie in no deeper layer; its unity batches stay inside it.
# orvo_all carries every layer's objects to the programs that link it (the program, the tests, the benchmarks
# and the fuzz targets).
#
# The link check of a layer is the test LinkCheck.<L>: it links a program made of the layer's objects and
# those of the layers it may use, nothing else, so that a call upward without an include leaves an
# unresolved symbol; the test then fails and the linker names the symbol and the file and line that call it.

# Reads the layers: ORVO_LAYERS (names from the ground up) and ORVO_LAYER_USES_<id> (every layer it may use).
# A project given ORVO_LAYERING_CHECK (a built layering_check: the fixture of the tests, which the product's
# build hands its own) runs that one instead of building it again.
function(orvo_read_layers root list_file)
  if(ORVO_LAYERING_CHECK)
    set(compile_result TRUE)
    set(compile_output "")
    execute_process(COMMAND ${ORVO_LAYERING_CHECK} --list ${root} ${list_file}
                    RESULT_VARIABLE run_result OUTPUT_VARIABLE run_output ERROR_VARIABLE run_output)
  else()
    try_run(run_result compile_result ${CMAKE_BINARY_DIR}/layer_list
            SOURCES ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/layering_check.cpp
            CXX_STANDARD 20
            COMPILE_OUTPUT_VARIABLE compile_output
            RUN_OUTPUT_VARIABLE run_output
            ARGS --list ${root} ${list_file})
  endif()
  if(NOT compile_result OR NOT run_result EQUAL 0)
    message(FATAL_ERROR "The layer list ${list_file} could not be read:\n${compile_output}${run_output}")
  endif()
  string(REPLACE "\n" ";" lines "${run_output}")
  set(names)
  foreach(line IN LISTS lines)
    if(line STREQUAL "")
      continue()
    endif()
    string(FIND "${line}" ":" colon)
    string(SUBSTRING "${line}" 0 ${colon} name)
    math(EXPR rest "${colon} + 1")
    string(SUBSTRING "${line}" ${rest} -1 uses)
    string(REPLACE " " ";" uses "${uses}")
    list(APPEND names ${name})
    string(MAKE_C_IDENTIFIER "${name}" id)
    set(ORVO_LAYER_USES_${id} ${uses} PARENT_SCOPE)
  endforeach()
  set(ORVO_LAYERS ${names} PARENT_SCOPE)
endfunction()

# The library name of a layer: orvo_net_core for net/core.
function(orvo_layer_target layer out)
  string(MAKE_C_IDENTIFIER "${layer}" id)
  set(${out} orvo_${id} PARENT_SCOPE)
endfunction()

# Makes the layers' libraries and orvo_all from the layer list of the source tree. The settings every layer
# compiles with come from the interface library named as `settings`.
function(orvo_add_layers settings list_file)
  set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${list_file}
                                                             ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/layering_check.cpp)
  orvo_read_layers(${CMAKE_SOURCE_DIR} ${list_file})
  set(ORVO_LAYERS ${ORVO_LAYERS} PARENT_SCOPE)
  foreach(layer IN LISTS ORVO_LAYERS)
    string(MAKE_C_IDENTIFIER "${layer}" id)
    set(ORVO_LAYER_USES_${id} ${ORVO_LAYER_USES_${id}} PARENT_SCOPE)
  endforeach()
  # A new folder under a "FOLDER/*" line is a new layer: the folders are globbed so that one makes CMake
  # read the list again.
  set(tops)
  foreach(layer IN LISTS ORVO_LAYERS)
    string(REGEX REPLACE "/.*" "" top "${layer}")
    list(APPEND tops ${top})
  endforeach()
  list(REMOVE_DUPLICATES tops)
  foreach(top IN LISTS tops)
    file(GLOB unused CONFIGURE_DEPENDS LIST_DIRECTORIES true ${CMAKE_SOURCE_DIR}/${top}/*)
  endforeach()

  add_library(orvo_all INTERFACE)
  target_link_libraries(orvo_all INTERFACE ${settings})
  foreach(layer IN LISTS ORVO_LAYERS)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${layer}/*.cpp)
    # Sources of a deeper layer belong to that one.
    foreach(other IN LISTS ORVO_LAYERS)
      string(LENGTH "${layer}/" n)
      string(SUBSTRING "${other}" 0 ${n} head)
      if(NOT other STREQUAL layer AND head STREQUAL "${layer}/")
        list(FILTER sources EXCLUDE REGEX "^${CMAKE_SOURCE_DIR}/${other}/")
      endif()
    endforeach()
    orvo_layer_target(${layer} target)
    if(sources)
      add_library(${target} OBJECT ${sources})
      target_link_libraries(${target} PUBLIC ${settings})
      set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${ORVO_LIBRARY_UNITY_BATCH})
      target_link_libraries(orvo_all INTERFACE $<TARGET_OBJECTS:${target}>)
    else()
      add_library(${target} INTERFACE)  # headers only
    endif()
  endforeach()
endfunction()

# A test LinkCheck.<L> per layer that has objects: the C++ compiler links the layer's objects, those of the
# layers it may use and an empty main into a program, with the outside libraries every layer may use
# (`outside`: link items as the linker takes them) and the build's link flags (`flags`).
function(orvo_add_link_checks flags outside)
  add_library(orvo_link_check_main OBJECT ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/link_check_main.cpp)
  set(out_dir ${CMAKE_BINARY_DIR}/link_checks)
  file(MAKE_DIRECTORY ${out_dir})
  foreach(layer IN LISTS ORVO_LAYERS)
    orvo_layer_target(${layer} target)
    get_target_property(kind ${target} TYPE)
    if(NOT kind STREQUAL "OBJECT_LIBRARY")
      continue()
    endif()
    string(MAKE_C_IDENTIFIER "${layer}" id)
    set(objects $<TARGET_OBJECTS:orvo_link_check_main> $<TARGET_OBJECTS:${target}>)
    foreach(used IN LISTS ORVO_LAYER_USES_${id})
      orvo_layer_target(${used} used_target)
      get_target_property(used_kind ${used_target} TYPE)
      if(used_kind STREQUAL "OBJECT_LIBRARY")
        list(APPEND objects $<TARGET_OBJECTS:${used_target}>)
      endif()
    endforeach()
    add_test(NAME LinkCheck.${layer}
             COMMAND ${CMAKE_CXX_COMPILER} ${flags} -o ${out_dir}/${id} ${objects} ${outside}
             COMMAND_EXPAND_LISTS)
    set_tests_properties(LinkCheck.${layer} PROPERTIES LABELS layering)
  endforeach()
endfunction()

# A test CompileAlone.<L> per layer that has objects: clang++-19 checks every source of the layer on its own
# (-fsyntax-only, one translation unit a file, the layer's own include folders and definitions), so that a
# source never leans on what another source of its unity batch included: the batches stay a speed option and
# never carry meaning. Generated sources are left out.
#
# The checks report errors only (-w): what they prove is that a source compiles alone. Its warnings are the
# build's, which compiles every source with g++ -Wall -Wextra (-Werror in CI) inside its batch; the same text
# earns the same warnings there, save a warning that a batch neighbour hides (a diagnostic pragma it leaves
# open, a static function of a header that only it uses), which no source does. clang's own warnings would be
# another compiler's list (it warns, for one, inside libstdc++ 12's std::stable_sort), which no build shows.
# clang, not g++: the same checks cost about half the CPU time, since clang reads its precompiled header on
# demand where g++ maps all of it (55 MB) for each source.
#
# The standard library headers most sources use are read from one precompiled header (built before the tests,
# with the template instances it needs made once in it): each source parsed them again before. The check is
# about the project's own headers; a missing standard include is the build's and the lint's. The list holds
# the headers that at least a quarter of the checked sources reach through their project headers (-H); a
# longer one (every standard header the sources include) costs as much or more, and a template library of its
# own in it (the JSON library) doubles the cost, since clang then makes its pending instances for each source.
# <cmath> is among them since kernel/conversions.h, which two thirds of the checked sources reach, includes it
# (about a tenth of a CPU-second of each source's check went to parsing it: the checks of all layers took 146
# and 139 CPU-seconds without it in the header, 117 and 105 with it).
# The header's depfile rebuilds it when a standard header changes, which clang would otherwise refuse.
#
# The compiler's memory comes in huge pages (GLIBC_TUNABLES glibc.malloc.hugetlb=1, where the system gives them
# on request): a third less CPU time, most of it the system's page faults.
#
# The build itself already compiles some sources alone: the first source of each unity batch (nothing comes
# before it in its unit) and the sources kept out of the batches. Those are not checked a second time (about a
# seventh of the sources); the test CompileAlone.TheBuildCompilesTheUncheckedSourcesAlone reads the build's unit files and
# proves that each of them is indeed first in its unit or a unit of its own.
function(orvo_add_compile_alone_checks)
  find_program(ORVO_CHECK_CXX clang++-19 REQUIRED)
  # The checks run clang's front end over their sources in one process (clang-check): the compiler driver
  # starts a process of its own for each source, which cost about 0.14 CPU-seconds each.
  find_program(ORVO_CHECK_TOOL clang-check-19 REQUIRED)
  set(check_flags -std=c++${CMAKE_CXX_STANDARD} -w)
  set(std_headers algorithm array cmath cstddef cstdint cstring exception map memory span string unordered_map
      unordered_set utility vector)
  set(pch_dir ${CMAKE_BINARY_DIR}/compile_alone)
  set(pch_header ${pch_dir}/std_headers.h)
  set(pch ${pch_header}.pch)
  set(pch_text "// The standard headers the compile-alone checks read precompiled.\n")
  foreach(h IN LISTS std_headers)
    string(APPEND pch_text "#include <${h}>\n")
  endforeach()
  file(GENERATE OUTPUT ${pch_header} CONTENT "${pch_text}")
  add_custom_command(OUTPUT ${pch}
                     COMMAND ${ORVO_CHECK_CXX} ${check_flags} -fpch-instantiate-templates -x c++-header ${pch_header}
                             -o ${pch} -MD -MF ${pch}.d
                     DEPENDS ${pch_header}
                     DEPFILE ${pch}.d
                     COMMENT "Precompiling the standard headers of the compile-alone checks"
                     COMMAND_EXPAND_LISTS VERBATIM)
  add_custom_target(orvo_compile_alone_headers ALL DEPENDS ${pch})
  set(proven_text "")
  foreach(layer IN LISTS ORVO_LAYERS)
    orvo_layer_target(${layer} target)
    get_target_property(kind ${target} TYPE)
    if(NOT kind STREQUAL "OBJECT_LIBRARY")
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    # The sources the build compiles alone: those kept out of the batches, and the first of each batch
    # (the batches follow the order of the target's sources, skipping those kept out).
    get_target_property(batch ${target} UNITY_BUILD_BATCH_SIZE)
    if(NOT batch GREATER 0)
      set(batch 1000000)  # 0: one unit of all
    endif()
    set(index 0)
    foreach(source IN LISTS sources)
      if(NOT source MATCHES "\\.cpp$")
        continue()
      endif()
      get_source_file_property(kept_out ${source} TARGET_DIRECTORY ${target} SKIP_UNITY_BUILD_INCLUSION)
      if(NOT kept_out)
        math(EXPR in_batch "${index} % ${batch}")
        math(EXPR index "${index} + 1")
        if(NOT in_batch EQUAL 0)
          continue()
        endif()
      endif()
      string(APPEND proven_text "${target}\t${source}\n")
      list(REMOVE_ITEM sources ${source})
    endforeach()
    list(FILTER sources INCLUDE REGEX "^${CMAKE_SOURCE_DIR}/.*\\.cpp$")
    if(NOT sources)
      continue()
    endif()
    set(includes $<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>)
    set(definitions $<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>)
    # A large layer is checked in parts of at most 20 sources (CompileAlone.<L>.1, .2, ...), which run side by
    # side: one check of a whole large layer was the longest test of the run.
    list(LENGTH sources count)
    math(EXPR parts "(${count} + 19) / 20")
    foreach(part RANGE 1 ${parts})
      math(EXPR first "(${part} - 1) * 20")
      list(SUBLIST sources ${first} 20 chunk)
      set(name CompileAlone.${layer})
      if(parts GREATER 1)
        set(name CompileAlone.${layer}.${part})
      endif()
      add_test(NAME ${name}
               COMMAND ${ORVO_CHECK_TOOL} ${chunk} -- ${check_flags} -include-pch ${pch}
                       "$<$<BOOL:${includes}>:-I$<JOIN:${includes},;-I>>"
                       "$<$<BOOL:${definitions}>:-D$<JOIN:${definitions},;-D>>"
               COMMAND_EXPAND_LISTS)
      # A fresh build has no timings yet: the cost (about half a second a source) starts the long checks
      # early, beside the other tests, instead of last.
      list(LENGTH chunk cost)
      set_tests_properties(${name} PROPERTIES LABELS layering COST ${cost}
                                              ENVIRONMENT GLIBC_TUNABLES=glibc.malloc.hugetlb=1)
    endforeach()
  endforeach()
  file(WRITE ${pch_dir}/built_alone.txt "${proven_text}")
  add_test(NAME CompileAlone.TheBuildCompilesTheUncheckedSourcesAlone
           COMMAND bash ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/built_alone_check.sh ${CMAKE_BINARY_DIR}
                   ${pch_dir}/built_alone.txt)
  set_tests_properties(CompileAlone.TheBuildCompilesTheUncheckedSourcesAlone PROPERTIES LABELS layering)
endfunction()
