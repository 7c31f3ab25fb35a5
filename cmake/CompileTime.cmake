# Compile time. Most of a source's compile time goes to the Qt and standard headers it shares with
# its neighbours and to the inline code they bring, so a target's sources compile in batches, each
# batch as one unit (-DTESMAR_UNITY_BUILD=OFF compiles them one by one).
#
# A batch holds TESMAR_UNITY_BATCH_SIZE to twice as many sources. A source's batch follows from its
# path alone, so a source added elsewhere never moves it into another batch: the batch count is the
# largest power of two at most sources / batch size, and a source's batch its path's hash modulo
# that count (when the count doubles, a batch only splits).
#
# Names local to a source (anonymous namespace, `static`, file-level aliases) must therefore differ
# from those of the other sources in its batch; -DTESMAR_UNITY_BATCH_SIZE=0 puts each target in a
# single batch and so shows every pair of sources whose local names would clash. Sources that
# include kernel headers (<linux/...>) compile on their own: those clash with the C library's
# network headers (the choice is made when CMake runs).
#
# (Precompiled headers were measured on top of this: 4-10 % less compile time for 0.8 GB more in
# each build folder.)

option(TESMAR_UNITY_BUILD "Compile the sources of each target in batches" ON)
set(TESMAR_UNITY_BATCH_SIZE 8 CACHE STRING "Least number of sources per batch (0: one batch per target)")

# tesmar_compile_in_batches(<target>): compiles <target>'s sources in batches. Call it after the
# target has all its sources.
function(tesmar_compile_in_batches target)
  if(NOT TESMAR_UNITY_BUILD)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  set(batched)
  foreach(source IN LISTS sources)
    if(NOT source MATCHES "\\.cpp$")
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir})
    file(STRINGS ${source} kernel_headers REGEX "^[ \t]*#[ \t]*include[ \t]*<linux/")
    if(NOT kernel_headers)
      list(APPEND batched ${source})
    endif()
  endforeach()
  list(LENGTH batched count)
  set(groups 1)
  if(TESMAR_UNITY_BATCH_SIZE GREATER 0)
    math(EXPR most "${count} / ${TESMAR_UNITY_BATCH_SIZE}")
    while(groups LESS_EQUAL most)
      math(EXPR groups "${groups} * 2")
    endwhile()
    if(groups GREATER 1)
      math(EXPR groups "${groups} / 2")
    endif()
  endif()
  foreach(source IN LISTS batched)
    file(RELATIVE_PATH name ${PROJECT_SOURCE_DIR} ${source})
    string(MD5 hash "${name}")
    string(SUBSTRING "${hash}" 0 6 hash)
    math(EXPR group "0x${hash} % ${groups}")
    set_property(SOURCE ${source} TARGET_DIRECTORY ${target} PROPERTY UNITY_GROUP "batch${group}")
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  # Types of one source's anonymous namespace seen from another in its batch are fine here.
  target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
endfunction()
