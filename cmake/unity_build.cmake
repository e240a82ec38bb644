# Unity build: the sources of each folder of a target are compiled together, at most
# MORVEX_UNITY_BATCH_SIZE to one translation unit, so the heavy headers (nlohmann/json, asio,
# spdlog, GoogleTest) are parsed once per batch instead of once per file.
#
# Batches never cross a folder: a file added to one folder changes only that folder's batches, so
# the files that share a translation unit are always neighbours of one concern. Two helpers of the
# same name in anonymous namespaces of one folder then fail to compile in every build (unity is on
# by default), where the author of the new file sees it; rename one, or for a file that cannot
# share a translation unit, set its SKIP_UNITY_BUILD_INCLUSION source property. With
# -DMORVEX_UNITY_BUILD=OFF every file is compiled on its own, which checks that each includes what
# it uses.

option(MORVEX_UNITY_BUILD "Compile the sources of each folder together, a few at a time" ON)
set(MORVEX_UNITY_BATCH_SIZE 8 CACHE STRING "At most this many sources of one folder per unity translation unit")

# morvex_unity_build(target)
# Groups the .cpp sources of target by folder into batches of at most MORVEX_UNITY_BATCH_SIZE.
# Call it in the directory that made the target, after its sources are added.
function(morvex_unity_build target)
  if(NOT MORVEX_UNITY_BUILD)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  set(folders)
  foreach(source ${sources})
    if(source MATCHES "^\\$<" OR NOT source MATCHES "\\.cpp$")
      continue()
    endif()
    get_filename_component(path "${source}" ABSOLUTE BASE_DIR "${source_dir}")
    get_filename_component(folder "${path}" DIRECTORY)
    file(RELATIVE_PATH folder "${PROJECT_SOURCE_DIR}" "${folder}")
    string(MAKE_C_IDENTIFIER "${folder}" key)
    list(APPEND folders ${key})
    list(APPEND files_${key} "${path}")
  endforeach()
  list(REMOVE_DUPLICATES folders)
  foreach(key ${folders})
    list(LENGTH files_${key} count)
    math(EXPR batches "(${count} + ${MORVEX_UNITY_BATCH_SIZE} - 1) / ${MORVEX_UNITY_BATCH_SIZE}")
    set(index 0)
    foreach(path ${files_${key}})
      # Spread the files evenly over the folder's batches, in name order.
      math(EXPR batch "${index} * ${batches} / ${count}")
      set_property(SOURCE "${path}" TARGET_DIRECTORY ${target} PROPERTY UNITY_GROUP "${target}_${key}_${batch}")
      math(EXPR index "${index} + 1")
    endforeach()
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
endfunction()
